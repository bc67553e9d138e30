#pragma once

// The table of hostile and broken files, shared by the core's, the command-line tool's and the
// window's tests: each row makes its file and says what a listing or a click must end in.

#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace badinput {

struct Row
{
    const char *name;
    std::function<std::string()> content;
    // A listing with this key, or a click on line clickLine (counted from 1) when key is empty.
    std::string key;
    long long clickLine = 0;
    bool geometry = false;
    // The result list from the top: all of it, or only its top when count says more follow.
    std::vector<std::string> top;
    std::size_t count = 0;  // 0: top is the whole list
    std::string bottom;     // the last line, checked when not empty
    std::string message;    // the failure the command ends in (the window's words), empty for none
    bool anyResult = false; // only: it ends, in a result or in one of our messages
    bool viaCli = true;     // false: too big for the tool's fixed bound of 50 million lines
    std::string cliMessage = {}; // the same failure as kelvornis-cli words it; $FILE: the file
};

// The core's tests bound the result list (and so the walk) lower than the window's 50 million,
// which keeps the runaway rows to a few seconds; the rule is the same at any bound.
inline constexpr std::size_t kCoreBound = 3'000'000;

using kfuzz::listIndexMessage;

inline const std::string kOutOfResources = "Zeile kann nicht eingef\xC3\xBCgt werden";
inline const std::string kWalkStopped
    = "the walk was stopped: it visits more records than a list can hold";

// A 10 MB line with 400,000 references, all to one point.
inline std::string hugeLine()
{
    std::string text = "#1=ADVANCED_FACE('',(";
    text.reserve(10'500'000);
    for (int i = 0; i < 400'000; ++i)
        text += "#2,                      "; // 25 bytes
    text += "#2),#3,.T.);\r\n#2=CARTESIAN_POINT('',(0.,0.,0.));\r\n#3=PLANE('',#2);\r\n";
    return text;
}

// A chain of a million references: #k refers to #k+1.
inline std::string longChain()
{
    std::string text = "#1=ADVANCED_FACE('',(#2),#2,.T.);\n";
    text.reserve(26'000'000);
    for (int k = 2; k <= 1'000'001; ++k) {
        text += '#';
        text += std::to_string(k);
        text += "=EDGE(#";
        text += std::to_string(k + 1);
        text += ");\n";
    }
    text += "#1000002=VERTEX();\n";
    return text;
}

// Every level refers twice to the next: 2^40 paths through 41 instances.
inline std::string fanOut()
{
    std::string text = "#100=ADVANCED_FACE('',(#1),#1,.T.);\n";
    for (int k = 1; k <= 40; ++k) {
        const std::string next = std::to_string(k + 1);
        text += '#';
        text += std::to_string(k);
        text += "=EDGE(#";
        text += next;
        text += ",#";
        text += next;
        text += ");\n";
    }
    text += "#41=VERTEX();\n";
    return text;
}

inline std::string garbage()
{
    std::string bytes(256 * 1024, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 24);
        if (c == '\0')
            c = '#'; // keep the whole text: the first NUL would end it
        if (c == 'P')
            c = 'p'; // and no PLANE anywhere, so that a listing must find nothing
    }
    return bytes;
}

inline std::string utf16(const std::string &ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

inline const std::vector<Row> &rows()
{
    const std::string face = "#1=ADVANCED_FACE('',(#2),#3,.T.);";
    static const std::vector<Row> table = {
        {"EmptyFile", [] { return std::string(); }, "ADVANCED_FACE", 0, false, {}, 0, "", ""},
        {"EmptyFileClick",
         [] { return std::string(); },
         "",
         1,
         false,
         {},
         0,
         "",
         listIndexMessage(0),
         false,
         true,
         "$FILE has 0 lines: there is no line 1"},
        {"OnlyCrLf", [] { return std::string("\r\n"); }, "", 1, false, {}, 0, "", ""},
        {"BinaryGarbage", garbage, "PLANE", 0, false, {}, 0, "", ""},
        {"BinaryGarbageClick", garbage, "", 1, false, {}, 0, "", "", true},
        {"Utf16",
         [] { return utf16("ISO-10303-21;\r\n#1=PLANE('',#2);\r\n#2=X();\r\n"); },
         "PLANE",
         0,
         false,
         {},
         0,
         "",
         ""},
        {"Utf16Click",
         [] { return utf16("#1=PLANE('',#2);\r\n#2=X();\r\n"); },
         "",
         1,
         false,
         {},
         0,
         "",
         ""},
        {"NulInTheMiddle",
         [] {
             return std::string("#1=PLANE('',#2);\r\n#2=X();\r\n") + '\0' + "#3=PLANE('',#2);\r\n";
         },
         "PLANE",
         0,
         false,
         {" ", "#2=X();", "#1=PLANE('',#2);"},
         0,
         "",
         ""},
        {"CrOnlyLineEnds",
         [face] { return face + "\r#2=EDGE_LOOP('',(#4));\r#3=PLANE('',#4);\r#4=VERTEX();\r"; },
         "ADVANCED_FACE",
         0,
         false,
         {" ", "#4=VERTEX();", "#2=EDGE_LOOP('',(#4));", "#4=VERTEX();", "#3=PLANE('',#4);", face},
         0,
         "",
         ""},
        {"HugeLine",
         hugeLine,
         "ADVANCED_FACE",
         0,
         false,
         {" ", "#2=CARTESIAN_POINT('',(0.,0.,0.));", "#2=CARTESIAN_POINT('',(0.,0.,0.));"},
         400'005,
         "",
         ""},
        {"HugeLineGeometry",
         hugeLine,
         "ADVANCED_FACE",
         0,
         true,
         {" ", "#3=PLANE('',#2);"},
         3,
         "",
         ""},
        {"ChainOfAMillion",
         longChain,
         "ADVANCED_FACE",
         0,
         false,
         {" ", "#1000002=VERTEX();", "#1000001=EDGE(#1000002);"},
         2'000'004,
         "#1=ADVANCED_FACE('',(#2),#2,.T.);",
         ""},
        {"ChainClick",
         longChain,
         "",
         2,
         false,
         {"#1000002=VERTEX();"},
         1'000'000,
         "#3=EDGE(#4);",
         ""},
        {"FanOutDoublingFortyLevels",
         fanOut,
         "ADVANCED_FACE",
         0,
         true,
         {"#100=ADVANCED_FACE('',(#1),#1,.T.);"},
         0,
         "",
         kOutOfResources,
         false,
         true,
         kWalkStopped},
        {"FanOutResultListFull",
         fanOut,
         "ADVANCED_FACE",
         0,
         false,
         {},
         kCoreBound,
         "#100=ADVANCED_FACE('',(#1),#1,.T.);",
         kOutOfResources,
         false,
         false},
        {"SelfReference",
         [] { return std::string("#1=ADVANCED_FACE('',(#2));\n#2=EDGE_LOOP('',(#2));\n"); },
         "ADVANCED_FACE",
         0,
         false,
         {" ", "#2=EDGE_LOOP('',(#2));", "#2=EDGE_LOOP('',(#2));", "#1=ADVANCED_FACE('',(#2));"},
         0,
         "",
         ""},
        {"SelfReferenceClick",
         [] { return std::string("#1=ADVANCED_FACE('',(#1));\n"); },
         "",
         1,
         false,
         {"#1=ADVANCED_FACE('',(#1));", "#1=ADVANCED_FACE('',(#1));"},
         0,
         "",
         ""},
        {"TwoInstanceCycle",
         [] { return std::string("#1=ADVANCED_FACE('',(#2));\n#2=A(#3);\n#3=B(#2);\n"); },
         "ADVANCED_FACE",
         0,
         false,
         {" ", "#2=A(#3);", "#3=B(#2);", "#2=A(#3);", "#1=ADVANCED_FACE('',(#2));"},
         0,
         "",
         ""},
        {"UndefinedNumbers",
         [] { return std::string("#1=ADVANCED_FACE('',(#2,#99),#0);\n#2=A(#-7);\n"); },
         "ADVANCED_FACE",
         0,
         false,
         {" ", "error", "#2=A(#-7);", "error", "error", "#1=ADVANCED_FACE('',(#2,#99),#0);"},
         0,
         "",
         ""},
        {"NumbersBeyond64Bits",
         [] {
             return std::string("#1=PLANE('',(#18446744073709551615,#4294967298,"
                                "#99999999999999999999));\n#2=TWO();\n"
                                "#-1=MINUS_ONE();\n#1661992959=WRAPPED();\n");
         },
         "PLANE",
         0,
         false,
         {" ", "#-1=MINUS_ONE();", "#2=TWO();", "#1661992959=WRAPPED();",
          "#1=PLANE('',(#18446744073709551615,#4294967298,#99999999999999999999));"},
         0,
         "",
         ""},
        {"RecordNeverEnds",
         [] { return std::string("#1=ADVANCED_FACE('',(#2));\n#2=EDGE_LOOP('',\n(#3)\n"); },
         "ADVANCED_FACE",
         0,
         false,
         {"#1=ADVANCED_FACE('',(#2));"},
         0,
         "",
         listIndexMessage(3),
         false,
         true,
         "list index out of bounds (3)"},
        {"RecordNeverEndsClick",
         [] { return std::string("#1=ADVANCED_FACE('',(#3,#2));\n#2=A();\n#3=B(\n"); },
         "",
         1,
         false,
         {"#2=A();"},
         0,
         "",
         listIndexMessage(3),
         false,
         true,
         "list index out of bounds (3)"},
    };
    return table;
}

inline std::string rowName(const testing::TestParamInfo<std::size_t> &info)
{
    return rows()[info.param].name;
}

using kelvornis::test::readFile;
using kelvornis::test::TempDir;
using kelvornis::test::writeFile;

// Checks a result list, given as its lines from the top, against a row.
inline void expectResult(const Row &row, const std::vector<std::string> &lines)
{
    if (row.anyResult)
        return;
    if (row.count == 0) {
        EXPECT_EQ(lines, row.top);
        return;
    }
    ASSERT_EQ(lines.size(), row.count);
    for (std::size_t i = 0; i < row.top.size(); ++i)
        EXPECT_EQ(lines[i], row.top[i]) << "line " << i;
    if (!row.bottom.empty()) {
        EXPECT_EQ(lines.back(), row.bottom);
    }
}

// Row files are big; make each once per test program.
inline const std::string &contentOf(std::size_t row)
{
    static std::vector<std::string> cache(rows().size());
    static std::vector<bool> made(rows().size());
    if (!made[row]) {
        cache[row] = rows()[row].content();
        made[row] = true;
    }
    return cache[row];
}

} // namespace badinput
