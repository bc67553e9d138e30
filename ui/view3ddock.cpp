// The window's 3D view in its dock: its tool bar, and the way from a selected record to the
// picture of its solid. Built only with the view (KELVORNIS_VIEW3D).

#include "ui/view3dpane.h"

#include "core/exceptions.h"
#include "geometry/assembly.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"
#include "step/read/records.h"
#include "ui/backgroundwork.h"
#include "ui/messages_de.h"
#include "ui/recordfindings.h"
#include "ui/view3d.h"

#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

using kelvornis::step::kUndefined;
using kelvornis::step::RecordIndex;
using StepRecords = kelvornis::step::Records;
using kelvornis::geometry::AssemblyPlan;
using kelvornis::geometry::Scope;
using kelvornis::geometry::Tessellation;

QString germanCount(std::size_t count)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qulonglong>(count));
}

class View3DDock final : public TView3DPane
{
public:
    View3DDock(QMainWindow *window, BackgroundWork *work);

    void setShown(bool show) override;
    void restored() override;
    void selectionChanged() override;
    void showRecord(std::shared_ptr<const StepRecords> records, RecordIndex record) override;
    void showNote(const QString &note, bool keepPicture) override;
    void forgetFile() override;

    bool preparing() const override { return m_preparing; }

private:
    using RecordsPtr = std::shared_ptr<const StepRecords>;
    using ScopePtr = std::shared_ptr<const Scope>;
    // A product's solids placed (a product record selected); null for a record of a B-rep.
    using PlanPtr = std::shared_ptr<const AssemblyPlan>;
    using StructurePtr = std::shared_ptr<const kelvornis::step::ProductStructure>;
    using StylesPtr = std::shared_ptr<const kelvornis::step::StyleReport>;

    void makeView();
    void place();
    // The picture dropped, with why.
    void showNothing(const QString &message);
    // The steps of showing a record, each started by the one before once its part is done.
    // The solid it lies in, sought on the worker (Esc cancels it even though the search itself
    // does not stop for it).
    void findScope(const RecordsPtr &records, RecordIndex record);
    // The highlight moved on the mesh shown where the record lies in its solid; else the
    // question whether to prepare a solid of many faces (above AskAboveFaces), else the mesh.
    void scopeFound(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
                    const PlanPtr &plan);
    void ask(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
             const PlanPtr &plan, std::size_t faceCount);
    // The solid's triangles, made on the worker (stopped by Esc); the kernel's failures are said
    // in the view.
    void mesh(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
              const PlanPtr &plan);
    // What the view says over the picture: where else the record lies, the mesh's notes, and
    // whether the record is out of sight.
    QString messageFor(const StepRecords &records, RecordIndex record, const Scope &scope,
                       const Tessellation &mesh, bool allNotes);
    // A step's work ended with failure: cancelled is said in the view; what the view cannot say
    // goes to the window.
    void failedStep(const std::exception_ptr &failure);
    void done();

    QMainWindow *m_window;
    BackgroundWork *m_work;
    bool m_pending = false;
    bool m_placed = false;
    bool m_preparing = false; // a record's steps are under way
    QPointer<QMessageBox> m_question;
    // What is shown: the mesh of the solid m_root, of m_records.
    std::shared_ptr<const StepRecords> m_records;
    RecordIndex m_root = kUndefined;
    // Or the product definition whose placed solids it is.
    RecordIndex m_product = kUndefined;
    std::shared_ptr<const Tessellation> m_mesh;
    // Of m_records, read on a worker when first needed: the colours, the product structure.
    StylesPtr m_styles;
    StructurePtr m_structure;
};

View3DDock::View3DDock(QMainWindow *window, BackgroundWork *work)
    : TView3DPane(window)
    , m_window(window)
    , m_work(work)
{
    // The dock only: its OpenGL widget is made when it is first shown (makeView), so that a
    // window that never shows it never draws through OpenGL.
    setObjectName(QStringLiteral("Dock3D"));
    // Floating beside the window, so that the window keeps its layout and sizes; it can be
    // docked.
    window->addDockWidget(Qt::RightDockWidgetArea, this);
    setFloating(true);
    hide();
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            selectionChanged();
    });
    // Work that ran while a line was selected: the view follows once it is done.
    connect(m_work, &BackgroundWork::finished, this, [this] {
        if (m_pending)
            QTimer::singleShot(0, this, [this] {
                if (m_pending && !m_work->busy()) {
                    m_pending = false;
                    emit selectionWanted();
                }
            });
    });
}

void View3DDock::makeView()
{
    if (widget())
        return;
    // Without an OpenGL context (a platform without OpenGL, a display without GLX) the dock says
    // so instead.
    QOpenGLContext probe;
    if (!probe.create()) {
        auto *label = new QLabel(QStringLiteral("Die 3D-Ansicht braucht OpenGL, das hier nicht zur "
                                                "Verfügung steht."));
        label->setWordWrap(true);
        label->setMargin(12);
        setWidget(label);
        return;
    }
    m_view = new TView3D;
    auto *tools = new QToolBar;
    tools->addAction(QStringLiteral("Auswahl zeigen"), m_view, &TView3D::showSelection);
    tools->addAction(QStringLiteral("Alles"), m_view, &TView3D::showAll);
    tools->addSeparator();
    const auto direction = [this, tools](const QString &caption, TView3D::Direction d) {
        tools->addAction(caption, m_view, [this, d] { m_view->setDirection(d); });
    };
    direction(QStringLiteral("Isometrisch"), TView3D::Direction::Isometric);
    direction(QStringLiteral("Oben"), TView3D::Direction::Top);
    direction(QStringLiteral("Vorne"), TView3D::Direction::Front);
    direction(QStringLiteral("Rechts"), TView3D::Direction::Right);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_view, 1);
    setWidget(content);
    m_view->setMessage(QStringLiteral("Eine Zeile wählen, die zu einem Körper gehört"));
    connect(m_view, &TView3D::faceClicked, this, &TView3DPane::facePicked);
    connect(m_view, &TView3D::faceHovered, this, &TView3DPane::faceHovered);
}

void View3DDock::place()
{
    // Beside the window where the screen has room (right, else left), else over its right part.
    m_placed = true;
    const QRect window = m_window->frameGeometry();
    QRect place(window.right() + 8, window.top(), 560, window.height());
    if (const QScreen *screen = m_window->screen()) {
        const QRect available = screen->availableGeometry();
        if (!available.contains(place))
            place.moveTopRight(QPoint(window.left() - 8, window.top()));
        if (!available.contains(place))
            place.moveTopRight(QPoint(std::min(available.right(), window.right()), window.top()));
        place = place.intersected(available);
    }
    setGeometry(place);
}

void View3DDock::setShown(bool show)
{
    if (show)
        makeView();
    if (show && !m_placed)
        place();
    setVisible(show);
}

void View3DDock::restored()
{
    // The dock comes back hidden and empty; shown, it gets its view the way F4 makes and shows
    // it, so that the view's window is made inside the dock's as it is then.
    const bool shown = !isHidden();
    hide();
    m_placed = true; // where the last session had it
    if (shown)
        setShown(true);
}

void View3DDock::selectionChanged()
{
    if (!isVisible() || !m_view)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending && !m_work->busy()) {
            m_pending = false;
            emit selectionWanted();
        }
    });
}

void View3DDock::showNothing(const QString &message)
{
    m_view->setTessellation(nullptr, false);
    m_view->setMessage(message);
    m_mesh.reset();
    m_root = kUndefined;
    m_product = kUndefined;
}

void View3DDock::showNote(const QString &note, bool keepPicture)
{
    if (!m_view)
        return;
    // The mesh is kept: a record of its solid selected next only moves the highlight.
    if (!keepPicture)
        m_view->setTessellation(nullptr, false);
    m_view->setMessage(note);
}

void View3DDock::forgetFile()
{
    // A question about a solid of the last file is not answered any more.
    if (m_question) {
        m_question->disconnect(this);
        m_question->close();
        m_question = nullptr;
        done();
    }
    m_records.reset();
    m_mesh.reset();
    m_root = kUndefined;
    m_product = kUndefined;
    m_styles.reset();
    m_structure.reset();
}

void View3DDock::done()
{
    m_preparing = false;
    emit prepared();
}

void View3DDock::failedStep(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const kelvornis::EAbort &) {
        showNothing(QStringLiteral("Abgebrochen"));
        done();
    } catch (...) {
        done();
        emit failed(std::current_exception());
    }
}

void View3DDock::findScope(const RecordsPtr &records, RecordIndex record)
{
    auto scope = std::make_shared<Scope>();
    auto plan = std::make_shared<std::shared_ptr<AssemblyPlan>>();
    auto structure = std::make_shared<StructurePtr>(m_structure);
    m_work->start(
        QStringLiteral("3D-Ansicht: %1").arg(recordName(*records, record)), nullptr,
        [records, record, scope, plan, structure] {
            *scope = kelvornis::geometry::scopeOf(*records, record);
            // A representation without faces may be an assembly's, which only places its parts.
            const bool emptyRepresentation
                = scope->root == record
                  && scope->rootRole == kelvornis::geometry::Role::Representation
                  && scope->faceCount == 0 && scope->tessellatedFaceCount == 0;
            if (!emptyRepresentation
                && (scope->root != kUndefined
                    || !kelvornis::geometry::isProductRecord(*records, record)))
                return;
            // A product: its solids, or its parts' placed by the tree.
            if (!*structure)
                *structure = std::make_shared<const kelvornis::step::ProductStructure>(
                    kelvornis::step::readProductStructure(*records));
            const std::size_t d
                = kelvornis::geometry::productDefinitionOf(*records, **structure, record);
            if (d != kelvornis::step::kNone)
                *plan = std::make_shared<AssemblyPlan>(
                    kelvornis::geometry::planAssembly(*records, **structure, d));
        },
        [this, records, record, scope, plan, structure](const std::exception_ptr &failure) {
            if (records == m_records && *structure)
                m_structure = *structure;
            if (failure)
                failedStep(failure);
            else
                scopeFound(records, record, scope, *plan);
        });
}

void View3DDock::scopeFound(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
                            const PlanPtr &plan)
{
    if (plan) {
        if (plan->placed.empty()) {
            showNothing(plan->problem
                            ? QString::fromStdString(kelvornis::germanMessageOf(*plan->problem))
                            : QString());
            done();
            return;
        }
        // The product shown already: nothing of it is highlighted, nothing changes.
        if (m_mesh && m_product == plan->definitionRecord) {
            m_view->setTessellation(m_mesh, false);
            m_view->setMessage(messageFor(*records, record, *scope, *m_mesh, false));
            done();
            return;
        }
        if (plan->faceCount > AskAboveFaces)
            ask(records, record, scope, plan, plan->faceCount);
        else
            mesh(records, record, scope, plan);
        return;
    }
    if (scope->root == kUndefined) {
        showNothing(scope->problem
                        ? QString::fromStdString(kelvornis::germanMessageOf(*scope->problem))
                        : QString());
        done();
        return;
    }
    // Another record of the solid shown, or of a solid of the product shown (a face clicked in
    // an assembly): only the highlight changes, on each copy of it.
    const auto inProduct = [&] {
        return m_product != kUndefined
               && std::any_of(m_mesh->parts.begin(), m_mesh->parts.end(),
                              [&](const Tessellation::Part &p) { return p.item == scope->root; });
    };
    if (m_mesh && scope->root != kUndefined && (m_root == scope->root || inProduct())) {
        auto mesh = std::make_shared<Tessellation>(*m_mesh);
        if (kelvornis::geometry::highlight(*mesh, *scope)) {
            m_mesh = mesh;
            m_view->setTessellation(mesh, false);
            m_view->setMessage(messageFor(*records, record, *scope, *mesh, false));
            done();
            return;
        }
    }
    // A tessellated solid is drawn from the file's triangles: its faces are those counted.
    const std::size_t faceCount
        = scope->tessellated ? scope->tessellatedFaceCount : scope->faceCount;
    if (faceCount > AskAboveFaces)
        ask(records, record, scope, nullptr, faceCount);
    else
        mesh(records, record, scope, nullptr);
}

void View3DDock::ask(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
                     const PlanPtr &plan, std::size_t faceCount)
{
    const RecordIndex shown = plan ? plan->definitionRecord : scope->root;
    // German buttons whether or not Qt's translations are installed. Modal as a dialog that
    // waits, but the answer comes back by its signal.
    auto *question = new QMessageBox(
        QMessageBox::Question, QStringLiteral("3D-Ansicht"),
        QStringLiteral("%1 hat %2 Flächen. Das Vorbereiten kann eine Weile dauern (Esc bricht "
                       "ab). Trotzdem zeigen?")
            .arg(recordName(*records, shown), germanCount(faceCount)),
        QMessageBox::NoButton, m_window);
    QPushButton *show = question->addButton(QStringLiteral("Zeigen"), QMessageBox::AcceptRole);
    QPushButton *skip
        = question->addButton(QStringLiteral("Nicht zeigen"), QMessageBox::RejectRole);
    question->setDefaultButton(skip);
    question->setEscapeButton(skip);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::ApplicationModal);
    connect(question, &QMessageBox::finished, this,
            [this, question, show, records, record, scope, plan, shown, faceCount] {
                if (question->clickedButton() == show) {
                    mesh(records, record, scope, plan);
                    return;
                }
                showNothing(QStringLiteral("%1 mit %2 Flächen wird nicht gezeigt.")
                                .arg(recordName(*records, shown), germanCount(faceCount)));
                done();
            });
    m_question = question;
    question->show();
}

void View3DDock::mesh(const RecordsPtr &records, RecordIndex record, const ScopePtr &scope,
                      const PlanPtr &plan)
{
    const RecordIndex shown = plan ? plan->definitionRecord : scope->root;
    m_view->setMessage(QStringLiteral("Bereite %1 vor…").arg(recordName(*records, shown)));
    auto mesh = std::make_shared<std::shared_ptr<Tessellation>>();
    auto styles = std::make_shared<StylesPtr>(m_styles);
    const std::atomic<bool> *cancel = &m_work->cancelFlag();
    try {
        m_work->start(
            QStringLiteral("3D-Ansicht: %1 vernetzen").arg(recordName(*records, shown)), nullptr,
            [records, scope, plan, mesh, styles, cancel] {
                kelvornis::geometry::TessellationOptions options;
                options.cancel = cancel;
                *mesh = std::make_shared<Tessellation>(
                    plan ? kelvornis::geometry::tessellateAssembly(*records, *plan, options)
                         : kelvornis::geometry::tessellate(*records, *scope, options));
                // In the file's colours; the styles are read once per file.
                if (!*styles)
                    *styles = std::make_shared<const kelvornis::step::StyleReport>(
                        kelvornis::step::readStyles(*records));
                kelvornis::geometry::colourFaces(**mesh, **styles);
            },
            [this, records, record, scope, plan, mesh, styles](const std::exception_ptr &failure) {
                if (records == m_records && *styles)
                    m_styles = *styles;
                if (failure) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const kelvornis::EAbort &) {
                    } catch (const kelvornis::EOutOfResources &) {
                    } catch (const kelvornis::Exception &e) {
                        // The kernel's failures are the view's to say, not a dialog's.
                        showNothing(QString::fromStdString(kelvornis::germanMessageOf(e)));
                        done();
                        return;
                    } catch (...) {
                    }
                    failedStep(failure);
                    return;
                }
                m_mesh = *mesh;
                m_root = plan ? kUndefined : scope->root;
                m_product = plan ? plan->definitionRecord : kUndefined;
                m_view->setTessellation(*mesh, true);
                m_view->setMessage(messageFor(*records, record, *scope, **mesh, true));
                done();
            });
    } catch (...) {
        // Other work began meanwhile (while the question was open).
        failedStep(std::current_exception());
    }
}

namespace {

// A note of the mesh in German, line by line; in English where a word has no German text yet.
QString germanNote(const Tessellation::Note &note)
{
    QStringList lines;
    for (const kelvornis::step::FaultArgument &line : note.lines) {
        const std::optional<std::string> german = kelvornis::germanArgument(line);
        lines << QString::fromStdString(german ? *german : kelvornis::step::englishArgument(line));
    }
    if (note.failure) {
        QString why;
        try {
            std::rethrow_exception(note.failure);
        } catch (const kelvornis::Exception &e) {
            why = QString::fromStdString(kelvornis::germanMessageOf(e));
        } catch (...) {
            why = QStringLiteral("?");
        }
        if (lines.isEmpty())
            lines << why;
        else
            lines.back() += QStringLiteral(": ") + why;
    }
    return lines.join(u'\n');
}

} // namespace

QString View3DDock::messageFor(const StepRecords &records, RecordIndex record, const Scope &scope,
                               const Tessellation &mesh, bool allNotes)
{
    QStringList notes;
    if (scope.otherRoots > 0)
        notes << QStringLiteral("%1 liegt in %2 Körpern; gezeigt: %3")
                     .arg(recordName(records, record), germanCount(scope.otherRoots + 1),
                          recordName(records, scope.root));
    // A highlight changed on the mesh shown: its first note only (its limits), said before.
    const std::size_t noteCount
        = allNotes ? mesh.notes.size() : std::min<std::size_t>(1, mesh.notes.size());
    for (std::size_t i = 0; i < noteCount; ++i)
        notes << germanNote(mesh.notes[i]);
    if (allNotes && mesh.faces.empty() && mesh.edges.empty())
        notes << QStringLiteral("Nichts zu zeigen");
    if (!allNotes)
        notes.removeAll(QString());
    if (!m_view->turnToHighlight())
        notes << QStringLiteral("%1 ist von anderen Flächen verdeckt")
                     .arg(recordName(records, record));
    return notes.join(u'\n');
}

void View3DDock::showRecord(std::shared_ptr<const StepRecords> records, RecordIndex record)
{
    if (!m_view || !records)
        return;
    if (records != m_records)
        forgetFile();
    // A question still open for the last record is not answered any more.
    if (m_question) {
        m_question->disconnect(this);
        m_question->close();
        m_question = nullptr;
    }
    m_records = records;
    m_preparing = true;
    try {
        findScope(records, record);
    } catch (...) {
        done();
        throw;
    }
}

} // namespace

bool TView3DPane::built()
{
    return true;
}

TView3DPane *TView3DPane::create(QMainWindow *window, BackgroundWork *work)
{
    return new View3DDock(window, work);
}
