// The parameter view of a record: the tree it gives (kinds, values, nesting) for a table of
// records, a nesting too deep for recursion, faulty records whose references must all still be
// there, and over every record of the corpus: the references of the tree are exactly the
// record's references, and the nodes' spans lie inside the record, in order, children inside
// their parents.

#include "steptest.h"

#include "step/read/attributes.h"
#include "step/read/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

// A node as a short text: 12, r2.5, 'decoded', .T., "0FF", #12, $, *, (...), NAME(...), ?bytes.
// Iterative, so that deep trees are described too.
std::string describeNode(const ParameterView &v, std::uint32_t root)
{
    std::string out;
    // One entry per list that is still being written. The explicit stack stands in for call
    // recursion, so the depth of a tree is limited by memory and not by the call stack.
    struct Open
    {
        std::uint32_t node;
        // The next child to write. It moves from the first child to end(node), and the list is
        // closed once it gets there.
        std::uint32_t child;
    };
    std::vector<Open> stack;
    auto leaf = [&](std::uint32_t i) {
        const Parameter &n = v[i];
        switch (n.kind) {
        case ParamKind::Integer: {
            const auto value = v.integer(i);
            // An integer that has no value is shown by its bytes behind "i?", so a number too
            // large to hold still appears in the text and cannot be mistaken for a value that was
            // read.
            out += value ? std::to_string(*value) : "i?" + std::string(v.bytes(i));
            break;
        }
        case ParamKind::Real: {
            const auto value = v.real(i);
            // to_chars without a precision writes the shortest text that reads back to the same
            // value, so 25.4 gives "r25.4" and +2. gives "r2". That never needs 64 characters for
            // a double. Without a value the buffer stays unwritten and the bytes are shown
            // instead.
            char buffer[64];
            const auto end
                = value ? std::to_chars(buffer, buffer + sizeof buffer, *value).ptr : buffer;
            out += 'r' + (value ? std::string(buffer, end) : "?" + std::string(v.bytes(i)));
            break;
        }
        case ParamKind::String:
            out += '\'' + v.string(i) + '\'';
            break;
        case ParamKind::Enumeration:
            out += '.' + std::string(v.name(i)) + '.';
            break;
        case ParamKind::Binary:
            out += '"' + std::string(v.name(i)) + '"';
            break;
        case ParamKind::Reference:
            out += '#' + std::to_string(n.value);
            break;
        case ParamKind::Omitted:
            out += '$';
            break;
        case ParamKind::Derived:
            out += '*';
            break;
        case ParamKind::Other:
            out += '?' + std::string(v.bytes(i));
            break;
        // Lists and typed parameters go through open, since both callers test for these kinds
        // first. The cases are here so that the switch names every kind it can meet.
        case ParamKind::List:
        case ParamKind::Typed:
            break;
        }
    };
    // Starts a list or typed parameter: the name, if it has one, then '(' and a new stack entry.
    // The matching ')' is written by the loop below once the children are used up.
    auto open = [&](std::uint32_t i) {
        if (v[i].kind == ParamKind::Typed)
            out += v.name(i);
        out += '(';
        stack.push_back({i, v.firstChild(i)});
    };
    // The root may be a single value. Then the stack stays empty and the loop does not run.
    if (v[root].kind == ParamKind::List || v[root].kind == ParamKind::Typed)
        open(root);
    else
        leaf(root);
    while (!stack.empty()) {
        Open &top = stack.back();
        // An empty list is already at its end when first looked at, so it is closed at once and
        // gives "()".
        if (top.child >= v.end(top.node)) {
            out += ')';
            stack.pop_back();
            continue;
        }
        const std::uint32_t c = top.child;
        // The comma goes before every child but the first, so there is none after the last one.
        if (c != v.firstChild(top.node))
            out += ',';
        // end(c) is the node after the whole subtree of c, which is its next sibling or the end of
        // the parent. The step must come before open(c): the push there may move the stack's
        // storage, and top would then refer to freed memory.
        top.child = v.end(c);
        if (v[c].kind == ParamKind::List || v[c].kind == ParamKind::Typed)
            open(c);
        else
            leaf(c);
    }
    return out;
}

// Each entity as TYPE(parameters), separated by blanks.
std::string describeView(const ParameterView &v)
{
    std::string out;
    for (const ParameterView::Entity &e : v.entities()) {
        if (!out.empty())
            out += ' ';
        // The entity's list is a plain List node without a name, so the type is written here. A
        // type A with the list (#1) gives "A(#1)", and an entity without parameters gives "A()".
        out += std::string(e.type) + describeNode(v, e.list);
    }
    return out;
}

ParameterView parseAll(std::string_view text)
{
    // The range covers the whole text from 0, so the positions in the nodes are positions in the
    // text passed in. The end of the never closed record in DeepNesting is checked on that basis.
    return ParameterView::parse(text, 0, text.size());
}

// One row of the table: the record as it stands in a file, and the tree it must give in the
// notation of describeNode.
struct TreeCase
{
    // Becomes part of the test's name, with other characters replaced by '_', so names must still
    // differ after that replacement.
    const char *name;
    std::string record;
    std::string tree;
};

// GoogleTest prints a parameter with this operator when a case fails. Without it the struct would
// be shown as raw bytes. It has to stay in the namespace of TreeCase to be found.
std::ostream &operator<<(std::ostream &out, const TreeCase &c)
{
    return out << c.name;
}

const std::vector<TreeCase> kTrees = {
    {"face", "#2229=ADVANCED_FACE('',(#2230),#26163,.F.);", "ADVANCED_FACE('',(#2230),#26163,.F.)"},
    {"typed, omitted, derived, binary", "#1=A(LENGTH_MEASURE(25.4),$,*,\"0FF\",\"3A\");",
     "A(LENGTH_MEASURE(r25.4),$,*,\"0FF\",\"3A\")"},
    {"numbers", "#1=A(0,-12,+7,007,-1.E-3,+2.,1.5E+10,0.);", "A(0,-12,7,7,r-0.001,r2,r1.5e+10,r0)"},
    {"nested lists", "#1=A((1,(2.5,(-3),()),()),((#4)));", "A((1,(r2.5,(-3),()),()),((#4)))"},
    {"typed parameters nested", "#1=A(X(Y((1,2))),BOOLEAN(.T.),IFC_LABEL('x'));",
     "A(X(Y((1,2))),BOOLEAN(.T.),IFC_LABEL('x'))"},
    {"complex instance: one entity per part, in order",
     "#5=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2))"
     "REPRESENTATION_CONTEXT('ctx','3D'));",
     "GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2)) "
     "REPRESENTATION_CONTEXT('ctx','3D')"},
    {"complex instance with an empty part and blanks", "#5 = ( A ( ) B ( #1 ) ) ;", "A() B(#1)"},
    {"strings decoded, line breaks dropped",
     "#1=A('it''s \\X2\\00E9\\X0\\ \\S\\a \\X\\41 \\\\ wrapped\nhere\r\ntoo','\\S\\'');",
     "A('it's \xC3\xA9 \xC3\xA1 A \\ wrappedheretoo','\xC2\xA7')"},
    {"blanks and comments", "#8 = A ( 1 , /* #9, 'c' */ 'x' , /* ) */ #2 ) ;", "A(1,'x',#2)"},
    {"header entity", "FILE_NAME('a','b',('c','d'),(),'','',$);",
     "FILE_NAME('a','b',('c','d'),(),'','',$)"},
    {"user-defined type", "#1=!MY_TYPE(#2,'x');", "!MY_TYPE(#2,'x')"},
    {"edition-3 names and a keyword without '('", "#1=A(#B,@1,FOO,<http://x>);",
     "A(?#B,?@1,?FOO,?<http://x>)"},
    {"integer beyond 64 bits", "#1=A(99999999999999999999);", "A(i?99999999999999999999)"},
    {"reference beyond 64 bits is no reference", "#1=A(#2,#99999999999999999999999,#3);",
     "A(#2,#3)"},
};

class Tree : public ::testing::TestWithParam<TreeCase>
{};

TEST_P(Tree, KindsValuesNesting)
{
    const TreeCase &c = GetParam();
    EXPECT_EQ(describeView(parseAll(c.record)), c.tree);
}

INSTANTIATE_TEST_SUITE_P(Table, Tree, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeCase> &param) {
                             // GoogleTest accepts only letters, digits and '_' in these names, so
                             // "typed, omitted" becomes "typed__omitted".
                             std::string name;
                             // The cast to unsigned char below is needed because isalnum is
                             // undefined for negative char values.
                             for (const char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The accessors on the nodes of one record: spans, the node walk, values of each kind.
TEST(Parameters, SpansAndAccessors)
{
    const std::string text = "#1=A(LENGTH_MEASURE(25.4),(#7, 'x'),.F.,\"0FF\",-3);";
    const ParameterView v = parseAll(text);
    ASSERT_EQ(v.entities().size(), 1u);
    EXPECT_EQ(v.entities()[0].type, "A");
    const std::uint32_t list = v.entities()[0].list;
    EXPECT_EQ(v.bytes(list), "(LENGTH_MEASURE(25.4),(#7, 'x'),.F.,\"0FF\",-3)");
    const std::vector<std::uint32_t> p = v.children(list);
    // children steps from sibling to sibling, so the 25.4 inside LENGTH_MEASURE and the two values
    // of the inner list are not counted among the five.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(v[p[0]].kind, ParamKind::Typed);
    EXPECT_EQ(v.bytes(p[0]), "LENGTH_MEASURE(25.4)");
    EXPECT_EQ(v.name(p[0]), "LENGTH_MEASURE");
    const std::vector<std::uint32_t> typed = v.children(p[0]);
    ASSERT_EQ(typed.size(), 1u);
    // Exact comparison is right here: the text and the literal must both give the double nearest
    // to 25.4.
    EXPECT_EQ(v.real(typed[0]), 25.4);
    // The conversion goes one way. A real gives no integer, while the integer -3 further down is
    // also read as the real -3.0.
    EXPECT_FALSE(v.integer(typed[0]).has_value());
    EXPECT_EQ(v.bytes(p[1]), "(#7, 'x')");
    const std::vector<std::uint32_t> inner = v.children(p[1]);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(v[inner[0]].kind, ParamKind::Reference);
    EXPECT_EQ(v[inner[0]].value, 7u);
    EXPECT_EQ(v.rawString(inner[1]), "x");
    // name gives the content without its delimiters: F for .F. and 0FF for "0FF".
    EXPECT_EQ(v.name(p[2]), "F");
    EXPECT_EQ(v.name(p[3]), "0FF");
    EXPECT_EQ(v.integer(p[4]), -3);
    EXPECT_EQ(v.real(p[4]), -3.0);
    EXPECT_EQ(v.referenceNumbers(), std::vector<std::uint64_t>{7});
    // Values of the wrong kind give nothing.
    EXPECT_FALSE(v.integer(p[1]).has_value());
    // The text accessors answer a wrong kind with an empty text, where the number accessors give
    // no value.
    EXPECT_EQ(v.rawString(p[4]), "");
    EXPECT_EQ(v.name(p[4]), "");
}

// Reference nodes in order resolve exactly to references(i), and every node lies inside the
// record, after the one before it, inside its parent. Empty when all holds, else what did not.
std::string treeFault(const Records &r, RecordIndex i)
{
    const ParameterView v = parametersOf(r, i);
    // The prefix of each message. The source is cut at 200 bytes because a record can be very
    // long; the one in DeepNesting has over 200000 characters.
    const std::string where = "#" + std::to_string(r.number(i).value()) + " "
                              + std::string(r.source(i).substr(0, 200)) + ": ";
    std::vector<RecordIndex> resolved;
    for (const Parameter &n : v.nodes()) {
        if (n.kind == ParamKind::Reference) {
            // A reference to a number that no record has is kept as kUndefined and not skipped.
            // Otherwise every later reference would move up one place and the comparison with
            // references(i) would fail.
            const auto target = r.find(RecordNumber(n.value));
            resolved.push_back(target ? *target : kUndefined);
        }
    }
    const auto refs = r.references(i);
    // The form with four iterators also compares the lengths, so a reference missing at the end or
    // one too many is found as well.
    if (!std::equal(resolved.begin(), resolved.end(), refs.begin(), refs.end()))
        return where + "the tree's references " + ::testing::PrintToString(resolved)
               + " are not the record's "
               + ::testing::PrintToString(std::vector<RecordIndex>(refs.begin(), refs.end()));
    const std::uint64_t begin = r.begin(i);
    const std::uint64_t end = r.end(i);
    // Nodes are stored parent first, so their begins may not go back from one node to the next.
    // The first one is held against the begin of the record.
    std::uint64_t previous = begin;
    const auto size = static_cast<std::uint32_t>(v.size());
    for (std::uint32_t k = 0; k < size; ++k) {
        const Parameter &n = v[k];
        const std::string node = "node " + std::to_string(k) + " [" + std::to_string(n.begin) + ","
                                 + std::to_string(n.end) + ") ";
        if (n.begin < previous || n.begin > n.end || n.end > end)
            return where + node + "not inside [" + std::to_string(begin) + "," + std::to_string(end)
                   + ") after " + std::to_string(previous);
        previous = n.begin;
        const bool container = n.kind == ParamKind::List || n.kind == ParamKind::Typed;
        // next is the index after the node's subtree. It must lie beyond the node and within the
        // view, and for a node that cannot have children it is exactly the following index.
        if (n.next <= k || n.next > size || (!container && n.next != k + 1))
            return where + node + "ends its subtree at " + std::to_string(n.next);
        if (!container)
            continue;
        // Visits the direct children only, stepping over their subtrees, so each node is checked
        // once as a child and the walk stays linear even for very deep trees.
        for (std::uint32_t c = v.firstChild(k); c < v.end(k); c = v.end(c)) {
            // The children have not had their own turn in the outer loop yet, so their ends are
            // still unchecked. An end(c) not beyond c would keep the inner loop from ever
            // finishing, which is why it is tested before the step.
            if (v[c].begin < n.begin || v[c].end > n.end || v.end(c) > v.end(k) || v.end(c) <= c)
                return where + "node " + std::to_string(c) + " not inside its parent " + node;
        }
    }
    for (const ParameterView::Entity &e : v.entities()) {
        // The index is tested against the size first, so that v[e.list] is read only when it
        // exists.
        if (e.list >= size || v[e.list].kind != ParamKind::List)
            return where + "an entity without a list";
    }
    return {};
}

// Faulty records: whatever the grammar makes of them, every reference is in the tree, in order.
TEST(Parameters, FaultyRecordsKeepEveryReference)
{
    // Each body breaks the grammar in another way: missing or surplus brackets, commas and quotes,
    // records that run into the next one, stray bytes, open comments. The expected references are
    // not written out here; they come from the records themselves in the loop below.
    const std::vector<std::string> bodies = {
        "#1=A(#2,(#3 #4,,=#5);",
        "#1=A(#2)),#3,(#4;",
        "#1=A(#2,(#3,(#4\n#2=B(#3);\n#3=C();",
        "#1=A('abc\n#2=B(#3);\n#3=C();",
        "#1=(A(#2)B #3 C(#4));",
        "#1=(A(#2)#3);",
        "#1=A(#2 /* #9 */, X #3, LENGTH_MEASURE(#4,#5), \"0fg\" #6, .T #7);",
        "#1=A(#2,#99999999999999999999999,#3);",
        "#1=A(#2\x01#3,\xC3\xA9#4);",
        "#1 A(#2);\n#2=B(#1);",
        "#1=(#2);\n#2=B();",
        "#1=A(#2),#3);\n#2=B();",
        "#1=A(#2\n/* never closed #3",
        "#1=A(#2,'never closed #3",
    };
    for (const std::string &body : bodies) {
        const Records r = readText(inData(body));
        // Each body must be reported as faulty, else the case would no longer test what it is
        // meant to.
        EXPECT_GT(r.errorCount(), 0u) << body;
        for (RecordIndex i = 0; i < r.size(); ++i) {
            EXPECT_EQ(treeFault(r, i), "") << body;
            // Also against the plain reading of the record's references.
            std::vector<std::uint64_t> located;
            // treeFault compares resolved records, where all unknown numbers look alike as
            // kUndefined. Comparing the numbers as written also tells those apart.
            for (const ReferenceAt &at : referencesIn(r.source(i)))
                located.push_back(at.number);
            EXPECT_EQ(parametersOf(r, i).referenceNumbers(), located) << body;
        }
    }
}

// 100000 lists in each other: built without recursion, each inside the one before.
TEST(Parameters, DeepNesting)
{
    constexpr std::size_t depth = 100000;
    // The bracket of A itself comes on top of the depth inner ones, so there are depth + 1 lists.
    // The innermost holds #1, the record's own number, so the reference resolves and no diagnostic
    // is expected.
    const std::string body
        = "#1=A(" + std::string(depth, '(') + "#1" + std::string(depth, ')') + ");";
    const Records r = readText(inData(body));
    EXPECT_EQ(describeDiagnostics(r), std::vector<std::string>{});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(treeFault(r, 0), "");
    const ParameterView v = parametersOf(r, 0);
    // The nodes are the depth + 1 lists at 0 to depth, then the reference at depth + 1: 100002 in
    // all. An ASSERT is used because the loop below indexes up to depth.
    ASSERT_EQ(v.size(), depth + 2);
    for (std::uint32_t k = 0; k <= depth; ++k) {
        ASSERT_EQ(v[k].kind, ParamKind::List) << k;
        // Every list contains all that follows it, so all of them end at the same index, one past
        // the last node.
        ASSERT_EQ(v.end(k), depth + 2) << k;
    }
    EXPECT_EQ(v[depth + 1].kind, ParamKind::Reference);
    EXPECT_EQ(v.children(depth).size(), 1u);
    EXPECT_EQ(describeView(v),
              "A" + std::string(depth + 1, '(') + "#1" + std::string(depth + 1, ')'));

    // Never closed: the lists run to the end of the record.
    const std::string open = "#1=A(" + std::string(depth, '(') + "#1;";
    // Read straight from the text, without the record reader in between, so the end of the range
    // is the end of the string.
    const ParameterView u = parseAll(open);
    ASSERT_EQ(u.size(), depth + 2);
    // Node depth is the innermost list. Without a ')' its span takes in everything up to the end,
    // the ';' included.
    EXPECT_EQ(u[depth].end, open.size());
    EXPECT_EQ(u.referenceNumbers(), std::vector<std::uint64_t>{1});
}

TEST(Parameters, CorpusTreesAgreeWithRecords)
{
    const std::vector<std::string> files
        = kelvornis::test::filesIn(KELVORNIS_CORPUS_DIR, {".stp", ".step", ".ifc"});
    // An empty corpus fails the test. Otherwise the loop would have nothing to do and the test
    // would pass without checking a record.
    ASSERT_FALSE(files.empty()) << kelvornis::test::missingCorpusMessage(KELVORNIS_CORPUS_DIR);
    for (const std::string &path : files) {
        const Records r = Records::read(Document::open(path));
        ASSERT_GT(r.size(), 0u) << path;
        std::size_t faults = 0;
        // Stops after five faults in a file, so that one systematic error does not flood the
        // output. The count starts again with the next file.
        for (RecordIndex i = 0; i < r.size() && faults < 5; ++i) {
            const std::string fault = treeFault(r, i);
            if (!fault.empty()) {
                ++faults;
                ADD_FAILURE() << path << ": " << fault;
            }
        }
    }
}

// ---- records read plainly ------------------------------------------------------------------

// What readPlain gives must be what reading token by token gives, node for node (kind, flags,
// span, subtree, number) and part for part; any record where reading token by token could tell
// another story (the tokenizer skips commas, comments and what it cannot read, or reports it) is
// declined.
std::string viewDifference(const ParameterView &a, const ParameterView &b)
{
    // The sizes come first because the loop below uses one index for both views.
    if (a.size() != b.size())
        return std::to_string(a.size()) + " nodes against " + std::to_string(b.size());
    for (std::uint32_t i = 0; i < a.size(); ++i) {
        const Parameter &x = a[i];
        const Parameter &y = b[i];
        // next is an index into the nodes while begin and end are positions in the text, so the
        // two views must have been read from the same text and range to be comparable.
        if (x.kind != y.kind || x.flags != y.flags || x.next != y.next || x.begin != y.begin
            || x.end != y.end || x.value != y.value)
            return "node " + std::to_string(i) + " differs";
    }
    if (a.entities().size() != b.entities().size())
        return "another number of parts";
    for (std::size_t k = 0; k < a.entities().size(); ++k) {
        if (a.entities()[k].type != b.entities()[k].type
            || a.entities()[k].list != b.entities()[k].list)
            return "part " + std::to_string(k) + " differs";
    }
    return {};
}

// A record and whether readPlain must accept it. Accepting only means that the plain way is taken;
// the nodes are compared with those of readTokens separately.
struct PlainCase
{
    const char *record;
    bool plain;
};

// Each record needs a number of its own, also different from the 1, 2, 3 and 5 that the test
// defines, because it is looked up by that number. Acceptance depends on the form and not on
// whether the parameters suit the type: 1.5 in place of a name is plain. A list inside a list, a
// typed parameter, a backslash or a non-ASCII byte is declined. For numbers, 0.E+00 is plain,
// while 1E5 lacks the point and .5 the digit before it.
const PlainCase kPlainCases[] = {
    {"#10=EDGE_CURVE('',#1,#2,#3,.T.);", true},
    {"#11 = EDGE_CURVE ( 'it''s (#9)' , #1 ,\n #2,\t#3 , .F. ) ;", true},
    {"#12=ORIENTED_EDGE('',*,*,#10,.F.);", true},
    {"#13=EDGE_LOOP('',(#12,#12));", true},
    {"#14=EDGE_LOOP('',());", true},
    {"#15=FACE_BOUND('',#13,.UNKNOWN.);", true},
    {"#16=ADVANCED_FACE('NONE',(#15),$,.T.);", true},
    {"#17=EDGE_CURVE('',#99,#2,#3,.T.);", true}, // #99 is defined by no record
    {"#18=EDGE_CURVE('');", true},
    {"#20=EDGE_LOOP('',(#12,$,'#3',*));", true},
    {"#21=EDGE_CURVE();", true},
    {"#22=SOMETHING_ELSE('',#1);", true},
    {"#30=EDGE_CURVE('',#1,,#2,#3,.T.);", false},
    {"#31=EDGE_CURVE('' #1,#2,#3,.T.);", false},
    {"#32=EDGE_CURVE('',#1,#2,#3,.T.,);", false},
    {"#33=EDGE_CURVE('',/* #4 */#1,#2,#3,.T.);", false},
    {"#34=EDGE_CURVE('',#1,#2,#3,.t.);", false},
    {"#35=edge_curve('',#1,#2,#3,.T.);", false},
    {"#36=EDGE_CURVE('a\\b',#1,#2,#3,.T.);", false},
    {"#37=EDGE_CURVE('\xC3\xA9',#1,#2,#3,.T.);", false},
    {"#38=EDGE_CURVE(1.5,#1,#2,#3,.T.);", true},
    {"#39=EDGE_LOOP('',((#12),#12));", false},
    {"#40=(EDGE(#1,#2)EDGE_CURVE(#3,.T.)REPRESENTATION_ITEM(''));", false},
    {"#41=EDGE_CURVE('',#1,#2,#3,BOOLEAN(.T.));", false},
    {"#42=EDGE_CURVE('',#99999999999999999999,#1,#2,#3,.T.);", false},
    // The reader ends the record at its ')' and reports what follows: both read the same bytes.
    {"#43=EDGE_CURVE('',#1,#2,#3,.T.)X;", true},
    {"#44=EDGE_CURVE('',#1#2,#3,.T.);", false},
    {"#45=EDGE_CURVE('',#1,#2,#3,.T.X.);", false},
    // Numbers, as the tokenizer reads them without a fault; what it would report is declined.
    {"#50=CARTESIAN_POINT('',(0.,-1.5E-3,+2));", true},
    {"#51=DIRECTION('',( 1.0 , 0.E+00 ,\n-7 ));", true},
    {"#52=CYLINDRICAL_SURFACE('',#5,2.5);", true},
    {"#53=CARTESIAN_POINT('',(1.0E400,-0.,12345678901234567890));", true},
    {"#54=CARTESIAN_POINT('',(1E5,0.,0.));", false},
    {"#55=CARTESIAN_POINT('',(.5,0.,0.));", false},
    {"#56=CARTESIAN_POINT('',(1.5E,0.,0.));", false},
    {"#57=CARTESIAN_POINT('',(1.5A,0.,0.));", false},
    {"#58=CARTESIAN_POINT('',(-,0.,0.));", false},
    {"#59=CYLINDRICAL_SURFACE('',#5,LENGTH_MEASURE(2.5));", false},
};

TEST(PlainReading, ReadsAsTheTokenizerOrDeclines)
{
    // All cases go into one text after these four records, so the records under test begin at
    // positions other than 0 and mistakes in the offsets show up.
    std::string body = "#1=VERTEX_POINT('',#5);\n#2=VERTEX_POINT('',#5);\n"
                       "#3=LINE('',#5,#5);\n#5=CARTESIAN_POINT('',(0.,0.,0.));\n";
    for (const PlainCase &c : kPlainCases)
        body += std::string(c.record) + "\n";
    const Records records = readText(inData(body));
    // A view into the text held by records, which must therefore stay alive as long as it is used.
    // begin and end of a record are positions in this text.
    const std::string_view text = records.text().text();
    // One view for all, as a walk keeps it: nothing of the record before may stay in it.
    ParameterView kept;
    for (const PlainCase &c : kPlainCases) {
        const std::string record(c.record);
        // stoull stops at the first character that is no digit, so "#11 = EDGE_CURVE" gives 11
        // with or without a blank after the number.
        const std::optional<RecordIndex> r
            = records.find(RecordNumber(std::stoull(record.substr(1))));
        ASSERT_TRUE(r) << record;
        // Fresh for every record, so the result compared against cannot hold anything left from an
        // earlier one.
        ParameterView tokens;
        tokens.readTokens(text, records.begin(*r), records.end(*r));
        ASSERT_EQ(kept.readPlain(text, records.begin(*r), records.end(*r)), c.plain) << record;
        // After a refusal the nodes of kept are not looked at: what readPlain leaves behind then
        // is not part of what is tested.
        if (c.plain) {
            EXPECT_EQ(viewDifference(kept, tokens), "") << record;
        }
        // read must give the same nodes whichever way it takes, and it starts from whatever
        // readPlain has just left in kept, also after a refusal.
        kept.read(text, records.begin(*r), records.end(*r));
        EXPECT_EQ(viewDifference(kept, tokens), "") << record << " (read)";
    }
}

// Over every record of the corpus: read (plainly where it can) gives the nodes reading token by
// token gives, and most records of real files are read plainly.
TEST(PlainReading, CorpusReadsAsTheTokenizer)
{
    const std::vector<std::string> files
        = kelvornis::test::filesIn(KELVORNIS_CORPUS_DIR, {".stp", ".step", ".ifc"});
    ASSERT_FALSE(files.empty()) << kelvornis::test::missingCorpusMessage(KELVORNIS_CORPUS_DIR);
    std::size_t records = 0;
    std::size_t plain = 0;
    ParameterView kept;
    ParameterView tokens;
    for (const std::string &path : files) {
        const Records r = Records::read(Document::open(path));
        const std::string_view text = r.text().text();
        std::size_t faults = 0;
        for (RecordIndex i = 0; i < r.size() && faults < 5; ++i) {
            ++records;
            // The bool counts as 0 or 1, so this adds up the records that were read plainly.
            plain += kept.readPlain(text, r.begin(i), r.end(i));
            kept.read(text, r.begin(i), r.end(i));
            tokens.readTokens(text, r.begin(i), r.end(i));
            const std::string difference = viewDifference(kept, tokens);
            if (!difference.empty()) {
                ++faults;
                ADD_FAILURE() << path << " #" << r.number(i).value() << ": " << difference;
            }
        }
    }
    // Guards the use of the plain way: if readPlain declined everything, all comparisons above
    // would still hold. It also fails when no record was read, since 0 is not greater than 0.
    EXPECT_GT(plain, records / 2);
}

// The record reader resolves each reference to its record, however the record was read, and
// reads a value by one rule wherever it is asked for.
TEST(RecordReader, ResolvesAndReadsValues)
{
    const Records records = readText(
        inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
               "#2=THING('a''b',(#1,#99,'#1',LABEL(#1),$,#1),LENGTH_MEASURE(2.5),A(B(-3)),"
               "C(1.,2.),.T.,.U.,#1);\n"
               "#3=(NAMED(#1)OTHER('x',.F.));\n"
               "#4=THING(/* not plain */ #1,(#1));\n"));
    // Dereferences the result of find without a test, so it may only be asked for numbers that the
    // text defines.
    const auto at = [&](std::uint64_t n) { return *records.find(RecordNumber(n)); };
    RecordReader v(records, at(2));
    EXPECT_FALSE(v.complex());
    EXPECT_EQ(v.string(*v.value(0)), "a'b");
    // Only references standing directly in the list count. The string '#1', the one inside LABEL
    // and the $ are passed over, and #99, which has no record, keeps its place as kUndefined:
    // three targets out of six items.
    EXPECT_EQ(v.targets(*v.value(1)), (std::vector<RecordIndex>{at(1), kUndefined, at(1)}));
    EXPECT_EQ(v.items(*v.value(1)).size(), 6u);
    // number looks through typed parameters: one level here, and two in A(B(-3)), where it also
    // takes an integer.
    EXPECT_EQ(v.number(*v.value(2)), 2.5);
    EXPECT_EQ(v.number(*v.value(3)), -3.0);
    EXPECT_EQ(v.number(*v.value(4)), std::nullopt); // two values: no number
    EXPECT_EQ(v.boolean(*v.value(5)), true);
    // .U. is neither true nor false, so there is no boolean, but its name can still be read as an
    // enumeration.
    EXPECT_EQ(v.boolean(*v.value(6)), std::nullopt);
    EXPECT_EQ(v.enumeration(*v.value(6)), "U");
    EXPECT_EQ(v.target(*v.value(7)), at(1));
    // A single reference outside a list is treated like a list of one.
    EXPECT_EQ(v.targets(*v.value(7)), std::vector<RecordIndex>{at(1)});
    // reference gives the number as written in the file, while target gives the index of the
    // record.
    EXPECT_EQ(v.reference(*v.value(7)), 1u);
    // The record has eight values, 0 to 7, so 8 is the first index past the end.
    EXPECT_EQ(v.value(8), std::nullopt);
    EXPECT_EQ(v.target(*v.value(0)), kUndefined);
    // An empty optional is accepted and gives kUndefined, so the result of value or partValue can
    // be passed on without testing it first, as is done below.
    EXPECT_EQ(v.target(std::optional<std::uint32_t>()), kUndefined);
    // The same reader, on to a complex instance and a record read token by token.
    v.read(records, at(3));
    EXPECT_TRUE(v.complex());
    // The part is written NAMED in the record, so part names are found regardless of case.
    EXPECT_EQ(v.target(v.partValue("named", 0)), at(1));
    EXPECT_EQ(v.boolean(*v.partValue("OTHER", 1)), false);
    EXPECT_EQ(v.partValue("OTHER", 2), std::nullopt);
    EXPECT_EQ(v.partList("MISSING"), std::nullopt);
    v.read(records, at(4));
    // The value after the comment is still number 0: comments do not count as values.
    EXPECT_EQ(v.target(v.value(0)), at(1));
    EXPECT_EQ(v.targets(*v.value(1)), std::vector<RecordIndex>{at(1)});
    EXPECT_EQ(v.value(2), std::nullopt);
}

} // namespace
