#pragma once

#include "alignment/alignmentconfig.h"
#include "engine/enginetypes.h"

#include <QString>

#include <array>
#include <cstdint>

namespace lisorel {

// The segments of the tolerance picker, for matchTolerance 0, 1 and 2.
const std::array<QString, 3>& toleranceLabels();
// The segments of the catch-up pickers, in the order offered.
inline constexpr auto kCatchUpLabel = enumTable<CatchUpSpeed, QStringView>(
    {{CatchUpSpeed::Gentle, u"Douce"}, {CatchUpSpeed::Normal, u"Normale"}, {CatchUpSpeed::Fast, u"Rapide"},
     {CatchUpSpeed::VeryFast, u"Très rapide"}, {CatchUpSpeed::Immediate, u"Immédiate"}});

// One row of the advanced voice settings: a slider over an integer field or a
// check box over a Boolean one, with its caption.
struct VoiceSettingRow {
    QString title;
    QString caption;
    std::int64_t AlignmentConfig::*number = nullptr; // a slider when set
    bool AlignmentConfig::*flag = nullptr;           // a check box when set
    int minimum = 0;
    int maximum = 0;
    // Shown only while the fallback advance is on.
    bool needsAutoAdvance = false;
};
// The seven rows, in the order shown.
const std::array<VoiceSettingRow, 7>& advancedVoiceRows();
bool showsRow(const VoiceSettingRow& row, const AlignmentConfig& config);
// The number of a slider row and " mots" ("41 mots").
QString wordCountText(std::int64_t words);

// The current configuration with one field replaced, the whole to be applied:
// a slider's value rounded to the nearest integer (halves away from zero), a
// check box's requested value, a tolerance segment.
AlignmentConfig withNumber(AlignmentConfig config, std::int64_t AlignmentConfig::*field, double sliderValue);
AlignmentConfig withFlag(AlignmentConfig config, bool AlignmentConfig::*field, bool value);
AlignmentConfig withTolerance(AlignmentConfig config, int segment);

// What "Valeurs par défaut" puts back: the default configuration and catch-up
// speeds; the journal check box is not part of it.
struct VoiceDefaults {
    AlignmentConfig config = AlignmentConfig::defaults();
    CatchUpSpeed forward = CatchUpSpeed::Fast;
    CatchUpSpeed backward = CatchUpSpeed::Normal;
};

// The journal check box and its note.
QString shareTextTitle();
QString shareTextNote();

} // namespace lisorel
