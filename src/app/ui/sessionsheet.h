#pragma once

#include "base/services.h"

#include <QDialog>

class QPushButton;

namespace lisorel {

class SharedSession;
class SharedSessionView;

// The editor's sheet of the séance: a header with its close button (Return),
// then the session panel. Closing it never leaves the séance.
class SessionSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;

    SessionSheet(Services services, SharedSession& session, QWidget* parent);

    QPushButton* closeButton() const { return m_close; }
    SharedSessionView* panel() const { return m_panel; }
    // "Fermer (rester connecté)" while in a room or joining one, else "Fermer".
    static QString closeText(const SharedSession& session);

private:
    SharedSession& m_session;
    QPushButton* m_close = nullptr;
    SharedSessionView* m_panel = nullptr;
};

} // namespace lisorel
