// "Verwendet von" on the record reader's tables: RecordBrowser::expandUsers with
// browserUsersOf, against the lines a reader expects and against the tree of kelvornis-cli
// usedby --all; and the records read for the window from a file it opened.

#include "steptest.h"
#include "support.h"

#include "core/exceptions.h"
#include "core/recordbrowser.h"
#include "step/graph/browseusers.h"
#include "step/graph/navigate.h"

#include <gtest/gtest.h>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;
using namespace kelvornis::test;
using Lines = std::vector<std::string>;

namespace {

struct Window
{
    explicit Window(const std::string &body, bool inverse = true)
    {
        source.setSource(Document::fromBytes(inData(body)));
        ReadOptions options;
        options.inverse = inverse;
        records = std::make_unique<Records>(Records::read(source.document(), options));
        browser.setSource(source.document());
    }
    // The walk of users from the line that holds text.
    Lines usersFrom(const std::string &text)
    {
        for (LineList::Row row = 0; row < static_cast<LineList::Row>(source.count()); ++row) {
            if (source.line(row) == text) {
                browser.expandUsers(source, row, browserUsersOf(*records));
                return linesOf(result);
            }
        }
        ADD_FAILURE() << "no line " << text;
        return {};
    }
    LineList source, result, matches;
    RecordBrowser browser{result, matches};
    std::unique_ptr<Records> records;
};

const std::string kFixture = "#1=ADVANCED_FACE('',(#2),#5,.T.);\n"
                             "#2=FACE_BOUND('',#3,.T.);\n"
                             "#3=EDGE_LOOP('',(#4,#4));\n"
                             "#4=ORIENTED_EDGE('',*,*,#9,.T.);\n"
                             "#5=PLANE('',#6);\n"
                             "#6=AXIS2_PLACEMENT_3D('',#7,$,$);\n"
                             "#7=CARTESIAN_POINT('',(0.,0.,0.));\n"
                             "#8=B(#6,#10);\n"
                             "#10=C(#11);\n"
                             "#11=D(#10);\n"
                             "#12\n"
                             "=E(#7);\n"
                             "/* #20=F(); */\n"
                             "#21=G(#20);";

TEST(BrowseUsers, WalksUsersOfTheReadersTables)
{
    Window w(kFixture);
    const struct
    {
        const char *line;
        Lines result;
    } cases[] = {
        // #3 references #4 twice: it uses #4 once.
        {"#4=ORIENTED_EDGE('',*,*,#9,.T.);",
         {"#1=ADVANCED_FACE('',(#2),#5,.T.);", "#2=FACE_BOUND('',#3,.T.);",
          "#3=EDGE_LOOP('',(#4,#4));"}},
        // #6 is used by #5 and #8: the first user's branch at the bottom.
        {"#6=AXIS2_PLACEMENT_3D('',#7,$,$);",
         {"#1=ADVANCED_FACE('',(#2),#5,.T.);", "#5=PLANE('',#6);", "#8=B(#6,#10);"}},
        // A cycle: #11 is shown again below #10, not followed again.
        {"#10=C(#11);",
         {"#8=B(#6,#10);", "#8=B(#6,#10);", "#11=D(#10);", "#10=C(#11);", "#11=D(#10);"}},
        // #12 is a record to the reader, but no line defines it as the window reads lines.
        {"#7=CARTESIAN_POINT('',(0.,0.,0.));",
         {"#1=ADVANCED_FACE('',(#2),#5,.T.);", "#5=PLANE('',#6);", "#8=B(#6,#10);",
          "#6=AXIS2_PLACEMENT_3D('',#7,$,$);", "error"}},
        // The window sees #20 defined in a comment; the reader has only its users.
        {"/* #20=F(); */", {"#21=G(#20);"}},
        {"#21=G(#20);", {}},
        {"DATA;", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(w.usersFrom(c.line), c.result) << c.line;
}

// Where users form a tree, the result list read from the bottom up is kelvornis-cli usedby
// --all's tree: each branch in file order, depth first.
TEST(BrowseUsers, TreeReadsAsTheCommandLinesUsedBy)
{
    Window w("#3=ROOT();\n#1=A(#3);\n#2=B(#3,#3);\n#4=C(#1);\n#5=D(#1,#6);\n#6=E();\n#7=F(#5);\n"
             "#8=G(#2);");
    const RecordIndex root = *w.records->find(RecordNumber(3));
    const std::vector<UsedByRow> rows
        = usedByTree(*w.records, root, usersOf(*w.records, root), true);
    // Rows in preorder; the result list shows each record after everything below it.
    Lines postorder;
    std::vector<UsedByRow> open;
    auto text = [&](RecordIndex r) { return std::string(w.records->source(r)); };
    for (const UsedByRow &row : rows) {
        while (!open.empty() && open.back().depth >= row.depth) {
            postorder.push_back(text(open.back().record));
            open.pop_back();
        }
        open.push_back(row);
    }
    while (!open.empty()) {
        postorder.push_back(text(open.back().record));
        open.pop_back();
    }
    ASSERT_EQ(postorder.size(), 6u);
    EXPECT_EQ(w.usersFrom("#3=ROOT();"), postorder);
}

TEST(BrowseUsers, RecordsWithoutUsersTableAreRefused)
{
    Window w("#1=A();", false);
    EXPECT_THROW(browserUsersOf(*w.records), Exception);
}

// The window reads the records of the document it opened, in a worker, with users.
TEST(WindowRecords, DocumentOpenedFromAFileReadsWithUsers)
{
    TempDir dir;
    writeFile(dir.path("part.stp"), inData(kFixture));
    const std::shared_ptr<const Document> document = Document::open(dir.path("part.stp"));
    ReadOptions options;
    options.inverse = true;
    const Records records = Records::read(document, options);
    EXPECT_EQ(records.document(), document);
    ASSERT_TRUE(records.hasInverse());
    EXPECT_EQ(records.size(), 12u);
    const std::vector<RecordIndex> users = usersOf(records, *records.find(RecordNumber(6)));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(records.number(users[0]).value(), 5u);
    EXPECT_EQ(records.number(users[1]).value(), 8u);
}

} // namespace
