#include "app/orderlyquit.h"

#include <QCoreApplication>
#include <QEvent>

namespace lisorel {

OrderlyQuit::OrderlyQuit(Services services, OpenTakes& takes, QObject* parent)
    : QObject(parent), m_services(services), m_takes(takes)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Once the last take is where it stays, on a later turn of the main queue,
    // never inside the work that closed it.
    connect(&m_takes, &OpenTakes::allClosed, this, [this] {
        if (m_holding)
            m_deadline = m_services.scheduler.singleShot(0, [this] { letQuitThrough(); });
    });
}

OrderlyQuit::~OrderlyQuit()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool OrderlyQuit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_takes.isEmpty())
        return false;
    if (!m_holding) {
        m_holding = true;
        m_deadline = m_services.scheduler.singleShot(maxWait, [this] { letQuitThrough(); });
        m_takes.keepAll();
    }
    return true;
}

void OrderlyQuit::letQuitThrough()
{
    m_deadline.cancel();
    m_holding = false;
    if (!m_takes.isEmpty()) {
        // A take that does not end in time stays where the camera left it,
        // for the next start to find.
        QCoreApplication::exit(0);
        return;
    }
    QCoreApplication::quit();
    // Should a window refuse the quit, new takes are not kept any more.
    m_takes.endKeepingAll();
}

} // namespace lisorel
