#pragma once

// Helpers of the record reader's tests: texts around a data section, the fixture files, and
// records and diagnostics written out as short lines that a table can hold.

#include "gtestsupport.h"
#include "step/read/records.h"

#include <string>
#include <vector>

namespace kelvornis::step::test {

// The lines before the first line of a data section made by inData().
inline constexpr std::uint64_t kHeaderLines = 7;

inline std::string inData(const std::string &body)
{
    return "ISO-10303-21;\n"
           "HEADER;\n"
           "FILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('TEST_SCHEMA'));\n"
           "ENDSEC;\n"
           "DATA;\n"
           + body + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

#ifdef KELVORNIS_TOPOLOGY_DATA
// The text of a file in tests/data/topology; a missing or empty one fails the test.
inline std::string fixtureText(const std::string &name)
{
    return kelvornis::test::requiredText(std::string(KELVORNIS_TOPOLOGY_DATA) + "/" + name);
}
#endif

inline Records readText(const std::string &bytes, ReadOptions options = {})
{
    if (options.fileBytes == 0)
        options.fileBytes = bytes.size();
    return Records::read(Document::fromBytes(bytes), options);
}

// "#12=TYPE@3:1(#4,#5)": number, type, line and column, references (#? for undefined ones).
inline std::vector<std::string> describeRecords(const Records &r)
{
    std::vector<std::string> out;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        std::string s
            = "#" + std::to_string(r.number(i).value()) + "=" + std::string(r.typeName(r.type(i)))
              + "@" + std::to_string(r.line(i).value()) + ":" + std::to_string(r.column(i)) + "(";
        bool first = true;
        for (const RecordIndex t : r.references(i)) {
            if (!first)
                s += ',';
            first = false;
            s += t == kUndefined ? std::string("#?") : "#" + std::to_string(r.number(t).value());
        }
        out.push_back(s + ")");
    }
    return out;
}

// "3:5 error: message".
inline std::string describe(const Diagnostic &d)
{
    return std::to_string(d.line.value()) + ":" + std::to_string(d.column) + " "
           + (d.severity == Severity::Error ? "error" : "warning") + ": " + englishMessage(d);
}

inline std::vector<std::string> describeDiagnostics(const Records &r)
{
    std::vector<std::string> out;
    for (const Diagnostic &d : r.diagnostics())
        out.push_back(describe(d));
    return out;
}

} // namespace kelvornis::step::test
