#pragma once

#include "session/sessionmessage.h"
#include "session/sharedsession.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lisorel {

// What the session panel shows and lets the user do, worked out from the session
// alone (plus the code being typed and the témoin setting), so that the panel
// only draws it.
struct SessionPanelState {
    bool fieldsEditable = false;   // the name and relay-address fields
    bool createEnabled = false;    // "Créer une séance"
    bool joinEnabled = false;      // "Rejoindre"
    bool showsRoom = false;        // the room block, else the start block
    bool showsProgress = false;    // the start block's progress indicator
    bool callPanelOpen = false;    // "Quitter l'appel" shown, else "Rejoindre l'appel"
    bool joinCallEnabled = false;  // "Rejoindre l'appel"
    bool temoinToggleEnabled = false;
    bool operator==(const SessionPanelState&) const = default;

    static SessionPanelState of(const SharedSession& session, const QString& joinCode, bool temoinOn);
};

// The status line's symbol and colour by connection state.
enum class StatusTone { Secondary, Orange, Green, Red };
struct StatusLook {
    QString symbol;
    StatusTone tone;
    bool operator==(const StatusLook&) const = default;
};
StatusLook statusLook(SharedSession::State::Kind state);

// One row of the member list.
struct MemberRow {
    QString name;  // with " (toi)" for this member
    bool reading = false;
    bool call = false;
    bool temoin = false;
    bool rec = false;
    bool operator==(const MemberRow&) const = default;
};
MemberRow memberRow(const SessionMember& member, const QString& myID);

// The text of the last témoin's link, or none when its address is not one.
std::optional<QString> lastTemoinLinkText(const SharedSession::TemoinLink& link);

// The texts of the text comparison's warning.
QString differentTextWarning(const QString& name);
QString adoptTextButton(const QString& name);

} // namespace lisorel
