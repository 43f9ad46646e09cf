#pragma once

#include "base/services.h"
#include "session/sessionpanelstate.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lisorel {

class NameButton;
class SharedSession;

// The panel through which the user takes part in a séance: the name the others
// see, creating a room or joining one by its code, the room's code, status and
// members, bringing the two texts into line, the call and the témoin switch, and
// leaving. It holds no session logic: it draws the session and calls it. Its
// hosts (the editor's sheet, the reading screen's settings) build a new one each
// time they show it; closing a host never leaves the séance.
class SharedSessionView final : public QWidget {
    Q_OBJECT
public:
    // `adoptRoomScript`: what "Prendre le texte de …" does, given by the host.
    SharedSessionView(Services services, SharedSession& session, std::function<void()> adoptRoomScript,
                      QWidget* parent = nullptr);
    ~SharedSessionView() override;

    // How both hosts build the panel in their parent: "Prendre le texte de …"
    // takes the room's text through the session itself.
    static SharedSessionView* make(Services services, SharedSession& session, QWidget* parent);
    // The same, as a host that builds its content on demand takes it.
    static std::function<QWidget*(QWidget* parent)> maker(Services services, SharedSession& session);

    SessionPanelState panelState() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStartBlock();
    QWidget* buildRoomBlock();
    QWidget* buildCallBlock();
    void refresh();
    void refreshMembers();
    void joinTyped();

    Services m_services;
    SharedSession& m_session;
    std::function<void()> m_adoptRoomScript;

    QLineEdit* m_name = nullptr;
    QWidget* m_startBlock = nullptr;
    QPushButton* m_create = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_join = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_roomBlock = nullptr;
    QLabel* m_roomCode = nullptr;
    QToolButton* m_copy = nullptr;
    QLabel* m_statusSymbol = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_members = nullptr;
    QVBoxLayout* m_memberRows = nullptr;
    QLabel* m_sameText = nullptr;
    QWidget* m_textWarning = nullptr;
    QLabel* m_warningText = nullptr;
    NameButton* m_adopt = nullptr;
    QPushButton* m_share = nullptr;
    QPushButton* m_joinCall = nullptr;
    QPushButton* m_leaveCall = nullptr;
    QCheckBox* m_temoin = nullptr;
    QLabel* m_temoinStatus = nullptr;
    NameButton* m_lastTemoin = nullptr;
    QLabel* m_error = nullptr;
    QToolButton* m_technical = nullptr;
    QLineEdit* m_server = nullptr;
    QPushButton* m_leave = nullptr;
};

} // namespace lisorel
