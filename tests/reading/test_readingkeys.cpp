/*
 * Checks how a key press on the reading screen becomes an action. Each row of one table gives the
 * path the key came by, the key, its modifiers and the full-screen state, with the action and the
 * handled flag expected. A single loop passes them to readingKeyOutcome and compares both results.
 * The rows are independent, so a new binding needs no more than a new row.
 */
#include "reading/readingkeys.h"

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

using A = ReadingAction;
// Short names keep a table row on one line. F is the filter path and V the focus path: the route a
// key took, not to be confused with Key_F and Key_V in the same table.
constexpr auto F = KeyPath::Filter;
constexpr auto V = KeyPath::Focus;
// A default-constructed flag set is empty, so this stands for no modifier held.
const Qt::KeyboardModifiers none;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// No action does not mean that the key passes on: plain Return on the focus path expects nullopt
// with handled true and is used up without effect, while Ctrl+Q expects nullopt with false.
struct Row {
    KeyPath path;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Decides what Escape does: it leaves full screen when this is true and exits the reading when
    // it is false.
    bool fullScreen;
    std::optional<ReadingAction> action;
    bool handled;
};

TEST(ReadingKeysTest, BothPathsFollowTheirTables)
{
    const Row rows[] = {
        // Return starts the text only with Ctrl; the filter lets a plain one go, the screen swallows it.
        {F, Qt::Key_Return, ctrl, false, A::TogglePlay, true},
        {F, Qt::Key_Return, none, false, std::nullopt, false},
        {V, Qt::Key_Return, none, false, std::nullopt, true},
        {V, Qt::Key_Enter, ctrl | Qt::KeypadModifier, false, A::TogglePlay, true},
        {F, Qt::Key_Space, shift, false, A::TogglePlay, true},
        // Escape leaves full screen first, then the reading screen.
        {F, Qt::Key_Escape, none, true, A::LeaveFullScreen, true},
        {F, Qt::Key_Escape, none, false, A::Exit, true},
        {V, Qt::Key_Escape, none, false, A::Exit, true},
        {F, Qt::Key_Home, none, false, A::JumpToStart, true},
        {V, Qt::Key_End, none, false, A::JumpToEnd, true},
        {F, Qt::Key_Left, ctrl, false, A::JumpToStart, true},
        // Shift does not change Left and Right.
        {F, Qt::Key_Left, shift, false, A::NarrowerColumn, true},
        {V, Qt::Key_Right, ctrl | shift, false, A::JumpToEnd, true},
        {F, Qt::Key_Right, none, false, A::WiderColumn, true},
        {F, Qt::Key_Up, shift, false, A::LineRatioUp, true},
        {F, Qt::Key_Up, ctrl, false, A::SpeedUp, true},
        {V, Qt::Key_Down, shift, false, A::LineRatioDown, true},
        {V, Qt::Key_Down, none, false, A::SlowDown, true},
        // Characters ignore modifiers: Ctrl+V switches the voice and is used up.
        {F, Qt::Key_V, ctrl, false, A::ToggleVoice, true},
        {V, Qt::Key_V, shift, false, A::ToggleVoice, true},
        {F, Qt::Key_Plus, shift, false, A::LargerText, true},
        {F, Qt::Key_Equal, none, false, A::LargerText, true},
        {V, Qt::Key_Minus, none, false, A::SmallerText, true},
        {F, Qt::Key_C, none, false, A::ToggleHighlight, true},
        {F, Qt::Key_L, none, false, A::CycleTheme, true},
        {F, Qt::Key_P, none, false, A::ToggleMinimap, true},
        {F, Qt::Key_T, none, false, A::ToggleBigTimer, true},
        {F, Qt::Key_K, none, false, A::ToggleCamera, true},
        {F, Qt::Key_E, none, false, A::ToggleHeardWords, true},
        {F, Qt::Key_R, none, false, A::ToggleRecording, true},
        {F, Qt::Key_H, ctrl, false, A::CycleHudMode, true},
        {V, Qt::Key_F, none, true, A::ToggleFullScreen, true},
        {F, Qt::Key_G, none, false, A::ToggleReadingLine, true},
        // Settings and help only through the filter.
        {F, Qt::Key_S, none, false, A::OpenSettings, true},
        {V, Qt::Key_S, none, false, std::nullopt, false},
        {F, Qt::Key_Question, shift, false, A::OpenHelp, true},
        {F, Qt::Key_Slash, none, false, A::OpenHelp, true},
        {V, Qt::Key_Question, shift, false, std::nullopt, false},
        // Keys outside the tables pass on: Ctrl+Q reaches the menu.
        {F, Qt::Key_Q, ctrl, false, std::nullopt, false},
        {F, Qt::Key_F5, none, false, std::nullopt, false},
        {F, Qt::Key_Eacute, none, false, std::nullopt, false},
        {V, 0, none, false, std::nullopt, false},
    };
    for (const Row& row : rows) {
        const KeyOutcome outcome = readingKeyOutcome(row.path, ReadingKey{row.key, row.modifiers}, row.fullScreen);
        // The whole outcome is compared, so a right action with a wrong handled flag fails too.
        // EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(outcome, (KeyOutcome{row.action, row.handled}))
            << "key 0x" << std::hex << row.key << " on the " << (row.path == F ? "filter" : "focus") << " path";
    }
}

} // namespace
} // namespace lisorel::test
