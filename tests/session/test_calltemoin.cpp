// The session's side of the call and of the témoin, on the manual clock.
#include "sessionfixture.h"

#include "session/callpage.h"

using namespace lisorel;
using namespace lisorel::test;

namespace {

// 32 lowercase hex digits, the shape temoinUploaded accepts; the last test derives its bad tokens
// from this one by changing its length or its case.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Comparing parsed objects keeps the checks independent of key order and spacing. Text that is not
// a JSON object gives an empty object, not an error.
QJsonObject read(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

} // namespace

// Plays the relay and the call page around one session: presence lists come in through members(),
// and what the session posts to its page ends up in a string list.
class CallTemoin : public SessionFixture {
protected:
    // A call page attached to the session, recording in `into` what it is given
    // while it is the session's page.
    void attachPage(QObject& owner, SharedSession::CallPageRegistration& registration, QStringList& into)
    {
        registration = session->registerCallPage();
        // Attaching again with the same owner would otherwise leave two connections, and a message
        // would be recorded twice.
        QObject::disconnect(session.get(), &SharedSession::messageForCallPage, &owner, nullptr);
        // The lambda holds references to the registration and the list, and owner is the context
        // object: the connection ends when owner is destroyed.
        QObject::connect(session.get(), &SharedSession::messageForCallPage, &owner,
                         [&registration, &into](const QString& text) {
                             // The signal reaches every recorder still connected, including that
                             // of a page since replaced or released, so the registration is asked
                             // at the time of the message.
                             if (registration.isSessionPage())
                                 into.append(text);
                         });
    }
    void attachPage() { attachPage(pageOwner, pageRegistration, page); }
    void members(const QList<SessionMember>& list) { receive(SessionMessage{.type = "presence", .members = list}); }

    QObject pageOwner;
    SharedSession::CallPageRegistration pageRegistration;
    QStringList page;
};

TEST_F(CallTemoin, InCallIsToldToTheRelayOnEveryCallWhileConnected)
{
    // Before the join the flag is kept locally and nothing goes out: the three messages counted
    // below come from the three calls made after it.
    session->setInCall(true);
    EXPECT_TRUE(session->inCall());
    join();
    session->setInCall(true);
    // The same value again is still sent, so the count is true, true, false and not two changes.
    session->setInCall(true);
    session->setInCall(false);
    const auto status = sentOfType("status");
    ASSERT_EQ(status.size(), 3);
    EXPECT_EQ(status[0], (QJsonObject{{"type", "status"}, {"call", true}}));
    EXPECT_EQ(status[2], (QJsonObject{{"type", "status"}, {"call", false}}));
}

TEST_F(CallTemoin, LostMessagesAreToldOncePerMinutePerPeerAndTextAndOldEntriesGo)
{
    join();
    const QString failed = callLossText(CallLoss::PageFailed);
    const QString none = callLossText(CallLoss::NoPage);
    session->noteCallIssue("p2", failed);
    // Held back as a repeat. The key is the peer together with the text, so p2 with another text
    // and p3 with the same text both pass, which makes three.
    session->noteCallIssue("p2", failed);
    session->noteCallIssue("p2", none);
    session->noteCallIssue("p3", failed);
    EXPECT_EQ(sentOfType("rtc").size(), 3);
    // Index 1 is p2's second text, since the repeat before it sent nothing.
    EXPECT_EQ(read(callDiagPayload(none)), sentOfType("rtc")[1].value("data").toObject());

    // At 59 seconds the first entry still holds the message back; the 2 more below bring it to 61,
    // past the minute.
    services.scheduler.advance(59);
    session->noteCallIssue("p2", failed);
    EXPECT_EQ(sentOfType("rtc").size(), 3);
    services.scheduler.advance(2);
    // Noting an issue for a new peer also clears the three expired entries, leaving p9's alone.
    session->noteCallIssue("p9", failed);
    EXPECT_EQ(session->callIssuesNoted().size(), 1) << "entries older than a minute are dropped";
    // With its entry gone, p2's message counts as new: three, plus p9, plus this one, is five.
    session->noteCallIssue("p2", failed);
    EXPECT_EQ(sentOfType("rtc").size(), 5);
}

TEST_F(CallTemoin, TheSwitchIsRefusedWhileAnotherMemberFilmsAndWorksAgainOnceFree)
{
    join();
    EXPECT_TRUE(session->setTemoinWanted(true));
    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = true}});
    // The presence list is what blocks the switch: Léa's flag in it is enough for a refusal, and
    // her name goes into the text shown.
    session->setTemoinOn(true);
    const QString refusal = "🎞 Léa filme déjà le témoin : une seule personne à la fois.";
    EXPECT_FALSE(session->temoinOn());
    EXPECT_EQ(session->temoinRefusal(), refusal);
    EXPECT_EQ(session->temoinStatus(), refusal);
    EXPECT_TRUE(sentOfType("status").isEmpty());
    EXPECT_FALSE(session->temoinWanted()) << "the wish goes off with the switch";
    EXPECT_EQ(services.defaults.boolean("call.temoin"), false);
    // While Léa films, the wish itself is turned down too, and the stored setting stays off.
    EXPECT_FALSE(session->setTemoinWanted(true));
    EXPECT_EQ(services.defaults.boolean("call.temoin"), false);

    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = false}});
    // The refusal is not permanent: an accepted switch clears both the refusal and the status made
    // from it.
    session->setTemoinOn(true);
    EXPECT_TRUE(session->temoinOn());
    EXPECT_FALSE(session->temoinRefusal());
    EXPECT_FALSE(session->temoinStatus());
    // One message for the whole test so far, as the refused attempt sent none.
    EXPECT_EQ(sentOfType("status"), (QList<QJsonObject>{{{"type", "status"}, {"temoin", true}}}));

    // Not connected, the switch is never refused and nothing is sent.
    session->leave();
    session->setTemoinOn(true);
    EXPECT_TRUE(session->temoinOn());
}

TEST_F(CallTemoin, TheWishDrivesTheFlagAndOpensTheCallWhileAWindowHostsIt)
{
    join();
    EXPECT_TRUE(session->setTemoinWanted(true));
    EXPECT_FALSE(session->temoinOn()) << "no window, no page to film with";
    EXPECT_FALSE(session->callPanelOpen());

    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    session->offerCallWindow(first);
    // The first window offered keeps the call; the second waits and takes over below when the
    // first is withdrawn.
    session->offerCallWindow(second);
    EXPECT_EQ(session->callWindow(), first);
    EXPECT_TRUE(session->temoinOn()) << "a window shown starts the flag from the wish";
    session->setTemoinWanted(false);
    EXPECT_FALSE(session->temoinOn());
    session->setTemoinWanted(true);
    EXPECT_TRUE(session->temoinOn());
    EXPECT_TRUE(session->callPanelOpen());

    // The call opens again with the connection; the next window takes over.
    session->setCallPanelOpen(false);
    transport().drop();
    services.scheduler.advance(1);
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM"});
    EXPECT_TRUE(session->callPanelOpen());
    session->withdrawCallWindow(first);
    EXPECT_EQ(session->callWindow(), second);
    session->withdrawCallWindow(second);
    EXPECT_FALSE(session->callWindow());
}

TEST_F(CallTemoin, WhoIsInTheCallAndWhoFilms)
{
    join();
    members({{.id = "p1", .name = "Ana", .call = true},
             {.id = "me", .name = "Moi", .call = true, .temoin = true},
             {.id = "p2", .name = "Léa"},
             {.id = "p3", .name = "Tom", .call = true}});
    QStringList others;
    for (const SessionMember& m : session->othersInCall())
        others.append(m.name);
    // In the order of the presence list, without this member, who is in the call too, and without
    // Léa, who is not.
    EXPECT_EQ(others, (QStringList{"Ana", "Tom"}));
    EXPECT_FALSE(session->temoinHolder()) << "this member's own flag does not count";
    EXPECT_TRUE(session->temoinInProgress()) << "but it is a témoin in progress";

    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa"}});
    EXPECT_FALSE(session->temoinInProgress());
    // The latest list shows nobody filming, so the local switch is enough by itself to make a
    // témoin in progress.
    session->setTemoinOn(true);
    EXPECT_TRUE(session->temoinInProgress());
}

TEST_F(CallTemoin, TheTemoinRunsThroughThePageDuringATake)
{
    join();
    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa"}, {.id = "p3", .name = "Tom", .call = true}});
    qint64 word = -1;
    // Reads word through a reference when it is called, so later changes to the variable show up
    // in the next position sent.
    auto position = [&] { return word; };

    // Without the call, or without a page, there is no témoin.
    attachPage();
    // A page is attached but the member is not in the call; the next attempt has the call but no
    // page. Both are needed.
    EXPECT_FALSE(session->startTemoin("Titre", "Moi", "Le texte", position));
    pageRegistration.release();
    session->setInCall(true);
    EXPECT_FALSE(session->startTemoin("Titre", "Moi", "Le texte", position));
    EXPECT_FALSE(session->temoinStatus());

    attachPage();
    EXPECT_TRUE(session->startTemoin("Titre", "Moi", "Le texte", position));
    EXPECT_EQ(session->temoinStatus(), "● Témoin en cours");
    ASSERT_EQ(page.size(), 2);
    // The names are the other members of the room, in the call or not: Léa is listed although she
    // has not joined it.
    EXPECT_EQ(read(page[0]), read(temoinStartMessage("Titre", "Moi", {"Léa", "Tom"}, "Le texte")));
    // The source still answers -1 here, which is raised to 0.
    EXPECT_EQ(page[1], R"({"type":"temoinPos","word":0})") << "at once, never below 0";

    word = 12;
    services.scheduler.advance(1);
    EXPECT_EQ(page.last(), R"({"type":"temoinPos","word":12})");
    // A page that replaces the first gets the following positions.
    QStringList replaced;
    QObject replacing;
    SharedSession::CallPageRegistration replacingRegistration;
    attachPage(replacing, replacingRegistration, replaced);
    word = 15;
    services.scheduler.advance(1);
    EXPECT_EQ(replaced, QStringList{R"({"type":"temoinPos","word":15})"});
    // Still the start message and two positions: the first page's recorder is connected but no
    // longer the session's page.
    EXPECT_EQ(page.size(), 3);

    session->stopTemoin();
    EXPECT_EQ(replaced.last(), R"({"type":"temoinStop"})");
    services.scheduler.advance(5);
    // The position 15 and the stop message, although five more seconds have passed.
    EXPECT_EQ(replaced.size(), 2) << "no position after the stop";
    EXPECT_EQ(session->temoinStatus(), "● Témoin en cours");

    // Every take stop tells an attached page, témoin or not; without a page nothing.
    session->stopTemoin();
    EXPECT_EQ(replaced.size(), 3);
    replacingRegistration.release();
    session->stopTemoin();
    EXPECT_EQ(replaced.size(), 3);
}

TEST_F(CallTemoin, AnUploadedTemoinIsAnnouncedWhenTheTransportIsOpenElseAtTheNextJoin)
{
    QStringList available;
    QObject::connect(session.get(), &SharedSession::temoinAvailable,
                     [&](const QString& id, const std::optional<QString>& owner, const std::optional<QDateTime>& expiry,
                         const QString& name) {
                         available.append(id + " " + owner.value_or("-") + " " + (expiry ? "date" : "-") + " " + name);
                     });
    join();
    // In turn: 31 characters, capitals, 33 characters, and a null string. A rejected token leaves
    // no last témoin, no signal and no status.
    for (const QString& bad : {kToken.left(31), kToken.toUpper(), kToken + "0", QString()}) {
        session->temoinUploaded(bad, "o", std::nullopt);
        EXPECT_FALSE(session->lastTemoin()) << bad.toStdString();
    }
    EXPECT_TRUE(available.isEmpty());
    EXPECT_FALSE(session->temoinStatus());

    const QDateTime expiry = services.clock.now().addDays(30);
    session->temoinUploaded(kToken, "proprio", expiry);
    EXPECT_EQ(available, QStringList{kToken + " proprio date Moi"});
    ASSERT_TRUE(session->lastTemoin());
    EXPECT_EQ(session->lastTemoin()->url, "https://relais.test/temoin.html#" + kToken) << "on the relay's web server";
    EXPECT_EQ(session->lastTemoin()->from, "Moi");
    // Exact equality works because the clock is manual and has not moved since the upload.
    EXPECT_EQ(session->lastTemoin()->at, services.clock.now());
    EXPECT_EQ(session->temoinStatus(), "✓ Témoin envoyé, lien donné à tous.");
    EXPECT_EQ(sentOfType("temoin"), (QList<QJsonObject>{{{"type", "temoin"}, {"temoin", kToken}}}));

    // The connection is down: the link waits for the next "joined".
    transport().drop();
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    session->temoinUploaded(other, std::nullopt, std::nullopt);
    EXPECT_EQ(session->temoinStatus(), "✓ Témoin envoyé (lien à partager à la reconnexion)");
    services.scheduler.advance(1);
    transport().open();
    // An open transport is not enough, as the room has not been joined yet. The first token's
    // announcement is no longer in the sent list either.
    EXPECT_TRUE(sentOfType("temoin").isEmpty());
    receive(SessionMessage{.type = "joined", .room = "ROOM", .you = "me"});
    EXPECT_EQ(sentOfType("temoin"), (QList<QJsonObject>{{{"type", "temoin"}, {"temoin", other}}}));
    EXPECT_EQ(session->temoinStatus(), "✓ Témoin envoyé, lien donné à tous.");
    // Emptied so that the announcement just checked is not counted again: a second "joined" must
    // find no link waiting.
    transport().sent.clear();
    receive(SessionMessage{.type = "joined", .room = "ROOM", .you = "me"});
    EXPECT_TRUE(sentOfType("temoin").isEmpty()) << "given once";
}
