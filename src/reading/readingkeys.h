#pragma once

#include "reading/readingaction.h"

#include <Qt>

#include <optional>

namespace lisorel {

// A key press as the reading screen sees it: the key (Qt::Key, which for a
// character key is the character typed with Shift but without the other
// modifiers) and the modifiers held.
struct ReadingKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};

// The two ways a key reaches the reading screen: the filter that sees every
// key of its window before any widget, and the screen's own handler, which
// sees what the filter let through.
enum class KeyPath { Filter, Focus };

// What a key does: an action, and whether the key is used up (a key that is
// not goes on its normal way, to a menu shortcut or the window).
struct KeyOutcome {
    std::optional<ReadingAction> action;
    bool handled = false;
    bool operator==(const KeyOutcome&) const = default;
};

// The reading screen's keyboard table. Ctrl plays the part of the Command key;
// Shift and Ctrl count whatever else is held. Character keys ignore modifiers.
KeyOutcome readingKeyOutcome(KeyPath path, const ReadingKey& key, bool fullScreen);

} // namespace lisorel
