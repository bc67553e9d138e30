/*
 * Answers questions about types and references by scanning the record tables and collecting the
 * results in vectors. Type queries first decide whether the name is a combination in parentheses
 * or a simple name, and take a separate path for each. Walks over records mark them in a
 * RecordSet, one bit per record, so kUndefined must be filtered out before it is used as an index.
 * Undefined references carry no number in the tables, so their numbers are read again from the
 * record's text, position by position. Results whose order matters get it from an ascending scan
 * or an explicit sort.
 */
#include "step/graph/navigate.h"

#include "core/exceptions.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>

namespace kelvornis::step {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = upper(c);
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The parts of "(A B C)", upper-cased and sorted; empty when s is no such combination. Commas
// separate parts as blanks do: "(A,B,C)" is how a list is written elsewhere, and no type name
// holds one.
std::vector<std::string> combinationParts(std::string_view s)
{
    std::vector<std::string> parts;
    s = trimmed(s);
    // "()" passes this test but yields no parts, so callers treat it like a name that is no
    // combination.
    if (s.size() < 2 || s.front() != '(' || s.back() != ')')
        return parts;
    s = s.substr(1, s.size() - 2);
    const auto separator = [](char c) { return isBlank(c) || c == ','; };
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && separator(s[i]))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !separator(s[i]))
            ++i;
        // Separators before the closing parenthesis leave start at the end, and no empty part is
        // added.
        if (i > start)
            parts.push_back(upperCased(s.substr(start, i - start)));
    }
    // Callers compare sorted lists, so "(B A)" and "(a, b)" both become A, B and match. Repeated
    // parts are kept.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Levenshtein distance without regard to case, two rows.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    // previous[j] holds the distance between the first i - 1 characters of a and the first j of b.
    // The row for an empty a is j, that many insertions.
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution
                = previous[j - 1] + (upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1);
            // The cheapest of dropping a character of a, adding one of b, or replacing one by the
            // other. "CAT" against "cart" costs 1, the added r.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap the finished row is in previous, which is why the result is read from
        // there. With an empty a the loop never runs and the result is b.size().
        std::swap(previous, current);
    }
    return previous[b.size()];
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char x, char y) { return upper(x) == upper(y); })
           != haystack.end();
}

} // namespace

std::vector<RecordIndex> RecordSet::members() const
{
    return outOfMemoryAsException([&] {
        std::vector<RecordIndex> out;
        out.reserve(count());
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            // bits & (bits - 1) clears the lowest set bit, so the loop runs once per member, in
            // ascending order. Word 2 with bits 3 and 5 set gives records 131 and 133.
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                out.push_back(static_cast<RecordIndex>(w * 64 + unsigned(std::countr_zero(bits))));
        }
        return out;
    });
}

std::size_t RecordSet::count() const
{
    std::size_t n = 0;
    for (const std::uint64_t word : m_words)
        n += static_cast<std::size_t>(std::popcount(word));
    return n;
}

// ---- types ----

std::vector<TypeId> typesMatching(const Records &records, std::string_view name)
{
    return outOfMemoryAsException([&] {
        std::vector<TypeId> out;
        const std::vector<std::string> wantedParts = combinationParts(name);
        if (!wantedParts.empty()) {
            std::vector<std::string> parts;
            for (const TypeId t : records.typeIds()) {
                const auto typeParts = records.typeParts(t);
                // Simple types have no parts and drop out here, before any name is upper-cased.
                if (typeParts.size() != wantedParts.size())
                    continue;
                parts.clear();
                for (const TypeId part : typeParts)
                    parts.push_back(upperCased(records.typeName(part)));
                std::sort(parts.begin(), parts.end());
                if (parts == wantedParts)
                    out.push_back(t);
            }
            return out;
        }
        const std::optional<TypeId> simple = records.typeNamed(trimmed(name));
        // The parts of a combination are type ids too, so a name without an id can be in no
        // combination.
        if (!simple)
            return out;
        for (const TypeId t : records.typeIds()) {
            const auto parts = records.typeParts(t);
            if (t == *simple || std::find(parts.begin(), parts.end(), *simple) != parts.end())
                out.push_back(t);
        }
        return out;
    });
}

std::vector<RecordIndex> recordsOfTypes(const Records &records, std::span<const TypeId> types)
{
    return outOfMemoryAsException([&] {
        // One flag per type makes the test for each record a single lookup, and a type listed
        // twice does no harm.
        ByType<char> wanted(records.typeCount(), 0);
        for (const TypeId t : types)
            wanted[t] = 1;
        std::vector<RecordIndex> out;
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (wanted[records.type(r)])
                out.push_back(r);
        }
        return out;
    });
}

std::vector<std::string_view> closestTypeNames(const Records &records, std::string_view name,
                                               std::size_t max)
{
    return outOfMemoryAsException([&] {
        name = trimmed(name);
        struct Candidate
        {
            std::size_t distance;
            std::string_view name;
        };
        std::vector<Candidate> candidates;
        const std::vector<std::string> wantedParts = combinationParts(name);
        if (!wantedParts.empty()) {
            // Combinations that share a part with it, by how many parts differ.
            std::vector<std::string> parts;
            for (const TypeId t : records.typeIds()) {
                if (records.typeParts(t).empty())
                    continue;
                parts.clear();
                for (const TypeId part : records.typeParts(t))
                    parts.push_back(upperCased(records.typeName(part)));
                std::sort(parts.begin(), parts.end());
                std::vector<std::string> shared;
                std::set_intersection(parts.begin(), parts.end(), wantedParts.begin(),
                                      wantedParts.end(), std::back_inserter(shared));
                // The sum counts the parts that only one side has. For "(A B)" against "(A C D)"
                // one part is shared: 3 + 2 - 2 = 3, namely B, C and D.
                if (!shared.empty())
                    candidates.push_back({parts.size() + wantedParts.size() - 2 * shared.size(),
                                          records.typeName(t)});
            }
        } else {
            // Longer names may differ more: up to 8 characters allow a distance of 2, a name of 30
            // allows 10.
            const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
            for (const TypeId t : records.typeIds()) {
                if (!records.typeParts(t).empty())
                    continue;
                const std::string_view typeName = records.typeName(t);
                const std::size_t distance = editDistance(name, typeName);
                // A name contained in a longer one counts whatever the distance, but keeps that
                // distance for the sort, so nearer spellings come first. Below 3 characters this
                // is off, as a letter or two would match far too many names.
                if (distance <= limit || (name.size() >= 3 && containsIgnoringCase(typeName, name)))
                    candidates.push_back({distance, typeName});
            }
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
            return a.distance != b.distance ? a.distance < b.distance : a.name < b.name;
        });
        std::vector<std::string_view> out;
        for (std::size_t i = 0; i < candidates.size() && out.size() < max; ++i) {
            // Equal names have equal distances and so stand side by side after the sort; comparing
            // with the last one taken drops repeats without using up max.
            if (out.empty() || out.back() != candidates[i].name)
                out.push_back(candidates[i].name);
        }
        return out;
    });
}

std::vector<TypeTotal> typeTotals(const Records &records)
{
    return outOfMemoryAsException([&] {
        ByType<std::uint64_t> perType(records.typeCount(), 0);
        for (RecordIndex r = 0; r < records.size(); ++r)
            ++perType[records.type(r)];
        // The parts are added to a copy, so each combination contributes its own records and not a
        // total already raised. With 5 records of (A B) and 2 of A, the totals are A 7, B 5 and (A
        // B) 5.
        ByType<std::uint64_t> total = perType;
        for (const TypeId t : records.typeIds()) {
            for (const TypeId part : records.typeParts(t))
                total[part] += perType[t];
        }
        std::vector<TypeTotal> out;
        for (const TypeId t : records.typeIds()) {
            // Types without a record of their own stay when a combination gives them a count;
            // those still at zero are left out.
            if (total[t] > 0)
                out.push_back({t, total[t]});
        }
        std::sort(out.begin(), out.end(), [&](const TypeTotal &a, const TypeTotal &b) {
            return a.count != b.count ? a.count > b.count
                                      : records.typeName(a.type) < records.typeName(b.type);
        });
        return out;
    });
}

// ---- references ----

std::vector<Referenced> distinctReferences(const Records &records, RecordIndex r)
{
    return outOfMemoryAsException([&] {
        const auto refs = records.references(r);
        const std::vector<ReferenceAt> located = referencesIn(records.source(r));
        // Both lists run in text order, so position k is the same reference in each; the smaller
        // size keeps the index within both.
        const std::size_t n = std::min(refs.size(), located.size());
        // The first mention of each number: positions sorted by number, then by position.
        std::vector<std::uint32_t> order(n);
        for (std::size_t k = 0; k < n; ++k)
            order[k] = static_cast<std::uint32_t>(k);
        // For the numbers 7, 3, 7 the order is 1, 0, 2. Positions 1 and 0 each start a new number
        // and position 2 repeats one, so the output, taken in text order, is 7, 3.
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return located[a].number != located[b].number ? located[a].number < located[b].number
                                                          : a < b;
        });
        std::vector<char> first(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            first[order[i]] = i == 0 || located[order[i - 1]].number != located[order[i]].number;
        std::vector<Referenced> out;
        for (std::size_t k = 0; k < n; ++k) {
            if (first[k])
                out.push_back({located[k].number, refs[k]});
        }
        return out;
    });
}

std::vector<RecordIndex> usersOf(const Records &records, RecordIndex r)
{
    return outOfMemoryAsException([&] {
        // In file order, once for each reference: a user that references r twice is listed twice in
        // a row.
        const auto users = records.referencedBy(r);
        std::vector<RecordIndex> out(users.begin(), users.end());
        // std::unique removes only neighbours, which is enough because repeats of a user stand in
        // a row.
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    });
}

std::vector<RecordIndex> unreferencedRecords(const Records &records)
{
    return outOfMemoryAsException([&] {
        // Built from the forward references, so this works without the inverse table.
        RecordSet referenced(records.size());
        for (RecordIndex r = 0; r < records.size(); ++r) {
            for (const RecordIndex target : records.references(r)) {
                if (target != kUndefined)
                    referenced.insert(target);
            }
        }
        std::vector<RecordIndex> out;
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (!referenced.contains(r))
                out.push_back(r);
        }
        return out;
    });
}

std::vector<UndefinedNumber> undefinedNumbers(const Records &records)
{
    return outOfMemoryAsException([&] {
        struct Use
        {
            std::uint64_t number;
            RecordIndex record;
            // Compares number first, then record, in the order the members are declared. The
            // grouping below relies on it: uses of one number end up together, with their records
            // in file order.
            auto operator<=>(const Use &) const = default;
        };
        std::vector<Use> uses;
        for (RecordIndex r = 0; r < records.size(); ++r) {
            const auto refs = records.references(r);
            if (std::find(refs.begin(), refs.end(), kUndefined) == refs.end())
                continue;
            // Rare: the numbers are read again from the record's bytes, which the tables match
            // reference for reference.
            const std::vector<ReferenceAt> located = referencesIn(records.source(r));
            for (std::size_t k = 0; k < refs.size() && k < located.size(); ++k) {
                if (refs[k] == kUndefined)
                    uses.push_back({located[k].number, r});
            }
        }
        std::sort(uses.begin(), uses.end());
        // A record that mentions the same undefined number several times is one user of it.
        uses.erase(std::unique(uses.begin(), uses.end()), uses.end());

        std::vector<UndefinedNumber> out;
        for (const Use &use : uses) {
            // A new entry starts where the number changes. The uses (9, r2), (9, r5), (12, r2)
            // become 9 with users r2 and r5, and 12 with user r2.
            if (out.empty() || out.back().number != use.number)
                out.push_back({use.number, {}, records.isDefinedOutside(RecordNumber(use.number))});
            out.back().users.push_back(use.record);
        }
        return out;
    });
}

const UndefinedNumber *findUndefined(std::span<const UndefinedNumber> numbers, std::uint64_t number)
{
    // Binary search: numbers must be ascending by number, as undefinedNumbers returns them, or an
    // entry may be missed.
    const auto at
        = std::lower_bound(numbers.begin(), numbers.end(), number,
                           [](const UndefinedNumber &u, std::uint64_t n) { return u.number < n; });
    return at != numbers.end() && at->number == number ? &*at : nullptr;
}

std::vector<UsedByRow> usedByTree(const Records &records, RecordIndex root,
                                  std::span<const RecordIndex> rootUsers, bool all)
{
    return outOfMemoryAsException([&] {
        std::vector<UsedByRow> rows;
        RecordSet listed(records.size());
        // Marking the root keeps it from turning up again deeper in the tree. kUndefined is no
        // index into the set, so it is not inserted.
        if (root != kUndefined)
            listed.insert(root);
        std::vector<UsedByRow> pending;
        // The root's users all stand in the tree: the root too when it references itself.
        for (auto it = rootUsers.rbegin(); it != rootUsers.rend(); ++it) {
            listed.insert(*it);
            pending.push_back({*it, kUndefined, 1});
        }
        std::vector<RecordIndex> users;
        while (!pending.empty()) {
            const UsedByRow row = pending.back();
            pending.pop_back();
            rows.push_back(row);
            // A root listed as its own user is not followed, since its users are already the rows
            // at depth 1.
            if (!all || row.record == root)
                continue;
            users.clear();
            for (const RecordIndex user : records.referencedBy(row.record)) {
                // Marked when found, not when popped: a record that uses several rows is placed
                // under the first of them to be expanded. It also drops the repeats referencedBy
                // gives for a user with several references to the same record.
                if (listed.insert(user))
                    users.push_back(user);
            }
            // Reversed again, and on top of the stack, so the whole subtree of the first user is
            // listed before the second user appears.
            for (auto it = users.rbegin(); it != users.rend(); ++it)
                pending.push_back({*it, row.record, row.depth + 1});
        }
        return rows;
    });
}

} // namespace kelvornis::step
