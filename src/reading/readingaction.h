#pragma once

namespace lisorel {

// What the reader asks of the reading screen, by a key or a toolbar button.
// The reading screen carries each one out (ReadingScreen::perform).
enum class ReadingAction {
    TogglePlay,
    JumpToStart,
    JumpToEnd,
    SlowDown,
    SpeedUp,
    ToggleVoice,
    ToggleHighlight,
    ToggleHeardWords,
    SmallerText,
    LargerText,
    NarrowerColumn,
    WiderColumn,
    // The reading line's ratio from the top grows by a step (the line moves down).
    LineRatioUp,
    LineRatioDown,
    ToggleReadingLine,
    ToggleCamera,
    ToggleTemoin,
    ToggleRecording,
    OpenColours,
    CycleTheme,
    ToggleMinimap,
    ToggleBigTimer,
    ToggleFullScreen,
    // Escape in full screen: the desktop does not leave it by itself.
    LeaveFullScreen,
    CycleHudMode,
    OpenSession,
    OpenSettings,
    OpenHelp,
    Exit,
};

} // namespace lisorel
