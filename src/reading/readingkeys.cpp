/*
 * Maps a key press to a reading action, keeping no state between presses. Keys with a code of
 * their own are tried first, and what they leave over is looked up as a character. The path counts
 * as much as the key, since a few keys act or are swallowed on one path only. A key found in
 * neither table comes back unhandled and goes on its way.
 */
#include "reading/readingkeys.h"

#include <QChar>

namespace lisorel {

namespace {

KeyOutcome act(ReadingAction action) { return KeyOutcome{action, true}; }

// The keys with a code of their own; none for a character key.
std::optional<KeyOutcome> namedKey(KeyPath path, const ReadingKey& key, bool fullScreen)
{
    const bool command = key.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = key.modifiers.testFlag(Qt::ShiftModifier);
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (command)
            return act(ReadingAction::TogglePlay);
        // The filter lets a plain Return go on; the screen's handler swallows it.
        return KeyOutcome{std::nullopt, path == KeyPath::Focus};
    case Qt::Key_Space:
        return act(ReadingAction::TogglePlay);
    case Qt::Key_Escape:
        return act(fullScreen ? ReadingAction::LeaveFullScreen : ReadingAction::Exit);
    case Qt::Key_Home:
        return act(ReadingAction::JumpToStart);
    case Qt::Key_End:
        return act(ReadingAction::JumpToEnd);
    case Qt::Key_Left:
        // Ctrl turns the column keys into jumps; Shift changes nothing here, while for Up and Down
        // it is Shift that counts and Ctrl that doesn't.
        return act(command ? ReadingAction::JumpToStart : ReadingAction::NarrowerColumn);
    case Qt::Key_Right:
        return act(command ? ReadingAction::JumpToEnd : ReadingAction::WiderColumn);
    case Qt::Key_Down:
        return act(shift ? ReadingAction::LineRatioDown : ReadingAction::SlowDown);
    case Qt::Key_Up:
        return act(shift ? ReadingAction::LineRatioUp : ReadingAction::SpeedUp);
    default:
        return std::nullopt;
    }
}

std::optional<ReadingAction> characterAction(QChar c, KeyPath path)
{
    // Lower-casing first lets V and v reach the same case.
    switch (c.toLower().unicode()) {
    case '+':
    case '=':
        return ReadingAction::LargerText;
    case '-':
        return ReadingAction::SmallerText;
    case 'v':
        return ReadingAction::ToggleVoice;
    case 'c':
        return ReadingAction::ToggleHighlight;
    case 'l':
        return ReadingAction::CycleTheme;
    case 'p':
        return ReadingAction::ToggleMinimap;
    case 't':
        return ReadingAction::ToggleBigTimer;
    case 'k':
        return ReadingAction::ToggleCamera;
    case 'e':
        return ReadingAction::ToggleHeardWords;
    case 'r':
        return ReadingAction::ToggleRecording;
    case 'h':
        return ReadingAction::CycleHudMode;
    case 'f':
        return ReadingAction::ToggleFullScreen;
    case 'g':
        return ReadingAction::ToggleReadingLine;
    // Only the filter opens the settings and the help.
    case 's':
        return path == KeyPath::Filter ? std::optional(ReadingAction::OpenSettings) : std::nullopt;
    case '?':
    case '/':
        return path == KeyPath::Filter ? std::optional(ReadingAction::OpenHelp) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

KeyOutcome readingKeyOutcome(KeyPath path, const ReadingKey& key, bool fullScreen)
{
    // This tests whether the key is known, not whether it acts: a plain Return gives a filled
    // optional whose action is empty, and must stop here.
    if (const auto named = namedKey(path, key, fullScreen))
        return *named;
    // Qt's own keys (arrows, function keys…) lie above the characters.
    if (key.key <= 0 || key.key > 0xFFFF)
        return {};
    // QChar holds 16 bits, so the range check above has to come first. Qt::Key_V is 0x56, the
    // character V, which gives ToggleVoice.
    if (const auto action = characterAction(QChar(key.key), path))
        return act(*action);
    return {};
}

} // namespace lisorel
