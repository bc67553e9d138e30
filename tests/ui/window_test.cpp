// The main window end to end: start-up, the menu commands with their dialogs answered here, the
// list clicks, and what failures show and leave behind.

#include "uitestutil.h"

#include "ui/KelvornisUnit1.h"
#include "ui/linelistmodel.h"

#include <QFileInfo>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace uitest;
using Lines = std::vector<std::string>;

namespace {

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
const int kRowOf10 = 4;

const Lines kPlaneListing = {" ",
                             "#22=CARTESIAN_POINT('',(1.,0.,0.));",
                             "#21=AXIS2_PLACEMENT_3D('',#22,$,$);",
                             "#20=PLANE('',#21);",
                             " ",
                             "#12=CARTESIAN_POINT('',(0.,0.,0.));",
                             "#11=AXIS2_PLACEMENT_3D('',#12,$,$);",
                             "#10=PLANE('',#11);"};
const Lines kPlaneMatches = {"#20=PLANE('',#21);", "#10=PLANE('',#11);"};
const Lines kFrom10
    = {"#12=CARTESIAN_POINT('',(0.,0.,0.));", "#11=AXIS2_PLACEMENT_3D('',#12,$,$);"};

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_application.setExceptionDisplay([this](const QString &caption, const QString &text) {
            m_shown << caption + u'|' + text;
        });
        m_application.CreateForm(Form1);
        form = Form1;
        form->show();
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    void TearDown() override { Form1 = nullptr; }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString planesFile()
    {
        const QString file = path("planes.stp");
        writeFile(file, kPlanes);
        return file;
    }
    // "Öffnen", typing name into the dialog (null: cancel).
    void open(const QString &name, DialogSeen *seen = nullptr)
    {
        answerFileDialog(name, seen);
        form->ffnen1->action()->trigger();
    }
    void save(const QString &name, DialogSeen *seen = nullptr)
    {
        answerFileDialog(name, seen);
        form->Speichern1->action()->trigger();
    }
    void clickLine(TListBox *listBox, int row)
    {
        const QModelIndex index = listBox->model()->index(row, 0);
        listBox->scrollTo(index);
        QTest::mouseClick(listBox->viewport(), Qt::LeftButton, {},
                          listBox->visualRect(index).center());
    }
    QString failure(const QString &message) const { return m_application.Title + u'|' + message; }

    QTemporaryDir m_dir;
    TApplication m_application;
    QStringList m_shown;
    TForm1 *form = nullptr;
};

QStringList captionsOf(const QList<QAction *> &actions)
{
    QStringList captions;
    for (const QAction *action : actions) {
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    return captions;
}

TEST_F(WindowTest, StartsAtItsPlaceAndSizeWithTheDesignedLayout)
{
    EXPECT_EQ(form->frameGeometry(), QRect(776, 429, 682, 515));
    EXPECT_EQ(form->Caption(), "Form1");
    // The layout is designed at 120 pixels per inch for a text height of 16 pixels, and scales
    // by the text height of its 13-pixel sans font on this screen of 96: a 10-pixel font here.
    ASSERT_EQ(form->logicalDpiY(), 96);
    QFont sans("MS Sans Serif");
    sans.setStyleHint(QFont::SansSerif);
    sans.setPixelSize(10);
    const double scale = QFontMetrics(sans).height() / 16.0;
    EXPECT_EQ(form->ListBox1->width(), std::lround(281 * scale));
    EXPECT_EQ(form->ListBox3->height(), std::lround(121 * scale));
    EXPECT_EQ(form->Splitter1->handleWidth(), std::lround(5 * scale));
    EXPECT_EQ(form->Splitter2->handleWidth(), std::lround(5 * scale));
    EXPECT_TRUE(QFontInfo(form->ListBox2->font()).fixedPitch());
    EXPECT_FALSE(form->nurGeometrie1->Checked());

    EXPECT_EQ(captionsOf(form->MainMenu1->actions()), QStringList({"Datei", "Auflisten"}));
    EXPECT_EQ(captionsOf(form->Datei1->action()->menu()->actions()),
              QStringList({"Öffnen", "Speichern", "Beenden"}));
    EXPECT_EQ(captionsOf(form->Auflisten1->action()->menu()->actions()),
              QStringList({"ADVANCED_FACE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "PLANE", "-",
                           "nur Geometrie"}));
}

TEST_F(WindowTest, FocusStartsInTheSourceListAndTabGoesToResultThenMatchList)
{
    EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
    const QWidget *expected[] = {form->ListBox2, form->ListBox3, form->ListBox1};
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
    QApplication::processEvents();
    EXPECT_EQ(form->ListBox1->width(), sourceWidth);
    EXPECT_EQ(form->ListBox3->height(), matchHeight);
    EXPECT_GT(form->ListBox2->width(), 266); // 388 design pixels at the scale of 11/16

    form->resize(sourceWidth / 2, 500);
    QApplication::processEvents();
    EXPECT_EQ(form->ListBox1->width(), sourceWidth);
    auto *scrollArea = qobject_cast<QScrollArea *>(form->centralWidget());
    ASSERT_NE(scrollArea, nullptr);
    EXPECT_TRUE(scrollArea->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, OpenListClickAndSaveEndToEnd)
{
    writeFile(path("planes.stp"), kPlanes);
    DialogSeen seen;
    open(path("planes"), &seen); // the dialog adds the suffix
    EXPECT_EQ(seen.nameFilters, QStringList({"Step (*.stp *.step)"}));
    EXPECT_EQ(seen.defaultSuffix, "stp");
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_FALSE(seen.native);
    EXPECT_EQ(form->Caption(), path("planes.stp"));
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);

    // One reset per changed list, nothing row by row.
    QSignalSpy sourceResets(form->ListBox1->model(), &QAbstractItemModel::modelReset);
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
    clickLine(form->ListBox3, 1);
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
    EXPECT_EQ(form->ListBox2->ItemIndex(), -1);
    EXPECT_EQ(form->ListBox3->ItemIndex(), 1);
    EXPECT_EQ(matchResets.count(), 1);

    DialogSeen saveSeen;
    save(path("result"), &saveSeen);
    EXPECT_TRUE(saveSeen.defaultSuffix.isEmpty());
    EXPECT_FALSE(saveSeen.confirmsOverwrite);
    EXPECT_EQ(saveSeen.acceptMode, QFileDialog::AcceptSave);
    EXPECT_FALSE(saveSeen.native);
    EXPECT_EQ(readFile(path("result")), kFrom10[0] + "\r\n" + kFrom10[1] + "\r\n");
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
}

TEST_F(WindowTest, KeyboardSelectionRunsTheClickHandlerAndProgramSelectionDoesNot)
{
    open(planesFile());
    form->ListBox1->setFocus();
    form->ListBox1->setItemIndex(kRowOf10);
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    form->ListBox1->setItemIndex(kRowOf10 - 1);
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    EXPECT_EQ(form->ListBox1->ItemIndex(), kRowOf10);
    EXPECT_EQ(linesOf(form->ListBox2), kFrom10);
    QTest::keyClick(form->ListBox1, Qt::Key_Up); // DATA; has no references
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
}

TEST_F(WindowTest, EachListingEntrySearchesForItsCaption)
{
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
    EXPECT_EQ(linesOf(form->ListBox2),
              Lines({" ", "#20=PLANE('',#21);", " ", "#10=PLANE('',#11);"}));

    form->nurGeometrie1->action()->trigger();
    EXPECT_FALSE(form->nurGeometrie1->Checked());
    EXPECT_EQ(linesOf(form->ListBox2).size(), 4u) << "lists already filled are not redone";
    form->PLANE1->action()->trigger();
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
}

TEST_F(WindowTest, OpeningAnotherFileEmptiesTheResultKeepsTheMatchesAndTheNameIsOffered)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    writeFile(path("other.stp"), "#1=LINE('',#2,#3);\n");
    DialogSeen seen;
    open(path("other.stp"), &seen);
    EXPECT_EQ(seen.typedName, "planes.stp");
    EXPECT_EQ(linesOf(form->ListBox1), Lines({"#1=LINE('',#2,#3);"}));
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    EXPECT_EQ(form->Caption(), path("other.stp"));
}

TEST_F(WindowTest, CancellingEitherDialogChangesNothing)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    const QString caption = form->Caption();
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
    form->ListBox1->setItemIndex(kRowOf10);

    open(path("missing.stp"));

    EXPECT_EQ(m_shown, QStringList({failure("Datei " + path("missing.stp")
                                            + " kann nicht geöffnet werden.")}));
    EXPECT_EQ(form->Caption(), path("planes.stp")); // the file still shown
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->ListBox1->ItemIndex(), kRowOf10);
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    EXPECT_EQ(linesOf(form->ListBox3), kPlaneMatches);
    EXPECT_EQ(form->OpenDialog1->FileName, path("missing.stp"));
}

TEST_F(WindowTest, AFailedSaveLeavesAnExistingFileAsItWas)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    const std::string previous = "an older result\r\n";
    writeFile(path("result.txt"), previous);

    // Cannot be created.
    save(path("no-such-dir/result.txt"));
    // Fails while writing: the process may not write files beyond a few bytes.
    {
        const kelvornis::test::ScopedFileSizeLimit limit(64);
        save(path("result.txt"));
    }

    EXPECT_EQ(m_shown, QStringList({failure("Datei " + path("no-such-dir/result.txt")
                                            + " kann nicht erstellt werden."),
                                    failure("Stream-Write-Fehler.")}));
    EXPECT_EQ(readFile(path("result.txt")), previous);
    EXPECT_EQ(linesOf(form->ListBox2), kPlaneListing);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"planes.stp", "result.txt"}));

    // Saved again without a limit, the file is replaced without a question.
    save(path("result.txt"));
    EXPECT_EQ(m_shown.size(), 2);
    EXPECT_EQ(readFile(path("result.txt")).substr(0, 3), " \r\n");
}

TEST_F(WindowTest, SavingToAPipeWritesIntoIt)
{
    open(planesFile());
    form->PLANE1->action()->trigger();
    kelvornis::test::FifoReader fifo;
    save(QString::fromStdString(fifo.path()));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join('\n').toStdString();
    std::string expected;
    for (const std::string &line : kPlaneListing)
        expected += line + "\r\n";
    EXPECT_EQ(fifo.received(), expected);
    struct stat status = {};
    ASSERT_EQ(stat(fifo.path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(WindowTest, AFailingWalkShowsOneMessageKeepsWhatItShowedAndTheWindowWorksOn)
{
    // #2's record never ends: reading past the last line fails.
    writeFile(path("cut.stp"), "#1=A(#3,#2);\n#3=C();\n#2=B(\n");
    open(path("cut.stp"));
    clickLine(form->ListBox1, 0);
    EXPECT_EQ(m_shown, QStringList({failure("Der Index der Liste überschreitet das Maximum (3)")}));
    EXPECT_TRUE(linesOf(form->ListBox2).empty());
    clickLine(form->ListBox1, 1);
    clickLine(form->ListBox1, 0);
    EXPECT_EQ(m_shown.size(), 2);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);
    EXPECT_FALSE(form->ListBox2->lineModel()->isUpdating());
}

TEST_F(WindowTest, EveryRefilledListStartsAtItsTop)
{
    // Many cylinders, planes and other lines: every list is longer than it is high.
    std::string text;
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
    form->CYLINDTICALSURFACE1->action()->trigger();

    const auto scrollDown = [](TListBox *listBox) {
        QApplication::processEvents();
        listBox->verticalScrollBar()->setValue(15);
        ASSERT_EQ(listBox->verticalScrollBar()->value(), 15) << "too short to scroll";
    };
    const auto atTop = [](TListBox *listBox) {
        QApplication::processEvents();
        return listBox->verticalScrollBar()->value() == 0
               && listBox->indexAt(QPoint(2, 2)).row() == 0;
    };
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
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        text += "#" + n + "=ADVANCED_FACE('\xC3\x84\xC3\x85\xC3\x89|gjpqy()[]{}$@_',(),#9" + n
                + ",.T.);\n";
        text += "#9" + n + "=PLANE('__ ___',#99);\n";
    }
    text += "#99=CARTESIAN_POINT('j_j',(0.,0.,0.));\n";
    writeFile(path("glyphs.stp"), text);
    open(path("glyphs.stp"));
    form->ADVANCEDFACE1->action()->trigger();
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
    for (const char *name : {"a.stp", "b.STEP", "c.Stp", "d.step", "e.txt", "f.stpx", "g"})
        writeFile(folder + '/' + name, "#1=PLANE('',#2);\n");
    QStringList listed;
    QStringList nameFilters;
    whenShown<QFileDialog>([&](QFileDialog &dialog) {
        nameFilters = dialog.nameFilters();
        listed = listedNames(dialog, folder);
        dialog.reject();
    });
    form->ffnen1->action()->trigger();
    EXPECT_EQ(nameFilters, QStringList({"Step (*.stp *.step)"}));
    EXPECT_EQ(listed, QStringList({"a.stp", "b.STEP", "c.Stp", "d.step", "sub"}));
    EXPECT_EQ(form->OpenDialog1->DefaultExt, "stp");

    open(folder + "/b.STEP");
    EXPECT_EQ(form->Caption(), folder + "/b.STEP");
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
    QDir::setCurrent(m_dir.path());
    form->OpenAtStart("planes.stp"); // made absolute at once
    QDir::setCurrent(before);
    EXPECT_EQ(form->ListBox1->Items.count(), 0u);
    QApplication::processEvents();
    EXPECT_EQ(form->ListBox1->Items.count(), 12u);
    EXPECT_EQ(form->Caption(), file);
    EXPECT_EQ(form->OpenDialog1->FileName, file);

    form->OpenAtStart(path("missing.stp"));
    QApplication::processEvents();
    EXPECT_EQ(m_shown, QStringList({failure("Datei " + path("missing.stp")
                                            + " kann nicht geöffnet werden.")}));
    EXPECT_EQ(form->Caption(), file);
}

} // namespace
