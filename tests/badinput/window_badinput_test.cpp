// The table of bad files through the window: each ends in its result list or in one message box
// with its message, and afterwards the window works on.

#include "badinputs.h"
#include "ui/KelvornisUnit1.h"
#include "uisupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace badinput;
using kelvornis::test::gzipped;
using kelvornis::test::linesOf;

namespace {

// The message box's text for a message.
std::string boxText(const std::string &message)
{
    // The expected message goes through the application's own displayText, so it is compared in
    // the form a box would show rather than in its raw wording.
    return TApplication::displayText(QString::fromStdString(message)).toStdString();
}

// The parameter is an index into rows(). Every test gets a fresh application and main form, and
// the texts of all message boxes collect in m_shown, so comparing the whole vector catches a
// second message as well as a missing one.
class WindowBadInput : public testing::TestWithParam<std::size_t>
{
protected:
    void SetUp() override
    {
        m_application.setExceptionDisplay([this](const QString &caption, const QString &text) {
            EXPECT_EQ(caption, m_application.Title);
            m_shown.push_back(text.toStdString());
        });
        // CreateForm fills the global Form1, so the copy in form can only be taken after it.
        m_application.CreateForm(Form1);
        form = Form1;
        // Set up once here: the tests read ListBox2 directly after a trigger or a click, with no
        // settle call of their own.
        kelvornis::test::settleAfterCommands(form);
        form->show();
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    // This runs before the fixture's members are destroyed, so the global is cleared before
    // m_application goes and no pointer to a deleted form is left for the next test.
    void TearDown() override { Form1 = nullptr; } // the application deletes its main window

    // As if the file had been chosen in "Öffnen".
    void open(const std::string &file)
    {
        form->OpenAtStart(QString::fromStdString(file));
        // The open is queued; what is queued after it runs after it.
        bool opened = false;
        QMetaObject::invokeMethod(
            form, [&opened] { opened = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(QTest::qWaitFor([&opened] { return opened; }));
        kelvornis::test::settle(form->Work()); // and the file read
    }
    // An unknown caption records a failure and still returns a real item, so callers can use the
    // result without a null check.
    TMenuItem *entry(const std::string &caption)
    {
        for (TMenuItem *item : {form->ADVANCEDFACE1, form->CYLINDTICALSURFACE1,
                                form->CONICALSURFACE1, form->PLANE1}) {
            if (item->Caption().toStdString() == caption)
                return item;
        }
        ADD_FAILURE() << "no entry " << caption;
        return form->PLANE1;
    }
    // Here row counts from 0, unlike Row::clickLine.
    void clickSourceLine(int row)
    {
        const QModelIndex index = form->ListBox1->model()->index(row, 0);
        form->ListBox1->scrollTo(index);
        // Big lists lay out in batches: wait until a click there hits the line.
        QElapsedTimer waited;
        waited.start();
        // Each pass lets pending layout events run. After 20 seconds the click is made regardless,
        // and the ItemIndex check at the end tells whether it reached the line.
        while (form->ListBox1->indexAt(form->ListBox1->visualRect(index).center()) != index
               && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {},
                          form->ListBox1->visualRect(index).center());
        EXPECT_EQ(form->ListBox1->ItemIndex(), row);
    }

    TApplication m_application;
    std::vector<std::string> m_shown;
    TForm1 *form = nullptr;
};

TEST_P(WindowBadInput, EndsInItsResultOrOneMessageAndTheWindowWorksOn)
{
    const Row &row = rows()[GetParam()];
    // Such a row expects kCoreBound (3,000,000) lines, which does not fit the window's limit of 50
    // million.
    if (!row.viaCli)
        GTEST_SKIP() << "the core's row checks this bound";
#if defined(__SANITIZE_ADDRESS__)
    if (row.message == kOutOfResources)
        GTEST_SKIP() << "50 million visits take too long under the sanitizers";
#endif
    TempDir dir;
    const std::string file = dir.path("input.stp");
    writeFile(file, contentOf(GetParam()));
    // The action toggles, so it is triggered only when the state differs from what the row wants.
    if (form->nurGeometrie1->Checked() != row.geometry)
        form->nurGeometrie1->action()->trigger();
    ASSERT_EQ(form->nurGeometrie1->Checked(), row.geometry);

    open(file);
    // Opening even a broken file must stay silent; the row's message may come only from the
    // listing or click that follows.
    ASSERT_EQ(m_shown, std::vector<std::string>{});
    if (row.key.empty()) {
        // With no lines the expected index is -1, not the 0 in the row's own message, and the test
        // ends here without the second file.
        if (form->ListBox1->Items.count() == 0) {
            // Nothing to select: a click handler run now reads line -1.
            runHandler([this] { form->ListBox1Click(form->ListBox1); });
            kelvornis::test::settle(form->Work());
            EXPECT_EQ(m_shown, (std::vector<std::string>{boxText(listIndexMessage(-1))}));
            return;
        }
        clickSourceLine(static_cast<int>(row.clickLine - 1));
    } else {
        entry(row.key)->action()->trigger();
    }

    if (!row.anyResult) {
        if (row.message.empty())
            EXPECT_EQ(m_shown, std::vector<std::string>{});
        else
            EXPECT_EQ(m_shown, std::vector<std::string>{boxText(row.message)});
    }
    // A wrong line count aborts only expectResult, so the check with the next file still runs.
    expectResult(row, linesOf(form->ListBox2));
    // For anyResult rows this is the only check on messages: none or one.
    EXPECT_LE(m_shown.size(), 1u);

    // The window works on: the next file lists as usual, without another message.
    m_shown.clear();
    // A geometry row leaves the option on, while the list expected below is for a listing with it
    // off.
    if (form->nurGeometrie1->Checked())
        form->nurGeometrie1->action()->trigger();
    // The same path gets new content, so the result is right only if the file is read again.
    writeFile(file, "#1=PLANE('',#2);\n#2=AXIS2_PLACEMENT_3D('',#3,$,$);\n#3=CARTESIAN_POINT();\n");
    open(file);
    form->PLANE1->action()->trigger();
    // Referenced records stand above the one that refers to them: #1 needs #2 and #2 needs #3,
    // which gives #3, #2, #1 below the blank line.
    EXPECT_EQ(linesOf(form->ListBox2),
              (std::vector<std::string>{" ", "#3=CARTESIAN_POINT();",
                                        "#2=AXIS2_PLACEMENT_3D('',#3,$,$);", "#1=PLANE('',#2);"}));
    EXPECT_EQ(m_shown, std::vector<std::string>{});
}

// The range excludes its end, so it covers each table row once. rowName makes the test names, so
// Row::name must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WindowBadInput, testing::Range<std::size_t>(0, rows().size()),
                         rowName);

// Reuses the set-up and helpers for tests without a table row; they run without a parameter and
// must not call GetParam.
class WindowBadFile : public WindowBadInput
{};

TEST_F(WindowBadFile, DirectoryOrUnreadableFileShowsTheMessageAndKeepsTheShownFile)
{
    TempDir dir;
    const std::string good = dir.path("good.stp");
    writeFile(good, "#1=PLANE('',#2);\n#2=X();\n");
    open(good);
    std::vector<std::string> bads{dir.dir(), dir.path("missing.stp")};
#ifndef _WIN32
    // On Linux this one can be opened, but reading from its start fails because address 0 is not
    // mapped, so it covers a read error rather than a failed open.
    bads.push_back("/proc/self/mem");
#endif
    for (const std::string &bad : bads) {
        m_shown.clear();
        open(bad);
        EXPECT_EQ(m_shown, (std::vector<std::string>{"Datei " + bad
                                                     + " kann nicht ge\xC3\xB6"
                                                       "ffnet werden."}));
        EXPECT_EQ(linesOf(form->ListBox1),
                  (std::vector<std::string>{"#1=PLANE('',#2);", "#2=X();"}));
    }
}

// A compressed file opens as its text; a damaged one shows its message and keeps the shown file.
TEST_F(WindowBadFile, CompressedFileOpensAndADamagedOneShowsItsMessage)
{
    TempDir dir;
    const std::string text = "#1=PLANE('',#2);\r\n#2=X();\r\n";
    const std::string compressed = dir.path("part.stp.gz");
    writeFile(compressed, gzipped(text));
    open(compressed);
    EXPECT_EQ(m_shown, std::vector<std::string>{});
    EXPECT_EQ(linesOf(form->ListBox1), (std::vector<std::string>{"#1=PLANE('',#2);", "#2=X();"}));
    entry("PLANE")->action()->trigger();
    EXPECT_EQ(linesOf(form->ListBox2),
              (std::vector<std::string>{" ", "#2=X();", "#1=PLANE('',#2);"}));

    const std::string damaged = dir.path("cut.stp.gz");
    // Twenty bytes keep the gzip header, 10 bytes at its shortest, but cut the stream before its
    // end, so the failure comes in unpacking and not in opening.
    writeFile(damaged, gzipped(text).substr(0, 20));
    open(damaged);
    EXPECT_EQ(m_shown,
              std::vector<std::string>{"Datei " + damaged + " kann nicht entpackt werden."});
    EXPECT_EQ(linesOf(form->ListBox1), (std::vector<std::string>{"#1=PLANE('',#2);", "#2=X();"}));
}

} // namespace
