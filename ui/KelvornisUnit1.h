#pragma once

#include "core/instanceindex.h"
#include "core/linelist.h"
#include "ui/widgets/application.h"
#include "ui/widgets/filedialogs.h"
#include "ui/widgets/form.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/menuitem.h"
#include "ui/widgets/splitter.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class BackgroundWork;
class ProductTreeDock;
class QFileSystemWatcher;
class TView3DPane;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace kelvornis {
class Document;
class RecordBrowser;
class Progress;
class EFOpenError;
namespace step {
class Records;
namespace schema {
struct FoundSchema;
}
} // namespace step
} // namespace kelvornis

// The main window: the loaded file's lines on the left (ListBox1), the lines of the last
// listing at the top right (ListBox3) and the instances reached from a line below (ListBox2).
// Its handlers run inside Application->Guard; their list changes are shown once each.
//
// Reading a file, a listing and a walk run on a worker thread (BackgroundWork) while the window
// stays live: a command takes what the work needs before it starts and returns; the lists change
// only once the work is done, in the command's continuation. Meanwhile the commands that would
// conflict are disabled and refused (TakesCommands). What the result list shows is
// remembered (a listing, the walk from a line, the users of a line, the checker's findings), so
// that it is redone whenever what it depends on changes: another file, "nur Geometrie".
class TForm1 : public TForm
{
    Q_OBJECT
public:
    // The components, created by the form description (KelvornisUnit1form.cpp), owned by the
    // window.
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Datei1 = nullptr;
    TMenuItem *ffnen1 = nullptr;
    TMenuItem *Zuletzt1 = nullptr;
    TMenuItem *Beenden1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TListBox *ListBox1 = nullptr;
    TSplitter *Splitter1 = nullptr;
    TSaveDialog *SaveDialog1 = nullptr;
    TMenuItem *Speichern1 = nullptr;
    TMenuItem *Vergleichen1 = nullptr; // enabled while a file is shown
    TMenuItem *N2 = nullptr;
    TMenuItem *Auflisten1 = nullptr;
    TMenuItem *ADVANCEDFACE1 = nullptr;
    TMenuItem *CYLINDTICALSURFACE1 = nullptr;
    TMenuItem *CONICALSURFACE1 = nullptr;
    TMenuItem *PLANE1 = nullptr;
    TPanel *Panel1 = nullptr;
    TListBox *ListBox2 = nullptr;
    TListBox *ListBox3 = nullptr;
    TSplitter *Splitter2 = nullptr;
    TMenuItem *N1 = nullptr;
    TMenuItem *nurGeometrie1 = nullptr;
    TMenuItem *Suchen1 = nullptr;
    TMenuItem *Suchen2 = nullptr;
    TMenuItem *Weitersuchen1 = nullptr;
    TMenuItem *Rueckwaerts1 = nullptr;
    TMenuItem *N3 = nullptr;
    TMenuItem *GeheZu1 = nullptr;
    TMenuItem *Datensatz1 = nullptr;
    TMenuItem *VerwendetVon1 = nullptr;
    TMenuItem *ZeileZeigen1 = nullptr;
    TMenuItem *N4 = nullptr;
    TMenuItem *Pruefen1 = nullptr;
    TMenuItem *TopologiePruefen1 = nullptr;
    // "Ansicht" and the 3D view in its dock (floating, hidden until F4); null in a build
    // without the view.
    TMenuItem *Ansicht1 = nullptr;
    TMenuItem *Ansicht3D1 = nullptr;
    TView3DPane *Dock3D = nullptr;
    // The dock "Produktstruktur" (hidden until F6): the file's products, read when it is shown.
    TMenuItem *Produktstruktur1 = nullptr;
    ProductTreeDock *DockProdukte = nullptr;
    TMenuItem *Hilfe1 = nullptr;
    TMenuItem *Info1 = nullptr;
    // Above the lists: shown when the open file changed on disk, offering to read it again.
    QFrame *ChangedBar = nullptr;
    QLabel *ChangedLabel = nullptr;
    QPushButton *NeuLaden1 = nullptr;
    QLabel *StatusInfo = nullptr;

    explicit TForm1(QWidget *owner);
    ~TForm1() override;

    void Beenden1Click(TObject *Sender);
    void ffnen1Click(TObject *Sender);
    void Speichern1Click(TObject *Sender);
    void Vergleichen1Click(TObject *Sender);
    void ADVANCEDFACE1Click(TObject *Sender);
    void ListBox3Click(TObject *Sender);
    void ListBox1Click(TObject *Sender);
    void nurGeometrie1Click(TObject *Sender);
    void Suchen2Click(TObject *Sender);
    void Weitersuchen1Click(TObject *Sender);
    void Rueckwaerts1Click(TObject *Sender);
    void GeheZu1Click(TObject *Sender);
    void VerwendetVon1Click(TObject *Sender);
    void ZeileZeigen1Click(TObject *Sender);
    void Pruefen1Click(TObject *Sender);
    void TopologiePruefen1Click(TObject *Sender);
    void Info1Click(TObject *Sender);
    void NeuLaden1Click(TObject *Sender);
    void Ansicht3D1Click(TObject *Sender);
    void Produktstruktur1Click(TObject *Sender);

    // Opens fileName once the message loop runs, as if it had been chosen in "Öffnen".
    // With gotoNumber, the line of that record is selected once the file is open and the result
    // list filled, as a click on the line does; with show3d the 3D view is shown too
    // (`kelvornis FILE --goto N --3d`).
    void OpenAtStart(const QString &fileName,
                     std::optional<kelvornis::InstanceNumber> gotoNumber = {}, bool show3d = false);
    // Opens fileName as "Öffnen" does once it is chosen, and returns once it is shown (with the
    // listing made again for it): for a program that goes on with the file. A failure is shown
    // as the window shows it.
    void OpenNamed(const QString &fileName);

    // Remembers the window's place and size, its splitters and the recent files in settings
    // (QSettings' file at settingsFile, or the user's default when empty) and restores them
    // from there now. Without it the window starts as designed and remembers nothing.
    void UseSettings(const QString &settingsFile = QString());

    // The recent files, newest first.
    const QStringList &RecentFiles() const { return m_recent; }
    static constexpr int kMaxRecentFiles = 8;

    // The work in progress, for the busy state and Esc.
    BackgroundWork &Work() const { return *m_work; }
    // Whether the window takes a command now: not while work runs.
    bool TakesCommands() const;

    // Sizes of the form description are pixels at this resolution, with this text height.
    static constexpr int kDesignPixelsPerInch = 120;
    static constexpr int kDesignTextHeight = 16;
    // The designed outer bounds of the window.
    static constexpr QRect kDesignBounds{776, 429, 682, 515};
    // A designed inner size (list width, list height, splitter thickness) for this screen.
    int Scaled(int designPixels) const;
    // The designed bounds moved (and shrunk where they must) into available, a screen's area
    // without panels.
    static QRect FitBounds(const QRect &designed, const QRect &available);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the result list shows, so that it can be made again.
    enum class Shown { Nothing, Listing, Walk, Users, Findings, Comparison };

    // The steps of the walk from a line (a click, a hit of the search, "Gehe zu"), run on the
    // worker with its own browser and lists: ShowRecord shows what line references, depth first;
    // CollectReferences puts the references of a text on the browser's stack.
    static void ShowRecord(kelvornis::RecordBrowser &browser, std::string_view line);
    static void CollectReferences(kelvornis::RecordBrowser &browser, std::string_view text);

    void CreateComponents();
    // Runs command as a handler does (its failure shown), unless work runs.
    void Command(const std::function<void()> &command);
    void EnableCommands(bool enable);
    // Starts work in the background under the name what (progress: what it advances, if
    // anything); done gets, on this thread and inside Application->Guard, what it threw (null:
    // it ended). When the user cancelled, the status bar says cancelled (unless empty) and done
    // gets EAbort: nothing is to be shown. Any other failure lets done show what the work's
    // lists hold until then before it throws it.
    void Start(const QString &what, kelvornis::Progress *progress, const QString &cancelled,
               std::function<void()> work, std::function<void(std::exception_ptr)> done);
    static bool isCancel(const std::exception_ptr &failure);

    // Reads OpenDialog1->FileName; once it is shown (and the listing shown made again for it),
    // then runs. A failure but cancelling goes to failed when given, else it is shown.
    void OpenFile(std::function<void()> then = {},
                  std::function<void(std::exception_ptr)> failed = {});
    void ShowFile(const QString &fileName, std::shared_ptr<const kelvornis::Document> document,
                  const std::function<void()> &then);
    void RunListing(const std::string &key, std::function<void()> then = {});
    void ShowFindings(bool topology);
    // The shown file compared with other in the background (KelvornisUnit1compare.cpp); needs
    // the shown file's records read.
    void StartComparison(const QString &other);
    // A double-click on a row of the comparison that names no record of the shown file.
    void ComparisonRowWithoutRecord();
    void StartFindings(bool topology);
    // The walk from the selected line of list (users: "Verwendet von"); then runs once it is
    // shown.
    void RunWalk(TListBox *list, bool users, std::function<void()> then = {});
    void StartWalk(TListBox *list, bool users, std::function<void()> then);
    void Redo();
    // Runs then once the file's records are read: at once when they are, else after reading
    // them in the background. A failure goes to failed first, then is shown.
    void WithRecords(std::function<void()> then,
                     std::function<void(std::exception_ptr)> failed = {});
    // The tooltip of a row of list: its record and its attributes by the file's schema, once
    // the records are read (KelvornisUnit1tooltip.cpp); empty for a row of no record.
    QString ToolTipOf(TListBox *list, int row);
    TListBox *FocusedList() const;
    void Find(bool forward);
    void SelectSourceLine(kelvornis::LineNumber line);
    void AddRecent(const QString &fileName);
    // Opens a file of "Zuletzt geöffnet"; one that cannot be opened is said so with the reason,
    // and may be removed from the list.
    void OpenRecent(const QString &fileName);
    void AskToForget(const QString &fileName, const kelvornis::EFOpenError &e);
    void FillRecentMenu();
    void SaveSettings();
    void UpdateStatus();
    void FileChanged();
    void Watch(const QString &fileName);
    // The lines' own menu at at, with the commands for a line when onLine.
    void ShowListMenu(TListBox *list, bool onLine, const QPoint &at);
    void GotoRecord(kelvornis::InstanceNumber number);

    // The 3D view (ui/view3dpane.h), where the build has it: it shows the record of the line
    // selected last in any list, and a face picked in it selects its line.
    void CreateView3D();
    void RequestView3D(TListBox *list);
    void UpdateView3D();
    void View3DClicked(std::uint32_t record);
    void View3DHovered(std::uint32_t record);

    // The product dock (KelvornisUnit1products.cpp): its tree is read on a worker from the
    // records once it is shown and a file is open, again for each file.
    void CreateProductDock();
    void RequestProductTree();
    void UpdateProductTree();
    void ForgetProductTree();
    // After the docks' state was restored: the menu's check mark as the dock is.
    void ProductDockRestored();
    void ProductChosen(std::uint32_t definition);
    bool m_productTreePending = false;

    double m_scale = 1.0;
    BackgroundWork *m_work = nullptr;
    std::shared_ptr<const kelvornis::Document> m_document;
    std::shared_ptr<const kelvornis::step::Records> m_records;
    // The schema of the file for the tooltips, looked for once per file: found, or why not.
    std::shared_ptr<const kelvornis::step::schema::FoundSchema> m_schema;
    std::optional<std::string> m_schemaProblem;

    Shown m_shown = Shown::Nothing;
    std::string m_listingKey;       // the listing shown in the match list, if any
    TListBox *m_walkList = nullptr; // the list whose line the result list was walked from
    int m_walkRow = -1;
    QPointer<TListBox> m_lastList; // the list that had the focus last
    QString m_shownFile;           // the file whose lines are shown (the dialog may name another)
    QString m_searchText;
    QStringList m_recent;
    QString m_settingsFile;
    bool m_useSettings = false;
    bool m_closeWhenDone = false;
    bool m_checkFileWhenDone = false; // the file changed on disk while work ran
    QFileSystemWatcher *m_watcher = nullptr;
#ifdef Q_OS_WIN
    // The shown file's size and time of change when it was read ("yyyyMMddhhmmsszzz").
    QString m_readState;
#endif

    QPointer<TListBox> m_viewList; // whose selected line the 3D view shows
};

// The one window.
extern TForm1 *Form1;
