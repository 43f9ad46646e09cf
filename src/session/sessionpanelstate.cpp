/*
 * Works out from a session's present state what its panel displays: enabled controls, status
 * symbol, member rows and French texts. The functions keep nothing and change nothing in the
 * session, so their results are snapshots to be computed again after each change.
 */
#include "session/sessionpanelstate.h"

#include "base/textformat.h"

#include <QUrl>

namespace lisorel {

namespace {

// Only spaces and tabs count as blank around a typed code.
bool isBlank(const QString& text)
{
    // Empty text passes the loop and counts as blank, which keeps joining disabled. Any other
    // character, a line break included, counts as content.
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

} // namespace

SessionPanelState SessionPanelState::of(const SharedSession& session, const QString& joinCode, bool temoinOn)
{
    using Kind = SharedSession::State::Kind;
    const Kind state = session.state().kind;
    const bool connecting = state == Kind::Connecting;
    SessionPanelState panel;
    // Holding a room code is enough to lock the fields, even while reconnecting or after a
    // failure.
    panel.fieldsEditable = !session.roomCode() && !connecting;
    panel.createEnabled = !connecting;
    panel.joinEnabled = !connecting && !isBlank(joinCode);
    panel.showsRoom = session.roomCode().has_value();
    panel.showsProgress = connecting;
    panel.callPanelOpen = session.callPanelOpen();
    panel.joinCallEnabled = state == Kind::Connected;
    // Greyed only when connected, with a holder in the room and the setting off here. Someone who
    // has it on can always turn it off.
    panel.temoinToggleEnabled = temoinOn || state != Kind::Connected || !session.temoinHolder();
    return panel;
}

StatusLook statusLook(SharedSession::State::Kind state)
{
    using Kind = SharedSession::State::Kind;
    switch (state) {
    case Kind::Idle:
        return {QStringLiteral("circle"), StatusTone::Secondary};
    case Kind::Connecting:
    case Kind::Reconnecting:
        return {QStringLiteral("arrow.triangle.2.circlepath"), StatusTone::Orange};
    case Kind::Connected:
        return {QStringLiteral("dot.radiowaves.left.and.right"), StatusTone::Green};
    // Leaves the switch for the return below, so a value outside the enum gets the failure look
    // too.
    case Kind::Failed:
        break;
    }
    return {QStringLiteral("exclamationmark.triangle.fill"), StatusTone::Red};
}

MemberRow memberRow(const SessionMember& member, const QString& myID)
{
    // Compared by id, since two members may have the same name. Flags the relay left out count as
    // off.
    return MemberRow{
        .name = member.id == myID ? member.name + QStringLiteral(" (toi)") : member.name,
        .reading = member.reading,
        .call = member.call.value_or(false),
        .temoin = member.temoin.value_or(false),
        .rec = member.rec.value_or(false),
    };
}

std::optional<QString> lastTemoinLinkText(const SharedSession::TemoinLink& link)
{
    const QUrl url(link.url, QUrl::StrictMode);
    // A relative address such as "abc" is valid to QUrl but has no scheme, hence the second test.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    QString text = QStringLiteral("Dernier témoin");
    if (!link.from.isEmpty())
        text += QStringLiteral(" (") + ofName(link.from) + QLatin1Char(')');
    return text;
}

QString differentTextWarning(const QString& name)
{
    return QStringLiteral("Ton texte n'est pas celui ") + ofName(name)
           + QStringLiteral(" : le défilement n'est pas synchronisé.");
}

QString adoptTextButton(const QString& name) { return QStringLiteral("Prendre le texte ") + ofName(name); }

} // namespace lisorel
