#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "core/recordbrowser.h"
#include "step/check/check.h"
#include "step/check/schemacheck.h"
#include "step/check/topology.h"
#include "step/graph/browseusers.h"
#include "step/graph/navigate.h"
#include "step/read/records.h"
#include "step/schema/schemasearch.h"
#include "ui/backgroundwork.h"
#include "ui/messages_de.h"
#include "ui/producttreedock.h"
#include "ui/recordfindings.h"
#include "ui/view3dpane.h"
#include "ui/widgets/bytes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#ifndef KELVORNIS_VERSION
// Fallback for a build that passes no version; Info1Click puts this text into the about box.
#define KELVORNIS_VERSION "0"
#endif

TForm1 *Form1 = nullptr;

namespace {

// A path as the system writes it (backslashes on Windows), for the rows the window shows.
std::string nativePath(const std::string &path)
{
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

const QString kTitle = QStringLiteral("Kelvornis");

// "#123", "123", " #123 ": the number; nullopt for anything else.
std::optional<kelvornis::InstanceNumber> instanceNumber(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'#'))
        text = text.mid(1).trimmed();
    const std::string digits = text.toStdString();
    kelvornis::InstanceNumber n = 0;
    const char *end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, n);
    if (digits.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return n;
}

#ifdef Q_OS_WIN
// What tells one state of a file from another on Windows: its size and time of change, as Qt's
// watcher of files there compares them. Empty for a file that is not there.
QString fileState(const QString &fileName)
{
    const QFileInfo file(fileName);
    if (!file.exists())
        return {};
    return QString::number(file.size()) + u' '
           + file.lastModified().toUTC().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}
#endif

// The window's remembered settings: in the file settingsFile, or the user's default place when
// it is empty.
QSettings settingsAt(const QString &settingsFile)
{
    return settingsFile.isEmpty() ? QSettings() : QSettings(settingsFile, QSettings::IniFormat);
}

} // namespace

TForm1::TForm1(QWidget *owner) : TForm(owner)
{
    CreateComponents();
    m_work = new BackgroundWork(this, statusBar());
    m_work->setHiddenWhileShown(StatusInfo);
    connect(m_work, &BackgroundWork::started, this, [this] { EnableCommands(false); });
    connect(m_work, &BackgroundWork::finished, this, [this] {
        EnableCommands(true);
        if (m_closeWhenDone)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        if (m_checkFileWhenDone) {
            m_checkFileWhenDone = false;
            QMetaObject::invokeMethod(
                this, [this] { FileChanged(); }, Qt::QueuedConnection);
        }
    });
    CreateView3D();
    CreateProductDock();
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { FileChanged(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (auto *list = qobject_cast<TListBox *>(now))
            m_lastList = list;
    });
    setAcceptDrops(true);
    UpdateStatus();
}

TForm1::~TForm1()
{
    // Work still under way ends here, unseen: what it would show has nowhere to go.
    m_work->abandon();
    // The docks are hidden as the window goes, when nothing of TForm1 is left to hear of it.
    if (DockProdukte)
        DockProdukte->disconnect(this);
    if (Dock3D)
        Dock3D->disconnect(this);
}

// Rounds to the nearest pixel, halves away from zero: at a scale of 1.25, 10 becomes 12.5 and so
// 13, while 13 becomes 16.25 and so 16.
int TForm1::Scaled(int designPixels) const
{
    return static_cast<int>(std::lround(designPixels * m_scale));
}

// Shrinks first, then moves. A designed 1600x900 at (100, 50) in an available 1280x1024 at (0, 0)
// becomes 1280x900; left is clamped to 0..0 and gives 0, top is clamped to 0..124 and stays 50. An
// empty available area returns the designed bounds unchanged.
QRect TForm1::FitBounds(const QRect &designed, const QRect &available)
{
    if (available.isEmpty())
        return designed;
    QRect fitted = designed;
    fitted.setWidth(std::min(designed.width(), available.width()));
    fitted.setHeight(std::min(designed.height(), available.height()));
    // The size must be cut before this line: clamp needs its upper limit not below its lower one,
    // which holds once the width is at most the available width. The limit is left plus width
    // because QRect::right() is one pixel less.
    fitted.moveLeft(std::clamp(designed.left(), available.left(),
                               available.left() + available.width() - fitted.width()));
    fitted.moveTop(std::clamp(designed.top(), available.top(),
                              available.top() + available.height() - fitted.height()));
    return fitted;
}

void TForm1::ShowRecord(kelvornis::RecordBrowser &browser, std::string_view line)
{
    // The line itself is not shown: it is the one clicked. What it references is, each record
    // with its own references in turn, the last reference first.
    browser.beginWalk();
    CollectReferences(browser, line);
    browser.ExpandPending();
}

void TForm1::CollectReferences(kelvornis::RecordBrowser &browser, std::string_view text)
{
    browser.CollectReferences(text);
}

bool TForm1::TakesCommands() const
{
    return !m_work->busy();
}

void TForm1::Command(const std::function<void()> &command)
{
    if (TakesCommands())
        runHandler(command);
}

void TForm1::EnableCommands(bool enable)
{
    // What would start other work, or change or save the lists the work will fill; "Beenden"
    // stays (the work is cancelled first), as do the views and the about box.
    for (TMenuItem *item : {ffnen1, Speichern1, ADVANCEDFACE1, CYLINDTICALSURFACE1, CONICALSURFACE1,
                            PLANE1, nurGeometrie1, Suchen2, Weitersuchen1, Rueckwaerts1, GeheZu1,
                            VerwendetVon1, ZeileZeigen1, Pruefen1, TopologiePruefen1})
        item->action()->setEnabled(enable);
    Zuletzt1->action()->setEnabled(enable && !m_recent.isEmpty());
    Vergleichen1->action()->setEnabled(enable && m_document);
    NeuLaden1->setEnabled(enable);
}

void TForm1::Start(const QString &what, kelvornis::Progress *progress, const QString &cancelled,
                   std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    m_work->start(what, progress, std::move(work),
                  [this, cancelled, done = std::move(done)](std::exception_ptr failure) {
                      runHandler([&] {
                          if (isCancel(failure) && !cancelled.isEmpty())
                              statusBar()->showMessage(cancelled, 5000);
                          done(failure);
                      });
                  });
}

bool TForm1::isCancel(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const kelvornis::EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

void TForm1::Beenden1Click(TObject *)
{
    close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_work->busy()) {
        // The work is asked to stop; the window closes once it has. What the user closed is
        // remembered as it is now.
        SaveSettings();
        m_closeWhenDone = true;
        m_work->cancel();
        event->ignore();
        return;
    }
    SaveSettings();
    TForm::closeEvent(event);
}

void TForm1::ffnen1Click(TObject *)
{
    // Starts the dialog in the folder of the open file. With no document there is no such folder
    // to offer, and the dialog keeps its own.
    if (m_document)
        OpenDialog1->InitialDir = QFileInfo(OpenDialog1->FileName).absolutePath();
    if (!OpenDialog1->Execute())
        return;
    OpenFile();
}

void TForm1::OpenNamed(const QString &fileName)
{
    OpenDialog1->FileName = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    OpenFile();
    // The listing made again for it comes after the open.
    while (m_work->busy())
        m_work->finish();
}

void TForm1::OpenFile(std::function<void()> then, std::function<void(std::exception_ptr)> failed)
{
    const QString fileName = OpenDialog1->FileName;
    // Read first: a file that cannot be read, or whose loading is cancelled, leaves all lists
    // (and their selections) as they were.
    auto progress = std::make_shared<kelvornis::Progress>();
    auto document = std::make_shared<std::shared_ptr<const kelvornis::Document>>();
    kelvornis::LoadOptions options;
    options.progress = progress;
    // The window shows a few lines at a time: the file need not stay in memory.
    options.releaseBehind = true;
    const std::string name = fileNameBytes(fileName);
#ifdef Q_OS_WIN
    const QString readState = fileState(fileName); // before reading: a change meanwhile shows
#endif
    Start(
        QStringLiteral("Lade %1").arg(QFileInfo(fileName).fileName()), progress.get(),
        QStringLiteral("Laden von %1 abgebrochen").arg(QFileInfo(fileName).fileName()),
        [document, name, options] { *document = kelvornis::Document::open(name, options); },
        // The progress, which the status bar reads until then, lives until the end is shown.
        [=, this, shownProgress = progress](std::exception_ptr failure) {
            if (failure) {
                if (failed && !isCancel(failure))
                    failed(failure);
                else
                    std::rethrow_exception(failure);
                return;
            }
#ifdef Q_OS_WIN
            m_readState = readState;
#endif
            ShowFile(fileName, std::move(*document), then);
        });
}

void TForm1::ShowFile(const QString &fileName, std::shared_ptr<const kelvornis::Document> document,
                      const std::function<void()> &then)
{
    {
        const TListUpdate update{ListBox1, ListBox2};
        ListBox2->Items.clear();
        ListBox1->Items.setSource(document);
    }
    m_shownFile = fileName;
    m_document = std::move(document);
    m_records.reset();
    m_schema.reset();
    m_schemaProblem.reset();
    if (Dock3D)
        Dock3D->forgetFile();
    ForgetProductTree();
    RequestView3D(ListBox1);
    m_walkList = nullptr;
    m_walkRow = -1;
    // The caption names the file that is shown, so it changes only once the file has loaded.
    setCaption(fileName);
    ChangedBar->hide();
    Watch(fileName);
    AddRecent(fileName);
    UpdateStatus();
    // The match list shows the listing that was shown, made again for this file; nothing of
    // the last file stays, also when that listing is cancelled.
    const std::string listing = m_listingKey;
    {
        const TListUpdate update{ListBox3};
        ListBox3->Items.clear();
    }
    m_shown = Shown::Nothing;
    m_listingKey.clear();
    if (!listing.empty())
        RunListing(listing, then);
    else if (then)
        then();
}

void TForm1::OpenAtStart(const QString &fileName,
                         std::optional<kelvornis::InstanceNumber> gotoNumber, bool show3d)
{
    OpenDialog1->FileName = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    QMetaObject::invokeMethod(
        this,
        [this, gotoNumber, show3d] {
            Command([this, gotoNumber, show3d] {
                if (show3d && Dock3D)
                    Dock3D->setShown(true);
                OpenFile([this, gotoNumber] {
                    if (!gotoNumber)
                        return;
                    // As a click on the line: selected, and its references in the result list.
                    // A number no record defines is said so, and the result list stays empty.
                    GotoRecord(*gotoNumber);
                    ListBox1Click(ListBox1);
                });
            });
        },
        Qt::QueuedConnection);
}

// Looks the number up in the index and selects the line that defines it. No document means nothing
// happens; an undefined number throws, so the caller can tell the two apart.
void TForm1::GotoRecord(kelvornis::InstanceNumber number)
{
    if (!m_document)
        return;
    const auto hit = m_document->index().find(number);
    if (!hit)
        throw kelvornis::Exception("#" + std::to_string(number) + " ist nicht definiert");
    SelectSourceLine(hit->line);
}

void TForm1::Speichern1Click(TObject *)
{
    if (m_document)
        SaveDialog1->InitialDir = QFileInfo(m_shownFile).absolutePath();
    if (!SaveDialog1->Execute())
        return;
    // Written beside the target and put in place only when complete: a failure leaves an
    // existing file as it was.
    ListBox2->Items.saveToFile(fileNameBytes(SaveDialog1->FileName));
    SaveDialog1->Saved(SaveDialog1->FileName);
    statusBar()->showMessage(QStringLiteral("Gespeichert: %1").arg(SaveDialog1->FileName), 5000);
}

void TForm1::RunListing(const std::string &key, std::function<void()> then)
{
    // The worker reads no widget: what it needs is taken before it starts, what it makes is
    // its own until it is shown.
    struct Listing
    {
        kelvornis::LineList result;
        kelvornis::LineList matches;
        kelvornis::Progress progress;
    };
    auto job = std::make_shared<Listing>();
    job->result.setMaxCount(ListBox2->Items.maxCount());
    job->matches.setMaxCount(ListBox3->Items.maxCount());
    const std::shared_ptr<const kelvornis::Document> document = m_document;
    const bool geometryOnly = nurGeometrie1->Checked();
    const std::atomic<bool> *cancel = &m_work->cancelFlag();
    Start(
        QStringLiteral("Auflisten %1").arg(QString::fromStdString(key)), &job->progress,
        QStringLiteral("Auflisten abgebrochen"),
        [job, document, geometryOnly, cancel, key] {
            kelvornis::RecordBrowser browser(job->result, job->matches);
            browser.setSource(document);
            browser.setGeometryOnly(geometryOnly);
            browser.setCancel(cancel);
            browser.setProgress(&job->progress);
            // The walks read what they need again; the rest of the file need not stay in memory.
            browser.setReleaseBehind(true);
            browser.listByKey(key);
        },
        [this, job, key, then = std::move(then)](std::exception_ptr failure) {
            if (isCancel(failure))
                std::rethrow_exception(failure); // what is shown stays as it was
            {
                const TListUpdate update{ListBox2, ListBox3};
                ListBox2->Items = std::move(job->result);
                ListBox3->Items = std::move(job->matches);
            }
            // A listing that failed part-way is shown as far as it came, but not made again.
            m_shown = failure ? Shown::Nothing : Shown::Listing;
            m_listingKey = failure ? std::string() : key;
            m_walkList = nullptr;
            m_walkRow = -1;
            if (failure)
                std::rethrow_exception(failure);
            if (then)
                then();
        });
}

// The caption of the chosen menu item is itself the listing key, so changing a caption changes
// what is listed.
void TForm1::ADVANCEDFACE1Click(TObject *Sender)
{
    const auto *item = qobject_cast<TMenuItem *>(Sender);
    if (!item)
        return;
    RunListing(item->Caption().toStdString());
}

void TForm1::WithRecords(std::function<void()> then, std::function<void(std::exception_ptr)> failed)
{
    if (!m_document)
        throw kelvornis::Exception("Keine Datei geöffnet");
    if (m_records) {
        then();
        return;
    }
    auto records = std::make_shared<std::shared_ptr<const kelvornis::step::Records>>();
    const auto document = m_document;
    Start(
        QStringLiteral("Lese Datensätze"), nullptr,
        QStringLiteral("Lesen der Datensätze abgebrochen"),
        [records, document] {
            kelvornis::step::ReadOptions options;
            options.inverse = true;
            // What the records are read from need not stay in memory, as after the open.
            options.releaseBehind = true;
            *records = std::make_shared<const kelvornis::step::Records>(
                kelvornis::step::Records::read(document, options));
        },
        [this, records, document, then = std::move(then),
         failed = std::move(failed)](std::exception_ptr failure) {
            if (failure && failed)
                failed(failure);
            if (failure)
                std::rethrow_exception(failure);
            if (document != m_document)
                return; // another file meanwhile: these records are not its
            m_records = std::move(*records);
            then();
        });
}

void TForm1::RunWalk(TListBox *list, bool users, std::function<void()> then)
{
    if (users) {
        // The users are known from the records, read first (once per file).
        WithRecords([this, list, then] { StartWalk(list, true, then); });
        return;
    }
    StartWalk(list, false, std::move(then));
}

void TForm1::StartWalk(TListBox *list, bool users, std::function<void()> then)
{
    const int row = list->ItemIndex(); // none (-1): the walk fails as a list index
    struct Walk
    {
        kelvornis::LineList result;
        std::string line;
        std::exception_ptr noLine;
    };
    auto job = std::make_shared<Walk>();
    job->result.setMaxCount(ListBox2->Items.maxCount());
    // The worker reads no widget: it walks from a copy of the line, taken before it starts (a
    // row that is none fails there, as a list index, once the work runs).
    try {
        job->line = list->Items.line(row);
    } catch (...) {
        job->noLine = std::current_exception();
    }
    const std::shared_ptr<const kelvornis::Document> document = m_document;
    const std::shared_ptr<const kelvornis::step::Records> records = users ? m_records : nullptr;
    const bool geometryOnly = nurGeometrie1->Checked();
    const std::atomic<bool> *cancel = &m_work->cancelFlag();
    const QPointer<TListBox> from = list;
    Start(
        users ? QStringLiteral("Verwendet von") : QStringLiteral("Verweise"), nullptr,
        QStringLiteral("Abgebrochen"),
        [job, document, records, geometryOnly, cancel, users] {
            if (job->noLine)
                std::rethrow_exception(job->noLine);
            kelvornis::LineList unused;
            kelvornis::RecordBrowser browser(job->result, unused);
            browser.setSource(document);
            browser.setGeometryOnly(geometryOnly);
            browser.setCancel(cancel);
            if (users) {
                kelvornis::LineList start;
                start.insertText(job->line);
                browser.expandUsers(start, 0, kelvornis::step::browserUsersOf(*records));
            } else {
                ShowRecord(browser, job->line);
            }
        },
        [this, job, from, row, users, geometryOnly,
         then = std::move(then)](std::exception_ptr failure) {
            if (isCancel(failure))
                std::rethrow_exception(failure); // what is shown stays as it was
            kelvornis::LineList &result = job->result;
            // No users is said, not shown as an empty list; "nur Geometrie" may be why.
            if (users && !failure && result.isEmpty() && !job->noLine) {
                const auto number = kelvornis::RecordBrowser::definedNumber(job->line);
                if (!number) {
                    result.insertText("Die Zeile definiert keine Instanz");
                } else {
                    const std::string name = "#" + std::to_string(*number);
                    result.insertText(geometryOnly ? "Keine geometrische Instanz verwendet " + name
                                                         + " („nur Geometrie“ ist eingeschaltet)"
                                                   : "Keine Instanz verwendet " + name);
                }
            }
            {
                const TListUpdate update{ListBox2};
                ListBox2->Items = std::move(result);
            }
            m_shown = failure ? Shown::Nothing : users ? Shown::Users : Shown::Walk;
            m_walkList = from.data();
            m_walkRow = row;
            if (failure)
                std::rethrow_exception(failure);
            if (then)
                then();
        });
}

void TForm1::ListBox3Click(TObject *)
{
    RunWalk(ListBox3, false);
}

void TForm1::ListBox1Click(TObject *)
{
    RunWalk(ListBox1, false);
}

void TForm1::Redo()
{
    switch (m_shown) {
    case Shown::Listing:
        RunListing(m_listingKey);
        break;
    case Shown::Walk:
    case Shown::Users:
        if (m_walkList && m_walkList->ItemIndex() == m_walkRow)
            RunWalk(m_walkList, m_shown == Shown::Users);
        break;
    case Shown::Nothing:
    case Shown::Findings:
    case Shown::Comparison:
        break;
    }
}

void TForm1::nurGeometrie1Click(TObject *)
{
    // Toggled before Redo, since the listing or walk reads the check mark as it runs.
    nurGeometrie1->setChecked(!nurGeometrie1->Checked());
    // The result list shows what the check mark says.
    Redo();
}

// Chooses the list a command applies to: the focused one, else the last one that had the focus,
// else the source list.
TListBox *TForm1::FocusedList() const
{
    for (TListBox *list : {ListBox1, ListBox2, ListBox3}) {
        if (list->hasFocus())
            return list;
    }
    return m_lastList ? m_lastList.data() : ListBox1;
}

void TForm1::Find(bool forward)
{
    TListBox *list = FocusedList();
    if (m_searchText.isEmpty())
        return;
    if (list->findNext(m_searchText, forward) < 0) {
        statusBar()->showMessage(QStringLiteral("„%1“ wurde nicht gefunden").arg(m_searchText),
                                 5000);
        QApplication::beep();
        list->setFocus();
        return;
    }
    list->setFocus();
    // A hit selects its line as a click would: the result list shows what that line references.
    if (list != ListBox2)
        RunWalk(list, false);
}

void TForm1::Suchen2Click(TObject *)
{
    TListBox *list = FocusedList();
    bool ok = false;
    const QString text
        = QInputDialog::getText(this, QStringLiteral("Suchen"), QStringLiteral("Suchen nach:"),
                                QLineEdit::Normal, m_searchText, &ok);
    list->setFocus();
    if (!ok || text.isEmpty())
        return;
    m_searchText = text;
    Find(true);
}

void TForm1::Weitersuchen1Click(TObject *Sender)
{
    // With nothing searched for yet there is nothing to continue, so the dialog asks first and
    // does the search itself.
    if (m_searchText.isEmpty()) {
        Suchen2Click(Sender);
        return;
    }
    Find(true);
}

void TForm1::Rueckwaerts1Click(TObject *Sender)
{
    if (m_searchText.isEmpty()) {
        Suchen2Click(Sender);
        return;
    }
    Find(false);
}

void TForm1::SelectSourceLine(kelvornis::LineNumber line)
{
    // ListBox1 takes its rows from the document, so a line number serves directly as the row.
    ListBox1->setItemIndex(static_cast<int>(line));
    ListBox1->setFocus();
}

void TForm1::GeheZu1Click(TObject *)
{
    if (!m_document)
        return;
    bool ok = false;
    const QString text
        = QInputDialog::getText(this, QStringLiteral("Gehe zu"), QStringLiteral("Instanz (#n):"),
                                QLineEdit::Normal, QStringLiteral("#"), &ok);
    if (!ok)
        return;
    const auto n = instanceNumber(text);
    if (!n)
        throw kelvornis::Exception("„" + text.trimmed().toStdString()
                                   + "“ ist keine Instanznummer");
    GotoRecord(*n);
    // As a click on the line: the result list follows the selection.
    ListBox1Click(ListBox1);
}

void TForm1::ZeileZeigen1Click(TObject *)
{
    TListBox *list = FocusedList();
    const int row = list->ItemIndex();
    if (row < 0 || list == ListBox1)
        return;
    if (const auto line = list->Items.targetLine(row))
        SelectSourceLine(*line);
    else if (list == ListBox2 && m_shown == Shown::Comparison)
        ComparisonRowWithoutRecord();
}

void TForm1::VerwendetVon1Click(TObject *)
{
    TListBox *list = FocusedList();
    // Tested before RunWalk, which would otherwise read all records before noticing that no row is
    // selected.
    if (list->ItemIndex() < 0 || !m_document)
        return;
    RunWalk(list, true);
}

void TForm1::ShowFindings(bool topology)
{
    WithRecords([this, topology] { StartFindings(topology); });
}

void TForm1::StartFindings(bool topology)
{
    // As many findings as a user reads; the counts cover all of them.
    constexpr std::size_t kShownFindings = 10000;
    const std::shared_ptr<const kelvornis::step::Records> records = m_records;
    auto findings = std::make_shared<std::vector<kelvornis::Finding>>();
    const QString what = topology ? QStringLiteral("Topologie prüfen") : QStringLiteral("Prüfen");
    Start(
        what, nullptr, what + QStringLiteral(" abgebrochen"),
        [records, findings, topology] {
            kelvornis::step::CheckOptions checking;
            checking.limit = kShownFindings;
            // Checking the topology shows its findings alone.
            checking.reading = !topology;
            checking.topology = topology;
            // Prüfen judges the records by the file's schema too, when one is found, and says
            // in its last row which one it used or where it looked.
            std::optional<kelvornis::step::schema::FoundSchema> found;
            std::optional<kelvornis::step::schema::SchemaJudge> judge;
            std::vector<std::string> schemaRows;
            if (!topology) {
                try {
                    found = kelvornis::step::schema::findSchema(records->header().schemas, {});
                    judge.emplace(*found->schema, found->name);
                    checking.schema = &*judge;
                    schemaRows.push_back("Geprüft nach Schema "
                                         + std::string(found->schema->name()));
                    schemaRows.push_back("  aus " + nativePath(found->path));
                } catch (const kelvornis::ESchemaNotFound &e) {
                    // A row for each place: one row for all of them would be too wide to read.
                    schemaRows.push_back("Ohne Schemaprüfung: Schema " + e.wanted()
                                         + " nicht gefunden, gesucht in");
                    for (const auto &d : kelvornis::step::schema::searchDirectories({}))
                        schemaRows.push_back("  " + nativePath(d.path) + " (" + d.from + ")");
                }
            }
            *findings = kelvornis::germanFindings(kelvornis::step::check(*records, checking));
            for (std::string &row : schemaRows)
                findings->push_back(kelvornis::Finding{std::move(row), {}});
        },
        [this, findings](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure);
            kelvornis::LineList result;
            result.setMaxCount(ListBox2->Items.maxCount());
            kelvornis::insertFindings(result, *findings);
            {
                const TListUpdate update{ListBox2};
                ListBox2->Items = std::move(result);
            }
            m_shown = Shown::Findings;
            m_walkList = nullptr;
            m_walkRow = -1;
        });
}

void TForm1::Pruefen1Click(TObject *)
{
    ShowFindings(false);
}

void TForm1::TopologiePruefen1Click(TObject *)
{
    ShowFindings(true);
}

void TForm1::Info1Click(TObject *)
{
    QMessageBox::about(
        this, QStringLiteral("Über Kelvornis"),
        QStringLiteral("<h3>Kelvornis %1</h3>"
                       "<p>Ein schneller Betrachter für STEP-Dateien (ISO 10303-21): die Zeilen "
                       "der Datei, die Flächen und Flächenträger, und für jede Zeile alle "
                       "Instanzen, auf die sie verweist.</p>"
                       "<p>Lizenz: %2</p><p>Qt %3</p>")
            .arg(QStringLiteral(KELVORNIS_VERSION), QStringLiteral(KELVORNIS_LICENSE),
                 QString::fromLatin1(qVersion())));
}

// Keeps the watcher on one file, the open one. The test for an empty list avoids the warning Qt
// prints when removePaths gets no paths.
void TForm1::Watch(const QString &fileName)
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    m_watcher->addPath(fileName);
}

void TForm1::FileChanged()
{
    if (m_shownFile.isEmpty())
        return;
    if (m_work->busy()) {
        // The work may be reading the lines: looked at once it is done.
        m_checkFileWhenDone = true;
        return;
    }
    const QString fileName = m_shownFile;
    const QFileInfo info(fileName);
    // A file replaced by another under its name is no longer watched: watch the new one.
    if (!m_watcher->files().contains(fileName) && info.exists())
        m_watcher->addPath(fileName);
#ifdef Q_OS_WIN
    // Windows tells of a change late, at times after the file was read again: the file as it was
    // read is no change.
    if (fileState(fileName) == m_readState)
        return;
#endif
    // Cut short in place, the shown lines' bytes are gone from the file they are read from: they
    // would show as boxes. Nothing of it is shown any more until it is read again.
    const bool cut = m_document && info.exists() && !m_document->text().isDecompressed()
                     && static_cast<std::uint64_t>(info.size()) < m_document->text().byteSize();
    if (cut) {
        {
            const TListUpdate update{ListBox1, ListBox2, ListBox3};
            ListBox1->Items.clear();
            ListBox2->Items.clear();
            ListBox3->Items.clear();
        }
        m_document.reset();
        m_records.reset();
        m_schema.reset();
        m_schemaProblem.reset();
        if (Dock3D)
            Dock3D->forgetFile();
        ForgetProductTree();
        m_shown = Shown::Nothing; // the listing shown is made again by "Neu laden"
        m_walkList = nullptr;
        m_walkRow = -1;
        RequestView3D(ListBox1);
        UpdateStatus();
        setCaption(fileName);
    }
    QString text = cut ? QStringLiteral("Die Datei %1 wurde auf der Festplatte gekürzt")
                   : info.exists()
                       ? QStringLiteral("Die Datei %1 wurde auf der Festplatte geändert")
                       : QStringLiteral("Die Datei %1 wurde gelöscht oder umbenannt");
    // Once its lines were dropped, the bar keeps saying how to see them again.
    text += m_document ? QStringLiteral(".")
                       : QStringLiteral("; ihre Zeilen zeigt erst „Neu laden“ wieder.");
    ChangedLabel->setText(text.arg(info.fileName()));
    ChangedBar->show();
}

void TForm1::NeuLaden1Click(TObject *)
{
    OpenDialog1->FileName = QDir::toNativeSeparators(QFileInfo(m_shownFile).absoluteFilePath());
    OpenFile();
}

void TForm1::AddRecent(const QString &fileName)
{
    m_recent.removeAll(fileName);
    m_recent.prepend(fileName);
    while (m_recent.size() > kMaxRecentFiles)
        m_recent.removeLast();
    FillRecentMenu();
    if (m_useSettings) {
        QSettings settings = settingsAt(m_settingsFile);
        settings.setValue(QStringLiteral("recentFiles"), m_recent);
    }
}

void TForm1::FillRecentMenu()
{
    QMenu *menu = Zuletzt1->action()->menu();
    menu->clear();
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString fileName = m_recent.at(i);
        QAction *action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(fileName));
        connect(action, &QAction::triggered, this,
                [this, fileName] { Command([this, fileName] { OpenRecent(fileName); }); });
    }
    Zuletzt1->action()->setEnabled(TakesCommands() && !m_recent.isEmpty());
}

namespace {

// Why a file cannot be opened, in the window's words; empty where the system gives no cause.
QString germanCause(int error)
{
    switch (error) {
    case 0:
        return {};
    case ENOENT:
        return QStringLiteral("Es gibt sie nicht (mehr): Sie wurde gelöscht, umbenannt oder "
                              "verschoben, oder ihr Laufwerk ist nicht eingebunden.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Sie darf nicht gelesen werden (fehlende Berechtigung).");
    case EISDIR:
        return QStringLiteral("Unter dem Namen steht ein Ordner.");
    case ENOTDIR:
        return QStringLiteral("Ein Teil ihres Pfads ist kein Ordner mehr.");
    case EIO:
        return QStringLiteral("Ein Ein-/Ausgabefehler beim Lesen.");
    default:
        return QString::fromLocal8Bit(std::strerror(error)) + u'.';
    }
}

} // namespace

void TForm1::OpenRecent(const QString &fileName)
{
    OpenDialog1->FileName = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    OpenFile({}, [this, fileName](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const kelvornis::EFOpenError &e) {
            AskToForget(fileName, e);
        }
    });
}

void TForm1::AskToForget(const QString &fileName, const kelvornis::EFOpenError &e)
{
    // An entry that leads nowhere may be taken off the menu, with the reason shown.
    QMessageBox question(QMessageBox::Warning, Application ? Application->Title : kTitle,
                         QString::fromStdString(kelvornis::germanMessageOf(e)) + u'.',
                         QMessageBox::NoButton, this);
    const QString cause = germanCause(e.error());
    question.setInformativeText((cause.isEmpty() ? QString() : cause + QStringLiteral("\n\n"))
                                + QStringLiteral("Aus der Liste „Zuletzt geöffnet“ entfernen?"));
    QPushButton *remove = question.addButton(QStringLiteral("&Entfernen"), QMessageBox::AcceptRole);
    QPushButton *keep = question.addButton(QStringLiteral("&Behalten"), QMessageBox::RejectRole);
    question.setDefaultButton(keep);
    question.setEscapeButton(keep);
    question.exec();
    if (question.clickedButton() != remove)
        return;
    m_recent.removeAll(fileName);
    FillRecentMenu();
    if (m_useSettings) {
        QSettings settings = settingsAt(m_settingsFile);
        settings.setValue(QStringLiteral("recentFiles"), m_recent);
    }
}

void TForm1::UseSettings(const QString &settingsFile)
{
    m_useSettings = true;
    m_settingsFile = settingsFile;
    QSettings settings = settingsAt(settingsFile);
    m_recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    while (m_recent.size() > kMaxRecentFiles)
        m_recent.removeLast();
    FillRecentMenu();
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        ForgetBounds();
    Splitter1->restoreState(settings.value(QStringLiteral("window/splitter1")).toByteArray());
    Splitter2->restoreState(settings.value(QStringLiteral("window/splitter2")).toByteArray());
    // The docks as the last session left them (docked or floating, their places, shown or not).
    const QByteArray docks = settings.value(QStringLiteral("window/docks")).toByteArray();
    if (!docks.isEmpty() && restoreState(docks)) {
        if (Dock3D)
            Dock3D->restored();
        ProductDockRestored();
    }
}

void TForm1::SaveSettings()
{
    if (!m_useSettings)
        return;
    QSettings settings = settingsAt(m_settingsFile);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/splitter1"), Splitter1->saveState());
    settings.setValue(QStringLiteral("window/splitter2"), Splitter2->saveState());
    settings.setValue(QStringLiteral("window/docks"), saveState());
    settings.setValue(QStringLiteral("recentFiles"), m_recent);
}

void TForm1::UpdateStatus()
{
    Vergleichen1->action()->setEnabled(TakesCommands() && m_document);
    if (!m_document) {
        setCaption(kTitle);
        StatusInfo->setText(QStringLiteral("Keine Datei geöffnet"));
        return;
    }
    // German figures whatever the system's locale: the window speaks German.
    const QLocale locale(QLocale::German, QLocale::Germany);
    const auto &text = m_document->text();
    StatusInfo->setText(
        QStringLiteral("%1 Zeilen · %2 Instanzen · %3")
            .arg(locale.toString(static_cast<qulonglong>(text.lineCount())),
                 locale.toString(static_cast<qulonglong>(m_document->index().definedCount())),
                 locale.formattedDataSize(static_cast<qint64>(text.text().size()))));
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (TakesCommands() && urls.size() == 1 && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!TakesCommands() || urls.size() != 1 || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString fileName = urls.first().toLocalFile();
    // After the drop has ended, so that the dragging program is not kept waiting.
    QMetaObject::invokeMethod(
        this,
        [this, fileName] {
            Command([this, fileName] {
                OpenDialog1->FileName
                    = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
                OpenFile();
            });
        },
        Qt::QueuedConnection);
}

void TForm1::CreateView3D()
{
    Dock3D = TView3DPane::create(this, m_work);
    if (!Dock3D)
        return;
    connect(Dock3D, &QDockWidget::visibilityChanged, this,
            [this](bool visible) { Ansicht3D1->setChecked(visible); });
    connect(Dock3D, &TView3DPane::selectionWanted, this,
            [this] { runHandler([this] { UpdateView3D(); }); });
    connect(Dock3D, &TView3DPane::facePicked, this, [this](kelvornis::step::RecordIndex record) {
        Command([this, record] { View3DClicked(record); });
    });
    connect(Dock3D, &TView3DPane::failed, this, [](const std::exception_ptr &failure) {
        runHandler([failure] { std::rethrow_exception(failure); });
    });
    connect(Dock3D, &TView3DPane::faceHovered, this,
            [this](kelvornis::step::RecordIndex record) { View3DHovered(record); });
    for (TListBox *list : {ListBox1, ListBox2, ListBox3}) {
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex &current) {
                    if (current.isValid())
                        RequestView3D(list);
                });
    }
}

void TForm1::Ansicht3D1Click(TObject *)
{
    if (!Dock3D)
        return;
    const bool show = !Dock3D->isVisible();
    Dock3D->setShown(show);
    Ansicht3D1->setChecked(show);
}

void TForm1::RequestView3D(TListBox *list)
{
    m_viewList = list;
    if (Dock3D)
        Dock3D->selectionChanged();
}

void TForm1::UpdateView3D()
{
    if (!Dock3D || !Dock3D->view() || !Dock3D->isVisible())
        return;
    TListBox *list = m_viewList ? m_viewList.data() : ListBox1;
    const int row = list->ItemIndex();
    if (!m_document || row < 0) {
        Dock3D->showNote(m_document
                             ? QStringLiteral("Eine Zeile wählen, die zu einem Körper gehört")
                             : QStringLiteral("Keine Datei geöffnet"));
        return;
    }
    const std::optional<kelvornis::LineNumber> line
        = list == ListBox1
              ? std::optional<kelvornis::LineNumber>(static_cast<kelvornis::LineNumber>(row))
              : list->Items.targetLine(row);
    if (!line) {
        Dock3D->showNote(QStringLiteral("Die Zeile gehört zu keinem Datensatz"), true);
        return;
    }
    WithRecords([this, line] {
        const auto record = m_records->recordAtLine(kelvornis::SourceLine(*line + 1));
        if (!record) {
            Dock3D->showNote(QStringLiteral("Die Zeile gehört zu keinem Datensatz"));
            return;
        }
        Dock3D->showRecord(m_records, *record);
    });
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
    if (!m_records || record >= m_records->size()) {
        statusBar()->clearMessage();
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("Fläche %1").arg(TView3DPane::recordName(*m_records, record)));
}
