/*
 * Checks how a session keeps three things in step: the local script, the script the room holds and
 * the arbiter's current word. A local script enters through setLocalScript, and whether it is sent
 * depends on who sent the room's text, on the document identifier and on the edit flag. A script
 * from the relay replaces the room's and, if it brings something new, is offered through
 * roomScriptReceived, which the fixture collects in `offered`. A change of text puts the arbiter
 * back to word 0.
 */
#include "sessionfixture.h"

#include <QSignalSpy>

using namespace lisorel;
using namespace lisorel::test;

namespace {
const QString kText = QStringLiteral("Le texte de la salle");
using Match = SharedSession::ScriptMatch;
} // namespace

class SessionScript : public SessionFixture {
protected:
    SessionScript()
    {
        QObject::connect(session.get(), &SharedSession::roomScriptReceived,
                         [this](const SharedScript& script, const QString& name) { offered.append({script, name}); });
    }
    // The room holds `text` from `from`, with this `doc` and `rtf`.
    void roomHolds(const QString& text, const QString& from, const std::optional<QString>& doc = "DOC",
                   const std::optional<QString>& rtf = std::nullopt)
    {
        receive(SessionMessage{.type = "script", .text = text, .hash = scriptHash(text), .doc = doc, .rtf = rtf,
                               .from = from});
        // Drops the offer and any message caused by this setup, so a test sees only the effects of
        // its own calls.
        offered.clear();
        transport().sent.clear();
    }
    QList<std::pair<SharedScript, QString>> offered;
};

TEST_F(SessionScript, RepeatedAnnouncementOfTheSameDocumentChangesNothing)
{
    join();
    roomHolds(kText, "p2");
    session->setLocalScript(kText, "Titre", "DOC", "{\\rtf1 a}", false);
    // A non-zero word serves as a probe: a reset would bring it back to 0.
    session->sendManualPosition(12);
    transport().sent.clear();
    // Created after the first setLocalScript, so it counts only what the second one emits.
    QSignalSpy local(session.get(), &SharedSession::localScriptChanged);

    // Text, document and formatting are the same and this is no edit, so the whole call is
    // dropped, the new title included.
    session->setLocalScript(kText, "Autre titre", "DOC", "{\\rtf1 a}", false);
    EXPECT_EQ(local.count(), 0);
    EXPECT_EQ(session->localScript()->title, "Titre");
    EXPECT_EQ(session->arbiter().currentWord, 12); // not reset
    EXPECT_TRUE(transport().sent.isEmpty());
}

TEST_F(SessionScript, AnEditOfWhatTheRoomHoldsReplacesTheLocalScriptButSendsNothing)
{
    join();
    roomHolds(kText, "p2", "DOC", "{\\rtf1 a}");
    session->setLocalScript(kText, "Titre", "DOC", "{\\rtf1 a}", false);
    session->sendManualPosition(12);
    transport().sent.clear();

    // As an edit the call is taken and the title changes. Text, document and formatting still
    // equal what the room holds, so there is nothing to send, and the unchanged text keeps the
    // position.
    session->setLocalScript(kText, "Nouveau", "DOC", "{\\rtf1 a}", true);
    EXPECT_EQ(session->localScript()->title, "Nouveau");
    EXPECT_EQ(session->arbiter().currentWord, 12);
    EXPECT_TRUE(transport().sent.isEmpty());
}

TEST_F(SessionScript, PushRule)
{
    struct Case {
        const char* what;
        QString roomFrom;
        QString roomDoc;
        QString text;
        std::optional<QString> rtf;
        QString doc;
        bool isEdit;
        bool pushed;
    };
    // When the room's text is this member's own, any different text goes out, whatever the
    // document or the edit flag, as "DOC9" shows. When it is another's, only an edit of the same
    // document goes out: "DOC" is pushed, "DOC2" is not. New formatting alone counts as a change,
    // but it too needs the edit flag.
    const Case cases[] = {
        {"another's room text, a different text announced", "p2", "DOC", "Autre", {}, "DOC", false, false},
        {"another's room text, an edit of its document", "p2", "DOC", "Autre", {}, "DOC", true, true},
        {"another's room text, an edit of another document", "p2", "DOC", "Autre", {}, "DOC2", true, false},
        {"another's document, new formatting only", "p2", "DOC", kText, "{\\rtf1 b}", "DOC", true, true},
        {"same text announced, new formatting", "p2", "DOC", kText, "{\\rtf1 b}", "DOC", false, false},
        {"own room text, any new text", "me", "DOC", "Autre", {}, "DOC9", false, true},
        {"own room text, the same text", "me", "DOC", kText, {}, "DOC", false, false},
    };
    for (const Case& c : cases) {
        // A pushed case leaves "me" as the sender of the room's text, which would change the
        // outcome of the next one.
        restart();
        join();
        roomHolds(kText, c.roomFrom, c.roomDoc);
        session->setLocalScript(c.text, "T", c.doc, c.rtf, c.isEdit);
        const auto scripts = sentOfType("script");
        EXPECT_EQ(scripts.size(), c.pushed ? 1 : 0) << c.what;
        if (c.pushed && !scripts.isEmpty()) {
            EXPECT_EQ(scripts[0].value("text"), c.text) << c.what;
            // A push takes over the room's text, so later announcements fall under the rule for
            // one's own text.
            EXPECT_EQ(session->roomScript()->from, "me") << c.what;
        }
    }
}

TEST_F(SessionScript, ADifferentTextAnnouncedResetsTheArbiterAndShowsTheDifference)
{
    join();
    presence({{"p2", "Léa"}});
    roomHolds(kText, "p2");
    session->setLocalScript(kText, "T", "DOC", {}, false);
    session->sendManualPosition(8);
    // The text differs from the local one, so the arbiter falls from 8 to 0. It is not an edit and
    // the room's text is p2's, so it stays unsent and the match reports a difference.
    session->setLocalScript("Un autre texte", "T", "DOC", {}, false);
    EXPECT_EQ(session->arbiter().currentWord, 0);
    EXPECT_TRUE(sentOfType("script").isEmpty());
    EXPECT_EQ(session->scriptMatch(), (Match{Match::Kind::Different, "Léa"}));
    // With p2 gone the name lookup finds nothing: the sender name is empty, while the match puts
    // "l'autre" in its place.
    presence({});
    EXPECT_EQ(session->scriptMatch(), (Match{Match::Kind::Different, "l'autre"}));
    EXPECT_EQ(session->roomScriptSenderName(), "");
}

TEST_F(SessionScript, AnnouncementsWhileConnectingReachAnEmptyRoomOnJoined)
{
    session->connect(QStringLiteral("ROOM"));
    // Kept until "joined" arrives, then sent because the room has no script of its own.
    session->setLocalScript(kText, "T", "DOC", {}, false);
    EXPECT_TRUE(transport().sent.isEmpty());
    transport().open();
    receive(SessionMessage{.type = "joined", .room = "ROOM", .you = "me"});
    EXPECT_EQ(sentOfType("script").size(), 1);

    // Once the room has it, the next one is pushed by the rule (own text).
    session->setLocalScript("Suite", "T", "DOC", {}, true);
    // The count includes the script sent on joining, which is still in the list.
    EXPECT_EQ(sentOfType("script").size(), 2);
}

TEST_F(SessionScript, ReceivedScripts)
{
    join();
    presence({{"p2", "Léa"}});
    session->setLocalScript(kText, "T", "DOC", {}, false);

    // Own text back from the relay: stored, not offered.
    receive(SessionMessage{.type = "script", .text = "X", .hash = scriptHash("X"), .from = "me"});
    EXPECT_EQ(session->roomScript()->text, "X");
    // The same plain text and nothing more: not offered (an empty rtf counts as none).
    receive(SessionMessage{.type = "script", .text = kText, .hash = scriptHash(kText), .doc = "", .rtf = "",
                           .from = "p2"});
    // An empty document identifier is stored as absent, just like the empty formatting.
    EXPECT_FALSE(session->roomScript()->doc);
    EXPECT_FALSE(session->roomScript()->rtf);
    // With formatting it is offered, named after its sender.
    receive(SessionMessage{.type = "script", .text = kText, .hash = scriptHash(kText), .rtf = "{\\rtf1 x}",
                           .from = "p2"});
    // A sender who left is offered with an empty name; the sender's hash is kept.
    receive(SessionMessage{.type = "script", .text = "Nouveau", .hash = "hash-du-pair", .from = "gone"});
    // Without text or hash: ignored.
    receive(R"({"type":"script","text":"sans empreinte","from":"p2"})");

    // Of the five messages above only two are offered: the one that adds formatting and the one
    // with a new text. The last one, lacking a hash, does not replace the room's script either, so
    // "hash-du-pair" stays.
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0].second, "Léa");
    EXPECT_EQ(offered[0].first.rtf, "{\\rtf1 x}");
    EXPECT_EQ(offered[1].second, "");
    EXPECT_EQ(session->roomScript()->hash, "hash-du-pair");
}

TEST_F(SessionScript, AReceivedScriptWithAnotherHashResetsTheArbiter)
{
    join();
    roomHolds(kText, "p2");
    session->setLocalScript(kText, "T", "DOC", {}, false);
    session->sendManualPosition(5);
    // Only the title is new; the hash is the same, so the position stays at 5.
    receive(SessionMessage{.type = "script", .text = kText, .hash = scriptHash(kText), .title = "Retitré", .from = "p2"});
    EXPECT_EQ(session->arbiter().currentWord, 5);
    receive(SessionMessage{.type = "script", .text = "Autre", .hash = scriptHash("Autre"), .from = "p2"});
    EXPECT_EQ(session->arbiter().currentWord, 0);
}

TEST_F(SessionScript, AdoptHandsTheRoomScriptOver)
{
    session->adoptRoomScript(); // nothing to adopt
    EXPECT_TRUE(offered.isEmpty());
    join();
    presence({{"p2", "Léa"}});
    roomHolds(kText, "p2");
    session->adoptRoomScript();
    // roomHolds() emptied the list, so this offer comes from adoptRoomScript, which hands the
    // script over by the same signal as a received one.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].first.text, kText);
    EXPECT_EQ(offered[0].second, "Léa");
}

TEST_F(SessionScript, ScriptMatch)
{
    // There is no verdict until both sides exist: first neither script is there, then only the
    // local one.
    EXPECT_EQ(session->scriptMatch(), Match{});
    session->setLocalScript(kText, {}, {}, {}, false);
    EXPECT_EQ(session->scriptMatch(), Match{});
    join();
    roomHolds("  " + kText + "\r\n", "p2"); // the same text once normalised
    EXPECT_EQ(session->scriptMatch(), (Match{Match::Kind::Same, {}}));
}

TEST_F(SessionScript, AScriptTooLongToShareIsNotSentAndTheUserIsTold)
{
    join();
    // Held as this member's own text, so the push rule would let the new one through and only its
    // size stops it.
    roomHolds(kText, "me");
    // The text alone already takes the full limit at one byte per character, so the rest of the
    // message brings it over.
    const QString huge(int(SharedSession::kMaxScriptMessageBytes), QLatin1Char('a'));
    session->setLocalScript(huge, "Long", "DOC", {}, true);
    EXPECT_TRUE(sentOfType("script").isEmpty());
    EXPECT_EQ(session->roomScript()->text, kText); // the room keeps what it has
    EXPECT_EQ(session->notice(), "⚠︎ Texte trop long pour être partagé");

    // Multi-byte characters count by their encoded size.
    const QString wide(int(SharedSession::kMaxScriptMessageBytes / 2), QChar(0xE9));
    session->shareScript(SharedScript{.text = wide, .hash = scriptHash(wide)});
    EXPECT_TRUE(sentOfType("script").isEmpty());

    // Just under the limit still goes.
    const QString fits(int(SharedSession::kMaxScriptMessageBytes) - 200, QLatin1Char('a'));
    session->shareScript(SharedScript{.text = fits, .hash = scriptHash(fits)});
    EXPECT_EQ(sentOfType("script").size(), 1);
}
