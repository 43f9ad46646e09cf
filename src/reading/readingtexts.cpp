/*
 * Turns the reading screen's state into what it displays: French captions and toasts, chip colours
 * and symbols, and yes-or-no answers on which top pieces show. Each function works from its
 * arguments alone and keeps nothing between calls, so the caller has to ask again when the state
 * changes. Where several conditions can hold at once, the order of the early returns decides which
 * one is told. The session chip is the one result read from a live object; it is a copy of that
 * moment and gets its roster text from the same helper others can call.
 */
#include "reading/readingtexts.h"

#include "base/textformat.h"

#include <algorithm>

namespace lisorel {

namespace ReadingColors {
QColor accent() { return QColor::fromRgbF(0.37f, 0.92f, 0.83f); }
QColor activeTint() { return QColor::fromRgbF(0.2f, 0.85f, 0.4f); }
QColor warningToast() { return QColor::fromRgbF(0.76f, 0.25f, 0.05f); }
QColor green() { return QColor(52, 199, 89); }
QColor orange() { return QColor(255, 149, 0); }
QColor cyan() { return QColor(50, 173, 230); }
QColor red() { return QColor(255, 59, 48); }
QColor yellow() { return QColor(255, 204, 0); }
QColor gray() { return QColor(142, 142, 147); }
} // namespace ReadingColors

// Running wins over the offset. Stopped at 12.5 gives "Pause"; stopped at 0, or below it, gives
// "Prêt".
PlaybackLabel playbackLabel(bool running, double offset)
{
    if (running)
        return {QStringLiteral("▶ Lecture"), ReadingColors::green()};
    if (offset > 0)
        return {QStringLiteral("⏸ Pause"), ReadingColors::orange()};
    return {QStringLiteral("⏹ Prêt"), ReadingColors::cyan()};
}

// The tests run from the most to the least pressing, and the first that holds decides the whole
// chip. With the voice off, an error or a hold is not shown here at all.
VoiceChip voiceChip(bool voiceOn, bool statusIsError, bool holding, bool highlightOn)
{
    if (!voiceOn)
        return {{QStringLiteral("mic.slash.fill")}, QStringLiteral("coupée"), std::nullopt,
                QStringLiteral("Suivi vocal désactivé — V pour l'activer")};
    if (statusIsError)
        return {{QStringLiteral("exclamationmark.triangle.fill")}, QStringLiteral("problème"), ReadingColors::red(),
                QStringLiteral("Problème de reconnaissance vocale")};
    // Tested before the highlight, so a waiting text stays orange with a single symbol even when
    // the coloured word is on.
    if (holding)
        return {{QStringLiteral("mic.fill")}, QStringLiteral("en attente"), ReadingColors::orange(),
                QStringLiteral("Le texte n'est plus reconnu (improvisation ?) : il attend que tu y reviennes, là où "
                               "tu en étais")};
    if (highlightOn)
        return {{QStringLiteral("mic.fill"), QStringLiteral("highlighter")}, QStringLiteral("active"),
                ReadingColors::accent(), QStringLiteral("Le texte suit ta voix, mot reconnu en couleur — V / C")};
    return {{QStringLiteral("mic.fill")}, QStringLiteral("active"), ReadingColors::green(),
            QStringLiteral("Le texte suit ta voix — V pour couper, C pour colorer le mot reconnu")};
}

QString recordingBadgeText(double seconds) { return QStringLiteral("● Enregistre ") + minutesSecondsText(seconds); }

QString cueTitle(const QString& speaker, int seconds)
{
    QString title = QStringLiteral("Ta prochaine réplique (") + speaker + QLatin1Char(')');
    // The seconds are whole: 5 adds " · dans ~5 s", while 0 or a negative value leaves the title
    // without a time.
    if (seconds >= 1)
        title += QStringLiteral(" · dans ~") + QString::number(seconds) + QStringLiteral(" s");
    return title;
}

// A reading size of 60 gives 25.2; 40 gives 16.8, raised to 18, and 80 gives 33.6, lowered to 32.
double cuePreviewPointSize(double fontSize) { return std::clamp(0.42 * fontSize, 18.0, 32.0); }

QString heardWordsText(const QString& preview) { return QStringLiteral("🎙 ") + preview; }

QString matchedWordCaption(const QString& word) { return QStringLiteral("→ « ") + word + QStringLiteral(" »"); }

bool recordingBadgeAtTop(bool recording, bool showBigTimer) { return recording && !showBigTimer; }

bool heardWordsShown(bool voiceOn, bool showHeardWords, const QString& preview)
{
    return voiceOn && showHeardWords && !preview.isEmpty();
}

bool voiceStatusShown(const std::optional<QString>& text, bool isError, bool showBigTimer)
{
    // An error shows even beside the big timer, whereas an ordinary status gives way to it. Only
    // the presence of the text is tested: a present but empty string still counts as shown.
    return text && (isError || !showBigTimer);
}

QString remoteEditToast(const QString& who, EditPlace place)
{
    const QString name = who.isEmpty() ? QStringLiteral("L'autre") : who;
    // A formatting change returns here, so it never gets the "plus haut" or "plus bas" ending,
    // which tells where the words changed.
    if (place == EditPlace::Formatting)
        return QStringLiteral("✏️ ") + name + QStringLiteral(" a changé la mise en forme");
    QString text = QStringLiteral("✏️ ") + name + QStringLiteral(" a modifié le texte");
    if (place == EditPlace::Above)
        text += QStringLiteral(" (plus haut)");
    else if (place == EditPlace::Below)
        text += QStringLiteral(" (plus bas)");
    return text;
}

QString recordWaitingToast(const QStringList& names)
{
    // Only this computer's own answer is still awaited: nobody to name.
    QStringList named;
    // Trimming serves only the blank test; a real name is kept as it was given. A blank one still
    // takes its place in the list, so that somebody is seen to be awaited.
    for (const QString& name : names)
        named.append(name.trimmed().isEmpty() ? QStringLiteral("quelqu'un") : name);
    if (named.isEmpty())
        return {};
    return QStringLiteral("⏺ En attente ") + ofName(named.join(QStringLiteral(", ")))
        + QStringLiteral(" (autorisation caméra et micro)…");
}

QString noSpeakerChoice() { return QStringLiteral("— (pas d'annonce)"); }

// The list is searched for the spelling to display, because `value` has lost its capitals: "anna"
// finds "Anna". The first match wins, and a value that no speaker matches is shown as it stands.
QString speakerChoiceToast(const QString& value, const std::vector<QString>& speakers)
{
    if (value.isEmpty())
        return QStringLiteral("🎭 Pas d'annonce de réplique");
    QString name = value;
    for (const QString& speaker : speakers)
        if (speaker.toLower() == value) {
            name = speaker;
            break;
        }
    return QStringLiteral("🎭 Tu es ") + name + QStringLiteral(" : ta prochaine réplique s'affichera en bas");
}

QString temoinSwitchToast(bool nowOn, bool connected)
{
    // The connection matters only when switching on; switching off reads the same in or out of a
    // session.
    if (!nowOn)
        return QStringLiteral("🎞 Témoin : non");
    if (connected)
        return QStringLiteral("🎞 Témoin : oui — tu entres dans l'appel ; il sera filmé au prochain enregistrement");
    return QStringLiteral("🎞 Témoin : oui — rejoins d'abord une séance (Séance à plusieurs)");
}

SessionChip sessionChip(const SharedSession& session)
{
    using Kind = SharedSession::State::Kind;
    const Kind kind = session.state().kind;
    SessionChip chip;
    // A room code is enough to show the chip while idle, and any state other than idle shows it
    // without a code, so a failure stays visible.
    chip.shown = session.roomCode() || kind != Kind::Idle;
    switch (kind) {
    case Kind::Idle:
        chip.dot = ReadingColors::gray();
        break;
    case Kind::Connecting:
    case Kind::Reconnecting:
        chip.dot = ReadingColors::yellow();
        break;
    case Kind::Connected:
        // Being connected is not enough for green: any script comparison other than `Same` gives
        // orange.
        chip.dot = session.scriptMatch().kind == SharedSession::ScriptMatch::Kind::Same ? ReadingColors::green()
                                                                                        : ReadingColors::orange();
        break;
    case Kind::Failed:
        chip.dot = ReadingColors::red();
        break;
    }
    chip.roomCode = session.roomCode();
    chip.status = session.statusText();
    const QList<SessionMember>& members = session.members();
    // A member whose `rec` is unset counts as not filming but still counts in the total: one true,
    // one false and one unset give 1/3.
    const int filming = int(std::count_if(members.begin(), members.end(),
                                          [](const SessionMember& member) { return member.rec.value_or(false); }));
    chip.roster = recordingRosterText(filming, int(members.size()));
    return chip;
}

QString recordingRosterText(int filming, int members)
{
    // The empty result lets the caller leave the roster out when nobody films, rather than show
    // "0/3".
    if (filming <= 0)
        return {};
    return QStringLiteral("· ⏺ ") + QString::number(filming) + QLatin1Char('/') + QString::number(members)
        + QStringLiteral(" enregistrent");
}

} // namespace lisorel
