// The main window end to end: start-up, the menu commands with their dialogs answered here, the
// list clicks, and what failures show and leave behind.

#include "uitestutil.h"

#include "ui/KelvornisUnit1.h"
#include "ui/backgroundwork.h"
#include "ui/linelistmodel.h"
#include "ui/producttreedock.h"
#include "ui/producttreemodel.h"
#include "ui/view3dpane.h"

#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>

using namespace uitest;
using Lines = std::vector<std::string>;

namespace {

// A path as the window shows it: with the system's separators.
std::string nativeText(const char *path)
{
    // Changes separators on Windows only; elsewhere the text comes back as it went in. The
    // expected schema folders, written with slashes in the tooltip test, go through it before they
    // are compared with the findings list.
    return QDir::toNativeSeparators(QString::fromUtf8(path)).toStdString();
}

// Two chains of the same shape, #10 to #11 to #12 and #20 to #21 to #22, so a walk from either
// plane has a known depth. The tests count on its layout: 12 lines, 6 of them instances, with #10,
// #11, #12, #20, #21 and #22 on the zero-based rows 4 to 9. A line added or moved here shifts the
// row numbers written into many tests below.
const std::string kPlanes = "ISO-10303-21;\r\n"
                            "HEADER;\r\n"
                            "ENDSEC;\r\n"
                            "DATA;\r\n"
                            "#10=PLANE('',#11);\r\n"
                            "#11=AXIS2_PLACEMENT_3D('',#12,$,$);\r\n"
                            "#12=CARTESIAN_POINT('',(0.,0.,0.));\r\n"
                            "#20=PLANE('',#21);\r\n"
                            "#21=AXIS2_PLACEMENT_3D('',#22,$,$);\r\n"
                            "#22=CARTESIAN_POINT('',(1.,0.,0.));\r\n"
                            "ENDSEC;\r\n"
                            "END-ISO-10303-21;\r\n";
// Zero-based, as list rows are: the four lines before it are the ISO line, HEADER, ENDSEC and
// DATA.
const int kRowOf10 = 4;

// A listing runs from the last match in the file to the first. Each match makes a block: a row
// holding one blank, the references with the deepest first, then the match itself. Two planes with
// two references each give 2 * (1 + 2 + 1) = 8 rows.
const Lines kPlaneListing = {" ",
                             "#22=CARTESIAN_POINT('',(1.,0.,0.));",
                             "#21=AXIS2_PLACEMENT_3D('',#22,$,$);",
                             "#20=PLANE('',#21);",
                             " ",
                             "#12=CARTESIAN_POINT('',(0.,0.,0.));",
                             "#11=AXIS2_PLACEMENT_3D('',#12,$,$);",
                             "#10=PLANE('',#11);"};
// The match list has the same bottom-up order, so row 0 is #20 and row 1 is #10. Tests that click
// a match by row rely on it.
const Lines kPlaneMatches = {"#20=PLANE('',#21);", "#10=PLANE('',#11);"};
// What a walk from the line of #10 shows: the references with the deepest first, without the line
// itself and without the blank row that opens a block in a listing.
const Lines kFrom10
    = {"#12=CARTESIAN_POINT('',(0.,0.,0.));", "#11=AXIS2_PLACEMENT_3D('',#12,$,$);"};

// Gives each test its own folder, application and window, and collects what would be shown as an
// error message, so that a test can compare it. The helpers drive the window as a user does,
// through menu actions, dialogs and mouse events, and a test then reads the three lists.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder or with an inactive window.
        ASSERT_TRUE(m_dir.isValid());
        // Installed before the form is created, so a failure while the form is being set up is
        // collected too. Each entry has the shape "caption|text", which failure() builds for the
        // expected side.
        m_application.setExceptionDisplay([this](const QString &caption, const QString &text) {
            m_shown << caption + u'|' + text;
        });
        m_application.CreateForm(Form1);
        form = Form1;
        // The tests read the lists right after action()->trigger(), so the work a command starts
        // has to have ended by the time trigger returns. Tests that want to look while the work
        // still runs call the Click handlers directly instead.
        settleAfterCommands(form);
        form->show();
        // Shortcuts and QApplication::focusWidget() depend on an active window, so the tests that
        // send keys or ask for the focus need this wait.
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    // Form1 is a global and outlives the fixture. Clearing it keeps this test's window from being
    // taken for the next test's before CreateForm sets it again.
    void TearDown() override { Form1 = nullptr; }

    // Needed after work that was not started through a menu action, such as a direct handler call,
    // a drop or OpenAtStart. The namespace must be written out: inside the class a plain settle
    // finds this member, which takes no argument.
    void settle() { uitest::settle(form->Work()); }

    // As the window shows paths: with backslashes on Windows.
    QString path(const QString &name) const
    {
        return QDir::toNativeSeparators(m_dir.filePath(name));
    }
    // Writes the file anew on each call and returns its native path, so the result can be compared
    // directly with the window's caption.
    QString planesFile()
    {
        const QString file = path("planes.stp");
        writeFile(file, kPlanes);
        return file;
    }
    // "Öffnen", typing name into the dialog (null: cancel).
    void open(const QString &name, DialogSeen *seen = nullptr)
    {
        // The answer has to be armed before the trigger: the dialog is modal, so trigger does not
        // return until something has closed it. A null name cancels, while seen, if given,
        // receives how the dialog was set up.
        answerFileDialog(name, seen);
        form->ffnen1->action()->trigger();
        // The window is active again once the dialog is gone, as on a desktop.
        QApplication::setActiveWindow(form);
    }
    // "Vergleichen mit…", typing name into the dialog.
    void compare(const QString &name, DialogSeen *seen = nullptr)
    {
        answerFileDialog(name, seen);
        form->Vergleichen1->action()->trigger();
        QApplication::setActiveWindow(form);
    }
    // If the target is an existing regular file, the window asks before replacing it, and
    // answerReplace() must then be armed before this call.
    void save(const QString &name, DialogSeen *seen = nullptr)
    {
        answerFileDialog(name, seen);
        form->Speichern1->action()->trigger();
    }
    void clickLine(TListBox *listBox, int row)
    {
        // visualRect is in viewport coordinates, so the row has to be scrolled into view first.
        // For a row out of sight the centre would lie outside the viewport and the click would not
        // hit it.
        const QModelIndex index = listBox->model()->index(row, 0);
        listBox->scrollTo(index);
        QTest::mouseClick(listBox->viewport(), Qt::LeftButton, {},
                          listBox->visualRect(index).center());
    }
    // The first click already selects the row and runs whatever a single click does, so the
    // effects of both can be seen afterwards.
    void doubleClickLine(TListBox *listBox, int row)
    {
        const QModelIndex index = listBox->model()->index(row, 0);
        listBox->scrollTo(index);
        // As the window system delivers one: a click, then a press that is a double-click.
        const QPoint at = listBox->visualRect(index).center();
        QTest::mouseClick(listBox->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(listBox->viewport(), Qt::LeftButton, {}, at);
    }
    // Builds the entry m_shown holds after a failure with this message. The application's title
    // stands before the bar because it is the caption a failure is shown under.
    QString failure(const QString &message) const { return m_application.Title + u'|' + message; }

    // Members are destroyed in reverse order, so being declared first keeps the folder and its
    // files in place until m_application is gone.
    QTemporaryDir m_dir;
    TApplication m_application;
    // Failures in the order they were shown. Most tests end by expecting it empty; the ones that
    // provoke several failures in a row clear it in between.
    QStringList m_shown;
    // The same window as the global Form1. The fixture does not delete it.
    TForm1 *form = nullptr;
};

// Answers the question before an existing file is replaced with "Ersetzen".
void answerReplace()
{
    // If the button is not there, the box is rejected as well as the failure recorded; an open
    // modal box would otherwise block the command that showed it.
    whenShown<QMessageBox>([](QMessageBox &box) {
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == "Ersetzen") {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button Ersetzen";
        box.reject();
    });
}

// Keeps the ampersands of the access keys and writes a separator as "-", so one comparison covers
// wording, order, access keys and grouping of a menu.
QStringList captionsOf(const QList<QAction *> &actions)
{
    QStringList captions;
    for (const QAction *action : actions) {
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return captions;
}

TEST_F(WindowTest, StartsAtItsPlaceAndSizeWithTheDesignedLayout)
{
    EXPECT_EQ(form->frameGeometry(), QRect(776, 429, 682, 515));
    EXPECT_EQ(form->Caption(), "Kelvornis");
    // The layout is designed at 120 pixels per inch for a text height of 16 pixels, and scales
    // by the text height of its 13-pixel sans font on this screen of 96: a 10-pixel font here.
    ASSERT_EQ(form->logicalDpiY(), 96);
    // 13 pixels at 120 per inch are 13 * 96 / 120 = 10.4 pixels at 96, hence the 10.
    QFont sans("MS Sans Serif");
    sans.setStyleHint(QFont::SansSerif);
    sans.setPixelSize(10);
    // With a line height of 11 the scale is 11 / 16 = 0.6875: the source list becomes 281 * 0.6875
    // = 193 pixels wide, the match list 83 high and the splitters 3 thick. The factor is measured
    // because the font found for "MS Sans Serif" depends on the system.
    const double scale = QFontMetrics(sans).height() / 16.0;
    EXPECT_EQ(form->ListBox1->width(), std::lround(281 * scale));
    EXPECT_EQ(form->ListBox3->height(), std::lround(121 * scale));
    EXPECT_EQ(form->Splitter1->handleWidth(), std::lround(5 * scale));
    EXPECT_EQ(form->Splitter2->handleWidth(), std::lround(5 * scale));
    // QFontInfo describes the font really in use, not the one asked for, so this also notices a
    // fixed-pitch request that was answered with a proportional font.
    EXPECT_TRUE(QFontInfo(form->ListBox2->font()).fixedPitch());
    EXPECT_FALSE(form->nurGeometrie1->Checked());

#ifdef KELVORNIS_VIEW3D
    // The menus depend on the build. With the 3D view compiled in, its entry stands first in
    // "Ansicht", has F4 and starts unchecked, matching the hidden dock.
    EXPECT_EQ(captionsOf(form->MainMenu1->actions()),
              QStringList({"&Datei", "Auf&listen", "&Suchen", "Da&tensatz", "&Ansicht", "&Hilfe"}));
    EXPECT_EQ(captionsOf(form->Ansicht1->action()->menu()->actions()),
              QStringList({"&3D-Ansicht", "&Produktstruktur"}));
    EXPECT_EQ(form->Ansicht3D1->action()->shortcut(), QKeySequence(Qt::Key_F4));
    // Hidden, and floating when shown: the window keeps its layout.
    EXPECT_FALSE(form->Dock3D->isVisible());
    EXPECT_FALSE(form->Ansicht3D1->Checked());
#elif defined(_WIN32)
    // No 3D view for Windows: its entry says so.
    EXPECT_EQ(captionsOf(form->MainMenu1->actions()),
              QStringList({"&Datei", "Auf&listen", "&Suchen", "Da&tensatz", "&Ansicht", "&Hilfe"}));
    EXPECT_EQ(captionsOf(form->Ansicht1->action()->menu()->actions()),
              QStringList({"&3D-Ansicht", "&Produktstruktur"}));
    // On Windows without the 3D view the entry stays in the menu but is disabled, and its tooltip
    // gives the reason. Qt menus do not show the tooltips of their actions by default, which is
    // why toolTipsVisible is checked as well.
    EXPECT_FALSE(form->Ansicht3D1->action()->isEnabled());
    EXPECT_EQ(form->Ansicht3D1->action()->toolTip(),
              "Die 3D-Ansicht gibt es in der Windows-Version nicht.");
    EXPECT_TRUE(form->Ansicht1->action()->menu()->toolTipsVisible());
#else
    // In a build without the 3D view on other systems the entry is missing altogether, and
    // "Produktstruktur" is the one entry of the menu.
    EXPECT_EQ(captionsOf(form->MainMenu1->actions()),
              QStringList({"&Datei", "Auf&listen", "&Suchen", "Da&tensatz", "&Ansicht", "&Hilfe"}));
    EXPECT_EQ(captionsOf(form->Ansicht1->action()->menu()->actions()),
              QStringList({"&Produktstruktur"}));
#endif
    EXPECT_FALSE(form->DockProdukte->isVisible());
    EXPECT_FALSE(form->Produktstruktur1->Checked());
    EXPECT_EQ(captionsOf(form->Datei1->action()->menu()->actions()),
              QStringList({"&Öffnen…", "&Zuletzt geöffnet", "&Speichern…", "&Vergleichen mit…", "-",
                           "&Beenden"}));
    // The captions of the first four entries are also the words they search for, so a change of
    // wording here changes what is listed. The entry after the separator is a check mark, not a
    // listing.
    EXPECT_EQ(captionsOf(form->Auflisten1->action()->menu()->actions()),
              QStringList({"ADVANCED_FACE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "PLANE", "-",
                           "nur &Geometrie"}));
}

TEST_F(WindowTest, FocusStartsInTheSourceListAndTabGoesToResultThenMatchList)
{
    EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
    const QWidget *expected[] = {form->ListBox2, form->ListBox3, form->ListBox1};
    // Each Tab goes to the widget that has the focus at that moment, so the loop follows the real
    // chain. The third step shows that it closes from the match list back to the source list.
    for (const QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

TEST_F(WindowTest, ResizingKeepsTheListsSizesAndANarrowWindowScrollsSideways)
{
    const int sourceWidth = form->ListBox1->width();
    const int matchHeight = form->ListBox3->height();
    form->resize(900, 700);
    // Layouts are brought up to date by posted events, so the sizes are right only after these
    // have been handled.
    QApplication::processEvents();
    EXPECT_EQ(form->ListBox1->width(), sourceWidth);
    EXPECT_EQ(form->ListBox3->height(), matchHeight);
    // 388 * 11 / 16 is 266.75. The result list has to be wider than at the designed size, since it
    // takes the width the window gained while the source list keeps its own.
    EXPECT_GT(form->ListBox2->width(), 266); // 388 design pixels at the scale of 11/16

    // Half the source list's width is less than the layout can be squeezed into. The list has to
    // keep its width and the scroll area around the lists has to show its horizontal bar instead.
    form->resize(sourceWidth / 2, 500);
    QApplication::processEvents();
    EXPECT_EQ(form->ListBox1->width(), sourceWidth);
    auto *scrollArea = qobject_cast<QScrollArea *>(form->centralWidget());
    ASSERT_NE(scrollArea, nullptr);
    EXPECT_TRUE(scrollArea->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, OnlyTheSplittersShowAResizeCursor)
{
    // The first visible handle of a QSplitter has index 1; handle 0 exists but stays hidden.
    EXPECT_EQ(form->Splitter1->handle(1)->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(form->Splitter2->handle(1)->cursor().shape(), Qt::SplitVCursor);
    for (TListBox *list : {form->ListBox1, form->ListBox2, form->ListBox3}) {
        EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(list->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(WindowTest, OpenListClickAndSaveEndToEnd)
{
    writeFile(path("planes.stp"), kPlanes);
    DialogSeen seen;
    open(path("planes"), &seen); // the dialog adds the suffix
    // AnyFile lets the dialog accept a name that does not exist, so the window reports a missing
    // file itself. The dialog must be Qt's own and not the system's, because the answers in these
    // tests work on its widgets.
    EXPECT_EQ(seen.nameFilters.value(0), "Step (*.stp *.step *.stp.gz *.step.gz)");
    EXPECT_EQ(seen.defaultSuffix, "stp");
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_FALSE(seen.native);
    EXPECT_EQ(form->Caption(), path("planes.stp"));
    // The line end after the last line does not open a thirteenth, empty row. Opening selects
    // nothing, hence the index of -1.
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);

    // One reset per changed list, nothing row by row.
    QSignalSpy sourceResets(form->ListBox1->model(), &QAbstractItemModel::modelReset);
    // The spies are made after the file was opened, so the resets from loading are not counted and
    // the numbers belong to the commands that follow.
    QSignalSpy resultResets(form->ListBox2->model(), &QAbstractItemModel::modelReset);
    QSignalSpy matchResets(form->ListBox3->model(), &QAbstractItemModel::modelReset);
    QSignalSpy resultInserts(form->ListBox2->model(), &QAbstractItemModel::rowsInserted);
    form->PLANE1->action()->trigger();
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
    EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    EXPECT_EQ(form->ListBox2->model()->rowCount(), 8);
    EXPECT_EQ(sourceResets.count(), 0);
    EXPECT_EQ(resultResets.count(), 1);
    EXPECT_EQ(matchResets.count(), 1);
    EXPECT_EQ(resultInserts.count(), 0);

    // A click on a match shows what the same source line shows; the result list has no
    // selection afterwards and the match keeps its own.
    clickLine(form->ListBox2, 2);
    // Match row 1 is #10, so the result list must show kFrom10. The match list itself is not
    // refilled by the click, which is why its reset count stays at 1 and its selection at row 1.
    clickLine(form->ListBox3, 1);
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
    EXPECT_EQ(form->ListBox2->ItemIndex(), -1);
    EXPECT_EQ(form->ListBox3->ItemIndex(), 1);
    EXPECT_EQ(matchResets.count(), 1);

    DialogSeen saveSeen;
    save(path("result"), &saveSeen);
    // Without a default suffix the name is saved as typed, "result" and not "result.stp". The
    // dialog does not confirm an overwrite because the window asks its own question, the one
    // answerReplace() answers.
    EXPECT_TRUE(saveSeen.defaultSuffix.isEmpty());
    EXPECT_FALSE(saveSeen.confirmsOverwrite);
    EXPECT_EQ(saveSeen.acceptMode, QFileDialog::AcceptSave);
    EXPECT_FALSE(saveSeen.native);
    // Each row is written with CR LF, the last one included.
    EXPECT_EQ(readFile(path("result")), kFrom10[0] + "\r\n" + kFrom10[1] + "\r\n");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

// The handler hangs on selection by the user. Setting the index from code moves the selection
// without a walk, and other tests use this to select a line while keeping the result list as it
// is.
TEST_F(WindowTest, KeyboardSelectionRunsTheClickHandlerAndProgramSelectionDoesNot)
{
    open(planesFile());
    form->ListBox1->setFocus();
    form->ListBox1->setItemIndex(kRowOf10);
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    // Steps one row back by code, so that the Down key makes a real change of selection to the row
    // of #10.
    form->ListBox1->setItemIndex(kRowOf10 - 1);
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    EXPECT_EQ(form->ListBox1->ItemIndex(), kRowOf10);
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
    QTest::keyClick(form->ListBox1, Qt::Key_Up); // DATA; has no references
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
}

TEST_F(WindowTest, EachListingEntrySearchesForItsCaption)
{
    // The four kinds refer to one another in a chain, so each name occurs on exactly one line
    // while the walks overlap. The match list alone is compared, since it depends on the entry
    // chosen and not on the references.
    writeFile(path("kinds.stp"),
              "#1=ADVANCED_FACE('',(),#2,.T.);\n#2=PLANE('',#3);\n"
              "#3=CYLINDRICAL_SURFACE('',#4,1.);\n#4=CONICAL_SURFACE('',#5,1.,2.);\n"
              "#5=CARTESIAN_POINT('',(0.,0.,0.));\n");
    open(path("kinds.stp"));
    const struct
    {
        TMenuItem *item;
        const char *match;
    } cases[] = {
        {form->ADVANCEDFACE1, "#1=ADVANCED_FACE('',(),#2,.T.);"},
        {form->CYLINDTICALSURFACE1, "#3=CYLINDRICAL_SURFACE('',#4,1.);"},
        {form->CONICALSURFACE1, "#4=CONICAL_SURFACE('',#5,1.,2.);"},
        {form->PLANE1, "#2=PLANE('',#3);"},
    };
    // The entries can share one handler that takes the word from its sender: elsewhere
    // ADVANCEDFACE1Click is called with PLANE1 and lists planes.
    for (const auto &c : cases) {
        c.item->action()->trigger();
        EXPECT_EQ(linesOf(form->ListBox3), Lines({c.match})) << c.match;
    }
}

TEST_F(WindowTest, GeometryOnlyHidesOtherInstancesFromTheNextWalkOn)
{
    open(planesFile());
    form->nurGeometrie1->action()->trigger();
    EXPECT_TRUE(form->nurGeometrie1->Checked());
    EXPECT_TRUE(form->nurGeometrie1->action()->isChecked());
    form->PLANE1->action()->trigger();
    // The points and placements are left out, but the walk still makes a block for each match, so
    // the blank rows stay: two blocks of two rows instead of two of four.
    EXPECT_EQ(linesOf(form->ListBox2),
              Lines({" ", "#20=PLANE('',#21);", " ", "#10=PLANE('',#11);"}));

    form->nurGeometrie1->action()->trigger();
    EXPECT_FALSE(form->nurGeometrie1->Checked());
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing) << "the listing shown is made again";
}

TEST_F(WindowTest, OpeningAnotherFileOffersTheLastName)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    writeFile(path("other.stp"), "#1=LINE('',#2,#3);\n");
    DialogSeen seen;
    // The dialog comes up with the name of the file opened last, without its folder. The new file
    // has a LINE and no plane, so the listing that is made again leaves both lists empty.
    open(path("other.stp"), &seen);
    EXPECT_EQ(seen.typedName, "planes.stp");
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#1=LINE('',#2,#3);"}));
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_TRUE(linesOf(form->ListBox3).empty()) << "the listing made again finds no plane";
    EXPECT_EQ(form->Caption(), path("other.stp"));
}

TEST_F(WindowTest, CancellingEitherDialogChangesNothing)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    const QString caption = form->Caption();
    // A null name cancels. The open dialog keeps the name it had, and the save dialog, which has
    // not been accepted yet, still has none.
    open(QString());
    save(QString());
    EXPECT_EQ(form->Caption(), caption);
    EXPECT_EQ(form->OpenDialog1->FileName, path("planes.stp"));
    EXPECT_TRUE(form->SaveDialog1->FileName.isEmpty());
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_TRUE(m_shown.isEmpty());
}

TEST_F(WindowTest, AFailedOpenKeepsTheShownFileAndItsCaption)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    // Selected from code, so no walk runs and the result list still holds the listing. After the
    // failure the selection and both lists can then be checked independently.
    form->ListBox1->setItemIndex(kRowOf10);

    open(path("missing.stp"));

    EXPECT_EQ(m_shown, QStringList({failure("Datei " + path("missing.stp")
                                            + " kann nicht geöffnet werden.")}));
    EXPECT_EQ(form->Caption(), path("planes.stp")); // the file still shown
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->ListBox1->ItemIndex(), kRowOf10);
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing); // a failure changes no list
    EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    // The dialog remembers the name that failed, while the caption keeps naming the file that is
    // really shown; the two are meant to differ here.
    EXPECT_EQ(form->OpenDialog1->FileName, path("missing.stp"));
}

TEST_F(WindowTest, AFailedSaveLeavesAnExistingFileAsItWas)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    const std::string previous = "an older result\r\n";
    // The old content differs from the listing in its first bytes, so a file that was replaced or
    // cut short would show in the comparison.
    writeFile(path("result.txt"), previous);

    // Cannot be created.
    save(path("no-such-dir/result.txt"));
    QStringList failures{
        failure("Datei " + path("no-such-dir/result.txt") + " kann nicht erstellt werden.")};
#ifndef _WIN32 // Windows has no file size limit for a process
    // Fails while writing: the process may not write files beyond a few bytes.
    {
        // The listing is far longer than 64 bytes, so the write fails part-way through. The braces
        // end the limit before the file is read back and saved again, as it holds for the whole
        // process.
        const kelvornis::test::ScopedFileSizeLimit limit(64);
        answerReplace();
        save(path("result.txt"));
    }
    failures << failure("Stream-Write-Fehler.");
#endif

    EXPECT_EQ(m_shown, failures);
    EXPECT_EQ(readFile(path("result.txt")), previous);
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
    // Neither failed attempt may leave a partial or temporary file behind: the folder holds
    // exactly the two files the test wrote.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"planes.stp", "result.txt"}));

    // Saved again without a limit: a failed save was no save, so the question comes again.
    answerReplace();
    // This save has to succeed and add no message. The first three bytes suffice to tell it from
    // the older result: the listing begins with a row of one blank, written as " " and CR LF.
    save(path("result.txt"));
    EXPECT_EQ(m_shown.size(), failures.size());
    EXPECT_EQ(readFile(path("result.txt")).substr(0, 3), " \r\n");
}

#ifndef _WIN32 // named pipes in the file system
TEST_F(WindowTest, SavingToAPipeWritesIntoIt)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    // The reader comes first because opening a pipe for writing normally waits until someone has
    // it open for reading. No answerReplace() is armed: the pipe exists already, but it is written
    // to and not replaced.
    kelvornis::test::FifoReader fifo;
    save(QString::fromStdString(fifo.path()));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
    std::string expected;
    for (const std::string &line : kPlaneListing)
        expected += line + "\r\n";
    EXPECT_EQ(fifo.received(), expected);
    struct stat status = {};
    ASSERT_EQ(stat(fifo.path().c_str(), &status), 0);
    // Still a pipe afterwards. Writing a new file and renaming it over the target would deliver
    // the rows to a regular file and leave the reader with nothing.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}
#endif

TEST_F(WindowTest, AFailingWalkShowsOneMessageKeepsWhatItShowedAndTheWindowWorksOn)
{
    // #2's record never ends: reading past the last line fails.
    writeFile(path("cut.stp"), "#1=A(#3,#2);\n#3=C();\n#2=B(\n");
    open(path("cut.stp"));
    clickLine(form->ListBox1, 0);
    EXPECT_EQ(m_shown, QStringList({failure("Der Index der Liste überschreitet das Maximum (3)")}));
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    // Going to another row first makes the second click on row 0 a change of selection again, so
    // the walk runs and fails a second time: two entries in all, one for each attempt.
    clickLine(form->ListBox1, 1);
    clickLine(form->ListBox1, 0);
    EXPECT_EQ(m_shown.size(), 2);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);
    // The update that was begun for the walk has to be closed when the walk fails; a model left in
    // the middle of one would not show later changes.
    EXPECT_FALSE(form->ListBox2->lineModel()->isUpdating());
}

TEST_F(WindowTest, EveryRefilledListStartsAtItsTop)
{
    // Many cylinders, planes and other lines: every list is longer than it is high.
    std::string text;
    // Each number gets a digit appended: 1 gives #11 to #14, 12 gives #121 to #124 and 120 gives
    // #1201 to #1204, so no two records share a number. That makes 480 lines, and 120 matches for
    // each kind that is listed.
    for (int i = 1; i <= 120; ++i) {
        const std::string n = std::to_string(i);
        text += "#" + n + "1=CYLINDRICAL_SURFACE('',#" + n + "3,1.);\n";
        text += "#" + n + "2=PLANE('',#" + n + "3);\n";
        text += "#" + n + "3=AXIS2_PLACEMENT_3D('',#" + n + "4,$,$);\n";
        text += "#" + n + "4=CARTESIAN_POINT('',(0.,0.,0.));\n";
    }
    writeFile(path("many.stp"), text);
    writeFile(path("more.stp"), text + text);
    open(path("many.stp"));
    // Fills the result and match lists once, so that both have something to scroll before the
    // first case refills them.
    form->CYLINDTICALSURFACE1->action()->trigger();

    // setValue clamps to the range of the bar, so reading the value back shows whether the list
    // really was long enough. A failed ASSERT leaves this lambda, not the test.
    const auto scrollDown = [](TListBox *listBox) {
        QApplication::processEvents();
        listBox->verticalScrollBar()->setValue(15);
        ASSERT_EQ(listBox->verticalScrollBar()->value(), 15) << "too short to scroll";
    };
    // Looks at the bar and at the row drawn in the top corner, so a bar at 0 over a view that
    // still shows a later row does not pass.
    const auto atTop = [](TListBox *listBox) {
        QApplication::processEvents();
        return listBox->verticalScrollBar()->value() == 0
               && listBox->indexAt(QPoint(2, 2)).row() == 0;
    };
    // The cases build on each other: the click in the third needs the matches the second left. The
    // last opens a file twice as long, so the source list could still be scrolled after the refill
    // and has to be taken back to its top.
    const struct
    {
        const char *what;
        TListBox *scrolled;
        std::function<void()> refill;
    } cases[] = {
        {"result list, listing", form->ListBox2, [this] { form->PLANE1->action()->trigger(); }},
        {"match list, listing", form->ListBox3, [this] { form->PLANE1->action()->trigger(); }},
        {"result list, click", form->ListBox2, [this] { clickLine(form->ListBox3, 0); }},
        {"source list, open", form->ListBox1, [this] { open(path("more.stp")); }},
    };
    for (const auto &c : cases) {
        scrollDown(c.scrolled);
        c.refill();
        EXPECT_TRUE(atTop(c.scrolled)) << c.what;
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, EveryListShowsWholeGlyphs)
{
    // Lines with accents, descenders and underscores in all three lists.
    std::string text;
    // The loop must stop at 8. The planes are numbered #9 followed by i, #91 to #98, and a ninth
    // would be #99, the number of the point they all refer to.
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        // The escapes are the UTF-8 bytes of three capital letters with marks above them, which
        // reach highest in a row, while the g, j, p, q, y and the brackets reach lowest.
        text += "#" + n + "=ADVANCED_FACE('\xC3\x84\xC3\x85\xC3\x89|gjpqy()[]{}$@_',(),#9" + n
                + ",.T.);\n";
        text += "#9" + n + "=PLANE('__ ___',#99);\n";
    }
    text += "#99=CARTESIAN_POINT('j_j',(0.,0.,0.));\n";
    writeFile(path("glyphs.stp"), text);
    open(path("glyphs.stp"));
    form->ADVANCEDFACE1->action()->trigger();
    // Makes sure that the listing really filled the result list; an empty list would have no
    // faults to find.
    ASSERT_GT(form->ListBox2->Items.count(), 8u);
    const std::pair<const char *, TListBox *> lists[] = {
        {"ListBox1", form->ListBox1}, {"ListBox2", form->ListBox2}, {"ListBox3", form->ListBox3}};
    for (const auto &[name, listBox] : lists) {
        const QStringList faults = glyphsOffTheirRows(*listBox);
        EXPECT_TRUE(faults.isEmpty()) << name << ", " << faults.size()
                                      << " faults: " << faults.mid(0, 3).join("; ").toStdString();
    }
}

TEST_F(WindowTest, TheOpenDialogShowsStepFilesInAnyLetterCase)
{
    const QString folder = path("parts");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    // The first four names match the filter in mixed letter case. The other three must stay
    // hidden: a foreign suffix, one that merely begins like a known one, and no suffix at all. The
    // folder "sub" is listed too, so that one can walk into it.
    for (const char *name : {"a.stp", "b.STEP", "c.Stp", "d.step", "e.txt", "f.stpx", "g"})
        writeFile(folder + '/' + name, "#1=PLANE('',#2);\n");
    QStringList listed;
    QStringList nameFilters;
    // The names have to be collected while the dialog is open. It is then rejected, so this first
    // round opens no file.
    whenShown<QFileDialog>([&](QFileDialog &dialog) {
        nameFilters = dialog.nameFilters();
        listed = listedNames(dialog, folder);
        dialog.reject();
    });
    form->ffnen1->action()->trigger();
    EXPECT_EQ(nameFilters.value(0), "Step (*.stp *.step *.stp.gz *.step.gz)");
    EXPECT_EQ(listed, QStringList({"a.stp", "b.STEP", "c.Stp", "d.step", "sub"}));
    EXPECT_EQ(form->OpenDialog1->DefaultExt, "stp");

    open(folder + "/b.STEP");
    EXPECT_EQ(form->Caption(), QDir::toNativeSeparators(folder + "/b.STEP"));
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#1=PLANE('',#2);"}));
}

TEST_F(WindowTest, BeendenClosesTheWindow)
{
    form->Beenden1->action()->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, AFileNamedAtStartOpensOnceTheLoopRuns)
{
    const QString file = planesFile();
    const QString before = QDir::currentPath();
    // The relative name is valid in this folder alone. Going back to the former folder before the
    // loop runs shows that the name was resolved during the call and not when the file is opened.
    QDir::setCurrent(m_dir.path());
    form->OpenAtStart("planes.stp"); // made absolute at once
    QDir::setCurrent(before);
    // Nothing is loaded inside OpenAtStart itself; the file comes once settle() lets the event
    // loop run.
    EXPECT_EQ(form->ListBox1->Items.count(), 0u);
    settle();
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->Caption(), file);
    EXPECT_EQ(form->OpenDialog1->FileName, file);

    form->OpenAtStart(path("missing.stp"));
    settle();
    EXPECT_EQ(m_shown, QStringList({failure("Datei " + path("missing.stp")
                                            + " kann nicht geöffnet werden.")}));
    EXPECT_EQ(form->Caption(), file);
}

TEST_F(WindowTest, AFileNamedAtStartWithARecordShowsItAsAClickOnItsLineDoes)
{
    // kelvornis FILE --goto N: the line of #N selected and the result list filled depth-first,
    // as a click on that line fills it; "nur Geometrie" then redoes it as it redoes a click's.
    // A number no record defines: the file opens, no line is selected, and the window says so.
    form->OpenAtStart(planesFile(), 99);
    settle();
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_EQ(m_shown, QStringList({failure("#99 ist nicht definiert.")}));
    m_shown.clear();

    const QString block = QStringLiteral(KELVORNIS_SOURCE_DIR "/examples/block.stp");
    // The last case refers to nothing, so its result list has to end up empty although a listing
    // was in it before.
    const struct
    {
        QString file;
        int number;
        QString line;
    } cases[] = {
        {planesFile(), 10, "#10=PLANE('',#11);"},
        {block, 158, "#158=ADVANCED_FACE('top',(#156,#157),#148,.T.);"},
        {block, 17, "#17=DIRECTION('',(1.,0.,0.));"}, // references nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Gives the reference for a case: opens the file, sets "nur Geometrie" as asked, clicks
        // the line and returns the result list. The entry toggles, so it is triggered only if the
        // state differs. The lambda returns a value, which rules out ASSERT macros inside it.
        const auto clicked = [&](bool geometryOnly) {
            form->OpenNamed(c.file);
            if (form->nurGeometrie1->Checked() != geometryOnly)
                form->nurGeometrie1->action()->trigger();
            const Lines source = linesOf(form->ListBox1);
            const auto at = std::find(source.begin(), source.end(), c.line.toStdString());
            EXPECT_NE(at, source.end());
            clickLine(form->ListBox1, static_cast<int>(at - source.begin()));
            return linesOf(form->ListBox2);
        };
        const Lines byClick = clicked(false);
        const Lines byClickGeometry = clicked(true);
        // clicked(true) left the check mark set; this clears it, so the start below is compared
        // with the walk over all instances.
        form->nurGeometrie1->action()->trigger();
        // Something else in the result list first: the start must replace it.
        form->PLANE1->action()->trigger();

        form->OpenAtStart(c.file, c.number);
        settle();
        const int row = form->ListBox1->ItemIndex();
        ASSERT_GE(row, 0);
        EXPECT_EQ(form->ListBox1->Items.line(row), c.line.toStdString());
        EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
        EXPECT_EQ(linesOf(form->ListBox2), byClick);
        // Switching the check mark must redo the walk from the named record and not the plane
        // listing that was shown before it. The second switch below clears it again for the next
        // case.
        form->nurGeometrie1->action()->trigger();
        EXPECT_EQ(linesOf(form->ListBox2), byClickGeometry);
        form->nurGeometrie1->action()->trigger();
        EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
    }
    // What a click gives, written out for the planes: the references of #10, deepest first.
    form->OpenAtStart(planesFile(), 10);
    settle();
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
}

// A file of many PLANE lines, each referencing a point: a listing of it takes a while.
std::string manyPlanes(int count)
{
    std::string text = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
    // The longest line used here, "#1500001=PLANE('',#1);" with its line end, has 23 bytes, so 24
    // for each line avoids growing the text step by step.
    text.reserve(static_cast<std::size_t>(count) * 24);
    for (int i = 2; i < count + 2; ++i)
        text += "#" + std::to_string(i) + "=PLANE('',#1);\n";
    return text;
}

// Answers the next input dialog with text (or cancels it when text is null).
void answerInput(const QString &text)
{
    whenShown<QInputDialog>([text](QInputDialog &dialog) {
        if (text.isNull()) {
            dialog.reject();
            return;
        }
        dialog.setTextValue(text);
        dialog.accept();
    });
}

TEST_F(WindowTest, OpeningAnotherFileMakesTheShownListingAgainForIt)
{
    // The listing shown is made for the new file: no line of the old one stays, and a click on
    // a match walks the new file.
    open(planesFile());
    form->PLANE1->action()->trigger();
    // The numbers #5 and #6 do not occur in the first file, so a row left over from it could not
    // be mistaken for one of the new rows.
    writeFile(path("other.stp"), "#5=PLANE('',#6);\n#6=CARTESIAN_POINT('',(2.,0.,0.));\n");
    open(path("other.stp"));
    EXPECT_EQ(linesOf(form->ListBox3), Lines({"#5=PLANE('',#6);"}));
    EXPECT_EQ(linesOf(form->ListBox2),
              Lines({" ", "#6=CARTESIAN_POINT('',(2.,0.,0.));", "#5=PLANE('',#6);"}));
    clickLine(form->ListBox3, 0);
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"#6=CARTESIAN_POINT('',(2.,0.,0.));"}));

    // Without a listing, opening leaves both lists empty.
    auto *fresh = new TForm1(nullptr);
    std::unique_ptr<TForm1> owner(fresh);
    answerFileDialog(path("other.stp"));
    fresh->ffnen1->action()->trigger();
    EXPECT_TRUE(linesOf(fresh->ListBox3).empty());
    EXPECT_TRUE(linesOf(fresh->ListBox2).empty());
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, GeometryOnlyRedoesWhatTheResultListShows)
{
    open(planesFile());
    // The two ways the result list gets filled, each with its rows for both states of the check
    // mark. A walk from #10 meets just a placement and a point, so with "nur Geometrie" nothing of
    // it is left.
    const struct
    {
        const char *what;
        std::function<void()> fill;
        Lines all;
        Lines geometry;
    } cases[] = {
        {"walk from the selected line",
         [this] { clickLine(form->ListBox1, kRowOf10); },
         kFrom10,
         {}},
        {"listing",
         [this] { form->PLANE1->action()->trigger(); },
         kPlaneListing,
         {" ", "#20=PLANE('',#21);", " ", "#10=PLANE('',#11);"}},
    };
    for (const auto &c : cases) {
        c.fill();
        EXPECT_EQ(linesOf(form->ListBox2), c.all) << c.what;
        // The check mark is switched on and off again in each case, so the next case starts with
        // all instances shown.
        form->nurGeometrie1->action()->trigger();
        EXPECT_EQ(linesOf(form->ListBox2), c.geometry) << c.what;
        form->nurGeometrie1->action()->trigger();
        EXPECT_EQ(linesOf(form->ListBox2), c.all) << c.what;
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, EscCancelsAListingHalfWayAndTheWindowWorksOn)
{
    writeFile(path("big.stp"), manyPlanes(1'500'000));
    open(path("big.stp"));
    // A click while the list of a million lines is still laid out in batches selects its line.
    clickLine(form->ListBox1, 1);
    // The selection and its one reference are the state a cancelled listing has to leave alone.
    ASSERT_EQ(form->ListBox1->ItemIndex(), 1);
    const Lines before = linesOf(form->ListBox2);
    ASSERT_EQ(before, Lines({"#1=CARTESIAN_POINT('',(0.,0.,0.));"}));

    // Esc as soon as the listing runs; meanwhile the window takes no commands.
    bool busySeen = false;
    // The trigger below does not return before the work has ended, so the Esc must come from
    // inside the event loop. A zero timer fires there as soon as the loop runs, and the flag
    // proves that it met the work and not an idle window.
    QTimer::singleShot(0, form, [&] {
        busySeen = form->Work().busy();
        clickLine(form->ListBox1, 0); // held back
        QTest::keyClick(form->ListBox1, Qt::Key_Escape);
    });
    form->PLANE1->action()->trigger();
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(form->Work().busy());
    EXPECT_EQ(linesOf(form->ListBox2), before) << "a cancelled listing changes nothing";
    EXPECT_TRUE(linesOf(form->ListBox3).empty());
    // Still row 1: the click on row 0 that was sent while the listing ran had no effect, neither
    // then nor afterwards.
    EXPECT_EQ(form->ListBox1->ItemIndex(), 1);
    EXPECT_EQ(form->statusBar()->currentMessage(), "Auflisten abgebrochen");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();

    // Rows 1 and 2 both refer to #1, so the result list looks the same after this click. The
    // selection is what shows that the window takes clicks again.
    clickLine(form->ListBox1, 2);
    EXPECT_EQ(linesOf(form->ListBox2), before);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 2);
}

// A command returns as soon as its work has started: the lists change once the work has ended,
// and meanwhile the commands that would conflict with it are disabled and refused, while the
// view and quitting stay.
TEST_F(WindowTest, ACommandsResultComesOnceItsWorkHasEndedAndNothingConflictsMeanwhile)
{
    open(planesFile());
    clickLine(form->ListBox1, kRowOf10);
    ASSERT_EQ(linesOf(form->ListBox2), kFrom10);
    // The commands that read or replace the file, the lists or the selection. They are checked
    // twice, disabled while the work runs and enabled after it.
    const QList<TMenuItem *> conflicting
        = {form->ffnen1,        form->Speichern1,   form->ADVANCEDFACE1, form->PLANE1,
           form->nurGeometrie1, form->Suchen2,      form->Weitersuchen1, form->GeheZu1,
           form->VerwendetVon1, form->ZeileZeigen1, form->Pruefen1,      form->TopologiePruefen1,
           form->Vergleichen1};

    form->ADVANCEDFACE1Click(form->PLANE1); // as the menu does, without waiting for it
    EXPECT_TRUE(form->Work().busy());
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10) << "nothing shown before the work has ended";
    EXPECT_TRUE(linesOf(form->ListBox3).empty());
    for (TMenuItem *item : conflicting)
        EXPECT_FALSE(item->action()->isEnabled()) << item->Caption().toStdString();
    EXPECT_FALSE(form->Zuletzt1->action()->isEnabled());
    EXPECT_FALSE(form->NeuLaden1->isEnabled());
    EXPECT_TRUE(form->Beenden1->action()->isEnabled());
    EXPECT_TRUE(form->Produktstruktur1->action()->isEnabled());
    // A second command is refused, by the menu and by the handler alike.
    form->CYLINDTICALSURFACE1->action()->trigger();
    // The selection is moved and the handler called directly, past the disabled menu entry. If the
    // handler did not refuse, a walk from #11 would compete with the listing, and the lists below
    // would differ from the listing of planes.
    form->ListBox1->setItemIndex(kRowOf10 + 1);
    runHandler([this] { form->ListBox1Click(form->ListBox1); });

    settle();
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
    EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    for (TMenuItem *item : conflicting)
        EXPECT_TRUE(item->action()->isEnabled()) << item->Caption().toStdString();
    EXPECT_TRUE(form->Zuletzt1->action()->isEnabled()); // the file opened is a recent one
    EXPECT_TRUE(form->NeuLaden1->isEnabled());
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

// A failure on the worker reaches the one place that shows exceptions once, after the work has
// ended, and the lists show what the walk made until then.
TEST_F(WindowTest, AFailureOfTheWorkIsShownOnceWhenItHasEnded)
{
    writeFile(path("cut.stp"), "#1=A(#3,#2);\n#3=C();\n#2=B(\n");
    open(path("cut.stp"));
    // Selecting from code starts no walk, so the failing one starts with the handler below and
    // m_shown can be looked at before the work has ended.
    form->ListBox1->setItemIndex(0);
    runHandler([this] { form->ListBox1Click(form->ListBox1); });
    EXPECT_TRUE(m_shown.isEmpty());
    settle();
    EXPECT_EQ(m_shown, QStringList({failure("Der Index der Liste überschreitet das Maximum (3)")}));
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    // Leaves the event loop time to deliver a second report of the same failure, if one were on
    // its way.
    QTest::qWait(50);
    EXPECT_EQ(m_shown.size(), 1);
    EXPECT_FALSE(form->Work().busy());
}

// Closing while work runs cancels it and closes once it has stopped; nothing it made is shown.
// A window destroyed while its work runs waits for the worker and shows nothing.
TEST_F(WindowTest, ClosingOrDestroyingTheWindowWhileWorkRunsIsSafe)
{
    open(planesFile());
    clickLine(form->ListBox1, kRowOf10);
    form->ADVANCEDFACE1Click(form->PLANE1);
    ASSERT_TRUE(form->Work().busy());
    // close() asks for the cancellation; the window may stay visible until the worker has stopped,
    // so its disappearance is waited for and not expected at once.
    form->close();
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10) << "a cancelled listing changes nothing";
    EXPECT_EQ(form->statusBar()->currentMessage(), "Auflisten abgebrochen");

    // Destroys a window in each phase that uses the worker. These are separate windows, as the
    // fixture's own is closed already.
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "while loading" : "while listing");
        auto window = std::make_unique<TForm1>(nullptr);
        window->show();
        if (loading) {
            answerFileDialog(path("planes.stp"));
            runHandler([&window] { window->ffnen1Click(window->ffnen1); });
            // Without running work the destruction below would show nothing about waiting for the
            // worker, so this is a condition and not just a check.
            ASSERT_TRUE(window->Work().busy());
        } else {
            window->OpenNamed(path("planes.stp"));
            window->ADVANCEDFACE1Click(window->PLANE1);
            ASSERT_TRUE(window->Work().busy());
        }
        window.reset();
        QApplication::processEvents(); // the end of the work, for a window that is gone
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

// Esc while a file loads (plain or compressed) or while its records are read for a command:
// what was shown stays, and the status bar says what was cancelled, whether the work stopped at
// once or had come to its end meanwhile.
TEST_F(WindowTest, EscDuringLoadingOrReadingTheRecordsChangesNothing)
{
    const std::string big = manyPlanes(1'500'000);
    writeFile(path("big.stp"), big);
    writeFile(path("big.stp.gz"), kelvornis::test::gzipped(big, 1));
    // Esc as soon as the next work runs (the file dialog comes first).
    const auto escAtOnce = [this] {
        auto *timer = new QTimer(form);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, form, [this, timer] {
            if (form->Work().busy()) {
                timer->deleteLater();
                timer->stop();
                QTest::keyClick(form->ListBox1, Qt::Key_Escape);
            }
        });
        timer->start();
    };
    open(planesFile());
    form->PLANE1->action()->trigger();
    // Match row 1 gives a state in which the caption, the source list, the matches, the result
    // rows and the selection can each be told from what the large file would bring.
    clickLine(form->ListBox3, 1);
    for (const char *name : {"big.stp", "big.stp.gz"}) {
        escAtOnce();
        open(path(name));
        // The message names the file without its folder, and for the compressed one with both
        // suffixes.
        EXPECT_EQ(form->statusBar()->currentMessage(),
                  QStringLiteral("Laden von %1 abgebrochen").arg(name));
        EXPECT_EQ(form->Caption(), path("planes.stp"));
        EXPECT_EQ(form->ListBox1->Items.count(), 12u);
        EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
        EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
        EXPECT_EQ(form->ListBox3->ItemIndex(), 1);
    }

    // Loaded in full this time, without an Esc, as the commands below need a file whose records
    // take long to read.
    open(path("big.stp"));
    ASSERT_EQ(form->ListBox1->Items.count(), 1'500'001u);
    // German figures, whatever the locale the test runs in.
    EXPECT_TRUE(form->StatusInfo->text().startsWith("1.500.001 Zeilen · 1.500.001 Instanzen · "))
        << form->StatusInfo->text().toStdString();
    clickLine(form->ListBox1, 1);
    const Lines before = linesOf(form->ListBox2);
    // Both commands need the records. The first is cancelled while they are read, so they are
    // still missing and the second has to read them again.
    for (TMenuItem *command : {form->Pruefen1, form->VerwendetVon1}) {
        form->ListBox1->setFocus();
        escAtOnce();
        command->action()->trigger();
        EXPECT_EQ(form->statusBar()->currentMessage(), "Lesen der Datensätze abgebrochen")
            << command->Caption().toStdString();
        EXPECT_EQ(linesOf(form->ListBox2), before) << command->Caption().toStdString();
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, TheWindowIsPlacedWhereTheScreenHasRoom)
{
    const QRect designed = TForm1::kDesignBounds;
    const struct
    {
        const char *screen;
        QRect available;
        QRect expected;
    } cases[] = {
        {"room enough", {0, 0, 1920, 1050}, designed},
        {"1280 x 1024", {0, 0, 1280, 1024}, {598, 429, 682, 515}},
        {"1366 x 768 with a panel", {0, 0, 1366, 740}, {684, 225, 682, 515}},
        {"smaller than the window", {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"right of another screen", {1920, 0, 1280, 1024}, {1920, 429, 682, 515}},
        {"panel on top", {0, 600, 1920, 400}, {776, 600, 682, 400}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TForm1::FitBounds(designed, c.available), c.expected) << c.screen;
}

TEST_F(WindowTest, MenusHaveShortcutsAccessKeysAndDots)
{
    // An empty key sequence means that the entry must have no shortcut. The standard keys for
    // open, save and find are those of the platform, while the others are written out.
    const struct
    {
        TMenuItem *item;
        const char *caption;
        QKeySequence keys;
    } cases[] = {
        {form->Datei1, "&Datei", {}},
        {form->ffnen1, "&Öffnen…", QKeySequence::Open},
        {form->Speichern1, "&Speichern…", QKeySequence::Save},
        {form->Vergleichen1, "&Vergleichen mit…", {}},
        {form->Beenden1, "&Beenden", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {form->Suchen2, "&Suchen…", QKeySequence::Find},
        {form->Weitersuchen1, "&Weitersuchen", QKeySequence(Qt::Key_F3)},
        {form->Rueckwaerts1, "&Rückwärts suchen", QKeySequence(Qt::SHIFT | Qt::Key_F3)},
        {form->GeheZu1, "&Gehe zu #n…", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {form->Produktstruktur1, "&Produktstruktur", QKeySequence(Qt::Key_F6)},
        {form->Info1, "Ü&ber Kelvornis…", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.item->Caption(), c.caption);
        EXPECT_EQ(c.item->action()->shortcut(), c.keys) << c.caption;
    }
    // Alt and a letter opens one menu, and a letter in an open menu picks one entry: no access
    // key twice among the menu bar's menus, nor among the entries of one menu or the lines'
    // context menu.
    const auto accessKeysOf = [](const QList<QAction *> &actions) {
        QStringList keys;
        for (const QAction *action : actions) {
            const QString text = action->text();
            const qsizetype amp = text.indexOf(u'&');
            if (!action->isSeparator() && amp >= 0 && amp + 1 < text.size())
                keys << text.mid(amp + 1, 1).toLower();
        }
        return keys;
    };
    const auto expectUnique = [](const QStringList &keys, const QString &where) {
        for (const QString &key : keys)
            EXPECT_EQ(keys.count(key), 1)
                << "Alt+" << key.toStdString() << " in " << where.toStdString();
    };
    expectUnique(accessKeysOf(form->MainMenu1->actions()), "the menu bar");
    // One key for each menu at least, so a menu in the bar without an access key fails even though
    // it breaks no uniqueness.
    EXPECT_GE(accessKeysOf(form->MainMenu1->actions()).size(), form->MainMenu1->actions().size());
    for (QAction *menu : form->MainMenu1->actions())
        expectUnique(accessKeysOf(menu->menu()->actions()), menu->text());

    // A shortcut runs its command: Ctrl+O shows the open dialog.
    DialogSeen seen;
    // Null cancels the dialog: the test wants to see that Ctrl+O brought it up and how it is set
    // up, not to open a file.
    answerFileDialog(QString(), &seen);
    QTest::keyClick(form->ListBox1, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.nameFilters, QStringList({"Step (*.stp *.step *.stp.gz *.step.gz)",
                                             "IFC (*.ifc)", "Alle Dateien (*)"}));
}

TEST_F(WindowTest, TheStatusBarAndTheCaptionTellWhatIsOpen)
{
    EXPECT_EQ(form->Caption(), "Kelvornis");
    EXPECT_EQ(form->StatusInfo->text(), "Keine Datei geöffnet");
    open(planesFile());
    EXPECT_EQ(form->Caption(), path("planes.stp"));
    EXPECT_TRUE(form->StatusInfo->text().startsWith("12 Zeilen · 6 Instanzen · "))
        << form->StatusInfo->text().toStdString();
}

TEST_F(WindowTest, TheSaveDialogStartsBesideTheOpenedFile)
{
    const QString folder = path("parts");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/p.stp", kPlanes);
    open(folder + "/p.stp");
    QString shownDirectory;
    // The folder must be read while the dialog is open; the rejection afterwards keeps anything
    // from being saved.
    whenShown<QFileDialog>([&](QFileDialog &dialog) {
        shownDirectory = dialog.directory().absolutePath();
        dialog.reject();
    });
    form->Speichern1->action()->trigger();
    EXPECT_EQ(QDir::toNativeSeparators(shownDirectory), folder);
}

TEST_F(WindowTest, RecentFilesGeometryAndSplittersAreRememberedInTheSettings)
{
    const QString settings = path("settings.ini");
    // The settings live in the test's own folder, so the two windows of this test share them and
    // nothing else does.
    form->UseSettings(settings);
    writeFile(path("a.stp"), "#1=PLANE('',#2);\n");
    writeFile(path("b.stp"), "#2=PLANE('',#3);\n");
    open(path("a.stp"));
    open(path("b.stp"));
    // Opening a.stp a second time moves it to the front instead of listing it twice: the newest
    // stands first, then b.stp.
    open(path("a.stp"));
    EXPECT_EQ(form->RecentFiles(), QStringList({path("a.stp"), path("b.stp")}));
    form->Splitter1->setSizes({200, 400});
    form->resize(800, 600);
    QApplication::processEvents();
    // Measured after the layout has settled, since the splitter may not give the list exactly the
    // 200 asked for. The second window must come up with this width.
    const int sourceWidth = form->ListBox1->width();
    form->Beenden1->action()->trigger();

    // Created after the first window was closed, so what it reads is what was stored by then.
    std::unique_ptr<TForm1> next(new TForm1(nullptr));
    next->UseSettings(settings);
    next->show();
    QApplication::processEvents();
    EXPECT_EQ(next->RecentFiles(), QStringList({path("a.stp"), path("b.stp")}));
    EXPECT_EQ(next->size(), QSize(800, 600));
    EXPECT_EQ(next->ListBox1->width(), sourceWidth);
    // The recent menu opens its files.
    QMenu *recent = next->Zuletzt1->action()->menu();
    ASSERT_EQ(recent->actions().size(), 2);
    // The entries are numbered, and the ampersand makes the number the access key.
    EXPECT_EQ(recent->actions().at(1)->text(), "&2 " + path("b.stp"));
    recent->actions().at(1)->trigger();
    // Waits for the second window's work; the fixture's own settle() would watch the first window.
    uitest::settle(next->Work());
    EXPECT_EQ(linesOf(next->ListBox1), Lines({"#2=PLANE('',#3);"}));
}

// A recent file that is gone: the reason is said, and the entry may be taken off the list (or
// kept); the window shows what it showed.
TEST_F(WindowTest, ARecentFileThatCannotBeOpenedSaysWhyAndMayBeRemoved)
{
    const QString settings = path("settings.ini");
    form->UseSettings(settings);
    writeFile(path("gone.stp"), "#1=PLANE('',#2);\n");
    open(path("gone.stp"));
    // Opened after gone.stp, so the recent list is planes.stp first and gone.stp second, which is
    // why the entry at index 1 is triggered below.
    open(planesFile());
    form->PLANE1->action()->trigger();
    ASSERT_TRUE(QFile::remove(path("gone.stp")));
    // The order matters: "&Behalten" has to leave the entry in place so that the second round can
    // choose it again and remove it.
    for (const char *answer : {"&Behalten", "&Entfernen"}) {
        SCOPED_TRACE(answer);
        QString text;
        QString informative;
        // Armed before the entry is triggered, since the box is shown by the failed open. The
        // texts are copied out because the box is gone when they are compared.
        whenShown<QMessageBox>([&](QMessageBox &box) {
            text = box.text();
            informative = box.informativeText();
            for (QAbstractButton *button : box.buttons()) {
                if (button->text() == answer) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << answer;
            box.reject();
        });
        QMenu *recent = form->Zuletzt1->action()->menu();
        ASSERT_EQ(recent->actions().size(), 2);
        recent->actions().at(1)->trigger();
        settle();
        EXPECT_EQ(text, "Datei " + path("gone.stp") + " kann nicht geöffnet werden.");
        EXPECT_TRUE(informative.startsWith("Es gibt sie nicht (mehr)"))
            << informative.toStdString();
        EXPECT_TRUE(informative.endsWith("Aus der Liste „Zuletzt geöffnet“ entfernen?"));
        EXPECT_EQ(form->Caption(), path("planes.stp"));
        EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
        EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
        // This failure goes through the question box alone and must not be reported a second time
        // by the place that shows exceptions.
        EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
        if (std::string(answer) == "&Behalten") {
            EXPECT_EQ(form->RecentFiles(), QStringList({path("planes.stp"), path("gone.stp")}));
        }
    }
    EXPECT_EQ(form->RecentFiles(), QStringList({path("planes.stp")}));
    EXPECT_EQ(form->Zuletzt1->action()->menu()->actions().size(), 1);
    // Read through a separate QSettings while the window is still open, so the removal has to have
    // been written at once and not when the window closes.
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value("recentFiles").toStringList(),
              QStringList({path("planes.stp")}));
}

TEST_F(WindowTest, AFileDroppedOnTheWindowOpens)
{
    const QString file = planesFile();
    // The events keep just a pointer to the data, so it has to live until both have been sent.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    // A drag is offered before it is dropped, and the window has to accept the offer; a desktop
    // would deliver no drop otherwise.
    QApplication::sendEvent(form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(form, &drop);
    settle();
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->Caption(), file);
}

TEST_F(WindowTest, AFileChangedOnDiskOffersToReadItAgain)
{
    const QString file = planesFile();
    open(file);
    form->PLANE1->action()->trigger();
    EXPECT_FALSE(form->ChangedBar->isVisible());

    // Cut short in place: the shown lines' bytes are gone, so no list shows them (as boxes)
    // until the file is read again; the bar says why.
    clickLine(form->ListBox3, 0);
    ASSERT_FALSE(linesOf(form->ListBox2).empty());
    {
        // Changes the length of the file itself instead of replacing it. The braces close it again
        // before the wait.
        QFile f(file);
        ASSERT_TRUE(f.resize(20));
    }
    // The change is noticed asynchronously, so the bar is waited for. The lists have to be empty
    // by the time it is visible.
    QTRY_VERIFY_WITH_TIMEOUT(form->ChangedBar->isVisible(), 5000);
    EXPECT_TRUE(linesOf(form->ListBox1).empty());
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_TRUE(linesOf(form->ListBox3).empty());
    EXPECT_EQ(form->ChangedLabel->text(), "Die Datei planes.stp wurde auf der Festplatte gekürzt; "
                                          "ihre Zeilen zeigt erst „Neu laden“ wieder.");
    // However long the text, the window keeps its width and the buttons stay in it.
    QApplication::processEvents();
    const QRect client = form->centralWidget()->rect();
    // Maps the lower right corner of the button into the central widget; if that point lies
    // inside, the long text has not pushed the button out.
    EXPECT_TRUE(client.contains(
        form->NeuLaden1->mapTo(form->centralWidget(), form->NeuLaden1->rect().bottomRight())));
    EXPECT_FALSE(
        qobject_cast<QScrollArea *>(form->centralWidget())->horizontalScrollBar()->isVisible());
    EXPECT_EQ(form->StatusInfo->text(), "Keine Datei geöffnet");
    // Written anew, then read again: its lines, and the listing shown before made for them.
    writeFile(file, "#7=PLANE('',#8);\n#8=CARTESIAN_POINT('',(3.,0.,0.));\n");
    // The bar is visible already from the cut, so waiting for it would prove nothing. The change
    // of wording from "gekürzt" to "geändert" is the sign that the second change was noticed.
    QTRY_COMPARE_WITH_TIMEOUT(form->ChangedLabel->text(),
                              QString("Die Datei planes.stp wurde auf der Festplatte geändert; "
                                      "ihre Zeilen zeigt erst „Neu laden“ wieder."),
                              5000);
    QTest::mouseClick(form->NeuLaden1, Qt::LeftButton);
    settle();
    EXPECT_FALSE(form->ChangedBar->isVisible());
    EXPECT_EQ(linesOf(form->ListBox1),
              Lines({"#7=PLANE('',#8);", "#8=CARTESIAN_POINT('',(3.,0.,0.));"}));
    EXPECT_EQ(linesOf(form->ListBox3), Lines({"#7=PLANE('',#8);"}));

    // Replaced by another file under the same name: still watched.
    writeFile(path("new.stp"), "#9=PLANE('',#8);\n");
    // QFile::rename refuses to replace an existing file, so the old one is removed first. For a
    // moment there is no file under the name, and the watch has to survive that.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(path("new.stp"), file));
    QTRY_VERIFY_WITH_TIMEOUT(form->ChangedBar->isVisible(), 5000);
    QTest::mouseClick(form->NeuLaden1, Qt::LeftButton);
    settle();
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#9=PLANE('',#8);"}));

    // Another file moved over it in one step, as editors save (Windows refuses that for a file
    // that a program maps).
    writeFile(path("newer.stp"), "#10=PLANE('',#8);\n");
    std::error_code error;
    // Unlike QFile::rename this replaces the target in one step, so there is no moment without a
    // file. The paths are passed as UTF-16 so that other characters in the folder's name come
    // through on each system.
    std::filesystem::rename(std::filesystem::path(path("newer.stp").toStdU16String()),
                            std::filesystem::path(file.toStdU16String()), error);
    ASSERT_FALSE(error) << error.message();
    QTRY_VERIFY_WITH_TIMEOUT(form->ChangedBar->isVisible(), 5000);
    QTest::mouseClick(form->NeuLaden1, Qt::LeftButton);
    settle();
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#10=PLANE('',#8);"}));

    // And one of another size with the same time of change, as a copy of a file made at the same
    // moment has.
    const std::filesystem::path shown(file.toStdU16String());
    const std::filesystem::path same(path("same-time.stp").toStdU16String());
    writeFile(path("same-time.stp"), "#11=PLANE('',#8);\n#12=PLANE('',#8);\n");
    // Gives the new file the old one's time of change, and renaming keeps it. The time alone
    // therefore does not tell the two apart; the size does, with two lines instead of one.
    std::filesystem::last_write_time(same, std::filesystem::last_write_time(shown));
    std::filesystem::rename(same, shown, error);
    ASSERT_FALSE(error) << error.message();
    QTRY_VERIFY_WITH_TIMEOUT(form->ChangedBar->isVisible(), 5000);
    QTest::mouseClick(form->NeuLaden1, Qt::LeftButton);
    settle();
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#11=PLANE('',#8);", "#12=PLANE('',#8);"}));
    EXPECT_TRUE(m_shown.size() <= 1) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, GoingToARecordSelectsItsDefiningLine)
{
    open(planesFile());
    // The cases run in this order on one window. The number may be typed with or without the sign
    // and with blanks around it. The two that fail must leave the selection on row 7, where the
    // third case put it.
    const struct
    {
        QString typed;
        int row;
        QString message;
    } cases[] = {
        {"#11", 5, {}},
        {"22", 9, {}},
        {" # 20 ", 7, {}},
        {"#18", 7, "#18 ist nicht definiert"},
        {"abc", 7, "„abc“ ist keine Instanznummer"},
    };
    for (const auto &c : cases) {
        m_shown.clear();
        answerInput(c.typed);
        form->GeheZu1->action()->trigger();
        EXPECT_EQ(form->ListBox1->ItemIndex(), c.row) << c.typed.toStdString();
        if (c.message.isEmpty())
            EXPECT_TRUE(m_shown.isEmpty()) << c.typed.toStdString();
        else
            EXPECT_EQ(m_shown, QStringList({failure(c.message + '.')}));
    }
}

TEST_F(WindowTest, ADoubleClickOnAResultLineGoesToItsLineInTheFile)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    doubleClickLine(form->ListBox2, 2); // #21=AXIS2_PLACEMENT_3D
    // Row 8 of the source is the line of #21. The focus moves along, so the keys go on from there
    // in the source list.
    EXPECT_EQ(form->ListBox1->ItemIndex(), 8);
    EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
}

TEST_F(WindowTest, UsedByShowsTheUsersDepthFirst)
{
    open(planesFile());
    // Selected from code, so no walk fills the result list and what it shows comes from "Verwendet
    // von".
    form->ListBox1->setItemIndex(6); // #12=CARTESIAN_POINT
    form->ListBox1->setFocus();
    form->VerwendetVon1->action()->trigger();
    // The mirror image of a reference walk: the user furthest away comes first and the direct user
    // last, without the line asked about.
    EXPECT_EQ(linesOf(form->ListBox2),
              Lines({"#10=PLANE('',#11);", "#11=AXIS2_PLACEMENT_3D('',#12,$,$);"}));
    form->nurGeometrie1->action()->trigger();
    // #10 uses #12 through #11 alone. It still shows, so the filter leaves out rows but does not
    // stop the walk at an instance it hides.
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"#10=PLANE('',#11);"}));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

// Where no line would show, the result list says why instead of standing empty.
TEST_F(WindowTest, UsedByWithoutUsersSaysSo)
{
    writeFile(path("users.stp"), "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                 "#2=VERTEX_POINT('',#1);\n#3=CARTESIAN_POINT('',(1.,0.,0.));\n"
                                 "ENDSEC;\n");
    open(path("users.stp"));
    // #1 has a user that is no geometry and #3 has none at all, so the four combinations tell "no
    // user" from "no user that may be shown". Row 0 is DATA; and defines nothing.
    const struct
    {
        int row;
        bool geometryOnly;
        Lines result;
    } cases[] = {
        {1, false, {"#2=VERTEX_POINT('',#1);"}},
        {1, true, {"Keine geometrische Instanz verwendet #1 („nur Geometrie“ ist eingeschaltet)"}},
        {3, false, {"Keine Instanz verwendet #3"}},
        {3, true, {"Keine geometrische Instanz verwendet #3 („nur Geometrie“ ist eingeschaltet)"}},
        {0, false, {"Die Zeile definiert keine Instanz"}},
    };
    for (const auto &c : cases) {
        if (form->nurGeometrie1->Checked() != c.geometryOnly)
            form->nurGeometrie1->action()->trigger();
        form->ListBox1->setItemIndex(c.row);
        form->ListBox1->setFocus();
        form->VerwendetVon1->action()->trigger();
        EXPECT_EQ(linesOf(form->ListBox2), c.result) << c.row << " " << c.geometryOnly;
    }
    // The check mark redoes it: the user shows again.
    form->nurGeometrie1->action()->trigger();
    // Sets up the second case again, a user hidden by the check mark; switching it off must then
    // replace the explanation by the user's line.
    form->ListBox1->setItemIndex(1);
    form->VerwendetVon1->action()->trigger();
    ASSERT_EQ(linesOf(form->ListBox2), cases[1].result);
    form->nurGeometrie1->action()->trigger();
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"#2=VERTEX_POINT('',#1);"}));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, SearchFindsInTheFocusedListBothWays)
{
    open(planesFile());
    form->ListBox1->setFocus();
    // Typed in lower case, so finding AXIS2 also shows that the search ignores case. The two hits
    // are rows 5 and 8.
    answerInput("axis2");
    QTest::keyClick(form->ListBox1, Qt::Key_F, Qt::ControlModifier);
    QApplication::setActiveWindow(form); // as the desktop does when the dialog is gone
    EXPECT_EQ(form->ListBox1->ItemIndex(), 5);
    QTest::keyClick(form->ListBox1, Qt::Key_F3);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 8);
    QTest::keyClick(form->ListBox1, Qt::Key_F3); // wraps round
    EXPECT_EQ(form->ListBox1->ItemIndex(), 5);
    // Backwards from the first hit wraps round to the last one, as forwards wrapped from the last
    // to the first.
    QTest::keyClick(form->ListBox1, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 8);
    // A hit is selected as a click selects it: the result list shows its references.
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"#22=CARTESIAN_POINT('',(1.,0.,0.));"}));
}

// Runs answer on the next popup menu once it is shown; fails the test if none shows.
void whenMenuShown(std::function<void(QMenu &)> answer)
{
    // A popup menu may keep its caller waiting until it is closed, so the answer has to come from
    // a timer that was started beforehand. It looks every 5 milliseconds and gives up after 5
    // seconds. It has no parent and deletes itself in both outcomes.
    auto *timer = new QTimer;
    timer->setInterval(5);
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, deadline] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            // Stopped before the answer runs: the answer may let events be handled, and a second
            // tick would then find the same menu again.
            timer->stop();
            timer->deleteLater();
            answer(*menu);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no menu was shown";
        }
    });
    timer->start();
}

// As the window system asks for a list's menu, at a point of its viewport.
void rightClick(TListBox *list, const QPoint &at)
{
    // The event carries the position twice, in the viewport to find the row and on the screen to
    // place the menu. It is sent and not posted, so whenMenuShown() has to be called first.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// However a line of the source or match list comes to be selected, the result list shows what
// that line references, as after a click; the lines' menu acts on the line right-clicked.
TEST_F(WindowTest, TheResultListFollowsTheSelectedLine)
{
    open(planesFile());
    form->PLANE1->action()->trigger(); // matches #20, #10
    const Lines from11 = {"#12=CARTESIAN_POINT('',(0.,0.,0.));"};
    const Lines from20
        = {"#22=CARTESIAN_POINT('',(1.,0.,0.));", "#21=AXIS2_PLACEMENT_3D('',#22,$,$);"};
    const Lines from21 = {"#22=CARTESIAN_POINT('',(1.,0.,0.));"};
    // Each case selects a line in its own way and names the list, the row and the rows expected.
    // Both searches depend on the start made in the loop: from source row 7 the next "axis2" is
    // row 8, and from match row 1 the search for "#20" wraps to row 0.
    const struct
    {
        const char *how;
        std::function<void()> select;
        TListBox *list;
        int row;
        Lines result;
    } cases[] = {
        {"Gehe zu",
         [&] {
             answerInput("#11");
             form->GeheZu1->action()->trigger();
         },
         form->ListBox1, 5, from11},
        {"a search hit in the source list",
         [&] {
             form->ListBox1->setFocus();
             answerInput("axis2");
             QTest::keyClick(form->ListBox1, Qt::Key_F, Qt::ControlModifier);
         },
         form->ListBox1, 8, from21},
        {"a search hit in the match list",
         [&] {
             form->ListBox3->setFocus();
             answerInput("#20");
             QTest::keyClick(form->ListBox3, Qt::Key_F, Qt::ControlModifier);
         },
         form->ListBox3, 0, from20},
        {"a right-click in the source list",
         [&] {
             // The menu is closed without choosing anything; the right-click alone has to select
             // row 5 and refill the result list.
             whenMenuShown([](QMenu &menu) { menu.close(); });
             rightClick(form->ListBox1,
                        form->ListBox1->visualRect(form->ListBox1->model()->index(5, 0)).center());
             settle();
         },
         form->ListBox1, 5, from11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        QApplication::setActiveWindow(form); // as the desktop does when a dialog is gone
        // #20 in the source list, #10 in the match list, each a change of its selection.
        clickLine(form->ListBox3, 0);
        clickLine(form->ListBox1, 7);
        clickLine(form->ListBox3, 1);
        ASSERT_EQ(linesOf(form->ListBox2), kFrom10);
        c.select();
        EXPECT_EQ(c.list->ItemIndex(), c.row) << c.how;
        EXPECT_EQ(linesOf(form->ListBox2), c.result) << c.how;
    }
    QApplication::setActiveWindow(form);

    // "Verwendet von" from the menu of a line not selected before: the users of that line.
    clickLine(form->ListBox1, 4);
    QStringList offered;
    whenMenuShown([&](QMenu &menu) {
        offered = captionsOf(menu.actions());
        form->VerwendetVon1->action()->trigger();
        menu.close();
    });
    rightClick(form->ListBox1,
               form->ListBox1->visualRect(form->ListBox1->model()->index(5, 0)).center());
    settle();
    EXPECT_EQ(form->ListBox1->ItemIndex(), 5);
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"#10=PLANE('',#11);"}));
    EXPECT_TRUE(offered.contains("&Verwendet von")) << offered.join(u',').toStdString();

    // Below the last line: only the search, and the selection stays.
    offered.clear();
    whenMenuShown([&](QMenu &menu) {
        offered = captionsOf(menu.actions());
        menu.close();
    });
    // The 12 lines do not reach the lower edge of the viewport, so this point belongs to no row.
    // The commands that need a line are then left out of the menu.
    rightClick(form->ListBox1, QPoint(5, form->ListBox1->viewport()->height() - 2));
    EXPECT_EQ(offered, QStringList({"&Suchen…", "&Gehe zu #n…"}));
    EXPECT_EQ(form->ListBox1->ItemIndex(), 5);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, CheckingListsTheFindingsAndADoubleClickGoesToTheLine)
{
    // The faulty record is the eighth line of the file. Its reference starts at column 13, after
    // the 12 characters of "#1=PLANE('',", and that is the position the finding has to name.
    writeFile(path("faulty.stp"), "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                                  "FILE_NAME('','',(''),(''),'','','');\n"
                                  "FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\nENDSEC;\nDATA;\n"
                                  "#1=PLANE('',#18);\nENDSEC;\nEND-ISO-10303-21;\n");
    open(path("faulty.stp"));
    form->Pruefen1->action()->trigger();
    const Lines findings = linesOf(form->ListBox2);
    ASSERT_FALSE(findings.empty());
    // Searched for and not expected at a fixed row, since other findings may stand before or after
    // it.
    const auto undefined = std::find(findings.begin(), findings.end(),
                                     "Zeile 8, Spalte 13: Fehler: #18 ist nicht definiert");
    ASSERT_NE(undefined, findings.end()) << ::testing::PrintToString(findings);
    doubleClickLine(form->ListBox2, static_cast<int>(undefined - findings.begin()));
    EXPECT_EQ(form->ListBox1->ItemIndex(), 7);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

// Two revisions of a face, numbered differently: B moved the face's plane and added a product.
std::string comparedFile(const std::string &data)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('TEST_SCHEMA'));\nENDSEC;\nDATA;\n"
           + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}
// Six records with the face first. In B the same face has the numbers plus 100 and the lines in
// another order, so neither numbers nor positions can be used to match the two.
const std::string kFaceA = "#1=ADVANCED_FACE('f',(#2),#3,.T.);\n#2=FACE_BOUND('',#4,.T.);\n"
                           "#3=PLANE('',#5);\n#4=VERTEX_LOOP('',#6);\n#5=P(0.);\n#6=V(1.);\n";
const std::string kFaceB = "#106=V(1.);\n#105=P(2.);\n#104=VERTEX_LOOP('',#106);\n"
                           "#103=PLANE('',#105);\n#102=FACE_BOUND('',#104,.T.);\n"
                           "#101=ADVANCED_FACE('f',(#102),#103,.T.);\n"
                           "#120=PRODUCT('h-1','Halter','',());\n";
// Zero-based: the seven header lines of comparedFile() stand before it.
const int kLineOfFace1 = 7;

TEST_F(WindowTest, ComparingListsEachDifferenceAndADoubleClickGoesToTheLineOfA)
{
    EXPECT_FALSE(form->Vergleichen1->action()->isEnabled()) << "nothing shown to compare";
    writeFile(path("a.stp"), comparedFile(kFaceA));
    writeFile(path("b.stp"), comparedFile(kFaceB));
    open(path("a.stp"));
    ASSERT_TRUE(form->Vergleichen1->action()->isEnabled());
    DialogSeen seen;
    compare(QString(), &seen); // cancelled: nothing changes
    // The open dialog offers the last name, this one does not. Its use must not change the open
    // dialog's own name either.
    EXPECT_EQ(seen.typedName, "") << "the shown file offered to compare with itself";
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_EQ(form->OpenDialog1->FileName, path("a.stp"));
    compare(path("b.stp"));
    ASSERT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
    const Lines rows = linesOf(form->ListBox2);
    // Of the six records of A three have an equal in B: the bound, the loop and V. P differs in
    // its value, PLANE in what it refers to, and the face through its plane. B has the product
    // besides, which makes seven.
    EXPECT_EQ(
        rows,
        Lines({"Vergleich von A: " + path("a.stp").toStdString()
                   + " mit B: " + path("b.stp").toStdString(),
               "Produkt #120 'h-1' 'Halter' nur in B", "Fläche #1 ↔ #101: Flächenträger geändert",
               "P: 1 geändert", "PLANE: 1 in Verwiesenem geändert",
               "A: 6 Datensätze, davon 3 auch in B; B: 7 Datensätze, davon 3 auch in A"}));
    EXPECT_EQ(form->Caption(), path("a.stp")); // B is compared, not shown

    // Row 2 names the face as "#1 ↔ #101", and the number on A's side is the one that has a line
    // in the source list.
    doubleClickLine(form->ListBox2, 2);
    EXPECT_EQ(form->ListBox1->ItemIndex(), kLineOfFace1);
    EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
    // A record of B alone has no line here: the row stays, the status bar says why.
    form->ListBox1->setItemIndex(0);
    doubleClickLine(form->ListBox2, 1);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(form->statusBar()->currentMessage(),
              "Die Zeile nennt keinen Datensatz von A; B ist nicht geöffnet");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, ComparingWithTheSameModelNumberedOtherwiseFindsNoDifference)
{
    open(planesFile());
    std::string renumbered = kPlanes;
    // Replaces the first digit of each number, so #10 becomes #50 and #21 becomes #61, in
    // definitions and references alike. The search can go on from the same place because neither
    // replacement contains a text still to be replaced.
    for (const auto &[from, to] : {std::pair{"#1", "#5"}, std::pair{"#2", "#6"}})
        for (std::size_t at = 0; (at = renumbered.find(from, at)) != std::string::npos;)
            renumbered.replace(at, 2, to);
    ASSERT_NE(renumbered, kPlanes);
    writeFile(path("renumbered.stp"), renumbered);
    // The file is also compared with itself, which is the simplest model without a difference.
    for (const QString &other : {path("planes.stp"), path("renumbered.stp")}) {
        compare(other);
        EXPECT_EQ(linesOf(form->ListBox2),
                  Lines({"Vergleich von A: " + path("planes.stp").toStdString()
                             + " mit B: " + other.toStdString(),
                         "Keine Unterschiede"}));
    }
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, AFileThatCannotBeComparedIsSaidOnceAndChangesNothing)
{
    writeFile(path("text.stp"), "Hallo\n");
    // One file that does not exist and one that can be read but is no STEP file. Both have to fail
    // with one message and leave caption, selection and lists alone.
    const struct
    {
        QString file;
        QString message;
    } cases[] = {
        {path("missing.stp"), "Datei " + path("missing.stp") + " kann nicht geöffnet werden."},
        {path("text.stp"), "Datei " + path("text.stp")
                               + " ist keine STEP-Datei: die Datei beginnt nicht mit "
                                 "'ISO-10303-21;'"},
    };
    open(planesFile());
    form->PLANE1->action()->trigger();
    form->ListBox1->setItemIndex(kRowOf10);
    for (const auto &c : cases) {
        m_shown.clear();
        // B's failure must not touch A: the shown file stays open and the listing of planes is
        // neither cleared nor made again for anything else.
        compare(c.file);
        EXPECT_EQ(m_shown, QStringList({failure(c.message)}));
        EXPECT_EQ(form->Caption(), path("planes.stp"));
        EXPECT_EQ(form->ListBox1->ItemIndex(), kRowOf10);
        EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
        EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    }
    // The window works on: the next comparison is shown.
    m_shown.clear();
    compare(path("planes.stp"));
    EXPECT_EQ(linesOf(form->ListBox2).back(), "Keine Unterschiede");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, EscWhileComparingChangesNothing)
{
    writeFile(path("big.stp"), comparedFile(manyPlanes(1'000'000)));
    open(planesFile());
    // Checking reads the records of the shown file, so they are there when the comparison starts
    // and the Esc meets the comparison itself and not "Lesen der Datensätze".
    form->Pruefen1->action()->trigger(); // the shown file's records: the comparison is what runs
    const Lines findings = linesOf(form->ListBox2);
    auto *timer = new QTimer(form);
    timer->setInterval(1);
    // Waits for the work before it sends Esc, as the file dialog comes first. Stopping the timer
    // beforehand keeps it to one key press.
    QObject::connect(timer, &QTimer::timeout, form, [this, timer] {
        if (form->Work().busy()) {
            timer->deleteLater();
            timer->stop();
            QTest::keyClick(form->ListBox1, Qt::Key_Escape);
        }
    });
    timer->start();
    compare(path("big.stp"));
    EXPECT_EQ(form->statusBar()->currentMessage(), "Vergleichen abgebrochen");
    EXPECT_EQ(linesOf(form->ListBox2), findings);
    EXPECT_TRUE(form->TakesCommands());
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, TheTopologyCheckNamesTheOpenEdgesOfAShellWithAFaceMissing)
{
    open(QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/data/topology/cube_missing_face.stp"));
    form->TopologiePruefen1->action()->trigger();
    const Lines findings = linesOf(form->ListBox2);
    // The summary and one row for each of the four edges of the missing face, which now belong to
    // one face instead of two.
    ASSERT_EQ(findings.size(), 5u) << ::testing::PrintToString(findings);
    EXPECT_EQ(findings[0], "4 Fehler, 0 Warnungen");
    EXPECT_EQ(findings[1], "Zeile 56, Spalte 1: Fehler: Kante #49 wird nur von einer Fläche, "
                           "#102, der geschlossenen Hülle #149 benutzt (open_closed_shell)");
    doubleClickLine(form->ListBox2, 1);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 55);

    open(QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/data/topology/cube.stp"));
    form->TopologiePruefen1->action()->trigger();
    EXPECT_EQ(linesOf(form->ListBox2), Lines({"Keine Befunde"}));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, TheAboutBoxNamesVersionAndLicence)
{
    QString text;
    // The text is taken while the box is open, and accepting it lets the triggered command return.
    whenShown<QMessageBox>([&text](QMessageBox &box) {
        text = box.text();
        box.accept();
    });
    form->Info1->action()->trigger();
    EXPECT_TRUE(text.contains("Kelvornis " KELVORNIS_VERSION)) << text.toStdString();
    EXPECT_TRUE(text.contains("Lizenz: " KELVORNIS_LICENSE)) << text.toStdString();
}

// Resting the mouse on a line of any list shows its record with each attribute by name, once
// the records are read; without the schema, which one was looked for and where.
TEST_F(WindowTest, ALineOfAKnownRecordShowsItsAttributesAsTooltip)
{
    // Asks the handler directly, so it gives the text even where no tooltip would be visible.
    const auto tipOf = [](TListBox *list, int row) { return list->OnToolTip(row).toStdString(); };
    // As the mouse resting on the row asks for it.
    const auto shownTipOf = [](TListBox *list, int row) {
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        const QPoint at = list->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const auto fileOf = [](const std::string &schema) {
        return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
               "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('"
               + schema
               + "'));\nENDSEC;\nDATA;\n#1=PLANE('',#18);\n"
                 "#2=CARTESIAN_POINT('p',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
    };
    // The three places a schema is looked for are all set: the first to the schemas of the source
    // tree, the others to folders that do not exist, so a schema installed on the machine cannot
    // change the result.
    qputenv("KELVORNIS_SCHEMAS", KELVORNIS_SCHEMAS_DIR);
    qputenv("XDG_DATA_HOME", "/nonexistent/home");
    qputenv("XDG_DATA_DIRS", "/nonexistent/system");
    writeFile(path("named.stp"), fileOf("AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"));
    open(path("named.stp"));
    // Row 8 is the line of #2, after the seven header lines and #1. Its text is empty until a
    // command has read the records; "Prüfen" does that next.
    EXPECT_EQ(tipOf(form->ListBox1, 8), "") << "no tooltip reads the records";
    form->Pruefen1->action()->trigger();
    EXPECT_EQ(shownTipOf(form->ListBox1, 8),
              "#2 CARTESIAN_POINT\nname = 'p'\ncoordinates = (0.,0.,0.)");
    EXPECT_EQ(tipOf(form->ListBox1, 2), "") << "a header line is no record's";
    // A finding's line is about its record.
    const Lines findings = linesOf(form->ListBox2);
    const auto undefined = std::find(findings.begin(), findings.end(),
                                     "Zeile 8, Spalte 13: Fehler: #18 ist nicht definiert");
    ASSERT_NE(undefined, findings.end()) << ::testing::PrintToString(findings);
    EXPECT_EQ(tipOf(form->ListBox2, static_cast<int>(undefined - findings.begin())),
              "#1 PLANE\nname = ''\nposition = #18");
    // Prüfen judged the records by the schema too, and says which one it used.
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings[findings.size() - 2], "Geprüft nach Schema AUTOMOTIVE_DESIGN");
    EXPECT_EQ(findings.back(), "  aus "
                                   + QDir::toNativeSeparators(
                                         QStringLiteral(KELVORNIS_SCHEMAS_DIR "/AP214E3_2010.exp"))
                                         .toStdString());

    // Changed before the next file is opened and checked, so that its schema is looked for in the
    // new place. The name in the file matches no schema, and the tooltip then lists the three
    // places in the order they were searched.
    qputenv("KELVORNIS_SCHEMAS", "/nonexistent/schemas");
    writeFile(path("unnamed.stp"), fileOf("NO_SUCH_SCHEMA"));
    open(path("unnamed.stp"));
    form->Pruefen1->action()->trigger();
    EXPECT_EQ(tipOf(form->ListBox1, 7),
              "#1 PLANE\nSchema NO_SUCH_SCHEMA nicht gefunden (gesucht in /nonexistent/schemas "
              "(KELVORNIS_SCHEMAS), /nonexistent/home/kelvornis/schemas (XDG_DATA_HOME), "
              "/nonexistent/system/kelvornis/schemas (XDG_DATA_DIRS))");
    // Without a schema the other checks are made, and the findings say where it was looked for.
    const Lines unjudged = linesOf(form->ListBox2);
    // Guards the iterator arithmetic below, which takes the last four rows.
    ASSERT_GE(unjudged.size(), 4u);
    EXPECT_EQ(
        Lines(unjudged.end() - 4, unjudged.end()),
        Lines({"Ohne Schemaprüfung: Schema NO_SUCH_SCHEMA nicht gefunden, gesucht in",
               "  " + nativeText("/nonexistent/schemas") + " (KELVORNIS_SCHEMAS)",
               "  " + nativeText("/nonexistent/home/kelvornis/schemas") + " (XDG_DATA_HOME)",
               "  " + nativeText("/nonexistent/system/kelvornis/schemas") + " (XDG_DATA_DIRS)"}));
    EXPECT_NE(std::find(unjudged.begin(), unjudged.end(),
                        "Zeile 8, Spalte 13: Fehler: #18 ist nicht definiert"),
              unjudged.end());
    qunsetenv("KELVORNIS_SCHEMAS");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

} // namespace

// The dock "Produktstruktur": the tree of the open file, read when the dock is shown; a node
// selects the line of its PRODUCT_DEFINITION as a click on that line does, while the keys go on
// walking the tree.
TEST_F(WindowTest, TheProductDockShowsTheFilesTreeAndANodeSelectsItsDefinitionsLine)
{
    const QString assemblyFile
        = QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/data/tree/assembly.stp");
    ProductTreeDock *dock = form->DockProdukte;
    // Shown before a file is open, so the dock has to say that there is none instead of standing
    // empty.
    form->Produktstruktur1->action()->trigger();
    ASSERT_TRUE(dock->isVisible());
    EXPECT_TRUE(form->Produktstruktur1->Checked());
    QApplication::processEvents();
    EXPECT_EQ(dock->message(), "Keine Datei geöffnet");

    open(assemblyFile);
    // The tree is read as work of its own after the file has been opened, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(dock->tree() != nullptr, 5000);
    QTreeView *view = dock->treeView();
    const QModelIndex assembly = view->model()->index(0, 0);
    // The root is the assembly with five rows below it. Row 1, the second plate, is the node that
    // gets clicked.
    ASSERT_EQ(view->model()->rowCount(assembly), 5);
    const QModelIndex secondPlate = view->model()->index(1, 0, assembly);
    view->scrollTo(secondPlate);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(secondPlate).center());
    settle();
    const auto selectedLine = [this] {
        const int row = form->ListBox1->ItemIndex();
        return row < 0 ? std::string() : form->ListBox1->Items.line(row);
    };
    EXPECT_EQ(selectedLine(), "#32=PRODUCT_DEFINITION('design','',#31,#3);");
    const Lines byTree = linesOf(form->ListBox2);
    EXPECT_NE(
        std::find(byTree.begin(), byTree.end(), "#31=PRODUCT_DEFINITION_FORMATION('2','',#30);"),
        byTree.end());
    EXPECT_TRUE(dock->details().contains("PRODUCT_DEFINITION: #32"));
    // The source list's selection moves, but the focus has to stay in the tree, or the Down key
    // below would walk the source list instead.
    EXPECT_EQ(QApplication::focusWidget(), view);

    // The next node by key: the sub-assembly, and its line.
    QTest::keyClick(view, Qt::Key_Down);
    settle();
    EXPECT_EQ(selectedLine(), "#62=PRODUCT_DEFINITION('design','',#61,#3);");
    EXPECT_TRUE(dock->details().contains("Name: Subassembly"));
    // The same as a click on the plate's line in the source list shows.
    const Lines source = linesOf(form->ListBox1);
    const auto plateLine
        = std::find(source.begin(), source.end(), "#32=PRODUCT_DEFINITION('design','',#31,#3);");
    ASSERT_NE(plateLine, source.end());
    clickLine(form->ListBox1, static_cast<int>(plateLine - source.begin()));
    EXPECT_EQ(linesOf(form->ListBox2), byTree);

    // Another file: the last one's tree is gone at once, this one's read.
    open(planesFile());
    // The assembly is recognised by its five definitions. Right after opening there may be no tree
    // yet or already the new one, and both are fine; just the old one is not.
    EXPECT_NE(dock->tree() ? dock->tree()->structure.definitions.size() : 0u, 5u);
    QTRY_COMPARE_WITH_TIMEOUT(dock->message(), QString("Die Datei beschreibt keine Produkte"),
                              5000);

    // F6 hides it; a file opened meanwhile is read when it is shown again.
    QTest::keyClick(form->ListBox1, Qt::Key_F6);
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(form->Produktstruktur1->Checked());
    open(assemblyFile);
    // The events handled here would start the reading if a hidden dock asked for it; there still
    // has to be no tree afterwards.
    QApplication::processEvents();
    EXPECT_EQ(dock->tree(), nullptr);
    QTest::keyClick(form->ListBox1, Qt::Key_F6);
    EXPECT_TRUE(form->Produktstruktur1->Checked());
    QTRY_VERIFY_WITH_TIMEOUT(dock->tree() != nullptr, 5000);
    EXPECT_EQ(dock->tree()->structure.definitions.size(), 5u);
    EXPECT_EQ(m_shown, QStringList());
}

TEST_F(WindowTest, TheProductDockIsRememberedWithTheWindow)
{
    const QString settings = path("settings.ini");
    form->UseSettings(settings);
    form->Produktstruktur1->action()->trigger();
    // Closing the window stores that the dock was open; the next window reads it from the same
    // file.
    form->Beenden1->action()->trigger();

    // Stands for a new start of the program: a fresh window that takes its settings from the file
    // the last one left.
    const auto reopened = [&] {
        auto next = std::make_unique<TForm1>(nullptr);
        next->UseSettings(settings);
        next->show();
        QApplication::processEvents();
        return next;
    };
    std::unique_ptr<TForm1> next = reopened();
    EXPECT_TRUE(next->DockProdukte->isVisible());
    EXPECT_TRUE(next->Produktstruktur1->Checked());
    // Shown at start, it reads the first file opened.
    next->OpenNamed(QStringLiteral(KELVORNIS_SOURCE_DIR "/tests/data/tree/assembly.stp"));
    QTRY_VERIFY_WITH_TIMEOUT(next->DockProdukte->tree() != nullptr, 5000);
    next->Produktstruktur1->action()->trigger();
    next->Beenden1->action()->trigger();
    // The window is gone before the next is made, so the hidden dock must come from the settings
    // and not from the old window.
    next.reset();

    next = reopened();
    EXPECT_FALSE(next->DockProdukte->isVisible());
    EXPECT_FALSE(next->Produktstruktur1->Checked());
}

// Esc while the tree is read (here: the records it is read from): nothing half-read is shown, the
// dock says so, and showing it again reads it.
TEST_F(WindowTest, EscWhileTheProductTreeIsReadSaysSoAndShowingTheDockAgainReadsIt)
{
    // The file has been opened but its records have not been read, so showing the dock has to read
    // 400,001 of them first, which gives the Esc time to arrive.
    writeFile(path("big.stp"), manyPlanes(400'000));
    open(path("big.stp"));
    auto *timer = new QTimer(form);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, form, [this, timer] {
        if (form->Work().busy()) {
            timer->deleteLater();
            timer->stop();
            QTest::keyClick(form->ListBox1, Qt::Key_Escape);
        }
    });
    timer->start();
    form->Produktstruktur1->action()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(form->DockProdukte->message(),
                              QString("Lesen der Produktstruktur abgebrochen"), 10000);
    EXPECT_EQ(form->DockProdukte->tree(), nullptr);
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();

    // The first trigger hides the dock and the second shows it again, which has to start the
    // reading once more. The file has planes and a point but no product, so the message tells that
    // this time it was read to the end.
    form->Produktstruktur1->action()->trigger();
    form->Produktstruktur1->action()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(form->DockProdukte->message(),
                              QString("Die Datei beschreibt keine Produkte"), 10000);
}
