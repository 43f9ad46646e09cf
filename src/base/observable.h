#pragma once

#include <cmath>
#include <type_traits>

namespace lisorel {

// Stores `value` in `field` and tells whether observers must hear of it: only a
// real change counts, except that a NaN always counts as a change.
template <class T, class U>
bool assignChanged(T& field, U&& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T v = static_cast<T>(value);
        const bool changed = std::isnan(v) || std::isnan(field) || field != v;
        field = v;
        return changed;
    } else {
        const bool changed = !(field == value);
        field = std::forward<U>(value);
        return changed;
    }
}

} // namespace lisorel
