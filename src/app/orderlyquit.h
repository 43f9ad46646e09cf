#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "engine/opentakes.h"

#include <QObject>

namespace lisorel {

// Holds the application's quit back while takes are open, however it was
// asked for (the last window closed, a termination signal): every open take
// is asked to end at once without questions, and the quit goes on once the
// last has closed, or after `maxWait` seconds. Watches the application object
// from its creation until it goes.
class OrderlyQuit : public QObject {
    Q_OBJECT
public:
    OrderlyQuit(Services services, OpenTakes& takes, QObject* parent = nullptr);
    ~OrderlyQuit() override;

    // Long enough for a camera to finish writing a long movie.
    static constexpr double maxWait = 30;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void letQuitThrough();

    Services m_services;
    OpenTakes& m_takes;
    bool m_holding = false;
    // The time limit, then the quit once the last take closed.
    Timer m_deadline;
};

} // namespace lisorel
