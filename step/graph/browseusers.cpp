/*
 * Answers which records use a given number: through the reader's inverse references when a record
 * defines it, otherwise from a list of undefined numbers that is built on first need and then
 * kept.
 */
#include "step/graph/browseusers.h"

#include "core/exceptions.h"
#include "step/graph/navigate.h"

#include <memory>
#include <optional>

namespace kelvornis::step {

RecordBrowser::UsersOf browserUsersOf(const Records &records)
{
    if (!records.hasInverse())
        throw EFailure(Failure::RecordsWithoutUsers);
    // The numbers no record defines, found once, when the first of them is asked for.
    auto undefined = std::make_shared<std::optional<std::vector<UndefinedNumber>>>();
    // Copies of the returned function share one list through the pointer, while records is held by
    // reference.
    return [&records, undefined](InstanceNumber n, std::vector<std::uint64_t> &out) {
        // Must precede the cast, which would turn -1 into 18446744073709551615.
        if (n < 0)
            return;
        const auto number = static_cast<std::uint64_t>(n);
        outOfMemoryAsException([&] {
            if (const std::optional<RecordIndex> r = records.find(RecordNumber(number))) {
                for (const RecordIndex user : usersOf(records, *r))
                    out.push_back(records.number(user).value());
                return;
            }
            if (!*undefined)
                *undefined = undefinedNumbers(records);
            if (const UndefinedNumber *u = findUndefined(**undefined, number)) {
                for (const RecordIndex user : u->users)
                    out.push_back(records.number(user).value());
            }
        });
    };
}

} // namespace kelvornis::step
