/*
 * Plays a whole upload as a chain of blocking requests: the creation reply yields an id and an
 * owner value, and each later request carries both, one in its path and the other in a header. The
 * base address must be set before the first request, since paths are appended to it. Checks are
 * non-fatal expectations, so after a failed step the remaining requests are still sent.
 */
#pragma once

// The témoin service of a real relay, spoken to over HTTP as the call page
// does, and a movie to send it.
#include "session/relaydriver.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

namespace lisorel::test {

// True only if the program ends by itself with code 0 within 60 seconds; one that cannot start,
// crashes or overruns gives false.
inline bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A short WebM written at `file` the way a browser's recorder writes it
// (sizes unknown, no Duration), made with ffmpeg.
inline QByteArray liveWebm(const QString& file)
{
    // No shell is involved, so the options are split at spaces here. The file is appended after
    // the split, which keeps a path containing spaces as one argument.
    EXPECT_TRUE(runs(QStringLiteral("ffmpeg"), QString("-hide_banner -loglevel error -y -f lavfi -i "
                                                       "testsrc=d=2:s=160x120:r=10 -f lavfi -i sine=d=2 -c:v libvpx "
                                                       "-c:a libopus -live 1 -f webm")
                                                   .split(' ')
                                               << file));
    return readFile(file);
}

struct TemoinUploads {
    struct Reply {
        int status = 0;
        QByteArray body;
        // A body that is not a JSON object gives an empty object, whose missing fields read as
        // empty strings.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    Reply http(const QByteArray& verb, const QString& path, const QByteArray& body = {},
               const QByteArray& owner = {})
    {
        QNetworkRequest request(QUrl(base.toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        // The creation request has no owner yet, so an empty one sends no header.
        if (!owner.isEmpty())
            request.setRawHeader("X-Temoin-Owner", owner);
        QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        // Without an HTTP answer the attribute is invalid and the status becomes 0, which matches
        // none of the expected codes.
        Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return r;
    }
    struct Made {
        QString id;
        QByteArray owner;
    };
    static QJsonObject details()
    {
        return {{"title", "Mon discours"}, {"person", "Zoé"}, {"others", QJsonArray{"Léo"}},
                {"text", "Bonjour à tous"}, {"startedAt", 1'760'000'000'000.0}};
    }
    // A témoin uploaded as the call page does: created, sent in two pieces,
    // finished with a duration of 2 s.
    Made upload(const QByteArray& movie, bool finish = true, const QJsonObject& fields = details())
    {
        const Reply made = http("POST", "/temoin/", QJsonDocument(fields).toJson());
        EXPECT_EQ(made.status, 201) << made.body.toStdString();
        const Made t{made.json().value("id").toString(), made.json().value("owner").toString().toLatin1()};
        // The second offset equals the length of the first piece, so the two meet without gap or
        // overlap: 5 bytes go as 2 at offset 0 and 3 at offset 2.
        const qsizetype half = movie.size() / 2;
        EXPECT_EQ(http("POST", "/temoin/" + t.id + "/morceau?offset=0", movie.left(half), t.owner).status, 200);
        EXPECT_EQ(http("POST", QStringLiteral("/temoin/%1/morceau?offset=%2").arg(t.id).arg(half), movie.mid(half),
                       t.owner)
                      .status,
                  200);
        // With finish false the closing request is not sent, and the returned id and owner let the
        // caller continue.
        if (finish) {
            EXPECT_EQ(http("POST", "/temoin/" + t.id + "/fin", R"({"duration":2,"track":[[0,0],[1,2]]})", t.owner)
                          .status,
                      200);
        }
        return t;
    }

    QNetworkAccessManager network;
    QUrl base;
};

} // namespace lisorel::test
