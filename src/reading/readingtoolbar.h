#pragma once

#include "engine/enginetypes.h"
#include "reading/readingaction.h"

#include <QString>

#include <vector>

namespace lisorel {

// One button of the bottom toolbar.
struct ToolItem {
    QString symbol; // the symbol drawn on the button
    QString label;  // caption under it, big bar only
    QString key;    // the key that does the same, as text; empty without one
    QString help;   // tooltip
    bool active = false;
    // Carried for the help's sake; the bar shows every item.
    bool macOnly = false;
    ReadingAction action = ReadingAction::TogglePlay;

    QString identity() const { return symbol + label; }
    bool operator==(const ToolItem&) const = default;
};

struct ToolGroup {
    QString title;
    std::vector<ToolItem> items;
    bool operator==(const ToolGroup&) const = default;
};

// What the `active` looks and the play symbol follow.
struct ToolbarState {
    bool running = false;
    bool voiceOn = false;
    bool highlightOn = false;
    bool showHeardWords = false;
    bool hideCursorLine = false;
    bool showCamera = false;
    bool temoinOn = false;
    bool recording = false;
    bool showMinimap = false;
    bool showBigTimer = false;
    bool sessionConnected = false;
    bool operator==(const ToolbarState&) const = default;
};

// The six groups of the toolbar, in order, built afresh for each state.
std::vector<ToolGroup> toolbarGroups(const ToolbarState& state);

// The toolbar's arrangement: the first that fits the width.
enum class ToolbarLayout { BigRow, SmallRow, TwoRows };
// The two rows break after this many groups ("Lecture", "Voix", "Texte").
constexpr int kFirstRowGroups = 3;
ToolbarLayout fitToolbar(HudMode mode, double availableWidth, double bigRowWidth, double smallRowWidth);

} // namespace lisorel
