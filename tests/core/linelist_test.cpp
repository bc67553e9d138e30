/*
 * Checks that a list of text rows, in which each insert goes on top, reads, refuses, saves and
 * moves its rows correctly. A row is a blank, the word "error", a text the list owns or a range of
 * lines of a document; a list can also show a whole document, one row per line. The tests fill a
 * list, read it back from the top through linesOf and compare; the file tests also save it and
 * compare the bytes. They keep no state between them, except that the umask and the file size
 * limit belong to the process and have to be put back.
 */
#include "core/exceptions.h"
#include "core/linelist.h"
#include "support.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

TEST(LineList, InsertsAtTopAndReadsRecordsAsJoinedLines)
{
    const auto text = documentOf({"#7=LINE('',", "#8,", "#9);", "#1=A();"});
    LineList list;
    // Line numbers count from 0 and both ends are included: 3, 3 is the single line "#1=A();", and
    // 0, 2 joins the three lines before it. Inserted first, it ends up lowest.
    list.insertRecord(text, 3, 3);
    list.insertRecord(text, 0, 2);
    list.insertBlank();
    list.insertError();
    EXPECT_EQ(linesOf(list),
              (std::vector<std::string>{"error", " ", "#7=LINE('',#8,#9);", "#1=A();"}));
    // The length is that of the joined row, with nothing added between its lines: 11 + 3 + 4 = 18.
    EXPECT_EQ(list.lineLength(2), 18u);
}

TEST(LineList, ReadOutsideTheListFailsWithTheIndexAskedFor)
{
    LineList list;
    list.setSource(documentOf({"a", "b"}));
    // With two rows the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside. The
    // message has to carry the index as asked for, sign included.
    for (const long long index : {-1LL, 2LL, 1000LL}) {
        try {
            list.line(index);
            FAIL() << index;
        } catch (const EStringListError &e) {
            EXPECT_EQ(germanMessageOf(e), "Der Index der Liste überschreitet das Maximum ("
                                              + std::to_string(index) + ")");
        }
    }
}

TEST(LineList, FullListRefusesInsertAndKeepsItsLines)
{
    LineList list;
    list.setMaxCount(2);
    list.insertBlank();
    list.insertError();
    try {
        list.insertBlank();
        FAIL();
    } catch (const EOutOfResources &e) {
        EXPECT_EQ(germanMessageOf(e), "Zeile kann nicht eingefügt werden");
    }
    // The refused insert must come before any change: neither is the oldest row pushed out nor the
    // new one half added.
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"error", " "}));
}

TEST(LineList, InsertIntoWholeFileListKeepsItsLines)
{
    const auto text = documentOf({"a", "b"});
    LineList list;
    list.setSource(text);
    // The list has shown the document directly until now; the first insert must keep those rows
    // and put the new one above them.
    list.insertBlank();
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{" ", "a", "b"}));
}

TEST(LineListFile, LoadReplacesAndFailedLoadKeepsTheList)
{
    TempDir dir;
    // The last line has no line end and still counts as a row; the CR LF after "A" belongs to
    // neither row.
    writeFile(dir.path("a.stp"), "A\r\nB");
    LineList list;
    list.loadFromFile(dir.path("a.stp"));
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"A", "B"}));
    EXPECT_THROW(list.loadFromFile(dir.path("missing.stp")), EFOpenError);
    // The file has to be opened before the old rows are given up, or a failed load would leave an
    // empty list.
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"A", "B"}));
}

TEST(LineListFile, SavesEveryLineWithCrLf)
{
    TempDir dir;
    LineList list;
    list.setSource(documentOf({"B", " \tx"}));
    // The list's own document serves as the source here, so "B" stands twice: once as the inserted
    // record, once as the document's first row.
    list.insertRecord(list.document(), 0, 0);
    list.saveToFile(dir.path("out.txt"));
    // The last row gets its CR LF too, and the leading space and tab are written unchanged.
    EXPECT_EQ(readFile(dir.path("out.txt")), "B\r\nB\r\n \tx\r\n");

    LineList empty;
    // Saving an empty list still creates the file, with no bytes in it, not even a line end.
    empty.saveToFile(dir.path("empty.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir.path("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(dir.path("empty.txt")), 0u);
}

TEST(LineListFile, SaveReplacesExistingFileKeepingModeAndFollowingLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no POSIX file modes, and symbolic links need a privilege";
#else
    TempDir dir;
    const std::string target = dir.path("target.txt");
    // Longer than the new content on purpose: if the old bytes were overwritten without being cut
    // off, their tail would show in the comparison.
    writeFile(target, "old content that is longer than the new one\r\n");
    ::chmod(target.c_str(), 0640);
    // The link's target is relative, so it resolves against the directory of the link, not the
    // current one.
    std::filesystem::create_symlink("target.txt", dir.path("link.txt"));

    LineList list;
    list.setSource(documentOf({"new"}));
    list.saveToFile(dir.path("link.txt"));

    // Replacing the path as given would turn the link into a regular file and leave the target
    // old; the save has to work on the file the link leads to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.txt")));
    EXPECT_EQ(readFile(target), "new\r\n");
    struct stat st
    {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask 07777 keeps the permission, set-ID and sticky bits and drops the file type, which
    // st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()),
                            std::filesystem::directory_iterator()),
              2);
#endif
}

// Saving as root over another user's file must not make it root's; a set-group-ID bit survives
// the change of owner.
TEST(LineListFile, SaveKeepsOwnerAndGroupOfReplacedFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no POSIX owner and group";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const std::string target = dir.path("theirs.txt");
    writeFile(target, "old\r\n");
    // Owner first, mode second: a change of owner may clear the set-ID bits. The two numbers
    // differ, so that a mix-up of user and group would show.
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(target.c_str(), 02664), 0);

    LineList list;
    list.setSource(documentOf({"new"}));
    list.saveToFile(target);

    struct stat st
    {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(readFile(target), "new\r\n");
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
#endif
}

TEST(LineListFile, NewFileTakesModeFromUmask)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no umask";
#else
    TempDir dir;
    LineList list;
    list.setSource(documentOf({"a"}));
    // The umask holds for the whole process. An exception from the save is therefore kept as text
    // and asserted only after the old mask is back, since a failed ASSERT leaves the test at once.
    const mode_t previous = ::umask(027);
    std::string failure;
    try {
        list.saveToFile(dir.path("new.txt"));
    } catch (const Exception &e) {
        failure = e.message();
    }
    ::umask(previous);
    ASSERT_EQ(failure, "");
    struct stat st
    {};
    ASSERT_EQ(::stat(dir.path("new.txt").c_str(), &st), 0);
    // 0666 without the bits of 027 gives 0640. A private temporary file renamed into place without
    // adjusting its mode would show 0600.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::geteuid());
#endif
}

// A write that fails half way (here: the file size limit) must leave the old file as it was.
TEST(LineListFile, FailedWriteLeavesExistingFileUntouched)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit to make a write fail half way";
#else
    TempDir dir;
    const std::string target = dir.path("keep.txt");
    const std::string old = "precious\r\n";
    writeFile(target, old);

    // Each line takes 60 + 2 bytes, 12,400,000 in all, against a limit of 3,145,728: the write
    // fails about a quarter of the way through.
    std::vector<std::string> lines(200000, std::string(60, 'x'));
    LineList list;
    list.setSource(documentOf(lines));

    {
        const ScopedFileSizeLimit limit(3 << 20);
        try {
            list.saveToFile(target);
            // Unlike FAIL, this does not return, so the old file is still checked below.
            ADD_FAILURE() << "no exception";
        } catch (const EWriteError &e) {
            EXPECT_EQ(germanMessageOf(e), "Stream-Write-Fehler");
        }
    }

    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()),
                            std::filesystem::directory_iterator()),
              1);
#endif
}

struct SaveFailure
{
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char *name;
    std::string target; // "$" is the temporary directory
    bool createError;   // EFCreateError, else EWriteError
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print the struct's raw bytes.
void PrintTo(const SaveFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SaveFailureTest : public testing::TestWithParam<SaveFailure>
{};

TEST_P(SaveFailureTest, ReportsTheFailure)
{
#ifdef _WIN32
    if (GetParam().target == "/dev/full")
        GTEST_SKIP() << "Windows has no /dev/full";
#endif
    TempDir dir;
    std::string target = GetParam().target;
    // "$/no/such/dir/out.txt" becomes a path below the temporary directory, and "$" alone the
    // directory itself.
    if (target[0] == '$')
        target = dir.dir() + target.substr(1);
    LineList list;
    list.setSource(documentOf({"a"}));
    try {
        list.saveToFile(target);
        FAIL() << "no exception";
    } catch (const EFCreateError &e) {
        // Which clause catches tells the kind of failure; the flag then confirms it was the
        // expected one. Any other exception type fails the test.
        EXPECT_TRUE(GetParam().createError);
        EXPECT_EQ(germanMessageOf(e), "Datei " + target + " kann nicht erstellt werden");
    } catch (const EWriteError &e) {
        EXPECT_FALSE(GetParam().createError);
        EXPECT_EQ(germanMessageOf(e), "Stream-Write-Fehler");
    }
}

// /dev/full can be opened but refuses every write for lack of space, so it reaches the write
// error; the other two already fail when the file is to be created.
INSTANTIATE_TEST_SUITE_P(
    Targets, SaveFailureTest,
    testing::Values(SaveFailure{"MissingDirectory", "$/no/such/dir/out.txt", true},
                    SaveFailure{"OntoDirectory", "$", true},
                    SaveFailure{"DeviceFull", "/dev/full", false}),
    [](const testing::TestParamInfo<SaveFailure> &p) { return std::string(p.param.name); });

// A pipe or a device is written into as it is: never replaced by a regular file.
TEST(LineListFile, PipeIsWrittenDirectlyNeverReplaced)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in the file system";
#else
    FifoReader fifo;
    LineList list;
    list.setSource(documentOf({"a", "b"}));
    list.saveToFile(fifo.path());
    EXPECT_EQ(fifo.received(), "a\r\nb\r\n");
    struct stat st
    {};
    ASSERT_EQ(::stat(fifo.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

} // namespace

namespace {

// Texts the list owns stand among records, blanks and "error", and read, save and point at
// their lines like them.
TEST(LineListText, MixedListReadsSavesAndPointsAtLines)
{
    TempDir dir;
    const auto text = documentOf({"#7=LINE('',", "#8,", "#9);", "#1=A();"});
    LineList list;
    list.insertText("Keine Befunde");
    list.insertRecord(text, 0, 2);
    list.insertText("Zeile 4, Spalte 1: Fehler: #1", LineNumber{3});
    list.insertBlank();
    list.insertError();
    // Each CR and each LF turns into one space, so the row stays a single line when saved. Its
    // length is 3 + 2 + 5 + 1 = 11.
    list.insertText("two\r\nlines\n");
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"two  lines ", "error", " ",
                                                       "Zeile 4, Spalte 1: Fehler: #1",
                                                       "#7=LINE('',#8,#9);", "Keine Befunde"}));
    EXPECT_EQ(list.lineLength(0), 11u);
    EXPECT_EQ(list.lineLength(3), 29u);

    // A record points at its first line, here 0; a text points at the line given with it, if any;
    // blanks and "error" point nowhere.
    const std::vector<std::optional<LineNumber>> targets{std::nullopt, std::nullopt, std::nullopt,
                                                         3u,           0u,           std::nullopt};
    for (LineList::Row row = 0; row < 6; ++row)
        EXPECT_EQ(list.targetLine(row), targets[static_cast<std::size_t>(row)]) << row;
    EXPECT_THROW(list.targetLine(6), EStringListError);
    EXPECT_THROW(list.targetLine(-1), EStringListError);

    list.saveToFile(dir.path("out.txt"));
    EXPECT_EQ(readFile(dir.path("out.txt")),
              "two  lines \r\nerror\r\n \r\nZeile 4, Spalte 1: Fehler: "
              "#1\r\n#7=LINE('',#8,#9);\r\nKeine Befunde\r\n");

    list.clear();
    EXPECT_EQ(list.count(), 0u);
    list.insertText("again");
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"again"}));
    EXPECT_EQ(list.targetLine(0), std::nullopt);
}

TEST(LineListText, WholeFileListGetsTextsOnTopAndTargetsItsRows)
{
    LineList list;
    list.setSource(documentOf({"a", "b"}));
    EXPECT_EQ(list.targetLine(1), 1u);
    list.insertText("head", LineNumber{1});
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"head", "a", "b"}));
    EXPECT_EQ(list.targetLine(0), 1u);
    EXPECT_EQ(list.targetLine(2), 1u);
    // Opening another file forgets the texts.
    list.setSource(documentOf({"c"}));
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"c"}));
}

TEST(LineListText, FullListRefusesTextAndKeepsItsRows)
{
    LineList list;
    list.setMaxCount(2);
    list.insertText("one");
    // The list has no document yet, and the target is kept as given.
    list.insertText("two", LineNumber{5});
    EXPECT_THROW(list.insertText("three"), EOutOfResources);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(list.targetLine(0), 5u);
    // A record inserted after texts shares the list with them.
    list.setMaxCount(10);
    const auto text = documentOf({"#1=A();"});
    list.insertRecord(text, 0, 0);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"#1=A();", "two", "one"}));
}

// A worker fills lists, the window moves them into its own: everything moves along, and what
// was moved from is an empty list that works.
TEST(LineListMove, MoveAndSwapCarryEntriesTextsAndDocument)
{
    const auto text = documentOf({"#1=A();", "#2=B();"});
    LineList filled;
    filled.insertRecord(text, 1, 1);
    filled.insertText("note", LineNumber{0});
    LineList whole;
    whole.setSource(text);

    LineList shown(std::move(filled));
    EXPECT_EQ(linesOf(shown), (std::vector<std::string>{"note", "#2=B();"}));
    // The list hands on the same document and makes no copy of it.
    EXPECT_EQ(shown.document(), text);
    EXPECT_EQ(filled.count(), 0u);
    EXPECT_EQ(filled.document(), nullptr);
    // Using a moved-from list is deliberate here: it has to take new rows like a fresh one.
    filled.insertBlank();
    EXPECT_EQ(linesOf(filled), (std::vector<std::string>{" "}));

    shown = std::move(whole);
    EXPECT_TRUE(shown.isWholeSource());
    EXPECT_EQ(linesOf(shown), (std::vector<std::string>{"#1=A();", "#2=B();"}));
    EXPECT_EQ(whole.count(), 0u);
    EXPECT_FALSE(whole.isWholeSource());

    // One side shows a whole document and the other holds single entries, so the swap has to
    // exchange that state too.
    shown.swap(filled);
    EXPECT_EQ(linesOf(shown), (std::vector<std::string>{" "}));
    EXPECT_EQ(linesOf(filled), (std::vector<std::string>{"#1=A();", "#2=B();"}));
    // std::vector moves its elements when it grows only if the move cannot throw; otherwise it
    // copies those that can be copied.
    static_assert(std::is_nothrow_move_constructible_v<LineList>);
    static_assert(std::is_nothrow_move_assignable_v<LineList>);
}

} // namespace
