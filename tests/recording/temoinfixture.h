#pragma once

#include "libraryfixture.h"
#include "recording/temoinapi.h"
#include "support/localhttpserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>

namespace lisorel::test {

inline const QString kTemoinID = QStringLiteral("0123456789abcdef0123456789abcdef");

// Runs the event loop until `done` holds, or five seconds went by.
template <class Condition>
bool waitUntil(Condition done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A library over a témoin service that a small local server plays.
class TemoinFixture : public LibraryFixture {
protected:
    QString lookupPath(const QString& id = kTemoinID) const { return QStringLiteral("/temoin/") + id; }
    // The service's details of a témoin, as the look-up answers them.
    void answerLookup(const QByteArray& temoinJson, const QString& id = kTemoinID)
    {
        server.route(lookupPath(id), {200, "{\"temoin\":" + temoinJson + "}"});
    }
    const Recording& entry() const { return store->items().front(); }
    static QByteArray ms(const QDateTime& date) { return QByteArray::number(date.toMSecsSinceEpoch()); }

    QNetworkAccessManager network;
    LocalHttpServer server;
    TemoinApi api{services, network, server.url(QString())};
};

} // namespace lisorel::test
