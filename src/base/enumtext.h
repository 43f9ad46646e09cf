#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace lisorel {

// The values an enumeration is stored or sent as (a text, a number), one row a
// case, in the order the cases are offered. Reading a value back finds the row
// that equals it exactly; what to do with a value that names no case is the
// reader's choice.
template <class Enum, class Value, std::size_t N>
class EnumTable {
public:
    using Row = std::pair<Enum, Value>;

    constexpr explicit EnumTable(const std::array<Row, N>& rows) : m_rows(rows) {}

    // The value of a case; the first row's for a case the table leaves out.
    constexpr Value valueOf(Enum value) const
    {
        for (const Row& row : m_rows)
            if (row.first == value)
                return row.second;
        return m_rows[0].second;
    }

    // The case whose value equals `value` exactly; none when no row does.
    template <class V>
    constexpr std::optional<Enum> find(const V& value) const
    {
        for (const Row& row : m_rows)
            if (row.second == value)
                return row.first;
        return std::nullopt;
    }
    template <class V>
    constexpr std::optional<Enum> find(const std::optional<V>& value) const
    {
        return value ? find(*value) : std::nullopt;
    }

    // The case after `value` in the table's order, the first after the last.
    constexpr Enum next(Enum value) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (m_rows[i].first == value)
                return m_rows[(i + 1) % N].first;
        return m_rows[0].first;
    }

    // The text of a case, for tables of texts.
    QString text(Enum value) const
        requires std::is_same_v<Value, QStringView>
    {
        return valueOf(value).toString();
    }

    const std::array<Row, N>& rows() const { return m_rows; }

private:
    std::array<Row, N> m_rows;
};

// enumTable<HudMode, QStringView>({{HudMode::Big, u"big"}, …}): the row count is counted.
template <class Enum, class Value, std::size_t N>
constexpr EnumTable<Enum, Value, N> enumTable(std::pair<Enum, Value> (&&rows)[N])
{
    return EnumTable<Enum, Value, N>(std::to_array(std::move(rows)));
}

} // namespace lisorel
