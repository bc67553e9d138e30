// The window's 3D view: the dock, its tool bar, and the way from a selected line to the picture
// of its solid and back. Built only with the view (KELVORNIS_VIEW3D).

#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"
#include "step/records.h"
#include "ui/backgroundwork.h"
#include "ui/view3d.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

using kelvornis::step::RecordIndex;
using StepRecords = kelvornis::step::Records;

// The record a line (0-based) of the file lies in: the last one that starts on it or before.
std::optional<RecordIndex> recordAtLine(const StepRecords &records, std::uint64_t line)
{
    std::size_t low = 0;
    std::size_t high = records.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (records.line(static_cast<RecordIndex>(middle)) <= kelvornis::SourceLine(line + 1))
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return std::nullopt;
    const auto r = static_cast<RecordIndex>(low - 1);
    // Past the record's end (a comment, the end of the section): none.
    const std::uint64_t endLine = records.text().lineAt(records.end(r) > 0 ? records.end(r) - 1 : 0);
    if (endLine < line)
        return std::nullopt;
    return r;
}

QString recordName(const StepRecords &records, RecordIndex r)
{
    return QStringLiteral("#%1 %2")
        .arg(records.number(r).value())
        .arg(QString::fromUtf8(records.typeName(records.type(r)).data(),
                               static_cast<qsizetype>(records.typeName(records.type(r)).size())));
}

// What the view says of a selection that no turn of it brings in sight.
QString hiddenNote(const StepRecords &records, RecordIndex r)
{
    return QStringLiteral("%1 ist von anderen Flächen verdeckt").arg(recordName(records, r));
}

} // namespace

void TForm1::CreateView3D()
{
    // The dock only: its OpenGL widget is made when it is first shown (MakeView3D), so that a
    // window that never shows it never draws through OpenGL.
    Dock3D = new QDockWidget(QStringLiteral("3D-Ansicht"), this);
    // QMainWindow's saveState and restoreState know a dock by its object name, so the name has to
    // stay the same between runs.
    Dock3D->setObjectName(QStringLiteral("Dock3D"));
    // Floating beside the window, so that the window keeps its layout and sizes; it can be
    // docked.
    addDockWidget(Qt::RightDockWidgetArea, Dock3D);
    Dock3D->setFloating(true);
    // Hidden before the signal is connected, so this first change of visibility does not run the
    // handler below.
    Dock3D->hide();
    // Also catches the dock being closed by its own title bar button, which does not go through
    // Show3D. On becoming visible the view asks for the list last used, or for ListBox1 while
    // there is none.
    connect(Dock3D, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        Ansicht3D1->setChecked(visible);
        if (visible)
            RequestView3D(m_viewList ? m_viewList.data() : ListBox1);
    });
    for (TListBox *list : {ListBox1, ListBox2, ListBox3}) {
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex &current) {
                    // An invalid index comes when a list loses its current row, for instance when
                    // it is emptied. The view then keeps its picture.
                    if (current.isValid())
                        RequestView3D(list);
                });
    }
}

void TForm1::MakeView3D()
{
    // Both ways out of this method set a widget, so the work is done once, and a failed OpenGL
    // probe is not repeated at the next showing.
    if (Dock3D->widget())
        return;
    // Without an OpenGL context (a platform without OpenGL, a display without GLX) the dock says
    // so instead.
    QOpenGLContext probe;
    if (!probe.create()) {
        auto *label = new QLabel(QStringLiteral("Die 3D-Ansicht braucht OpenGL, das hier nicht zur "
                                                "Verfügung steht."));
        label->setWordWrap(true);
        label->setMargin(12);
        Dock3D->setWidget(label);
        return;
    }
    // Created without a parent: the layout hands the view and the tool bar to content, and the
    // dock takes content over in setWidget.
    View3D = new TView3D;
    auto *tools = new QToolBar;
    tools->addAction(QStringLiteral("Auswahl zeigen"), View3D, &TView3D::showSelection);
    tools->addAction(QStringLiteral("Alles"), View3D, &TView3D::showAll);
    tools->addSeparator();
    // The inner lambda copies d, because it outlives this call. View3D is the context object of
    // the connection, so the action stops calling it once the view is gone.
    const auto direction = [this, tools](const QString &caption, TView3D::Direction d) {
        tools->addAction(caption, View3D, [this, d] { View3D->setDirection(d); });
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
    layout->addWidget(View3D, 1);
    Dock3D->setWidget(content);
    View3D->setMessage(QStringLiteral("Eine Zeile wählen, die zu einem Körper gehört"));
    // A click leads to a handler that changes the selection and the result list, so it is dropped
    // while work runs. Hovering only writes to the status bar and goes straight through.
    connect(View3D, &TView3D::faceClicked, this, [this](RecordIndex record) {
        if (!m_work->busy())
            runHandler([this, record] { View3DClicked(record); });
    });
    connect(View3D, &TView3D::faceHovered, this, [this](RecordIndex record) { View3DHovered(record); });
}

// Needs m_work to exist already. Together with RequestView3D it makes sure that a request made
// during work is served: the request leaves m_viewPending set, and the end of the work picks it up
// here.
void TForm1::FollowWorkIn3D()
{
    // Work that ran while a line was selected: the view follows once it is done.
    connect(m_work, &BackgroundWork::finished, this, [this] {
        // finished() is emitted from inside run(), before run() has returned to its caller. The
        // zero timer puts the update off until the event loop is reached again, so that the caller
        // can first put its result in place.
        if (m_viewPending)
            QTimer::singleShot(0, this, [this] { runHandler([this] { UpdateView3D(); }); });
    });
}

void TForm1::Ansicht3D1Click(TObject *)
{
    Show3D(!Dock3D->isVisible());
}

void TForm1::Show3D(bool show)
{
    if (!Dock3D)
        return;
    // Before the dock becomes visible, because showing it triggers a request, and UpdateView3D
    // does nothing without a View3D.
    if (show)
        MakeView3D();
    // Done at the first showing only, so a place the user gives the dock later is kept.
    if (show && !m_viewPlaced) {
        // Beside the window where the screen has room (right, else left), else over its right
        // part.
        m_viewPlaced = true;
        const QRect window = frameGeometry();
        // A window from x = 100 to 899 gives a dock from 907 to 1466. On a screen 1280 wide that
        // does not fit, and neither does the left side, where it would start at -467. The last
        // choice puts its right edge at 899, over the window.
        QRect place(window.right() + 8, window.top(), 560, window.height());
        if (const QScreen *screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            if (!available.contains(place))
                place.moveTopRight(QPoint(window.left() - 8, window.top()));
            if (!available.contains(place))
                place.moveTopRight(QPoint(std::min(available.right(), window.right()), window.top()));
            // Cuts off what still sticks out, such as a height greater than the screen offers.
            place = place.intersected(available);
        }
        Dock3D->setGeometry(place);
    }
    Dock3D->setVisible(show);
    Ansicht3D1->setChecked(show);
}

void TForm1::RestoreView3D(const QByteArray &state)
{
    if (!Dock3D || state.isEmpty())
        return;
    // The dock comes back hidden and empty; shown, it gets its view the way F4 makes and shows
    // it, so that the view's window is made inside the dock's as it is then.
    if (!restoreState(state))
        return;
    const bool shown = !Dock3D->isHidden();
    Dock3D->hide();
    m_viewPlaced = true; // where the last session had it
    if (shown)
        Show3D(true);
}

void TForm1::RequestView3D(TListBox *list)
{
    // Remembered even while the dock is hidden, so that showing it later starts from the list used
    // last.
    m_viewList = list;
    if (!Dock3D || !Dock3D->isVisible())
        return;
    // Several requests in one turn of the event loop end in one update: the first timer's
    // UpdateView3D clears the flag, and the later timers find it false. If work is running, the
    // flag stays set for FollowWorkIn3D.
    m_viewPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_viewPending && !m_work->busy())
            runHandler([this] { UpdateView3D(); });
    });
}

void TForm1::UpdateView3D()
{
    if (!Dock3D || !View3D || !Dock3D->isVisible() || !m_viewPending)
        return;
    if (m_work->busy())
        return; // again when the work is done
    // Cleared before the work starts. run() keeps the event loop going, and a request that arrives
    // meanwhile sets the flag again instead of being lost.
    m_viewPending = false;
    TListBox *list = m_viewList ? m_viewList.data() : ListBox1;
    const int row = list->ItemIndex();
    if (!m_document || row < 0) {
        View3D->setTessellation(nullptr, false);
        View3D->setMessage(m_document ? QStringLiteral("Eine Zeile wählen, die zu einem Körper gehört")
                                      : QStringLiteral("Keine Datei geöffnet"));
        return;
    }
    // In ListBox1 the row is itself the line of the file, counted from 0. A row of the other lists
    // carries the line it points to, or none.
    const std::optional<kelvornis::LineNumber> line
        = list == ListBox1 ? std::optional<kelvornis::LineNumber>(static_cast<kelvornis::LineNumber>(row))
                           : list->Items.targetLine(row);
    if (!line) {
        View3D->setMessage(QStringLiteral("Die Zeile gehört zu keinem Datensatz"));
        return;
    }
    const StepRecords &records = Records();
    const auto record = recordAtLine(records, *line);
    if (!record) {
        // Only the picture goes. m_viewMesh stays, so going back to the same solid needs a new
        // highlight and no meshing.
        View3D->setTessellation(nullptr, false);
        View3D->setMessage(QStringLiteral("Die Zeile gehört zu keinem Datensatz"));
        return;
    }
    ShowRecordIn3D(*record);
}

void TForm1::ShowRecordIn3D(std::uint32_t record)
{
    const StepRecords &records = *m_records;
    const auto cancelled = [this] {
        View3D->setTessellation(nullptr, false);
        View3D->setMessage(QStringLiteral("Abgebrochen"));
        m_viewMesh.reset();
        m_viewRoot = kelvornis::step::kUndefined;
    };
    kelvornis::geometry::Scope scope;
    try {
        // Esc while the scope is sought, which does not stop for it, cancels it all the same.
        m_work->run(QStringLiteral("3D-Ansicht: %1").arg(recordName(records, record)), nullptr,
                    [&] { scope = kelvornis::geometry::scopeOf(records, record); });
    } catch (const kelvornis::EAbort &) {
        cancelled();
        throw;
    }
    if (scope.root == kelvornis::step::kUndefined) {
        View3D->setTessellation(nullptr, false);
        View3D->setMessage(QString::fromStdString(scope.problem));
        m_viewMesh.reset();
        m_viewRoot = kelvornis::step::kUndefined;
        return;
    }
    QStringList notes;
    if (scope.otherRoots > 0)
        notes << QStringLiteral("%1 liegt in %2 Körpern; gezeigt: %3")
                     .arg(recordName(records, record))
                     .arg(QLocale(QLocale::German, QLocale::Germany)
                              .toString(static_cast<qulonglong>(scope.otherRoots + 1)))
                     .arg(recordName(records, scope.root));
    // Another record of the solid shown: only the highlight changes.
    if (m_viewMesh && m_viewRoot == scope.root) {
        auto mesh = std::make_shared<kelvornis::geometry::Tessellation>(*m_viewMesh);
        if (kelvornis::geometry::highlight(*mesh, scope)) {
            m_viewMesh = mesh;
            View3D->setTessellation(mesh, false);
            notes << QString::fromStdString(mesh->notes.empty() ? std::string() : mesh->notes.front());
            notes.removeAll(QString());
            if (!View3D->turnToHighlight())
                notes << hiddenNote(records, record);
            View3D->setMessage(notes.join(u'\n'));
            return;
        }
    }
    // A tessellated solid is drawn from the file's triangles: its faces are those counted.
    const std::size_t faceCount = scope.tessellated ? scope.tessellatedFaceCount : scope.faceCount;
    if (faceCount > View3DAskAboveFaces) {
        // German buttons whether or not Qt's translations are installed.
        QMessageBox question(QMessageBox::Question, QStringLiteral("3D-Ansicht"),
                             QStringLiteral("%1 hat %2 Flächen. Das Vorbereiten kann eine Weile "
                                            "dauern (Esc bricht ab). Trotzdem zeigen?")
                                 .arg(recordName(records, scope.root))
                                 .arg(QLocale(QLocale::German, QLocale::Germany)
                                          .toString(static_cast<qulonglong>(faceCount))),
                             QMessageBox::NoButton, this);
        QPushButton *show = question.addButton(QStringLiteral("Zeigen"), QMessageBox::AcceptRole);
        QPushButton *skip = question.addButton(QStringLiteral("Nicht zeigen"), QMessageBox::RejectRole);
        question.setDefaultButton(skip);
        question.setEscapeButton(skip);
        question.exec();
        if (question.clickedButton() != show) {
            View3D->setTessellation(nullptr, false);
            View3D->setMessage(QStringLiteral("%1 mit %2 Flächen wird nicht gezeigt.")
                                   .arg(recordName(records, scope.root))
                                   .arg(QLocale(QLocale::German, QLocale::Germany)
                                            .toString(static_cast<qulonglong>(faceCount))));
            m_viewMesh.reset();
            m_viewRoot = kelvornis::step::kUndefined;
            return;
        }
    }
    View3D->setMessage(QStringLiteral("Bereite %1 vor…").arg(recordName(records, scope.root)));
    std::shared_ptr<kelvornis::geometry::Tessellation> mesh;
    try {
        m_work->run(QStringLiteral("3D-Ansicht: %1 vernetzen").arg(recordName(records, scope.root)),
                    nullptr, [&] {
                        kelvornis::geometry::TessellationOptions options;
                        options.cancel = &m_work->cancelFlag();
                        mesh = std::make_shared<kelvornis::geometry::Tessellation>(
                            kelvornis::geometry::tessellate(records, scope, options));
                    });
    } catch (const kelvornis::EAbort &) {
        cancelled();
        throw;
    } catch (const kelvornis::EOutOfResources &) {
        throw;
    } catch (const kelvornis::Exception &e) {
        // The kernel's failures are the view's to say, not a dialog's.
        View3D->setTessellation(nullptr, false);
        View3D->setMessage(QString::fromStdString(e.message()));
        m_viewMesh.reset();
        m_viewRoot = kelvornis::step::kUndefined;
        return;
    }
    for (const std::string &note : mesh->notes)
        notes << QString::fromStdString(note);
    if (mesh->faces.empty() && mesh->edges.empty())
        notes << QStringLiteral("Nichts zu zeigen");
    m_viewMesh = mesh;
    m_viewRoot = scope.root;
    View3D->setTessellation(mesh, true);
    if (!View3D->turnToHighlight())
        notes << hiddenNote(records, record);
    View3D->setMessage(notes.join(u'\n'));
}

void TForm1::View3DClicked(std::uint32_t record)
{
    if (!m_records || record >= m_records->size())
        return;
    // As a click on its line in the source list: selected, and its references in the result
    // list.
    SelectSourceLine(static_cast<kelvornis::LineNumber>(m_records->line(record).value() - 1));
    ListBox1Click(ListBox1);
}

void TForm1::View3DHovered(std::uint32_t record)
{
    // An index outside the records takes the last face's name off the status bar.
    if (!m_records || record >= m_records->size()) {
        statusBar()->clearMessage();
        return;
    }
    statusBar()->showMessage(QStringLiteral("Fläche %1").arg(recordName(*m_records, record)));
}
