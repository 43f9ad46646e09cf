#pragma once

#include "app/application.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace lisorel {

// Tells the user once, each time writing starts to fail, that the scripts or
// the recordings library cannot be written and why. Keystrokes that fail
// again say nothing more; a write that succeeds ends the episode.
class SaveProblemAlerts : public QObject {
    Q_OBJECT
public:
    // `window` gives the window the alert stands over (none: no alert).
    SaveProblemAlerts(Application& application, std::function<QWidget*()> window, QObject* parent = nullptr);

private:
    void scriptsChanged();
    void libraryChanged();
    void tell(const QString& what, const QString& reason);

    Application& m_application;
    std::function<QWidget*()> m_window;
    bool m_scriptsTold = false;
    bool m_libraryTold = false;
};

// Before the last main window closes at the user's request: writes what still
// waits, and when something cannot be written, asks whether to close anyway,
// "Annuler" (the default) keeping the window and its text. True when the
// window may close; always true while another main window stays open.
bool mayCloseWithUnsavedChanges(QWidget* window, Application& application);

} // namespace lisorel
