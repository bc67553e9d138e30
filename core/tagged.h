#pragma once

// Integers that mean different things (a type's id, a record's number, a line's number) as types
// of their own: the compiler then refuses one where the other is meant, and a table indexed by
// one is not indexed by another by mistake.

#include <compare>
#include <cstddef>
#include <vector>

namespace kelvornis {

// A Rep that is a Tag: made from its Rep only on purpose (explicitly), read with value(),
// compared and ordered with its own kind only. As cheap as the Rep; throws nothing.
template<typename Tag, typename Rep> class Tagged
{
public:
    using Representation = Rep;

    constexpr Tagged() = default;
    constexpr explicit Tagged(Rep value) : m_value(value) {}

    constexpr Rep value() const { return m_value; }

    friend constexpr bool operator==(Tagged, Tagged) = default;
    friend constexpr auto operator<=>(Tagged, Tagged) = default;

private:
    Rep m_value{};
};

// The ids 0, 1, ... up to count (not included), for a loop over every id: for (Id id : IdRange).
template<typename Id> class IdRange
{
public:
    using Rep = typename Id::Representation;

    class Iterator
    {
    public:
        constexpr explicit Iterator(Rep v) : m_v(v) {}
        constexpr Id operator*() const { return Id(m_v); }
        constexpr Iterator &operator++()
        {
            ++m_v;
            return *this;
        }
        friend constexpr bool operator==(Iterator, Iterator) = default;

    private:
        Rep m_v;
    };

    constexpr explicit IdRange(std::size_t count) : m_count(static_cast<Rep>(count)) {}
    constexpr Iterator begin() const { return Iterator(Rep{0}); }
    constexpr Iterator end() const { return Iterator(m_count); }

private:
    Rep m_count;
};

template<typename Id> constexpr IdRange<Id> idsUpTo(std::size_t count)
{
    return IdRange<Id>(count);
}

// A table with one value for each id, indexed by that kind of id only. O(1) access; the
// constructor throws std::bad_alloc.
template<typename Id, typename T> class ById
{
public:
    ById() = default;
    explicit ById(std::size_t count, const T &value = T()) : m_values(count, value) {}

    T &operator[](Id id) { return m_values[static_cast<std::size_t>(id.value())]; }
    const T &operator[](Id id) const { return m_values[static_cast<std::size_t>(id.value())]; }
    std::size_t size() const { return m_values.size(); }
    auto begin() { return m_values.begin(); }
    auto end() { return m_values.end(); }
    auto begin() const { return m_values.begin(); }
    auto end() const { return m_values.end(); }

private:
    std::vector<T> m_values;
};

} // namespace kelvornis
