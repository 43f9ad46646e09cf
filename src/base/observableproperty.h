#pragma once

#include "base/observable.h"

#include <QSizeF>

#include <optional>
#include <type_traits>
#include <utility>

namespace lisorel {

// How a property's getter hands its value out: numbers and other small values
// by copy, everything else by reference.
template <class T>
using PropertyValue = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// Stores `value` and tells whether observers must hear of it (see assignChanged).
// Sizes compare exactly, as numbers do: QSizeF's own equality is fuzzy.
template <class T>
bool assignProperty(T& field, const T& value)
{
    return assignChanged(field, value);
}
inline bool assignProperty(QSizeF& field, const QSizeF& value)
{
    const bool changed = !(field.width() == value.width() && field.height() == value.height());
    field = value;
    return changed;
}
inline bool assignProperty(std::optional<QSizeF>& field, const std::optional<QSizeF>& value)
{
    const bool changed = field.has_value() != value.has_value()
        || (value && !(field->width() == value->width() && field->height() == value->height()));
    field = value;
    return changed;
}

} // namespace lisorel

// Observable properties of a QObject, written once per property in the class
// body: LISOREL_PROPERTY(double, speed, Speed, 50) declares speed(),
// setSpeed(value), the signal speedChanged() and the member m_speed (50 here;
// the initial value may be left out). The setter stores every value and emits
// only on a real change (a NaN always counts). moc expands these macros, so the
// signals are real signals. A type with a comma in it needs an alias first.
// Each macro leaves the class in its public section.

// The getter, the signal and the member; the setter is written by hand.
#define LISOREL_PROPERTY_WITHOUT_SETTER(Type, name, Name, ...)                   \
public:                                                                            \
    ::lisorel::PropertyValue<Type> name() const { return m_##name; }               \
Q_SIGNALS:                                                                         \
    void name##Changed();                                                          \
private:                                                                           \
    Type m_##name{__VA_ARGS__};                                                    \
public:

// The setter alone: stores the value and emits on a real change.
#define LISOREL_PROPERTY_SETTER(Type, name, Name)                                  \
    void set##Name(::lisorel::PropertyValue<Type> value)                           \
    {                                                                              \
        if (::lisorel::assignProperty(m_##name, value))                            \
            emit name##Changed();                                                  \
    }

#define LISOREL_PROPERTY(Type, name, Name, ...)                                    \
    LISOREL_PROPERTY_WITHOUT_SETTER(Type, name, Name, __VA_ARGS__)                 \
    LISOREL_PROPERTY_SETTER(Type, name, Name)

// State that only the class itself changes: everyone may read and observe it,
// the setter is private (tests reach it through a friend of the class).
#define LISOREL_READONLY_PROPERTY(Type, name, Name, ...)                           \
    LISOREL_PROPERTY_WITHOUT_SETTER(Type, name, Name, __VA_ARGS__)                 \
private:                                                                           \
    LISOREL_PROPERTY_SETTER(Type, name, Name)                                      \
public:
