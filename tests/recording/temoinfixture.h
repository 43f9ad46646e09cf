#pragma once

#include "libraryfixture.h"
#include "recording/temoinapi.h"
#include "session/relaydriver.h"
#include "support/localhttpserver.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace lisorel::test {

inline const QString kTemoinID = QStringLiteral("0123456789abcdef0123456789abcdef");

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
