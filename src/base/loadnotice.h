#pragma once

#include <QString>

namespace lisorel {

// What a store found wrong with its files while loading, told to the user once
// when the first window opens: what was lost, what was found again, where the
// old file is kept.
struct LoadNotice {
    QString title;
    QString message;
    bool operator==(const LoadNotice&) const = default;
};

} // namespace lisorel
