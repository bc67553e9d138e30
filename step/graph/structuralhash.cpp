// Structural hashes: first each record's own content (on two threads, each its half of the
// records: parsing the parameters is most of the work), then the hashes bottom-up in the order
// Tarjan's walk finishes the strongly connected components of the reference graph, which is an
// order in which everything a record references outside its own component is done before it.

#include "step/graph/structuralhash.h"

#include "core/parallel.h"
#include "step/graph/sweeps.h"
#include "step/read/parameters.h"
#include "step/read/strings.h"
#include "step/read/tokenizer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvornis::step {

namespace {

constexpr std::uint32_t kUnvisited = 0xFFFFFFFFu;
// Components up to this size get the exact canonical walk from each member; bigger ones (no real
// file has them) the refinement rounds, which stay linear.
constexpr std::size_t kExactComponent = 256;
constexpr int kRefinementRounds = 8;
// Sweeps before what is left goes to Tarjan's walk.
constexpr int kHashSweeps = 4;
// Bytes of text passed before their pages are given back, with HashOptions::releaseBehind.
constexpr std::uint64_t kReleaseBytes = std::uint64_t(8) << 20;

// Tags that keep values of different kinds apart in the stream of words hashed.
enum Tag : std::uint64_t {
    kTagType = 0x51,
    kTagInteger,
    kTagReal,
    kTagString,
    kTagEnumeration,
    kTagBinary,
    kTagReference,
    kTagOmitted,
    kTagDerived,
    kTagList,
    kTagTyped,
    kTagOther,
    kTagUndefined,
    kTagInside,
    kTagOutside,
    kTagRecord,
    kTagClose,
};

constexpr std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

struct Hasher
{
    std::uint64_t h = 0x6a09e667f3bcc908ULL;

    // One 128-bit multiply a word, folded: cheap, and every bit of the word and of what came
    // before reaches every bit of the result. Where the compiler has no 128-bit integers, a
    // full mix a word.
    void add(std::uint64_t v)
    {
#if defined(__SIZEOF_INT128__)
        __extension__ using Wide = unsigned __int128;
        const Wide p = static_cast<Wide>(h ^ v) * (0x9e3779b97f4a7c15ULL ^ (v >> 32));
        h = static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64)
            ^ 0xa0761d6478bd642fULL;
#else
        h = mix(h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)));
#endif
    }
    std::uint64_t value() const
    {
        return mix(h);
    }
    void add(std::string_view bytes)
    {
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            add(word);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, bytes.data() + i, bytes.size() - i);
        add(last);
        add(static_cast<std::uint64_t>(bytes.size()));
    }
};

std::uint64_t realWord(double value, double tolerance)
{
    if (tolerance > 0 && std::isfinite(value)) {
        value = std::nearbyint(value / tolerance);
        if (!std::isfinite(value)) // a tolerance so small that the quotient overflows
            value = std::numeric_limits<double>::max();
    }
    if (value == 0) // -0. is 0.
        value = 0;
    return std::bit_cast<std::uint64_t>(value);
}

// Adds node i of view (no reference: those are slots) to h. upper is a buffer kept between
// calls.
void addNode(Hasher &h, const ParameterView &view, std::uint32_t i, double tolerance,
             std::string &upper)
{
    const Parameter &p = view[i];
    switch (p.kind) {
    case ParamKind::Integer:
        if (const auto v = view.integer(i)) {
            h.add(kTagInteger);
            h.add(static_cast<std::uint64_t>(*v));
        } else { // beyond 64 bits: as written
            h.add(kTagOther);
            h.add(view.bytes(i));
        }
        break;
    case ParamKind::Real:
        if (const auto v = view.real(i)) {
            h.add(kTagReal);
            h.add(realWord(*v, tolerance));
        } else {
            h.add(kTagOther);
            h.add(view.bytes(i));
        }
        break;
    case ParamKind::String: {
        h.add(kTagString);
        const std::string_view raw = view.rawString(i);
        // Most strings hold nothing to decode: hashed as they are.
        if (raw.find_first_of("\\'") == std::string_view::npos)
            h.add(raw);
        else
            h.add(view.string(i));
        break;
    }
    case ParamKind::Enumeration:
    case ParamKind::Binary: {
        h.add(p.kind == ParamKind::Enumeration ? kTagEnumeration : kTagBinary);
        const std::string_view name = view.name(i);
        if ((p.flags & tokenflag::LowerCase) != 0) {
            upper.assign(name);
            for (char &c : upper) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            }
            h.add(upper);
        } else {
            h.add(name);
        }
        break;
    }
    case ParamKind::Reference:
        h.add(kTagReference);
        break;
    case ParamKind::Omitted:
        h.add(kTagOmitted);
        break;
    case ParamKind::Derived:
        h.add(kTagDerived);
        break;
    case ParamKind::List:
        // The size of the subtree with the kinds in order fixes the tree's shape.
        h.add(kTagList);
        h.add(static_cast<std::uint64_t>(p.next - i));
        break;
    case ParamKind::Typed:
        h.add(kTagTyped);
        h.add(static_cast<std::uint64_t>(p.next - i));
        h.add(view.name(i));
        break;
    case ParamKind::Other:
        h.add(kTagOther);
        h.add(view.bytes(i));
        break;
    }
}

// An integer by its value; one beyond 64 bits as written.
void addInteger(Hasher &h, std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t v = 0;
    const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc() && stop == digits.data() + digits.size()) {
        h.add(kTagInteger);
        h.add(static_cast<std::uint64_t>(v));
    } else {
        h.add(kTagOther);
        h.add(text);
    }
}

// The value of a real written plainly whose digits make an integer of at most 2^53 and whose
// power of ten is itself exact ("12.5", "-0.001", "1.E-3"): that integer times or divided by
// that power, one rounding as from_chars rounds. Nothing for any other, which from_chars reads.
// The digits are read up to 8 at a time, so end is the record's end; the number ends at stop.
std::optional<double> shortRealValue(const char *p, const char *stop, const char *end)
{
    constexpr double kPowers[]
        = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    bool overflow = false;
    const char *point = detail::readDigits(p, end, whole, overflow);
    if (overflow || point >= stop || *point != '.')
        return std::nullopt;
    const char *after = detail::readDigits(point + 1, end, fraction, overflow);
    const auto wholeDigits = point - p;
    const auto fractionDigits = after - (point + 1);
    if (overflow || wholeDigits + fractionDigits > 19) // below 10^19: no overflow
        return std::nullopt;
    std::uint64_t scale = 1;
    for (auto k = fractionDigits; k > 0; --k)
        scale *= 10;
    const std::uint64_t digits = whole * scale + fraction;
    if (digits > (std::uint64_t(1) << 53))
        return std::nullopt;
    auto exponent = -static_cast<int>(fractionDigits);
    p = after;
    if (p < stop) {
        if (*p != 'E' || ++p == stop)
            return std::nullopt;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        int e = 0;
        const char *first = p;
        for (; p < stop && *p >= '0' && *p <= '9' && p - first < 4; ++p)
            e = e * 10 + (*p - '0');
        if (p != stop || p == first)
            return std::nullopt;
        exponent += down ? -e : e;
    }
    if (exponent < -22 || exponent > 22)
        return std::nullopt;
    double v = static_cast<double>(digits);
    v = exponent >= 0 ? v * kPowers[exponent] : v / kPowers[-exponent];
    return negative ? -v : v;
}

// ownHash for a record written plainly, as the tokenizer's fast readers (the scanner's) read
// one: blanks, upper-case keywords, sound numbers, enumerations and strings without directives,
// control characters or bytes from 0x80 on. False, with h left half done, at anything else.
bool plainOwnHash(Hasher &h, std::string_view bytes, double tolerance, std::string &buffer)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    auto blanks = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r'))
            ++p;
    };
    blanks();
    if (p == end || *p != '#')
        return false;
    const char *number = p + 1;
    p = detail::skipDigits(number, end);
    if (p == number)
        return false;
    blanks();
    if (p == end || *p != '=')
        return false;
    ++p;
    for (;;) {
        blanks();
        if (p == end)
            return true;
        const char *from = p;
        switch (detail::kByteClass[static_cast<unsigned char>(*p)]) {
        case detail::kSemi:
            return true;
        case detail::kComma:
            ++p;
            break;
        case detail::kOpen:
            h.add(kTagList);
            ++p;
            break;
        case detail::kClose:
            h.add(kTagClose);
            ++p;
            break;
        case detail::kUpper: {
            bool lower = false;
            p = detail::keywordEnd(p, end, lower);
            if (lower)
                return false;
            h.add(kTagType);
            h.add(std::string_view(from, static_cast<std::size_t>(p - from)));
            break;
        }
        case detail::kHash: {
            const char *digits = p + 1;
            p = detail::skipDigits(digits, end);
            if (p == digits)
                return false;
            h.add(kTagReference);
            break;
        }
        case detail::kDollar:
            h.add(kTagOmitted);
            ++p;
            break;
        case detail::kStar:
            h.add(kTagDerived);
            ++p;
            break;
        case detail::kDigit:
        case detail::kSign: {
            bool real = false;
            p = detail::soundNumberEnd(p, end, real);
            if (p == nullptr)
                return false;
            const std::string_view text(from, static_cast<std::size_t>(p - from));
            if (!real) {
                addInteger(h, text);
                break;
            }
            std::optional<double> v = shortRealValue(from, p, end);
            if (!v)
                v = numberValue(text);
            if (!v)
                return false;
            h.add(kTagReal);
            h.add(realWord(*v, tolerance));
            break;
        }
        case detail::kQuote: {
            p = detail::plainStringEnd(p, end);
            if (p == nullptr)
                return false;
            const std::string_view raw(from + 1, static_cast<std::size_t>(p - from - 2));
            h.add(kTagString);
            if (raw.find('\'') == std::string_view::npos) {
                h.add(raw);
            } else {
                buffer = decodeString(raw);
                h.add(buffer);
            }
            break;
        }
        case detail::kDot: {
            p = detail::soundEnumerationEnd(p, end);
            if (p == nullptr)
                return false;
            h.add(kTagEnumeration);
            h.add(std::string_view(from + 1, static_cast<std::size_t>(p - from - 2)));
            break;
        }
        default:
            return false;
        }
    }
}

// The record's type and parameters, each reference a slot: its tokens in order from the first
// after "#12=", read by the tokenizer, each value as what it means (a real by its value, a
// string decoded), the parentheses as the structure. Faster than the parameter tree, which it
// need not build. Most records take the plain path; what it cannot read, the tokenizer reads,
// the same words hashed either way.
std::uint64_t tokenOwnHash(std::string_view bytes, double tolerance, std::string &buffer);

std::uint64_t ownHash(std::string_view bytes, double tolerance, std::string &buffer)
{
    {
        Hasher h;
        if (plainOwnHash(h, bytes, tolerance, buffer))
            return h.value();
    }
    return tokenOwnHash(bytes, tolerance, buffer);
}

// The same words from the tokens the tokenizer reads: any record, faults and all.
std::uint64_t tokenOwnHash(std::string_view bytes, double tolerance, std::string &buffer)
{
    Hasher h;
    Tokenizer tokens(bytes);
    Token t = tokens.next();
    if (t.is(TokenKind::InstanceName)) {
        t = tokens.next();
        if (t.is(TokenKind::Equals))
            t = tokens.next();
    }
    for (; !t.is(TokenKind::End) && !t.is(TokenKind::Semicolon); t = tokens.next()) {
        switch (t.kind) {
        case TokenKind::Comma:
            break;
        case TokenKind::Open:
            h.add(kTagList);
            break;
        case TokenKind::Close:
            h.add(kTagClose);
            break;
        case TokenKind::Keyword:
            h.add(kTagType);
            h.add(t.text());
            break;
        case TokenKind::InstanceName:
            h.add(kTagReference);
            break;
        case TokenKind::Omitted:
            h.add(kTagOmitted);
            break;
        case TokenKind::Derived:
            h.add(kTagDerived);
            break;
        case TokenKind::Integer:
            addInteger(h, t.text());
            break;
        case TokenKind::Real:
            if (const auto v = numberValue(t.text())) {
                h.add(kTagReal);
                h.add(realWord(*v, tolerance));
            } else {
                h.add(kTagOther);
                h.add(t.text());
            }
            break;
        case TokenKind::String: {
            h.add(kTagString);
            std::string_view raw = t.text();
            raw.remove_prefix(raw.empty() ? 0 : 1);
            if (!raw.empty() && raw.back() == '\'' && !t.has(tokenflag::Unclosed))
                raw.remove_suffix(1);
            // Most strings hold nothing to decode: hashed as they are.
            if (raw.find_first_of("\\'") == std::string_view::npos) {
                h.add(raw);
            } else {
                buffer = decodeString(raw);
                h.add(buffer);
            }
            break;
        }
        case TokenKind::Enumeration: {
            h.add(kTagEnumeration);
            std::string_view name = t.text();
            name.remove_prefix(name.empty() ? 0 : 1);
            if (!name.empty() && name.back() == '.')
                name.remove_suffix(1);
            if (t.has(tokenflag::LowerCase)) {
                buffer.assign(name);
                for (char &c : buffer) {
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
                }
                h.add(buffer);
            } else {
                h.add(name);
            }
            break;
        }
        default:
            h.add(kTagOther + static_cast<std::uint64_t>(t.kind) * 0x100);
            h.add(t.text());
            break;
        }
    }
    return h.value();
}

} // namespace

StructuralHashes StructuralHashes::compute(const Records &records, const HashOptions &options)
{
    StructuralHashes result;
    const std::size_t n = records.size();
    result.m_own.resize(n);
    result.m_hash.assign(n, 0);

    const bool two
        = options.threads == 2
          || (options.threads == 0 && twoThreadsFor(records.text().text().size(), kParallelBytes));
    result.m_threads = two ? 2 : 1;
    runHalves(two, [&](unsigned part, unsigned parts) {
        const std::size_t from = n * part / parts;
        const std::size_t to = n * (part + 1) / parts;
        std::string buffer;
        std::uint64_t released = from < to ? records.begin(static_cast<RecordIndex>(from)) : 0;
        for (std::size_t r = from; r < to; ++r) {
            const auto rec = static_cast<RecordIndex>(r);
            result.m_own[r] = ownHash(records.source(rec), options.tolerance, buffer);
            if (options.releaseBehind && (r & 0xFFF) == 0) {
                const std::uint64_t at = records.begin(rec);
                if (at > released + kReleaseBytes) {
                    records.text().releasePages(released, at);
                    released = at;
                }
            }
        }
    });

    std::vector<std::uint64_t> &hash = result.m_hash;
    const std::vector<std::uint64_t> &own = result.m_own;
    // The hash of a record none of whose references lies in its own component.
    auto plain = [&](RecordIndex v) {
        Hasher h;
        h.add(kTagRecord);
        h.add(own[v]);
        for (const RecordIndex w : records.references(v))
            h.add(w == kUndefined ? kTagUndefined : hash[w]);
        return h.value();
    };

    // Most records are hashed by sweeps: a record whose references are all hashed can be. The
    // first sweep goes against the references' common direction, so that a record mostly comes
    // after what it references; what a few sweeps leave (the records on cycles, and those that
    // reach one) goes to Tarjan's walk.
    std::vector<std::uint8_t> done(n, 0);
    auto settle = [&](RecordIndex v) {
        for (const RecordIndex w : records.references(v)) {
            if (w != kUndefined && !done[w])
                return false;
        }
        hash[v] = plain(v);
        done[v] = 1;
        return true;
    };
    const std::vector<RecordIndex> rest = settleBySweeps(records, kHashSweeps, settle);

    // Tarjan's walk with an explicit stack over the rest (sorted: a record's slot is its place
    // in it).
    const auto restSlot = [&](RecordIndex v) {
        return static_cast<std::size_t>(std::lower_bound(rest.begin(), rest.end(), v)
                                        - rest.begin());
    };
    std::vector<std::uint32_t> index(rest.size(), kUnvisited);
    std::vector<std::uint32_t> low(rest.size(), 0);
    std::vector<std::uint8_t> onStack(rest.size(), 0);
    std::vector<RecordIndex> stack;
    struct Frame
    {
        RecordIndex node;
        std::uint32_t edge;
    };
    std::vector<Frame> frames;
    std::vector<RecordIndex> members;
    std::uint32_t counter = 0;

    // A component of more than one record, or one referencing itself: each member's hash from a
    // walk that starts at it and numbers the members in the order it meets them, following the
    // references in their order; what lies outside enters by its hash.
    auto hashComponent = [&](std::vector<RecordIndex> &component) {
        std::sort(component.begin(), component.end());
        const auto inside = [&](RecordIndex w) {
            return w != kUndefined && std::binary_search(component.begin(), component.end(), w);
        };
        std::vector<std::uint64_t> result2(component.size());
        if (component.size() <= kExactComponent) {
            std::unordered_map<RecordIndex, std::uint32_t> label;
            std::vector<RecordIndex> order;
            for (std::size_t k = 0; k < component.size(); ++k) {
                label.clear();
                order.clear();
                label.emplace(component[k], 0);
                order.push_back(component[k]);
                Hasher h;
                h.add(kTagRecord);
                for (std::size_t head = 0; head < order.size(); ++head) {
                    const RecordIndex u = order[head];
                    h.add(own[u]);
                    for (const RecordIndex w : records.references(u)) {
                        if (w == kUndefined) {
                            h.add(kTagUndefined);
                        } else if (inside(w)) {
                            const auto [it, added]
                                = label.emplace(w, static_cast<std::uint32_t>(order.size()));
                            if (added)
                                order.push_back(w);
                            h.add(kTagInside);
                            h.add(static_cast<std::uint64_t>(it->second));
                        } else {
                            h.add(kTagOutside);
                            h.add(hash[w]);
                        }
                    }
                }
                result2[k] = h.value();
            }
        } else {
            // Rounds of refinement: each member's value from its own and its references' values
            // of the round before, then the sum over the component (which no order changes).
            std::vector<std::uint64_t> value(component.size());
            std::vector<std::uint64_t> next(component.size());
            auto slot = [&](RecordIndex w) {
                return static_cast<std::size_t>(
                    std::lower_bound(component.begin(), component.end(), w) - component.begin());
            };
            for (std::size_t k = 0; k < component.size(); ++k)
                value[k] = own[component[k]];
            for (int round = 0; round < kRefinementRounds; ++round) {
                for (std::size_t k = 0; k < component.size(); ++k) {
                    Hasher h;
                    h.add(value[k]);
                    for (const RecordIndex w : records.references(component[k])) {
                        if (w == kUndefined)
                            h.add(kTagUndefined);
                        else if (inside(w))
                            h.add(value[slot(w)]);
                        else
                            h.add(hash[w]);
                    }
                    next[k] = h.value();
                }
                value.swap(next);
            }
            std::uint64_t sum = 0;
            for (const std::uint64_t v : value)
                sum += v;
            for (std::size_t k = 0; k < component.size(); ++k) {
                Hasher h;
                h.add(kTagRecord);
                h.add(value[k]);
                h.add(sum);
                result2[k] = h.value();
            }
        }
        for (std::size_t k = 0; k < component.size(); ++k)
            hash[component[k]] = result2[k];
        result.m_cycleMembers.insert(result.m_cycleMembers.end(), component.begin(),
                                     component.end());
    };

    for (const RecordIndex root : rest) {
        if (index[restSlot(root)] != kUnvisited)
            continue;
        index[restSlot(root)] = low[restSlot(root)] = counter++;
        stack.push_back(root);
        onStack[restSlot(root)] = 1;
        frames.push_back({root, 0});
        while (!frames.empty()) {
            const RecordIndex v = frames.back().node;
            const std::size_t sv = restSlot(v);
            const std::span<const RecordIndex> refs = records.references(v);
            if (frames.back().edge < refs.size()) {
                const RecordIndex w = refs[frames.back().edge++];
                if (w == kUndefined || done[w])
                    continue;
                const std::size_t sw = restSlot(w);
                if (index[sw] == kUnvisited) {
                    index[sw] = low[sw] = counter++;
                    stack.push_back(w);
                    onStack[sw] = 1;
                    frames.push_back({w, 0});
                } else if (onStack[sw]) {
                    low[sv] = std::min(low[sv], index[sw]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const std::size_t su = restSlot(frames.back().node);
                low[su] = std::min(low[su], low[sv]);
            }
            if (low[sv] != index[sv])
                continue;
            if (stack.back() == v
                && std::find(refs.begin(), refs.end(), v) == refs.end()) { // on no cycle
                stack.pop_back();
                onStack[sv] = 0;
                hash[v] = plain(v);
                done[v] = 1;
                continue;
            }
            members.clear();
            for (;;) {
                const RecordIndex w = stack.back();
                stack.pop_back();
                onStack[restSlot(w)] = 0;
                members.push_back(w);
                if (w == v)
                    break;
            }
            hashComponent(members);
            for (const RecordIndex w : members)
                done[w] = 1;
        }
    }
    std::sort(result.m_cycleMembers.begin(), result.m_cycleMembers.end());
    result.m_tolerance = options.tolerance;
    return result;
}

std::vector<std::uint64_t> attributeHashes(const Records &records, const StructuralHashes &hashes,
                                           RecordIndex r)
{
    const ParameterView view = parametersOf(records, r);
    const std::span<const RecordIndex> refs = records.references(r);
    std::vector<std::uint64_t> out;
    std::size_t ref = 0;
    std::string upper;
    for (const ParameterView::Entity &entity : view.entities()) {
        const std::uint32_t list = entity.list;
        for (std::uint32_t a = view.firstChild(list); a < view.end(list); a = view.end(a)) {
            Hasher h;
            for (std::uint32_t i = a; i < view.end(a); ++i) {
                addNode(h, view, i, hashes.tolerance(), upper);
                if (view[i].kind == ParamKind::Reference) {
                    const RecordIndex w = ref < refs.size() ? refs[ref] : kUndefined;
                    ++ref;
                    h.add(w == kUndefined || w >= hashes.size() ? kTagUndefined : hashes.of(w));
                }
            }
            out.push_back(h.h);
        }
    }
    return out;
}

} // namespace kelvornis::step
