#pragma once

// Internal to the EXPRESS reader: the diagnostics of one reading, the reading of the
// declarations and the compiling of a schema's tables.

#include "step/schema/schema.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::schema::detail {

// Keeps the first kMaxExpressDiagnostics diagnostics in text order and counts all of them.
class Report
{
public:
    // A fault at offset; related: a second place whose line is appended to the arguments once the
    // places are known ("first on line {}").
    void add(ExpressFault fault, std::uint64_t offset, std::vector<std::string> arguments,
             std::optional<std::uint64_t> related = std::nullopt);

    // Gives the kept diagnostics their places in text (and the related lines), and one
    // diagnostic more that counts those not kept. O(kept log kept + text up to the last).
    std::vector<ExpressDiagnostic> finish(const SourceText &text);

    std::size_t errors = 0;
    std::size_t warnings = 0;

private:
    struct Kept
    {
        ExpressDiagnostic diagnostic;
        std::optional<std::uint64_t> related;
    };
    std::vector<Kept> m_kept;
    std::size_t m_dropped = 0;
};

// Reads the schemas of text (source's), appending them to out, unresolved: names stay names.
void parseExpress(std::string_view text, const std::shared_ptr<const SourceText> &source,
                  Report &report, std::vector<SchemaData> &out);

// Resolves the names of a schema read by parseExpress and fills in its compiled tables.
void compileSchema(SchemaData &data, Report &report);

} // namespace kelvornis::step::schema::detail
