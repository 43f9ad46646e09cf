#pragma once

#include "settings/helpmarkup.h"

#include <QString>

#include <array>

namespace lisorel {

// The fixed texts of the editor's help card: first steps and the reading
// screen's keys, the short version of the help window.
struct HelpPanelContent {
    static constexpr int shortcutCount = 18;
    // Plain texts, shown as written.
    static const std::array<QString, 4>& startSteps();
    static const std::array<HelpKey, shortcutCount>& shortcuts();
    // With emphasis on the four key names.
    static QString keySummary();
    static QString sharedReading();
    static QString dragNote();
};

// How many columns of at least `minimum` wide, `spacing` apart, fit in `width`
// (always at least one), as an adaptive grid counts them.
int adaptiveColumnCount(double width, double minimum, double spacing);

} // namespace lisorel
