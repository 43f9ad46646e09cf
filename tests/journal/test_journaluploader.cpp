/*
 * Runs journal uploads against a local HTTP server and checks which files survive, what was posted
 * and when a pass takes place. A typical test writes files into the temporary folder, attaches a
 * spy to the answered signal, calls uploadPending and then waits for the answers. The spy has to
 * exist before the pass, or it could miss a signal. Two kinds of time are at work: limits and
 * intervals move when a test advances the manual scheduler or clock, while network traffic needs
 * the real event loop to run.
 */
#include "journal/journaluploader.h"

#include "journal/sessionjournal.h"
#include "support/localhttpserver.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

// An uploader on the manual clock against a real HTTP server on 127.0.0.1,
// with its journal folder in a temporary folder.
class UploaderTest : public ::testing::Test {
protected:
    UploaderTest() { server.route(QStringLiteral("/journal"), {201, "{}"}); }

    // Built on first use and then kept for the whole test, so that what the uploader remembers
    // from one pass, such as files in flight, still holds in the next.
    JournalUploader& uploader()
    {
        if (!m_uploader)
            m_uploader = std::make_unique<JournalUploader>(services.services(), &network,
                                                           server.url(QStringLiteral("/journal")),
                                                           [this] { return folder.path(); });
        return *m_uploader;
    }

    // The number keeps ten digits for the small i used here, so sorting by name also sorts by
    // number: name(4) is 1700000004-0000ABCD and comes before name(5).
    static QString name(int i) { return QStringLiteral("%1-0000ABCD").arg(1700000000 + i); }

    QString write(const QString& fileName, const QByteArray& bytes = "{\"events\":[]}",
                  std::optional<QDateTime> modified = std::nullopt)
    {
        const QString path = folder.file(fileName);
        test::writeFile(path, bytes);
        if (modified) {
            QFile file(path);
            // Setting a file time needs an open file, and ReadWrite, unlike WriteOnly, does not
            // truncate the bytes just written.
            file.open(QIODevice::ReadWrite);
            file.setFileTime(*modified, QFileDevice::FileModificationTime);
        }
        return path;
    }

    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    // Waits for `count` answers of the server (or of the time-out).
    void waitForAnswers(QSignalSpy& spy, int count)
    {
        // qWaitFor keeps the event loop running, which the replies need to arrive. The wait ends
        // at the first moment the count is reached, so a test that must rule out extra answers has
        // to wait a little longer itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= count; }, 5000)) << spy.count();
    }

    test::TestServices services;
    test::TempFolder folder;
    LocalHttpServer server;
    QNetworkAccessManager network;

private:
    // Members are destroyed in reverse order, so as the last one the uploader goes before the
    // network manager it points to and the folder its callback reads.
    std::unique_ptr<JournalUploader> m_uploader;
};

// The exact status matters, not its class: 201 deletes the file but 200 keeps it, and 400 and 413
// delete it while 404 keeps it.
TEST_F(UploaderTest, EachStatusDecidesWhetherTheFileStays)
{
    struct Case {
        int status;
        bool deleted;
    };
    for (const Case& c : {Case{201, true}, Case{400, true}, Case{413, true}, Case{200, false}, Case{500, false},
                          Case{404, false}}) {
        server.route(QStringLiteral("/journal"), {c.status, "{}"});
        const QString path = write(name(1) + QStringLiteral(".json"), "{\"a\":1}");
        // A new spy each round starts at zero, so first() is the answer to this round's post.
        // Argument 1 of the signal is the HTTP status.
        QSignalSpy answers(&uploader(), &JournalUploader::answered);
        uploader().uploadPending();
        waitForAnswers(answers, 1);
        EXPECT_EQ(answers.first().at(1).toInt(), c.status);
        EXPECT_EQ(!QFile::exists(path), c.deleted) << c.status;
        EXPECT_TRUE(uploader().inFlight().isEmpty());
        // Clears the file that a 200, 500 or 404 left behind, so that the next round starts from
        // an empty folder.
        QFile::remove(path);
    }
    const LocalHttpServer::Request& request = server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{\"a\":1}");
    EXPECT_TRUE(request.headers.toLower().contains("content-type: application/json"));
}

// The body never finishes, so an answer with status 201 can arrive only if the uploader decides
// without waiting for the end of the reply.
TEST_F(UploaderTest, AnEndlessAnswerIsNotReadItsStatusDecides)
{
    LocalHttpServer::Response endless{201};
    endless.flow = LocalHttpServer::Response::Flow::Endless;
    server.route(QStringLiteral("/journal"), endless);
    const QString path = write(name(1) + QStringLiteral(".json"));
    QSignalSpy answers(&uploader(), &JournalUploader::answered);
    uploader().uploadPending();
    // A fatal failure inside the helper returns from the helper alone; this wrapper ends the test
    // too, before first() is called on an empty spy.
    ASSERT_NO_FATAL_FAILURE(waitForAnswers(answers, 1));
    EXPECT_EQ(answers.first().at(1).toInt(), 201);
    EXPECT_FALSE(QFile::exists(path));
    // The uploader hung up long before the server would have.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hangUps() == 1; }, 10000));
    EXPECT_LT(server.streamedBytes(), 16 * 1024 * 1024);
}

TEST_F(UploaderTest, NoServerAndNoAnswerKeepTheFileWithStatusZero)
{
    // Connection refused: a port nobody listens on.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number has to be read before close(), because
    // serverPort() is 0 once the server stops listening.
    closed.listen(QHostAddress::LocalHost, 0);
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/journal").arg(closed.serverPort()));
    closed.close();
    // A second uploader on the same folder but with the refused address. The file it fails to send
    // stays and serves the time-out half below, and the test server's request count is still zero
    // by then.
    JournalUploader offline(services.services(), &network, refused, [this] { return folder.path(); });
    const QString path = write(name(1) + QStringLiteral(".json"));
    QSignalSpy refusedAnswers(&offline, &JournalUploader::answered);
    offline.uploadPending();
    waitForAnswers(refusedAnswers, 1);
    EXPECT_EQ(refusedAnswers.first().at(1).toInt(), 0);
    EXPECT_TRUE(QFile::exists(path));

    // A server that never answers: the 20 s limit ends the post, the file stays.
    server.route(QStringLiteral("/journal"), {201, {}, {}, true});
    QSignalSpy answers(&uploader(), &JournalUploader::answered);
    uploader().uploadPending();
    // The post must have reached the server before time is advanced, so that the limit runs
    // against a request that is really pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000));
    // Half a second short of the limit nothing may be reported; the later advance of 1 s ends half
    // a second past it, at 20.5 s.
    services.scheduler.advance(JournalUploader::kRequestTimeout - 0.5);
    QTest::qWait(20);
    EXPECT_EQ(answers.count(), 0);
    // While unanswered, a second pass does not post the file again.
    uploader().uploadPending();
    services.scheduler.advance(1);
    waitForAnswers(answers, 1);
    EXPECT_EQ(answers.first().at(1).toInt(), 0);
    // Still one request after two passes: the file in flight was skipped the second time.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(QFile::exists(path));
}

// Of the 25 journals numbered 0 to 24, the twenty newest are 5 to 24, so 0 to 4 are deleted
// without being sent.
TEST_F(UploaderTest, KeepsTheTwentyNewestAndSendsOnlyJournals)
{
    for (int i = 0; i < 25; ++i)
        write(name(i) + QStringLiteral(".json"));
    // Not ours: other names, a link to a file elsewhere, a file too big to be a journal.
    write(QStringLiteral("notes.json"));
    write(QStringLiteral("1700000000-0000abcd.json"));
    test::TempFolder elsewhere;
    test::writeFile(elsewhere.file(QStringLiteral("secret.txt")), "secret");
    // The link and the oversized file below carry valid names with newer numbers. If they took up
    // places among the twenty, name(5) and name(6) would be pushed out, which the check on name(5)
    // would show.
    QFile::link(elsewhere.file(QStringLiteral("secret.txt")), folder.file(name(90) + QStringLiteral(".json")));
    write(name(91) + QStringLiteral(".json"), QByteArray(JournalUploader::kMaxFileBytes + 1, ' '));

    // A 500 keeps a posted file, so a journal missing afterwards was removed by the limit of
    // twenty and not by a successful upload.
    server.route(QStringLiteral("/journal"), {500, "{}"});
    QSignalSpy answers(&uploader(), &JournalUploader::answered);
    uploader().uploadPending();
    waitForAnswers(answers, 20);
    // Leaves time for a twenty-first answer to show up before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(answers.count(), 20);
    for (const auto& request : server.requests())
        EXPECT_NE(request.body, "secret");
    const QStringList left = files();
    EXPECT_FALSE(left.contains(name(0) + QStringLiteral(".json")));
    EXPECT_FALSE(left.contains(name(4) + QStringLiteral(".json")));
    EXPECT_TRUE(left.contains(name(5) + QStringLiteral(".json")));
    EXPECT_TRUE(left.contains(QStringLiteral("notes.json")));
    EXPECT_TRUE(left.contains(name(91) + QStringLiteral(".json")));
}

// A snapshot last modified 61 s ago is sent as a journal, while one 30 s old stays because its
// reading may still be going on. Where a closed journal of the same name exists, the snapshot is
// dropped and the journal is sent.
TEST_F(UploaderTest, SnapshotsOfEndedReadingsBecomeJournals)
{
    const QDateTime now = services.clock.now();
    const QString old = write(name(1) + QStringLiteral(".encours"), "{\"old\":1}", now.addSecs(-61));
    const QString recent = write(name(2) + QStringLiteral(".encours"), "{}", now.addSecs(-30));
    // A snapshot left behind beside its own closed journal is older than it.
    write(name(3) + QStringLiteral(".json"), "{\"final\":1}");
    const QString stale = write(name(3) + QStringLiteral(".encours"), "{\"stale\":1}", now.addSecs(-600));

    QSignalSpy answers(&uploader(), &JournalUploader::answered);
    uploader().uploadPending();
    // Two answers are due: the promoted old snapshot and the closed journal name(3). Both get the
    // default 201 and leave the folder.
    waitForAnswers(answers, 2);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_FALSE(QFile::exists(stale));
    QList<QByteArray> bodies;
    for (const auto& request : server.requests())
        bodies.append(request.body);
    EXPECT_TRUE(bodies.contains("{\"old\":1}"));
    EXPECT_TRUE(bodies.contains("{\"final\":1}"));
    EXPECT_FALSE(bodies.contains("{\"stale\":1}"));
    EXPECT_EQ(files(), QStringList{name(2) + QStringLiteral(".encours")});

    // Its journal was taken: a snapshot of that name turning up later is stale too.
    write(name(3) + QStringLiteral(".encours"), "{\"stale\":2}", now.addSecs(-600));
    // The recent snapshot is now 30 + 31 = 61 s old and becomes the third post. The journal
    // name(3) is no longer on disk, so the uploader can reject its late snapshot only by
    // remembering that the name was taken.
    services.clock.advance(31);
    uploader().uploadPending();
    waitForAnswers(answers, 3);
    EXPECT_EQ(server.requests().last().body, "{}");
    EXPECT_TRUE(files().isEmpty());
}

// The journal object stays alive to the end of the test, which is what keeps its snapshot from
// being promoted.
TEST_F(UploaderTest, TheSnapshotOfAnOpenJournalIsNeverPromoted)
{
    SessionJournal journal(QJsonObject{}, services.services(), folder.path());
    journal.log(QStringLiteral("voice"), {1});
    journal.checkpoint(true);
    const QString snapshot = folder.file(journal.name() + QStringLiteral(".encours"));
    ASSERT_TRUE(QFile::exists(snapshot));
    QFile file(snapshot);
    file.open(QIODevice::ReadWrite);
    // Three days is far beyond the age at which a snapshot is promoted, so age cannot be what
    // holds this one back.
    file.setFileTime(services.clock.now().addDays(-3), QFileDevice::FileModificationTime);
    file.close();
    uploader().uploadPending();
    QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(snapshot));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UploaderTest, PassesAtStartEveryFiveMinutesAndWhenTheNetworkComesBack)
{
    int passes = 0;
    // Count passes by the posts they make: one fresh journal before each trigger,
    // removed afterwards when no pass took it.
    const auto postsAfter = [&](const std::function<void()>& trigger) {
        const QString path = write(name(passes++) + QStringLiteral(".json"));
        const int before = server.requestCount();
        trigger();
        // Lets the pass begin first; without this pause inFlight() could still be empty because
        // nothing had started yet.
        QTest::qWait(30);
        EXPECT_TRUE(QTest::qWaitFor([&] { return uploader().inFlight().isEmpty(); }, 5000));
        QFile::remove(path);
        return server.requestCount() - before;
    };
    EXPECT_EQ(postsAfter([&] { uploader().start(); }), 1);
    EXPECT_EQ(postsAfter([&] { uploader().start(); }), 1); // a second start: one more pass only
    // No scheduler time passes between the two starts and this step, so the interval counts from
    // zero: nothing one second before it is up, then a pass on the next second.
    EXPECT_EQ(postsAfter([&] { services.scheduler.advance(JournalUploader::kPassInterval - 1); }), 0);
    EXPECT_EQ(postsAfter([&] { services.scheduler.advance(1); }), 1);

    // Reachable, reachable, unreachable, reachable: a pass 3 s after the first and the fourth.
    const std::vector<std::pair<bool, int>> updates{{true, 1}, {true, 0}, {false, 0}, {true, 1}};
    for (const auto& [reachable, expected] : updates) {
        EXPECT_EQ(postsAfter([&] {
                      uploader().reachabilityChanged(reachable);
                      // Advancing inside the trigger makes the delayed pass fall within the count.
                      // Four rounds of 3 s stay far below the five-minute interval, so no periodic
                      // pass mixes in.
                      services.scheduler.advance(JournalUploader::kReachableDelay);
                  }),
                  expected)
            << reachable;
    }
}

TEST(JournalFileNames, OnlyTheNamesTheJournalWrites)
{
    // The whole name has to match: digits, a hyphen, eight upper-case hex digits and the extension
    // asked for. Seven hex digits, lower case, missing leading digits, a path in front or a suffix
    // behind are each refused.
    const std::vector<std::tuple<const char*, const char*, bool>> cases{
        {"1700000000-0A1B2C3D.json", "json", true},
        {"1700000000-0A1B2C3D.encours", "encours", true},
        {"1700000000-0A1B2C3D.encours", "json", false},
        {"1700000000-0a1b2c3d.json", "json", false},
        {"1700000000-0A1B2C3.json", "json", false},
        {"-0A1B2C3D.json", "json", false},
        {"../1700000000-0A1B2C3D.json", "json", false},
        {"1700000000-0A1B2C3D.json.bak", "json", false},
        {"notes.json", "json", false},
    };
    for (const auto& [file, extension, expected] : cases)
        EXPECT_EQ(JournalUploader::isJournalFileName(QString::fromUtf8(file), QString::fromUtf8(extension)),
                  expected)
            << file;
}

} // namespace
