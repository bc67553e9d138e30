// The thin layer: application title, failure display, list model, list box and its search,
// menu item, file dialogs, splitter.

#include "uitestutil.h"

#include "core/exceptions.h"
#include "core/sourcetext.h"
#include "ui/backgroundwork.h"
#include "ui/linelistmodel.h"
#include "ui/widgets/application.h"
#include "ui/widgets/bytes.h"
#include "ui/widgets/filedialogs.h"
#include "ui/widgets/linesearch.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/menuitem.h"
#include "ui/widgets/splitter.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRubberBand>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace uitest;

namespace {

// Takes the bytes by value and moves them into the document, so a caller that moves its string in,
// as the list of millions of lines does, pays for no copy. The shared, constant document is what
// setSource() and insertRecord() take in the tests below.
std::shared_ptr<const kelvornis::Document> textOf(std::string bytes)
{
    return kelvornis::Document::fromBytes(std::move(bytes));
}

TEST(ApplicationTitle, IsTheExecutablesNameUpToTheFirstDotCapitalised)
{
    // The name starts after the last slash and ends at its first dot, so the dot of the directory
    // in "/a.b/my-Viewer" does not count and "kelvornis.app.bin" loses both endings. Only the
    // first letter becomes a capital, the rest small: KELVORNIS gives Kelvornis, my-Viewer gives
    // My-viewer. A name that begins with the dot leaves an empty title.
    const struct
    {
        const char *path;
        const char *title;
    } cases[] = {
        {"/usr/bin/kelvornis", "Kelvornis"}, {"/opt/x/KELVORNIS.exe", "Kelvornis"},
        {"kelvornis.app.bin", "Kelvornis"},  {"/tmp/.hidden", ""},
        {"/a.b/my-Viewer", "My-viewer"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TApplication::titleFromExecutable(c.path), QString(c.title)) << c.path;
}

TEST(ExceptionDisplay, AppendsAFullStopOnlyAfterACharacterAboveIt)
{
    // The last character decides by its code: ')' (0x29), '-' (0x2D) and '.' (0x2E) are not above
    // the full stop and stay as they are; '/' (0x2F), letters and ü are above it and get one. An
    // empty message has no last character and stays empty.
    const struct
    {
        const char *message;
        const char *shown;
    } cases[] = {
        {"Stream-Write-Fehler", "Stream-Write-Fehler."},
        {"Der Index der Liste überschreitet das Maximum (-1)",
         "Der Index der Liste überschreitet das Maximum (-1)"},
        {"Datei /x/a.stp kann nicht geöffnet werden", "Datei /x/a.stp kann nicht geöffnet werden."},
        {"ends with a dot.", "ends with a dot."},
        {"ends with a dash-", "ends with a dash-"},
        {"ends with a slash/", "ends with a slash/."},
        {"ends in ü", "ends in ü."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TApplication::displayText(c.message), QString(c.shown)) << c.message;
}

// Replaces the modal message box by a recorder, so that Guard() returns at once and each display
// becomes one entry "caption|text" in m_shown.
class GuardTest : public ::testing::Test
{
protected:
    GuardTest()
    {
        m_application.Title = "Kelvornis";
        m_application.setExceptionDisplay([this](const QString &caption, const QString &text) {
            m_shown << caption + u'|' + text;
        });
    }
    TApplication m_application;
    QStringList m_shown;
};

// Guard() turns a failure into false and one display. Texts pass through the full-stop rule, so
// the message ending in ")" gets none. std::bad_alloc has a text of its own instead of its what(),
// and a thrown int, which carries no message at all, still ends in a display instead of leaving
// Guard().
TEST_F(GuardTest, ShowsEachKindOfFailureOnceWithTheTitleAsCaption)
{
    const std::function<void()> failures[] = {
        [] { throw kelvornis::EWriteError(); },
        [] { throw kelvornis::EStringListError(-1); },
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("kaputt"); },
        [] { throw 42; },
    };
    for (const auto &failure : failures)
        EXPECT_FALSE(m_application.Guard(failure));
    // The whole list is compared, so a failure shown twice, not at all or out of order fails here
    // too.
    EXPECT_EQ(m_shown, QStringList({"Kelvornis|Stream-Write-Fehler.",
                                    "Kelvornis|Der Index der Liste überschreitet das Maximum (-1)",
                                    "Kelvornis|Zu wenig Arbeitsspeicher.", "Kelvornis|kaputt.",
                                    "Kelvornis|Unbekannter Fehler."}));
}

// EAbort ends an action silently: the caller still learns from false that it did not run through,
// but the user sees nothing.
TEST_F(GuardTest, AbortShowsNothingAndSuccessReportsTrue)
{
    EXPECT_FALSE(m_application.Guard([] { throw kelvornis::EAbort(); }));
    EXPECT_TRUE(m_application.Guard([] {}));
    EXPECT_TRUE(m_shown.isEmpty());
}

TEST(ExceptionDisplay, DefaultIsAStopMessageBoxWithOneOkButton)
{
    TApplication application;
    application.Title = "Kelvornis";
    bool seen = false;
    // The reaction has to be set up before Guard() is called, since Guard() does not return until
    // the modal box is closed.
    whenShown<QMessageBox>([&seen](QMessageBox &box) {
        seen = true;
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.windowTitle(), "Kelvornis");
        EXPECT_EQ(box.text(), "Stream-Write-Fehler.");
        // Closes the box; without it Guard() below would wait for a user.
        box.accept();
    });
    EXPECT_FALSE(application.Guard([] { throw kelvornis::EWriteError(); }));
    // The checks stand in the callback, so without this a Guard() that shows no box at all would
    // pass.
    EXPECT_TRUE(seen);
}

TEST(LineListModel, ShowsUtf8WhereValidElseWindows1252)
{
    // The encoding is chosen per line: #2 is valid UTF-8, #3 holds the same word in Windows-1252,
    // and both show "Größe". In #4 0x80 and 0x96 are the euro sign and the dash, while 0x9D, which
    // Windows-1252 leaves unassigned, shows as U+009D. A tab shows as one space.
    const struct
    {
        // The literals are broken before the "e" because a hex escape takes every hex digit that
        // follows: "\x9Fe" would be read as one escape.
        std::string bytes;
        QString shown;
    } cases[] = {
        {"#1=A('plain');", "#1=A('plain');"},
        {"#2=A('Gr\xC3\xB6\xC3\x9F"
         "e');",
         QString::fromUtf8("#2=A('Größe');")},
        {"#3=A('Gr\xF6\xDF"
         "e');",
         QString::fromUtf8("#3=A('Größe');")},
        {"#4=A('\x80\x96\x9D');", QString::fromUtf8("#4=A('€–\xC2\x9D');")},
        {"#5=A(\t'tab');", "#5=A( 'tab');"},
    };
    kelvornis::LineList lines;
    std::string file;
    // Each case becomes one line of a single document, so row i of the model is case i.
    for (const auto &c : cases)
        file += c.bytes + "\n";
    lines.setSource(textOf(file));
    LineListModel model(lines);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(model.data(model.index(static_cast<int>(i))).toString(), cases[i].shown) << i;
}

TEST(LineListModel, CutsALongLineOnACharacterBoundary)
{
    // A UTF-8 line far wider than any screen: the shown part ends before a split character and
    // still reads as UTF-8.
    std::string line(LineListModel::kMaxShownBytes - 1, 'x');
    // With kMaxShownBytes - 1 bytes of x before it, the first ä has its lead byte C3 as the last
    // byte within the limit and its A4 just past it. A cut at the limit itself would leave a lone
    // C3, the line would no longer be valid UTF-8, and the whole of it would be read as
    // Windows-1252 with an "Ã" at its end.
    line += "\xC3\xA4\xC3\xA4";
    kelvornis::LineList lines;
    lines.setSource(textOf(line));
    LineListModel model(lines);
    const QString shown = model.data(model.index(0)).toString();
    EXPECT_EQ(shown, QString(LineListModel::kMaxShownBytes - 1, u'x'));
}

// Between beginUpdate() and endUpdate() the list may be changed freely while the model goes on
// reporting its old row count; views learn of the new lines by one reset at the end. Announcing
// the lines one by one would cost a signal for each.
TEST(LineListModel, ShowsAHandlersChangesAsOneReset)
{
    kelvornis::LineList lines;
    lines.setSource(textOf("#1=A();\n#2=B();\n"));
    LineListModel model(lines);
    // Watches the model's signals from here on and aborts the test where they do not agree with
    // its row counts.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    EXPECT_EQ(model.rowCount(), 2);

    model.beginUpdate();
    lines.clear();
    for (int i = 0; i < 5; ++i)
        lines.insertBlank();
    EXPECT_EQ(model.rowCount(), 2) << "the old count stands until the update ends";
    model.endUpdate();

    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    // A blank line is a single space, not an empty text.
    EXPECT_EQ(model.data(model.index(4)).toString(), " ");
}

// A list box of four lines, rows 0 to 3, already shown, because the mouse tests need its rows laid
// out. m_clicks holds the ItemIndex() read inside the handler, so it also proves that the
// selection has changed by the time OnClick runs.
class ListBoxTest : public ::testing::Test
{
protected:
    ListBoxTest()
    {
        m_listBox.Items.setSource(textOf("a\nb\nc\nd\n"));
        {
            // Changing Items tells the view nothing by itself. The guard's begin and end, even
            // with nothing between them, make the model reset, and with that the list shows the
            // new lines.
            const TListUpdate update{&m_listBox};
        }
        m_listBox.OnClick = [this](TObject *Sender) {
            EXPECT_EQ(Sender, &m_listBox);
            m_clicks << m_listBox.ItemIndex();
        };
        m_listBox.resize(200, 200);
        m_listBox.show();
    }
    // The centre in the viewport's coordinates, which is why the mouse events go to the viewport
    // and not to the list box. The row must be laid out and in sight.
    QPoint centreOf(int row)
    {
        return m_listBox.visualRect(m_listBox.model()->index(row, 0)).center();
    }
    TListBox m_listBox;
    QList<int> m_clicks;
};

TEST_F(ListBoxTest, UserSelectionFiresOnClickOnceAndProgramSelectionNever)
{
    // Starts from row 1, so the keys below go Down to 2 and End to 3; the second End changes
    // nothing, and the click then goes to 0. That is where {2, 3, 0} comes from.
    m_listBox.setItemIndex(1);
    EXPECT_EQ(m_listBox.ItemIndex(), 1);
    EXPECT_TRUE(m_clicks.isEmpty());

    QTest::keyClick(&m_listBox, Qt::Key_Down);
    QTest::keyClick(&m_listBox, Qt::Key_End);
    QTest::keyClick(&m_listBox, Qt::Key_End); // no change: no click
    QTest::mouseClick(m_listBox.viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_EQ(m_clicks, QList<int>({2, 3, 0}));

    m_listBox.setItemIndex(-1);
    EXPECT_EQ(m_listBox.ItemIndex(), -1);
    EXPECT_EQ(m_clicks.size(), 3);
}

// In Qt's single selection Ctrl with a click or with the space bar takes the selection off the
// current row. Here the line stays selected, and as nothing changes OnClick is not fired a second
// time.
TEST_F(ListBoxTest, TheUserCannotDeselectTheLine)
{
    QTest::mouseClick(m_listBox.viewport(), Qt::LeftButton, {}, centreOf(2));
    QTest::mouseClick(m_listBox.viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
    QTest::keyClick(&m_listBox, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(m_listBox.ItemIndex(), 2);
    EXPECT_EQ(m_clicks, QList<int>({2}));
}

TEST_F(ListBoxTest, AnUpdateEndsEvenWhenTheHandlerFails)
{
    m_listBox.setItemIndex(1);
    try {
        // The guard lives inside the try block, so the exception destroys it on its way out and
        // the update ends with the one blank line in the list. An update left open would keep the
        // model at its old row count for good.
        const TListUpdate update{&m_listBox};
        m_listBox.Items.clear();
        m_listBox.Items.insertBlank();
        throw kelvornis::EOutOfResources();
    } catch (const kelvornis::Exception &) {
    }
    EXPECT_FALSE(m_listBox.lineModel()->isUpdating());
    EXPECT_EQ(m_listBox.model()->rowCount(), 1);
    // The reset that ends the update drops the selection, so a handler that wants a line selected
    // must set it after the update.
    EXPECT_EQ(m_listBox.ItemIndex(), -1);
}

TEST_F(ListBoxTest, OnlyTheLeftButtonSelects)
{
    m_listBox.setItemIndex(1);
    QWidget *viewport = m_listBox.viewport();
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(viewport, button, {}, centreOf(3));
        QTest::mouseDClick(viewport, button, {}, centreOf(2));
        // A drag from the first line to the last.
        QTest::mousePress(viewport, button, {}, centreOf(0));
        // A move has no button of its own: the one held down goes into the buttons state, which is
        // what makes this a drag for the view. Together with the press on row 0 and the release on
        // row 3 it covers all the rows.
        QMouseEvent move(QEvent::MouseMove, centreOf(3), viewport->mapToGlobal(centreOf(3)),
                         Qt::NoButton, button, {});
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, button, {}, centreOf(3));
    }
    EXPECT_EQ(m_listBox.ItemIndex(), 1);
    // Qt keeps the current row apart from the selected one, and another button could move either,
    // so both are checked.
    EXPECT_EQ(m_listBox.currentIndex().row(), 1);
    EXPECT_TRUE(m_clicks.isEmpty());

    // The left button still works after all of that, so the empty list of clicks above does not
    // come from a list that no longer reacts.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(3));
    EXPECT_EQ(m_clicks, QList<int>({3}));
}

TEST(ListUpdate, ARefilledListShowsItsFirstLineAtTheTop)
{
    const auto lines = [](char letter) {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += letter + std::to_string(i) + '\n';
        return textOf(text);
    };
    TListBox listBox;
    listBox.Items.setSource(lines('a'));
    {
        const TListUpdate update{&listBox};
    }
    listBox.resize(200, 150);
    listBox.show();
    // Scrolls away from the top first, and the assertion below makes sure of it; otherwise the
    // check for position 0 after the refill would prove nothing.
    listBox.scrollTo(listBox.model()->index(250, 0));
    QApplication::processEvents();
    ASSERT_GT(listBox.verticalScrollBar()->value(), 0);

    {
        // Unlike the first filling, this one happens inside the guard, as a handler does it:
        // cleared and refilled, and announced to the view once.
        const TListUpdate update{&listBox};
        listBox.Items.clear();
        listBox.Items.setSource(lines('b'));
    }
    QApplication::processEvents();
    EXPECT_EQ(listBox.verticalScrollBar()->value(), 0);
    EXPECT_EQ(listBox.indexAt(QPoint(2, 2)).row(), 0);
    EXPECT_EQ(listBox.horizontalScrollBar()->value(), 0);
}

// A list of millions of lines is laid out in batches after it is filled: the program's jump to a
// line far down, and the user's click on a line at once, both arrive before the layout does; and
// a line wider than the content, once painted, has the rows laid out again from the first.
class MillionLinesTest : public ::testing::Test
{
protected:
    static constexpr int kLines = 2'000'000;
    MillionLinesTest()
    {
        // Static, so the text is built once and each test's list box shares the same document. Row
        // i holds record #(i + 1), and the lines from #1000000 on are the wider ones.
        static const auto text = [] {
            std::string bytes;
            bytes.reserve(static_cast<std::size_t>(kLines) * 16);
            // The lines far down wider than those measured at the top: once painted, they make
            // the list lay its rows out again from the first.
            for (int i = 1; i <= kLines; ++i)
                bytes += "#" + std::to_string(i)
                         + (i < 1'000'000 ? "=A();\n" : "=A('a wider line');\n");
            return textOf(std::move(bytes));
        }();
        // The window is shown and its events are passed while the list is still empty, so the
        // filling that follows meets a visible view.
        m_listBox.resize(300, 200);
        m_listBox.show();
        QApplication::processEvents();
        m_listBox.OnClick = [this](TObject *) { m_clicks << m_listBox.ItemIndex(); };
        // Lives until the constructor ends, so the reset comes as its last step. No events are
        // passed between that and the test's body, which therefore starts with the layout still to
        // be done.
        const TListUpdate update{&m_listBox};
        m_listBox.Items.setSource(text);
    }
    // Whether row is within the viewport.
    bool shown(int row)
    {
        const QRect rect = m_listBox.visualRect(m_listBox.model()->index(row, 0));
        return rect.isValid() && m_listBox.viewport()->rect().contains(rect.center());
    }
    TListBox m_listBox;
    QList<int> m_clicks;
};

TEST_F(MillionLinesTest, AJumpFarDownScrollsThereOnceTheLayoutGetsThere)
{
    // Far down among the wide lines, back to the narrow ones at the top, then the very last row,
    // each jump starting from where the last one ended.
    for (const int row : {1'900'000, 5, kLines - 1}) {
        SCOPED_TRACE(row);
        m_listBox.setItemIndex(row);
        // The selection is set at once, whether or not the view has got as far as the row; only
        // the scrolling may come later.
        EXPECT_EQ(m_listBox.ItemIndex(), row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(row); }, 20000));
        // And it stays there once the wider lines shown are laid out anew.
        QTest::qWait(1500);
        EXPECT_TRUE(shown(row));
    }
    EXPECT_TRUE(m_clicks.isEmpty());
}

TEST_F(MillionLinesTest, AJumpIsForgottenOnceTheUserScrolls)
{
    m_listBox.setItemIndex(1'900'000);
    QTest::keyClick(&m_listBox, Qt::Key_Home); // the user goes elsewhere first
    // Long enough for the layout to get to the row of the jump. A jump still remembered would then
    // pull the view from the top down to row 1,900,000.
    QTest::qWait(3000);
    EXPECT_EQ(m_listBox.ItemIndex(), 0);
    EXPECT_TRUE(shown(0));
}

TEST_F(MillionLinesTest, AClickRightAfterTheListIsFilledSelectsItsLine)
{
    // Asks the row's height instead of visualRect(), since no events have been passed to lay the
    // rows out. One and a half heights down is the middle of the second row: with 16 pixels y is
    // 24, inside 16 to 31, so row 1 is expected.
    const int rowHeight = m_listBox.sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    QTest::mouseClick(m_listBox.viewport(), Qt::LeftButton, {}, QPoint(10, rowHeight * 3 / 2));
    EXPECT_EQ(m_listBox.ItemIndex(), 1);
    EXPECT_EQ(m_clicks, QList<int>({1}));
}

// One line with the glyphs that reach highest and lowest, one of underscores, and so on.
std::shared_ptr<const kelvornis::Document> tallAndDeepLines()
{
    // The two kinds of line alternate, so a glyph that leaves its row at the top or at the bottom
    // runs into a neighbour of the other kind. The underscore lies below the baseline and is the
    // first thing to vanish when a row is too low.
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "#1=A('\xC3\x84\xC3\x85\xC3\x89|gjpqy()[]{}$@\xC3\xA7');\n#2=ADVANCED_FACE('_');\n";
    return textOf(text);
}

TEST(ListBoxRows, EveryGlyphStaysInsideItsRow)
{
    // The fonts of the window's lists at 96 dpi (10 and 12 pixels) and at 120 dpi (13 and 16),
    // and a smaller and a larger one.
    QFont sans("MS Sans Serif");
    // Where the named font is not installed, the hint makes Qt choose another one without serifs.
    sans.setStyleHint(QFont::SansSerif);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const struct
    {
        QFont font;
        int pixels;
    } cases[] = {{sans, 10}, {mono, 12}, {sans, 13}, {mono, 16}, {sans, 8}, {mono, 24}};
    for (const auto &c : cases) {
        QFont font = c.font;
        font.setPixelSize(c.pixels);
        TListBox listBox;
        listBox.setFont(font);
        listBox.Items.setSource(tallAndDeepLines());
        {
            const TListUpdate update{&listBox};
        }
        listBox.resize(400, 300);
        listBox.show();
        const QStringList faults = glyphsOffTheirRows(listBox);
        EXPECT_TRUE(faults.isEmpty())
            << font.family().toStdString() << ' ' << c.pixels << " px, " << faults.size()
            << " faults: " << faults.mid(0, 3).join("; ").toStdString();
        // A lower bound beside the check of the pixels: with a line spacing of 15 pixels a row
        // must be at least 17 high.
        EXPECT_GE(listBox.visualRect(listBox.model()->index(0, 0)).height(),
                  QFontMetrics(font).lineSpacing() + 2);
    }
}

// A shown list box of the lines of text, width pixels wide.
void showLines(TListBox &listBox, const std::string &text, int width = 200)
{
    listBox.Items.setSource(textOf(text));
    {
        const TListUpdate update{&listBox};
    }
    listBox.resize(width, 150);
    listBox.show();
    QApplication::processEvents();
}

// Horizontal position in the viewport where row's text ends.
int textEndOf(TListBox &listBox, int row)
{
    const QModelIndex index = listBox.model()->index(row, 0);
    return listBox.visualRect(index).left()
           + listBox.fontMetrics().horizontalAdvance(index.data().toString());
}

TEST(ListBoxSideways, TheEndOfTheWidestLineCanBeScrolledIntoView)
{
    TListBox listBox;
    // The wide line stands between two short ones, so neither the first nor the last row could
    // give the right width.
    showLines(listBox, "short\n#1=A('" + std::string(3000, 'x') + "END');\nshort too\n");
    QScrollBar *bar = listBox.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(textEndOf(listBox, 1), listBox.viewport()->width());

    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LE(textEndOf(listBox, 1), listBox.viewport()->width());
    // No room to scroll on past the end of the line.
    EXPECT_GT(textEndOf(listBox, 1), listBox.viewport()->width() - 40);

    // Rows stay of one height, the view's fast path for big lists.
    EXPECT_TRUE(listBox.uniformItemSizes());
}

TEST(ListBoxSideways, NoScrollBarWhenEveryLineFits)
{
    TListBox listBox;
    showLines(listBox, "a\nbb\n", 300);
    EXPECT_EQ(listBox.horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(listBox.horizontalScrollBar()->isVisible());
}

TEST(ListBoxSideways, ALineOfBroadGlyphsWidensTheContentOnceShown)
{
    // More lines of narrow glyphs than are measured ahead, each with more bytes than the one
    // of broad glyphs that is wider on the screen.
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const std::string narrow(1200, 'i');
    const std::string broad(1000, 'W');
    // The test needs a row that is wider on the screen although it has fewer bytes, 1000 against
    // 1200. Where the font does not give that, there is nothing to test.
    if (metrics.horizontalAdvance(QString::fromStdString(broad))
        <= metrics.horizontalAdvance(QString::fromStdString(narrow)))
        GTEST_SKIP() << "the font's W is not broader than its i";
    std::string text;
    for (std::size_t i = 0; i < LineListModel::kWidestRows + 2; ++i)
        text += narrow + '\n';
    text += broad + '\n';
    TListBox listBox;
    listBox.setFont(font);
    showLines(listBox, text);
    // The narrow lines take rows 0 to kWidestRows + 1, so the broad one is the row after them.
    const int broadRow = static_cast<int>(LineListModel::kWidestRows) + 2;
    listBox.scrollTo(listBox.model()->index(broadRow, 0));
    // Painting the row is what brings its true width to light. The events passed after it let the
    // content and the range of the scroll bar grow before maximum() is read below; read earlier,
    // it would still be the narrow lines' width.
    listBox.viewport()->repaint();
    QApplication::processEvents();
    QApplication::processEvents();
    QScrollBar *bar = listBox.horizontalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LE(textEndOf(listBox, broadRow), listBox.viewport()->width());
}

TEST(ListBoxSideways, RightLeftAndTheWheelsScrollSidewaysAndSelectNothing)
{
    TListBox listBox;
    showLines(listBox, "#1=A('" + std::string(3000, 'x') + "');\n#2=B();\n");
    QList<int> clicks;
    listBox.OnClick = [&](TObject *) { clicks << listBox.ItemIndex(); };
    listBox.setItemIndex(1);
    QScrollBar *bar = listBox.horizontalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    QTest::keyClick(&listBox, Qt::Key_Right);
    QTest::keyClick(&listBox, Qt::Key_Right);
    const int afterRight = bar->value();
    EXPECT_GT(afterRight, 0);
    // Compared with the whole range, because the size of a step depends on the font; it must be
    // small against 3000 characters.
    EXPECT_LT(afterRight, bar->maximum() / 10) << "a step of a few characters";
    QTest::keyClick(&listBox, Qt::Key_Left);
    EXPECT_LT(bar->value(), afterRight);
    EXPECT_GT(bar->value(), 0);

    // Sends the wheel to the viewport, where the window system would deliver it. A notch of the
    // usual wheel is 120 in Qt; negative means right in x and down in y.
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        const QPointF at(20, 10);
        QWheelEvent event(at, listBox.viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(listBox.viewport(), &event);
    };
    bar->setValue(0);
    wheel(QPoint(-120, 0), {}); // a sideways wheel or tilt, to the right
    const int afterWheel = bar->value();
    EXPECT_GT(afterWheel, 0);
    EXPECT_LT(afterWheel, bar->maximum() / 10);
    wheel(QPoint(0, -120), Qt::ShiftModifier); // Shift with the wheel, down: to the right
    EXPECT_GT(bar->value(), afterWheel);
    EXPECT_EQ(listBox.verticalScrollBar()->value(), 0);

    EXPECT_EQ(listBox.ItemIndex(), 1);
    EXPECT_TRUE(clicks.isEmpty());
}

// The colour most of the row's pixels have in the viewport's image.
QRgb rowColour(TListBox &listBox, int row)
{
    const QImage image = listBox.viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const QRect rect = listBox.visualRect(listBox.model()->index(row, 0));
    QHash<QRgb, int> counts;
    for (int y = static_cast<int>(rect.top() * ratio); y < (rect.bottom() + 1) * ratio; ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(most, 0))
            most = it.key();
    }
    return most;
}

TEST(ListBoxSelection, TheFocusedListsSelectionStandsOutFromTheOthers)
{
    QWidget window;
    auto *first = new TListBox(&window);
    auto *second = new TListBox(&window);
    for (TListBox *listBox : {first, second}) {
        listBox->Items.setSource(textOf("a\nb\nc\n"));
        const TListUpdate update{listBox};
    }
    first->setGeometry(0, 0, 150, 120);
    second->setGeometry(160, 0, 150, 120);
    window.resize(320, 130);
    window.show();
    // Qt takes a widget's colours from the Active or the Inactive group of its palette, depending
    // on the window too. Without an active window both lists would show the inactive colour.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setItemIndex(1);
    second->setItemIndex(1);

    // Gives the focus to one list and returns the colours of the selected row 1 in both, first
    // list first. Called once for each list, it shows that the colour follows the focus and does
    // not belong to one of the two.
    const auto coloursWithFocusOn = [&](TListBox *focused) {
        focused->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(focused->hasFocus());
        return std::pair(rowColour(*first, 1), rowColour(*second, 1));
    };
    const auto [focusedFirst, unfocusedSecond] = coloursWithFocusOn(first);
    const auto [unfocusedFirst, focusedSecond] = coloursWithFocusOn(second);
    EXPECT_EQ(focusedSecond, focusedFirst);
    EXPECT_EQ(unfocusedFirst, unfocusedSecond);
    // The styles shade the colours a little.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
               + std::abs(a.blue() - b.blue());
    };
    const QPalette palette = first->palette();
    EXPECT_LT(distance(QColor(focusedFirst), palette.color(QPalette::Active, QPalette::Highlight)),
              20);
    EXPECT_LT(
        distance(QColor(unfocusedSecond), palette.color(QPalette::Inactive, QPalette::Highlight)),
        20);
    // Clearly apart, and apart from the background of the other rows.
    EXPECT_GT(distance(QColor(focusedFirst), QColor(unfocusedSecond)), 60);
    EXPECT_GT(distance(QColor(unfocusedSecond), QColor(rowColour(*second, 0))), 60);
    // The selected text stays readable on the paler selection.
    EXPECT_GT(distance(palette.color(QPalette::Inactive, QPalette::Highlight),
                       palette.color(QPalette::Inactive, QPalette::HighlightedText)),
              200);
}

TEST(LineSearch, MatchesWhatTheLineShowsIgnoringAsciiCase)
{
    const std::string gross = "Gr\xC3\xB6\xC3\x9F"
                              "e"; // "Größe" in UTF-8
    const std::string grossLatin = "Gr\xF6\xDF"
                                   "e"; // and in Windows-1252
    // A search gets its text twice, in UTF-8 and in Windows-1252, since the lines of one file may
    // be in either. Each line is compared with the bytes of the encoding it is shown in.
    const LineSearch plain("face", "");
    const LineSearch umlaut(gross, grossLatin);
    const LineSearch euro("\xE2\x82\xAC", "\x80");
    const struct
    {
        const LineSearch *search;
        std::string line;
        bool matches;
    } cases[] = {
        {&plain, "#1=ADVANCED_FACE('',(#2),#3,.T.);", true},
        {&plain, "#1=advanced_Face();", true},
        {&plain, "#1=FAC E();", false},
        {&plain, "fac", false},
        {&plain, "", false},
        {&plain, "x\xF6 face", true}, // an ASCII text is in either encoding
        {&umlaut, "#2=A('" + gross + "');", true},
        {&umlaut, "#2=A('" + grossLatin + "');", true},
        {&umlaut,
         "#2=A('GR\xC3\xB6\xC3\x9F"
         "E');",
         true},
        // The UTF-8 bytes in a line that is no UTF-8 show as other characters.
        {&umlaut, "#2=A('" + gross + "\xFF');", false},
        {&euro, "\xE2\x82\xAC", true},
        {&euro, "price 5\x80", true},
        {&euro, "\xE2\x82", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.search->matches(c.line), c.matches) << c.line;

    // "ä" in Windows-1252 is the lead byte of "䀀" in UTF-8, which does not show an ä.
    const LineSearch auml("\xC3\xA4", "\xE4");
    EXPECT_FALSE(auml.matches("\xE4\x80\x80"));
    EXPECT_TRUE(auml.matches("K\xE4se"));
    // An empty text matches no line, so a search for it finds nothing instead of stopping at each
    // row.
    EXPECT_FALSE(LineSearch("", "").matches("anything"));
}

// The result is empty, not a text with a substitute, as soon as one character does not exist in
// Windows-1252, as with Ω or an emoji. Such a text can then only be found in lines that are UTF-8.
TEST(LineSearch, Windows1252BytesOfATextAsTheListShowsThem)
{
    EXPECT_EQ(windows1252Bytes(QString::fromUtf8("Größe €")), std::string("Gr\xF6\xDF"
                                                                          "e \x80"));
    EXPECT_EQ(windows1252Bytes("plain"), std::string("plain"));
    EXPECT_EQ(windows1252Bytes(QString::fromUtf8("Ω")), std::nullopt);
    EXPECT_EQ(windows1252Bytes(QString::fromUtf8("\xF0\x9F\x99\x82")), std::nullopt);
    // Each byte, shown as text and turned back, must give itself. A single byte from 0x80 up is no
    // valid UTF-8, so it takes the way through Windows-1252, including those bytes to which that
    // encoding assigns no character.
    for (int b = 0x20; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(windows1252Bytes(textFromBytes(byte)), byte) << b;
    }
}

TEST(LineSearch, FindsTheNextRowEitherWayRoundTheList)
{
    kelvornis::LineList lines;
    lines.setSource(textOf("#1=PLANE();\n#2=POINT();\n#3=plane();\n#4=LINE();\n"));
    const LineSearch plane("PLANE", "");
    const LineSearch line("line", "");
    const LineSearch missing("CIRCLE", "");
    // The search starts at the row next to from, goes round the end of the list and looks at from
    // itself last. So "line" from row 3 finds row 3 again, and "plane" from 2 goes over 3 to 0.
    // From -1 means no start row: forward begins at the first row, backward at the last. No match
    // gives -1.
    const struct
    {
        const LineSearch *search;
        long long from;
        bool forward;
        long long found;
    } cases[] = {
        {&plane, -1, true, 0},   {&plane, 0, true, 2},      {&plane, 2, true, 0},  // wraps
        {&plane, -1, false, 2},  {&plane, 2, false, 0},     {&plane, 0, false, 2}, // wraps back
        {&line, 3, true, 3},     {&line, 3, false, 3}, // only the row itself
        {&missing, 1, true, -1}, {&missing, -1, false, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.search->find(lines, static_cast<long long>(lines.count()), c.from, c.forward),
                  c.found)
            << c.from << (c.forward ? " forward" : " back");
    }
    // The second argument limits the search: with 2 rows it looks at row 1, then at row 0, and
    // must not get to the match in row 2.
    EXPECT_EQ(plane.find(lines, 2, 0, true), 0) << "only the rows asked for";
    EXPECT_EQ(plane.find(kelvornis::LineList(), 0, -1, true), -1);
}

TEST(LineSearch, FindsATextThatSpansTheLinesOfARecord)
{
    const auto document = textOf("#1=A('one\n,two');\n#2=B();\n");
    kelvornis::LineList lines;
    // A new record goes in at the top, so the one inserted last is row 0 and #2 ends up in row 1.
    // The two numbers are the first and the last line of the record in the document, counted from
    // 0.
    lines.insertRecord(document, 2, 2);
    lines.insertRecord(document, 0, 1); // one row of two lines: "#1=A('one,two');"
    EXPECT_EQ(LineSearch("one,two", "").find(lines, 2, -1, true), 0);
    EXPECT_EQ(LineSearch("#2", "").find(lines, 2, -1, true), 1);
}

TEST_F(ListBoxTest, FindNextSelectsTheRowFoundWithoutFiringOnClick)
{
    {
        const TListUpdate update{&m_listBox};
        m_listBox.Items.setSource(textOf("#1=PLANE();\n#2=A('Gr\xF6\xDF"
                                         "e');\n#3=plane();\n#4=B('Gr\xC3\xB6\xC3\x9F"
                                         "e');\n"));
    }
    // Each step goes on from the row the last one selected. After 0, 2, 0 and back to 2, "größe"
    // meets the UTF-8 line in row 3; "GRößE" then goes round the end to the Windows-1252 line in
    // row 1. The two searches without a result return -1 and leave row 1 selected.
    const struct
    {
        const char *text; // UTF-8
        bool forward;
        int found;
    } steps[] = {
        {"plane", true, 0}, {"plane", true, 2}, {"plane", true, 0},   {"PLANE", false, 2},
        {"größe", true, 3}, {"GRößE", true, 1}, {"circle", true, -1}, {"", true, -1},
    };
    int selected = -1;
    for (const auto &step : steps) {
        const int found = m_listBox.findNext(QString::fromUtf8(step.text), step.forward);
        EXPECT_EQ(found, step.found) << step.text;
        if (found >= 0)
            selected = found;
        EXPECT_EQ(m_listBox.ItemIndex(), selected) << step.text << ": the selection stays";
    }
    EXPECT_TRUE(m_clicks.isEmpty());
}

// Triggering the item must not switch its check mark: the handler sees it as it was, both times. A
// handler that wants it switched does so itself, and a second switch by the action would undo
// that.
TEST(MenuItem, ClickRunsOnClickWithTheItemAndLeavesTheCheckMarkToIt)
{
    TMenuItem item("nur Geometrie");
    item.setChecked(false);
    QList<bool> seen;
    item.OnClick = [&](TObject *Sender) {
        auto *clicked = qobject_cast<TMenuItem *>(Sender);
        ASSERT_EQ(clicked, &item);
        seen << clicked->Checked();
    };
    item.action()->trigger();
    item.action()->trigger();
    EXPECT_EQ(seen, QList<bool>({false, false}));
    EXPECT_FALSE(item.Checked());
    EXPECT_EQ(item.Caption(), "nur Geometrie");
    EXPECT_EQ(TMenuItem("-").Caption(), "-");
    EXPECT_TRUE(TMenuItem("-").action()->isSeparator());
}

// The filter text is a row of description and patterns, parted by "|", with ";" between patterns.
// Qt wants the patterns in parentheses, parted by spaces, and ";;" between the filters. Patterns
// the description already ends with are not added again, so "Alle Dateien (*)|*" stays "Alle
// Dateien (*)".
TEST(FileDialog, FilterPairsBecomeQtNameFilters)
{
    EXPECT_EQ(TFileDialog::qtNameFilters("Step|*.stp"), "Step (*.stp)");
    EXPECT_EQ(TFileDialog::qtNameFilters("Step|*.stp;*.step"), "Step (*.stp *.step)");
    EXPECT_EQ(TFileDialog::qtNameFilters("Step|*.stp|Alle|*"), "Step (*.stp);;Alle (*)");
    EXPECT_EQ(TFileDialog::qtNameFilters(""), "");
    // A description that already lists its patterns keeps them once.
    EXPECT_EQ(TFileDialog::qtNameFilters(
                  "Step|*.stp;*.step;*.stp.gz;*.step.gz|IFC|*.ifc|Alle Dateien (*)|*"),
              "Step (*.stp *.step *.stp.gz *.step.gz);;IFC (*.ifc);;Alle Dateien (*)");
    EXPECT_EQ(TFileDialog::qtNameFilters("Step (*.stp *.step)|*.stp;*.step"),
              "Step (*.stp *.step)");
    // Parentheses that are not its patterns are part of the description.
    EXPECT_EQ(TFileDialog::qtNameFilters("Step (ISO 10303-21)|*.stp"),
              "Step (ISO 10303-21) (*.stp)");
}

#ifndef _WIN32 // inotify and named pipes
// Names of the files in watched directories that were opened since the last call.
class OpenWatch
{
public:
    // Non-blocking, so that the read in opened() fails when the queue is empty instead of waiting
    // for the next event.
    OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(m_fd, 0); }
    ~OpenWatch() { close(m_fd); }
    // The object owns the descriptor; a copy would close it a second time.
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    void watch(const QString &directory)
    {
        EXPECT_GE(
            inotify_add_watch(m_fd, QFile::encodeName(directory).constData(), IN_OPEN | IN_ACCESS),
            0);
    }

    QStringList opened()
    {
        QStringList names;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buffer[4096];
        ssize_t size = 0;
        while ((size = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Events without a name are the directory's own, opened to list it.
                if (event->len > 0 && !names.contains(QFile::decodeName(event->name)))
                    names << QFile::decodeName(event->name);
                // Each event is followed by its name, padded to a length given in len, so the step
                // differs from event to event: a header of 16 bytes with len 16 puts the next one
                // 32 bytes on. With no name len is 0.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

TEST(FileDialog, ListsAFolderWithoutReadingItsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OpenWatch watch;
    // A folder for each dialog. Files whose names tell no type: Qt on its own reads them to guess
    // one. Reading the pipe, which has no writer, would never return.
    const auto folder = [&](const QString &name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path + "/sub"));
        for (const char *file : {"kmsg", "notes", "part.stp", "PART.STEP"})
            writeFile(path + '/' + file, "ISO-10303-21;\n");
        EXPECT_EQ(mkfifo(QFile::encodeName(path + "/pipe").constData(), 0600), 0);
        // Watched only now, after the files have been written: creating them opens them too and
        // would otherwise be reported as reading.
        watch.watch(path);
        return path;
    };

    TOpenDialog open(nullptr);
    open.Filter = "Step|*.stp;*.step";
    TSaveDialog save(nullptr);
    // The open dialog has a filter, so the two files without an ending are left out, while
    // PART.STEP passes whatever its case. The save dialog has none and lists them. The folder
    // appears in both, the pipe in neither.
    const struct
    {
        TFileDialog *dialog;
        QString folder;
        QStringList listed;
    } cases[] = {
        {&open, folder("open"), {"PART.STEP", "part.stp", "sub"}},
        {&save, folder("save"), {"PART.STEP", "kmsg", "notes", "part.stp", "sub"}},
    };
    for (const auto &c : cases) {
        QStringList listed;
        whenShown<QFileDialog>([&](QFileDialog &dialog) {
            listed = listedNames(dialog, c.folder);
            dialog.reject();
        });
        EXPECT_FALSE(c.dialog->Execute());
        EXPECT_EQ(listed, c.listed);
    }
    // Looked at only after both dialogs have listed their folders; one name in it means that a
    // dialog opened that file.
    EXPECT_EQ(watch.opened(), QStringList());
}
#endif

// What a file dialog's file list shows in column for the entry name of the directory shown.
QString listedDetail(QFileDialog &dialog, const QString &name, int column)
{
    auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (!view)
        return "<no list>";
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex entry = view->model()->index(row, 0, root);
        if (entry.data().toString() == name)
            return entry.siblingAtColumn(column).data().toString();
    }
    return "<not listed>";
}

TEST(FileDialog, SizesAndDatesAreGermanWhateverTheSystemsLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("part.stp"), std::string(1536, 'x'));
    QLocale language;
    QString size;
    QString date;
    whenShown<QFileDialog>([&](QFileDialog &dialog) {
        language = dialog.locale();
        // Called for its effect here: it brings the dialog to the directory whose entries
        // listedDetail() then reads.
        listedNames(dialog, dir.path());
        size = listedDetail(dialog, "part.stp", 1);
        date = listedDetail(dialog, "part.stp", 3);
        dialog.reject();
    });
    TOpenDialog(nullptr).Execute();
    EXPECT_EQ(language.language(), QLocale::German);
    // 1536 bytes are one and a half times 1024, so the number has a decimal place and shows the
    // German comma.
    EXPECT_EQ(size, QLocale(QLocale::German).formattedDataSize(1536));
    EXPECT_TRUE(size.startsWith("1,5")) << size.toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^\d\d\.\d\d\.\d\d \d\d:\d\d$)").match(date).hasMatch())
        << date.toStdString();
}

TEST(FileDialog, AllFilesListsEveryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same files in two folders: a folder is read once per dialog.
    for (const char *folder : {"one", "two"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString(folder) + "/sub"));
        for (const char *file : {"a.stp", "b.STEP", "c.stp.gz", "d.ifc", "notes", "e.txt"})
            writeFile(dir.filePath(folder) + '/' + file, "ISO-10303-21;\n");
    }
    // Both lists are taken from one dialog, so this also covers changing the filter while it is
    // open. The Step filter takes b.STEP in spite of its capitals and c.stp.gz by its double
    // ending; folders stay listed under either filter.
    TOpenDialog open(nullptr);
    open.Filter = "Step|*.stp;*.step;*.stp.gz;*.step.gz|IFC|*.ifc|Alle Dateien (*)|*";
    QStringList filters;
    QStringList step;
    QStringList all;
    whenShown<QFileDialog>([&](QFileDialog &dialog) {
        filters = dialog.nameFilters();
        step = listedNames(dialog, dir.filePath("one"));
        dialog.selectNameFilter("Alle Dateien (*)");
        all = listedNames(dialog, dir.filePath("two"));
        dialog.reject();
    });
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(filters, QStringList({"Step (*.stp *.step *.stp.gz *.step.gz)", "IFC (*.ifc)",
                                    "Alle Dateien (*)"}));
    EXPECT_EQ(step, QStringList({"a.stp", "b.STEP", "c.stp.gz", "sub"}));
    EXPECT_EQ(all, QStringList({"a.stp", "b.STEP", "c.stp.gz", "d.ifc", "e.txt", "notes", "sub"}));
}

TEST(FileDialog, StartsInTheInitialDirWithTheNameOfFileName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("models"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("results"));
    const QString models = dir.filePath("models");
    const QString results = dir.filePath("results");
    // InitialDir decides the directory even when FileName carries another one, of which only the
    // last part goes into the name field. Only without an InitialDir does the directory of
    // FileName count.
    const struct
    {
        QString initialDir;
        QString fileName;
        QString directory;
        QString name;
    } cases[] = {
        {models, results + "/list.txt", models, "list.txt"},
        {models, "list.txt", models, "list.txt"},
        {models, "", models, ""},
        {"", results + "/list.txt", results, "list.txt"}, // no InitialDir: FileName's directory
    };
    for (const auto &c : cases) {
        TSaveDialog save(nullptr);
        save.InitialDir = c.initialDir;
        save.FileName = c.fileName;
        QString directory;
        QString name;
        whenShown<QFileDialog>([&](QFileDialog &dialog) {
            directory = dialog.directory().absolutePath();
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name = edit ? edit->text() : "<no name field>";
            dialog.reject();
        });
        EXPECT_FALSE(save.Execute());
        EXPECT_EQ(directory, c.directory)
            << c.initialDir.toStdString() << " " << c.fileName.toStdString();
        EXPECT_EQ(name, c.name) << c.initialDir.toStdString() << " " << c.fileName.toStdString();
        // A cancelled dialog must leave FileName alone, since the caller keeps using it as the
        // current name.
        EXPECT_EQ(save.FileName, c.fileName) << "cancelled: as it was";
    }
}

class SaveDialogTest : public ::testing::Test
{
protected:
    SaveDialogTest()
    {
        m_application.Title = "Kelvornis";
        writeFile(path("old.txt"), "old\r\n");
        writeFile(path("other.txt"), "other\r\n");
        m_save.InitialDir = m_dir.path();
    }
    // As the window shows paths: with backslashes on Windows.
    QString path(const QString &name) const
    {
        return QDir::toNativeSeparators(m_dir.filePath(name));
    }

    struct Attempt
    {
        bool taken = false;      // Execute() returned true
        bool stayedOpen = false; // the dialog was still open after its Save button
        QStringList questions;   // title|text|buttons|default button of each question
    };
    // Types name into the save dialog and presses its Save button; a question is answered with
    // the button labelled answer. A dialog that stays open is then cancelled.
    Attempt save(const QString &name, const QString &answer)
    {
        Attempt attempt;
        // The question opens inside the dialog's accept() and holds it there, so the callback that
        // called accept() cannot answer it. The timer goes on firing in the question's own event
        // loop and does it from there.
        QTimer answering;
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QStringList buttons;
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            attempt.questions << box->windowTitle() + u'|' + box->text() + u'|' + buttons.join(u',')
                                     + u'|'
                                     + (box->defaultButton() ? box->defaultButton()->text() : "");
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer) {
                    button->click();
                    return;
                }
            }
            // No button has the wanted label: the question is closed all the same, so that the
            // test fails by its comparison instead of waiting for ever.
            box->reject();
        });
        answering.start();
        whenShown<QFileDialog>([&](QFileDialog &dialog) {
            auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            QApplication::setActiveWindow(&dialog);
            edit->setFocus();
            edit->setText(name);
            // QFileDialog makes accept() protected, while QDialog has it public. It is virtual, so
            // the call through the base class still runs the file dialog's own.
            static_cast<QDialog &>(dialog).accept(); // as the Save button does
            // Noted before the reject() below, which closes a dialog that went back to the user
            // and lets Execute() return.
            attempt.stayedOpen = dialog.isVisible();
            if (dialog.isVisible())
                dialog.reject();
        });
        attempt.taken = m_save.Execute();
        return attempt;
    }
    // The entry save() records for a question about file. The last part is the default button, so
    // Enter alone cancels and does not replace.
    QString question(const QString &file) const
    {
        return "Kelvornis|Die Datei " + path(file)
               + " existiert bereits.\nMöchten Sie sie ersetzen?|Ersetzen,Abbrechen|Abbrechen";
    }

    QTemporaryDir m_dir;
    TApplication m_application;
    TSaveDialog m_save{nullptr};
};

TEST_F(SaveDialogTest, AnExistingFileIsTakenOnlyWhenTheUserSaysReplace)
{
    const Attempt cancelled = save("old.txt", "Abbrechen");
    EXPECT_EQ(cancelled.questions, QStringList({question("old.txt")}));
    EXPECT_TRUE(cancelled.stayedOpen) << "back in the dialog";
    EXPECT_FALSE(cancelled.taken);
    EXPECT_TRUE(m_save.FileName.isEmpty());
    // Choosing a name and refusing it must not have touched the file.
    EXPECT_EQ(readFile(path("old.txt")), "old\r\n");

    const Attempt replaced = save("old.txt", "Ersetzen");
    EXPECT_EQ(replaced.questions, QStringList({question("old.txt")}));
    EXPECT_FALSE(replaced.stayedOpen);
    EXPECT_TRUE(replaced.taken);
    EXPECT_EQ(m_save.FileName, path("old.txt"));
}

// The answer given is always the one that refuses. A question asked by mistake would therefore
// show twice: in the list of questions and in a name not taken.
TEST_F(SaveDialogTest, ANewNameAndTheFileLastSavedToAreTakenWithoutAQuestion)
{
    const Attempt fresh = save("new.txt", "Abbrechen");
    EXPECT_TRUE(fresh.questions.isEmpty());
    EXPECT_TRUE(fresh.taken);
    EXPECT_EQ(m_save.FileName, path("new.txt"));

    // The program wrote old.txt after the user confirmed it.
    m_save.Saved(path("old.txt"));
    EXPECT_EQ(m_save.LastSaved(), path("old.txt"));
    const Attempt again = save("old.txt", "Abbrechen");
    EXPECT_TRUE(again.questions.isEmpty());
    EXPECT_TRUE(again.taken);
    EXPECT_EQ(m_save.FileName, path("old.txt"));

    // Any other existing file is asked for.
    const Attempt other = save("other.txt", "Abbrechen");
    EXPECT_EQ(other.questions, QStringList({question("other.txt")}));
    EXPECT_FALSE(other.taken);
}

TEST(QtTranslations, TheLocaleIsGermanEvenWithoutTheTranslations)
{
    QTemporaryDir empty;
    {
        TApplication application;
        // Pointed at an empty directory, so no translation is found: numbers and dates turn German
        // all the same, while Qt's own texts stay English.
        application.Initialize(empty.path());
        EXPECT_EQ(QLocale().language(), QLocale::German);
        EXPECT_EQ(QLocale().toString(1.5), "1,5");
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    }
    EXPECT_NE(QLocale().language(), QLocale::German) << "only while the application object exists";
}

TEST(QtTranslations, DialogsSpeakGermanOnceTheApplicationIsInitialized)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(directory + "/qtbase_de.qm"))
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    // Collects the texts of an open dialog's buttons and of one label, sorted so that the order of
    // the buttons, which differs between platforms, does not matter. If the dialog lacks one of
    // the parts, the list stays empty and the comparison fails.
    const auto textsOfAnOpenDialog = [] {
        QStringList texts;
        whenShown<QFileDialog>([&texts](QFileDialog &dialog) {
            auto *buttons = dialog.findChild<QDialogButtonBox *>();
            auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
            if (buttons && lookIn) {
                for (QAbstractButton *button : buttons->buttons())
                    texts << button->text().remove(u'&');
                texts << lookIn->text();
            }
            dialog.reject();
        });
        TOpenDialog(nullptr).Execute();
        texts.sort();
        return texts;
    };
    // Taken before the application object exists. It is the state that the last two checks expect
    // to find again.
    const QStringList english = textsOfAnOpenDialog();
    ASSERT_EQ(english, QStringList({"Cancel", "Look in:", "Open"}));
    {
        TApplication application;
        application.Initialize();
        EXPECT_EQ(textsOfAnOpenDialog(), QStringList({"Abbrechen", "Suchen in:", "Öffnen"}));
        EXPECT_EQ(QLocale().language(), QLocale::German);
    }
    EXPECT_EQ(textsOfAnOpenDialog(), english) << "only while the application object exists";
    EXPECT_NE(QLocale().language(), QLocale::German);
}

// Installing alone reports false for an empty and for a missing directory and, unlike
// Initialize(), leaves the locale as it is.
TEST(QtTranslations, WithoutThemTheProgramRunsInEnglish)
{
    QTemporaryDir empty;
    TApplication application;
    EXPECT_FALSE(application.InstallQtTranslations(empty.path()));
    EXPECT_FALSE(application.InstallQtTranslations(empty.filePath("missing")));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QLocale().language(), QLocale::German);
}

class SplitterTest : public ::testing::Test
{
protected:
    SplitterTest()
    {
        m_splitter.setHandleWidth(5);
        m_splitter.addWidget(m_first = new QWidget);
        m_splitter.addWidget(new QWidget);
        m_first->setMinimumSize(1, 1);
        m_splitter.setCollapsible(1, false);
        // 405 less the handle's 5 leaves 400 for the two sides, so each starts at 200. The sizes
        // expected in the tests are counted from there.
        m_splitter.resize(405, 100);
        m_splitter.setSizes({200, 200});
        m_splitter.show();
    }
    // Drags the handle from its place by dx; Esc before the release when cancel.
    void drag(int dx, bool cancel = false)
    {
        // Handle 1 is the one between the two widgets; the handle 0 of a QSplitter lies before the
        // first and is never shown.
        QWidget *handle = m_splitter.handle(1);
        const QPoint start(2, 50);
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &press);
        // In the handle's own coordinates. That works because the handle stays in its place during
        // the drag and the sizes change only on release.
        const QPoint end = start + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        m_lineShown = false;
        // Looked for between move and release, as the line exists only while the button is held.
        for (auto *band : m_splitter.findChildren<QRubberBand *>())
            m_lineShown |= band->isVisible();
        if (cancel)
            QTest::keyClick(handle, Qt::Key_Escape);
        QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(handle, &release);
    }
    TSplitter m_splitter{Qt::Horizontal};
    QWidget *m_first = nullptr;
    bool m_lineShown = false;
};

// The second drag counts from the result of the first: 200 - 50 = 150, then 150 - 119 = 31, one
// more than the width at which the side collapses.
TEST_F(SplitterTest, DragDrawsALineAndAppliesTheSizeOnRelease)
{
    drag(-50);
    EXPECT_TRUE(m_lineShown);
    EXPECT_EQ(m_splitter.firstSize(), 150);
    drag(-119); // 31: still open
    EXPECT_EQ(m_splitter.firstSize(), 31);
}

// 200 - 170 = 30 is the limit itself and already collapses to 0. The next drag starts from there,
// so 100 to the right gives exactly 100.
TEST_F(SplitterTest, ThirtyOrLessCollapsesAndTheListOpensAgain)
{
    drag(-170); // 30
    EXPECT_EQ(m_splitter.firstSize(), 0);
    drag(100);
    EXPECT_EQ(m_splitter.firstSize(), 100);
}

// 200 + 500 would be past the end, so the first side stops at 370 and leaves 30 to the other. The
// cancelled drag would have given 270, but the release after Esc changes nothing.
TEST_F(SplitterTest, LeavesThirtyToTheOtherSideAndEscCancels)
{
    drag(500);
    EXPECT_EQ(m_splitter.firstSize(), 400 - 30);
    drag(-100, true);
    EXPECT_EQ(m_splitter.firstSize(), 400 - 30);
}

// Work started in the background returns at once: the window goes on, takes no second work, and
// hears of the end by the continuation, after finished(), with what the work threw; work asked
// to stop counts as cancelled even where it ended well.
TEST(BackgroundWorkStart, ReturnsAtOnceAndReportsTheEndWithWhatTheWorkThrew)
{
    enum class Ends { Well, Throwing, Cancelled };
    for (const Ends ends : {Ends::Well, Ends::Throwing, Ends::Cancelled}) {
        SCOPED_TRACE(static_cast<int>(ends));
        QMainWindow window;
        BackgroundWork work(&window, window.statusBar());
        // Holds the work back until the test lets it go, so "busy" can be checked without a race.
        // It is atomic because the work reads it in another thread.
        std::atomic<bool> release{false};
        QStringList heard;
        std::exception_ptr failure;
        QObject::connect(&work, &BackgroundWork::finished, [&] { heard << "finished"; });
        work.start(
            QStringLiteral("Test"), nullptr,
            [&release, ends] {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (ends == Ends::Throwing)
                    throw std::runtime_error("broken");
            },
            [&](std::exception_ptr f) {
                heard << "done";
                failure = std::move(f);
            });
        EXPECT_TRUE(work.busy());
        // The refusal is an EAbort, which Guard() swallows without a message. The work already
        // running is not disturbed by it.
        EXPECT_THROW(work.start(
                         QStringLiteral("Zweite"), nullptr, [] {}, [](std::exception_ptr) {}),
                     kelvornis::EAbort);
        QApplication::processEvents();
        EXPECT_TRUE(heard.isEmpty());
        // Asked to stop before it is let go, the work then ends without throwing. Even so the
        // continuation gets an EAbort, so a cancelled result is never taken for a complete one.
        if (ends == Ends::Cancelled)
            work.cancel();
        release = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 10000));
        // The wait ends as soon as anything has been heard, yet both entries are expected:
        // finished() and the continuation come in the same passing of events, in this order.
        EXPECT_EQ(heard, QStringList({"finished", "done"}));
        EXPECT_FALSE(work.busy());
        switch (ends) {
        case Ends::Well:
            EXPECT_FALSE(failure);
            break;
        case Ends::Throwing:
            EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
            break;
        case Ends::Cancelled:
            EXPECT_THROW(std::rethrow_exception(failure), kelvornis::EAbort);
            break;
        }
        // Free again: the next work runs; finish() waits for it, and its end heard later is
        // not taken for that of the work after it.
        bool ran = false;
        bool ended = false;
        work.start(
            QStringLiteral("Dritte"), nullptr, [&ran] { ran = true; },
            [&ended](std::exception_ptr) { ended = true; });
        work.finish();
        EXPECT_TRUE(ran);
        // finish() does more than wait for the thread: the continuation has run by the time it
        // returns, with no events passed by the test.
        EXPECT_TRUE(ended);
        EXPECT_FALSE(work.busy());
        // Closed again before the fourth work starts, which would otherwise run through at once
        // and leave nothing to tell a late end of the third from its own.
        release = false;
        heard.clear();
        work.start(
            QStringLiteral("Vierte"), nullptr,
            [&release] {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&](std::exception_ptr) { heard << "done"; });
        QApplication::processEvents(); // the end of "Dritte" arrives here
        EXPECT_TRUE(work.busy());
        EXPECT_TRUE(heard.isEmpty());
        release = true;
        // Waits for busy() this time and not for the first entry; afterwards nothing runs any more
        // that refers to this round's variables.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !work.busy(); }, 10000));
        EXPECT_EQ(heard, QStringList({"finished", "done"}));
    }
}

} // namespace
