/*
 * Builds a large STEP file by repeating the records of a smaller one. The source is read whole and
 * cut into three views: everything through the DATA line, the records, and the trailer from the
 * last ENDSEC; on. One pass over the records finds the highest number behind a '#', which fixes
 * the shift between copies. Then each copy is rewritten in memory with its shifted numbers and
 * written out in one piece.
 */
#include "bigfile.h"

#include "common.h"
#include "support.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace kbench {

BigFileRecipe writeBigFile(const std::string &from, const std::string &to, double targetBytes)
{
    const Clock::time_point start = Clock::now();
    const std::string bytes = kelvornis::test::readFile(from);
    if (bytes.empty())
        throw std::runtime_error("cannot read " + from);
    const std::size_t dataLine = bytes.find("\nDATA;");
    const std::size_t trailer = bytes.rfind("ENDSEC;");
    if (dataLine == std::string::npos || trailer == std::string::npos || trailer < dataLine)
        throw std::runtime_error(from + " has no DATA section to repeat");
    // find returns npos when no line break follows DATA;, and npos + 1 wraps to 0, which is what
    // the test for 0 below catches.
    const std::size_t dataStart = bytes.find('\n', dataLine + 1) + 1;
    if (dataStart == 0 || dataStart > trailer)
        throw std::runtime_error(from + " has no DATA section to repeat");
    const std::string_view header(bytes.data(), dataStart);
    const std::string_view data(bytes.data() + dataStart, trailer - dataStart);
    const std::string_view tail(bytes.data() + trailer, bytes.size() - trailer);

    // The offset: the highest number of the data section, rounded up to a thousand.
    std::int64_t highest = 0;
    for (std::size_t pos = data.find('#'); pos != std::string_view::npos;
         pos = data.find('#', pos + 1)) {
        std::int64_t value = 0;
        std::size_t d = pos + 1;
        // The bound on value ends the loop long before the multiplication by ten could overflow 64
        // bits.
        while (d < data.size() && data[d] >= '0' && data[d] <= '9' && value < (1LL << 40))
            value = value * 10 + (data[d++] - '0');
        highest = std::max(highest, value);
    }
    BigFileRecipe recipe;
    // Strictly above the highest number, so copies can't collide: 2345 gives 3000, and 3000 gives
    // 4000. With 3000, #1 becomes #3001 in copy 1.
    recipe.offset = (highest / 1000 + 1) * 1000;

    std::FILE *out = std::fopen(to.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot create " + to);
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    // Header and trailer count from the start, so the target is for the whole file.
    double written = static_cast<double>(header.size() + tail.size());
    std::string copy;
    copy.reserve(data.size() + data.size() / 4);
    // Copies until the target is reached; shifted numbers are longer, so copies grow a little.
    for (std::size_t k = 0; ok && (k == 0 || written < targetBytes); ++k) {
        const std::int64_t shift = static_cast<std::int64_t>(k) * recipe.offset;
        // Tested with the highest number before the copy is built, so no number in it can pass the
        // limit.
        if (highest + shift > std::numeric_limits<std::int32_t>::max()) {
            std::fclose(out);
            throw std::runtime_error("the big file would need instance numbers beyond 32 bits");
        }
        copy.clear();
        std::size_t pos = 0;
        while (pos < data.size()) {
            const std::size_t hash = data.find('#', pos);
            if (hash == std::string_view::npos) {
                copy.append(data.substr(pos));
                break;
            }
            copy.append(data.substr(pos, hash + 1 - pos));
            std::size_t d = hash + 1;
            std::int64_t value = 0;
            while (d < data.size() && data[d] >= '0' && data[d] <= '9' && value < (1LL << 40))
                value = value * 10 + (data[d++] - '0');
            // A '#' without digits behind it was already copied above and gets no number.
            if (d > hash + 1) {
                char digits[24];
                const auto result = std::to_chars(digits, digits + sizeof digits, value + shift);
                copy.append(digits, result.ptr);
            }
            pos = d;
        }
        ok = std::fwrite(copy.data(), 1, copy.size(), out) == copy.size();
        written += static_cast<double>(copy.size());
        recipe.copies = k + 1;
    }
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    // fclose comes first in the expression so that it runs even after a failed write; its result
    // counts because buffered data may only reach the disk here.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok)
        throw std::runtime_error("cannot write " + to);
    recipe.seconds = secondsSince(start);
    return recipe;
}

} // namespace kbench
