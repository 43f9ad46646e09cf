#pragma once

#include "script/textcomparison.h"

#include "session/sharedsession.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lisorel {

// The reading screen's colours.
namespace ReadingColors {
QColor accent();        // the reading marker, the voice chip's highlight, the recognised word
QColor activeTint();    // an active toolbar button
QColor warningToast();  // the background of a warning toast
QColor green();
QColor orange();
QColor cyan();
QColor red();
QColor yellow();
QColor gray();
} // namespace ReadingColors

// What the big timer says of the playback.
struct PlaybackLabel {
    QString text;
    QColor color;
    bool operator==(const PlaybackLabel&) const = default;
};
PlaybackLabel playbackLabel(bool running, double offset);

// What the voice chip shows: symbols, state word, colour (none: the text
// colour, faded) and tooltip.
struct VoiceChip {
    QStringList symbols;
    QString word;
    std::optional<QColor> color;
    QString tooltip;
    bool operator==(const VoiceChip&) const = default;
};
VoiceChip voiceChip(bool voiceOn, bool statusIsError, bool holding, bool highlightOn);

// "● Enregistre 01:15".
QString recordingBadgeText(double seconds);

// The next-line cue's title; the seconds part only from 1 s on.
QString cueTitle(const QString& speaker, int seconds);
// The cue's preview size: 0.42 × the reading size, within 18…32 pt.
double cuePreviewPointSize(double fontSize);

// The heard words at the top of the screen.
QString heardWordsText(const QString& preview);
QString matchedWordCaption(const QString& word);

// Which top pieces show.
bool recordingBadgeAtTop(bool recording, bool showBigTimer);
bool heardWordsShown(bool voiceOn, bool showHeardWords, const QString& preview);
bool voiceStatusShown(const std::optional<QString>& text, bool isError, bool showBigTimer);

// The toast for a peer's edit of the text being read; an empty name is "L'autre".
QString remoteEditToast(const QString& who, EditPlace place);
QString recordWaitingToast(const QStringList& names);

// The speaker picker: the first choice's text, and the toast of a choice
// (`value` is a lower-case name, or empty for none).
QString noSpeakerChoice();
QString speakerChoiceToast(const QString& value, const std::vector<QString>& speakers);

// The témoin switch's toast; a refusal shows the session's own text.
QString temoinSwitchToast(bool nowOn, bool connected);

// "· ⏺ 1/3 enregistrent", or empty when nobody films.
QString recordingRosterText(int filming, int members);

// The status line's chip of the shared session.
struct SessionChip {
    bool shown = false;
    QColor dot;
    std::optional<QString> roomCode;
    QString status;
    QString roster;
    bool operator==(const SessionChip&) const = default;
};
SessionChip sessionChip(const SharedSession& session);

} // namespace lisorel
