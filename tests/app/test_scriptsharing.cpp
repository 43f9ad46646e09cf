/*
 * Checks how a script is exchanged with the other members of a room: which notice appears, what is
 * announced and when, and how crossing edits are merged. ScriptSharing sits between the store and
 * an attached editor. Outgoing text goes from textSaved or shareText to the announcement signal;
 * incoming text enters through applyRoomScript, or through the store's applyRemoteEdit, and ends
 * in the editor's showPeerText. The fixture records notices and announcements in order, and the
 * tests advance the scheduler to let a delay run out. They attach an editor before loading its
 * text and detach it before it is destroyed.
 */
#include "app/scriptsharing.h"
#include "appfixture.h"

#include <QSignalSpy>

using namespace lisorel;

namespace {

// An editor without a screen: its text is a value, a peer's text replaces it.
class TextOnly : public ScriptSharing::Editor {
public:
    // Borrows the store, which has to outlive the editor. The script of this id must exist, since
    // document() dereferences the lookup.
    TextOnly(ScriptStore& store, const QUuid& id) : m_store(store), m_id(id) {}
    const QUuid& scriptID() const override { return m_id; }
    ScriptDocument document() const override { return *m_store.script(m_id); }
    // Separate from the store: a test sets this text to simulate typing, while document() still
    // returns what is stored.
    AttributedText currentText() const override { return text; }
    // Takes the given text whole, so the merge has to be done before this call and its result can
    // be read straight from the field. The place returned is fixed, as there is no view to compare
    // with.
    EditPlace showPeerText(const AttributedText& peer) override
    {
        text = peer;
        return EditPlace::Here;
    }
    void saveNow() override { ++saves; }

    AttributedText text;
    int saves = 0;

private:
    ScriptStore& m_store;
    QUuid m_id;
};

// The document id is left at its default, so successive texts from one sender update the same
// copy. The hash follows from the text, so equal texts have equal hashes.
SharedScript roomScript(const QString& text, const QString& from)
{
    SharedScript script;
    script.text = text;
    script.hash = scriptHash(text);
    script.from = from;
    script.title = QStringLiteral("Discours");
    return script;
}

} // namespace

TEST(SharingNotices, NameTheSenderAndWhereTheChangeLies)
{
    const QString marie = QStringLiteral("Marie");
    // An empty name gets a wording that fits its sentence: "L'autre", "de l'autre" or "Quelqu'un".
    // "d'Inès" checks the elision before a vowel, and a change of formatting carries no place.
    const std::vector<std::pair<QString, QString>> cases{
        {peerEditNotice(marie, EditPlace::Here), QStringLiteral("✏️ Marie a modifié le texte")},
        {peerEditNotice(marie, EditPlace::Above), QStringLiteral("✏️ Marie a modifié le texte (plus haut)")},
        {peerEditNotice(marie, EditPlace::Below), QStringLiteral("✏️ Marie a modifié le texte (plus bas)")},
        {peerEditNotice(QString(), EditPlace::Formatting), QStringLiteral("✏️ L'autre a changé la mise en forme")},
        {otherScriptEditedNotice(QString(), QStringLiteral("Discours")),
         QStringLiteral("✏️ L'autre a modifié « Discours »")},
        {receivedScriptNotice(marie), QStringLiteral("📄 Texte de Marie reçu")},
        {receivedScriptNotice(QString()), QStringLiteral("📄 Texte de l'autre reçu")},
        {receivedScriptNotice(QStringLiteral("Inès")), QStringLiteral("📄 Texte d'Inès reçu")},
        {heldScriptNotice(QString()),
         QStringLiteral("📄 Quelqu'un a changé le texte : ce sera repris à la fin de l'enregistrement")},
    };
    for (const auto& [notice, expected] : cases)
        EXPECT_EQ(notice, expected);
}

class Sharing : public StoreFixture {
protected:
    Sharing()
    {
        sharing = std::make_unique<ScriptSharing>(services, *store);
        // The slots run directly when a signal is emitted, so a test can check the lists right
        // after a call without running events.
        QObject::connect(sharing.get(), &ScriptSharing::notice, [this](const QString& text) { notices << text; });
        QObject::connect(sharing.get(), &ScriptSharing::localScriptAnnounced,
                         [this](const SharedText& text) { announced.push_back(text); });
    }
    QString textOf(const QUuid& id) const { return attributedFromRTF(store->script(id)->rtfData).string(); }

    std::unique_ptr<ScriptSharing> sharing;
    QStringList notices;
    std::vector<SharedText> announced;
};

TEST_F(Sharing, AReceivedTextIsStoredEvenWhereNothingIsShownAndItsUpdatesAreNotAnnounced)
{
    // The empty last argument says that no script is on show here; the copy is stored and selected
    // all the same.
    const auto created = sharing->applyRoomScript(roomScript(QStringLiteral("Un"), QStringLiteral("P1")),
                                                  QStringLiteral("Marie"), std::nullopt);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isNew);
    EXPECT_EQ(store->selectedID(), created->document.id);
    EXPECT_EQ(textOf(created->document.id), QStringLiteral("Un"));
    // Storing the copy is announced once, under the id it received here and not as an edit.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].doc, uuidText(created->document.id));
    EXPECT_FALSE(announced[0].isEdit);
    EXPECT_EQ(notices, QStringList{QStringLiteral("📄 Texte de Marie reçu")});

    // An update of the copy shown where it is applied: its editor tells, not the sharing.
    const auto updated = sharing->applyRoomScript(roomScript(QStringLiteral("Deux"), QStringLiteral("P1")),
                                                  QStringLiteral("Marie"), created->document.id);
    // Same sender and same default document id, so the text goes to the copy already made.
    ASSERT_TRUE(updated);
    EXPECT_FALSE(updated->isNew);
    EXPECT_EQ(updated->document.id, created->document.id);
    EXPECT_EQ(textOf(created->document.id), QStringLiteral("Deux"));
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(notices.size(), 1);

    // Shown nowhere: the notice names the script; the same text again changes nothing.
    const SharedScript third = roomScript(QStringLiteral("Trois"), QStringLiteral("P1"));
    EXPECT_TRUE(sharing->applyRoomScript(third, QStringLiteral("Marie"), std::nullopt));
    EXPECT_EQ(notices.last(), QStringLiteral("✏️ Marie a modifié « Discours »"));
    // The empty result means that nothing was applied: a room repeating its current script adds
    // neither a notice nor an announcement.
    EXPECT_FALSE(sharing->applyRoomScript(third, QStringLiteral("Marie"), std::nullopt));
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(Sharing, TextsReceivedDuringATakeWaitForItsEnd)
{
    const size_t scripts = store->scripts().size();
    // Watches the pending state as a whole: two held texts must change it once.
    QSignalSpy pendingChanged(sharing.get(), &ScriptSharing::pendingRoomScriptChanged);
    sharing->setLocalRecording(true);
    for (const QString& text : {QStringLiteral("Un"), QStringLiteral("Deux")})
        EXPECT_FALSE(sharing->applyRoomScript(roomScript(text, QStringLiteral("P1")), QString(), std::nullopt));
    EXPECT_EQ(store->scripts().size(), scripts);
    EXPECT_TRUE(announced.empty());
    // value() gives an empty string if the second notice is missing, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(notices.value(1),
              QStringLiteral("📄 Quelqu'un a changé le texte : ce sera repris à la fin de l'enregistrement"));
    EXPECT_TRUE(sharing->hasPendingRoomScript());
    EXPECT_EQ(pendingChanged.count(), 1);
    // Not before the take ends, then once.
    EXPECT_FALSE(sharing->takePendingRoomScript());
    // The end of the take applies nothing by itself. takePendingRoomScript answers true once and
    // clears the state, and it is then up to the caller to apply the room's script.
    sharing->setLocalRecording(false);
    EXPECT_TRUE(sharing->takePendingRoomScript());
    EXPECT_FALSE(sharing->takePendingRoomScript());
    EXPECT_FALSE(sharing->hasPendingRoomScript());
    // The room's script of the moment is then applied like any other.
    EXPECT_TRUE(sharing->applyRoomScript(roomScript(QStringLiteral("Deux"), QStringLiteral("P1")), QString(),
                                         std::nullopt));
    // One more and not two: "Un" was superseded while waiting and is not stored.
    EXPECT_EQ(store->scripts().size(), scripts + 1);
}

TEST_F(Sharing, AnEditorLeftBeforeThePauseAnnouncesItsEditAsItGoes)
{
    const ScriptDocument doc = addScript(QStringLiteral("Discours"), QStringLiteral("Bonjour"));
    sharing->isSessionEngaged = [] { return true; };
    TextOnly editor(*store, doc.id);
    sharing->attach(editor);
    editor.text = AttributedText::plain(QStringLiteral("Bonjour !"));
    // This starts the pause. The detach comes before it has run out, so the waiting edit has to go
    // out at that moment.
    sharing->textSaved(editor);
    sharing->detach(editor);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].isEdit);
    // This text was put in the editor alone, so it must have been read through currentText().
    EXPECT_EQ(announced[0].text, QStringLiteral("Bonjour !"));
    // The pause would have ended by now; if the detach had left it running, the count would be 2.
    scheduler.advance(ScriptSharing::kShareDelay);
    EXPECT_EQ(announced.size(), 1u) << "once";

    // Attached, the pause announces the edit; an editor left with nothing
    // waiting announces nothing more.
    sharing->attach(editor);
    editor.text = AttributedText::plain(QStringLiteral("Bonjour à tous !"));
    sharing->textSaved(editor);
    scheduler.advance(ScriptSharing::kShareDelay);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1].text, QStringLiteral("Bonjour à tous !"));
    sharing->detach(editor);
    EXPECT_EQ(announced.size(), 2u);
}

TEST_F(Sharing, EachMemberHasAFewTextsAMinuteStoredAsNewScripts)
{
    const size_t before = store->scripts().size();
    // Returns how many of the texts were stored, adding each result as 0 or 1.
    const auto send = [&](const QString& from, int count) {
        int stored = 0;
        for (int i = 0; i < count; ++i) {
            SharedScript script = roomScript(QStringLiteral("Texte %1").arg(i), from);
            // Sender, index and time make a new document id for each text, so it counts as a new
            // script. The time part keeps the batch sent after 60 s apart from the first one.
            script.doc = QStringLiteral("%1-%2-%3").arg(from).arg(i).arg(scheduler.elapsed());
            stored += sharing->applyRoomScript(script, QString(), std::nullopt).has_value();
        }
        return stored;
    };
    // The allowance, not the number sent, sets the result. P2's text then passes although P1 has
    // used up its own, so the count is kept per sender.
    EXPECT_EQ(send(QStringLiteral("P1"), 300), ScriptSharing::kNewScriptsPerMinute);
    EXPECT_EQ(send(QStringLiteral("P2"), 1), 1);
    EXPECT_EQ(store->scripts().size(), before + ScriptSharing::kNewScriptsPerMinute + 1);

    // An update of a copy already stored is no new script: it always goes through.
    SharedScript update = roomScript(QStringLiteral("Texte modifié"), QStringLiteral("P1"));
    // Sender P1, index 0, elapsed time 0: the id of the first text stored above, by which its copy
    // is found again.
    update.doc = QStringLiteral("P1-0-0");
    EXPECT_TRUE(sharing->applyRoomScript(update, QString(), std::nullopt));

    // After a minute the whole allowance is back.
    scheduler.advance(60);
    EXPECT_EQ(send(QStringLiteral("P1"), 300), ScriptSharing::kNewScriptsPerMinute);
}

// A peer's edit merged into an editor that announced its own text: the merge
// starts from the last text both had, so that nothing is doubled and no edit is
// lost, whichever of the two announced first.
TEST_F(Sharing, APeersEditIsMergedFromTheLastTextBothHad)
{
    // One base and its edits: "here" changes the second paragraph, "there" the third, and "both"
    // has the two changes. Merging the two edits from the right base gives "both".
    const QString start = QStringLiteral("Un.\nDeux.\nTrois.");
    const QString here = QStringLiteral("Un.\nDeux. Ils rient.\nTrois.");
    const QString there = QStringLiteral("Un.\nDeux.\nTrois. Il neige.");
    const QString both = QStringLiteral("Un.\nDeux. Ils rient.\nTrois. Il neige.");
    struct Case {
        const char* what;
        QString loaded;
        // Takes the editor as an argument because it is made later, in the loop, one for each
        // case.
        std::function<void(TextOnly&)> before; // what the editor does before the peer's text comes
        QString peer;
        QString expected;
    };
    const Case cases[] = {
        {"the text pasted in an empty script, announced as the séance starts, then the peer's edit", QString(),
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(start);
             // Announcing the text makes it the common base in place of the empty one. Against an
             // empty base, each side would seem to have inserted the whole text, and it could end
             // up doubled.
             sharing->shareText(editor, false);
         },
         there, there},
        {"the same, with an edit here not announced yet", QString(),
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(start);
             sharing->shareText(editor, false);
             // Typed after the announcement, so the base is still "start" and the second paragraph
             // is a change made here alone.
             editor.text = AttributedText::plain(here);
         },
         there, both},
        {"an edit announced here crossing the peer's", start,
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(here);
             // The peer's text lacks "Ils rient.", so it was made from "start". Merging from the
             // text just announced would read that lack as a deletion and lose the edit.
             sharing->shareText(editor, true);
         },
         there, both},
        {"the peer's edit made on the text announced here", start,
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(here);
             // Now the peer's text contains the announced edit, so the announced text is the base.
             // Nothing here differs from it, and the peer's text is taken as it is.
             sharing->shareText(editor, true);
         },
         both + QStringLiteral(" Fin."), both + QStringLiteral(" Fin.")},
        {"a text of the peer's own, made once it had the edit announced here", start,
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(here);
             sharing->shareText(editor, true);
             // Past the delay, the announced edit counts as known to the peer. The lack of "Ils
             // rient." is then the peer's own change, and nothing from here is put back.
             scheduler.advance(ScriptSharing::kShareDelay + 0.5);
         },
         QStringLiteral("Voici un tout autre texte."), QStringLiteral("Voici un tout autre texte.")},
        {"an edit announced here, then more typed, crossing the peer's", start,
         [&](TextOnly& editor) {
             editor.text = AttributedText::plain(here);
             sharing->shareText(editor, true);
             // "Zéro." is typed after the announcement and "Ils rient." was in it; the peer has
             // neither, so both must be kept as changes from "start".
             editor.text = AttributedText::plain(QStringLiteral("Zéro.\n") + here);
         },
         there, QStringLiteral("Zéro.\n") + both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own script and editor, but the list of announcements keeps growing,
        // which is why the checks below look at its last entry.
        const ScriptDocument doc = addScript(QStringLiteral("Discours"), c.loaded);
        TextOnly editor(*store, doc.id);
        sharing->attach(editor);
        editor.text = AttributedText::plain(c.loaded);
        // Sets the first common base: a loaded text is what both sides are taken to have. It has
        // to come before the edits of the case.
        sharing->textLoaded(editor, editor.text);
        c.before(editor);
        // The store's change reaches the attached editor through the sharing, so the merged text
        // is in the editor when this returns.
        ASSERT_TRUE(store->applyRemoteEdit(doc.id, doc.title, AttributedText::plain(c.peer), QStringLiteral("Marie")));
        EXPECT_EQ(editor.text.string(), c.expected);
        // What is kept beyond the peer's text is announced as an edit.
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(announced.back().text, c.expected);
        // When "there" is taken unchanged, expected equals peer and the last announcement is no
        // edit. When "Ils rient." is kept, the result is "both", which the peer does not have yet,
        // so it goes out as an edit.
        EXPECT_EQ(announced.back().isEdit, c.expected != c.peer);
        sharing->detach(editor);
    }
}

// Edits that crossed are taken up alike on both computers: each ends on the text
// the other ends on, insertions at one place in the same order.
TEST_F(Sharing, CrossedEditsEndOnTheSameTextOnBothSides)
{
    const QString start = QStringLiteral("Un.\nDeux.\nTrois.");
    struct Case {
        const char* what;
        QString one;
        QString other;
        QString expected;
    };
    // In the second case both sides insert after "Deux.", and "Il neige." comes first on either
    // side, so the order cannot depend on which text is local. In the third the two words are
    // neither mixed nor both kept: "Dos" wins on both sides.
    const Case cases[] = {
        {"different paragraphs", QStringLiteral("Un.\nDeux. Ils rient.\nTrois."),
         QStringLiteral("Un.\nDeux.\nTrois. Il neige."), QStringLiteral("Un.\nDeux. Ils rient.\nTrois. Il neige.")},
        {"the end of the same paragraph", QStringLiteral("Un.\nDeux. Ils rient.\nTrois."),
         QStringLiteral("Un.\nDeux. Il neige.\nTrois."), QStringLiteral("Un.\nDeux. Il neige. Ils rient.\nTrois.")},
        {"the same word changed", QStringLiteral("Un.\nDos.\nTrois."), QStringLiteral("Un.\nDoux.\nTrois."),
         QStringLiteral("Un.\nDos.\nTrois.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the case twice with the roles swapped, once for each computer, against the same
        // expected text.
        for (const auto& [mine, theirs] : {std::pair{c.one, c.other}, std::pair{c.other, c.one}}) {
            const ScriptDocument doc = addScript(QStringLiteral("Discours"), start);
            TextOnly editor(*store, doc.id);
            sharing->attach(editor);
            editor.text = AttributedText::plain(start);
            sharing->textLoaded(editor, editor.text);
            editor.text = AttributedText::plain(mine);
            // Announced before the other text arrives, so the edits cross: both were made from
            // "start".
            sharing->shareText(editor, true);
            ASSERT_TRUE(store->applyRemoteEdit(doc.id, doc.title, AttributedText::plain(theirs), QString()));
            EXPECT_EQ(editor.text.string(), c.expected);
            // The other side's merged text, when it comes, changes nothing more.
            if (c.expected != theirs) {
                // Skipped when the merge ends on the other side's own text, as for the side that
                // typed "Doux" and ends on "Dos".
                const size_t before = announced.size();
                store->applyRemoteEdit(doc.id, doc.title, AttributedText::plain(c.expected), QString());
                EXPECT_EQ(editor.text.string(), c.expected);
                // An edit announced here would reach the other side as one more change to take up,
                // and the two could keep answering each other. An announcement that is no edit is
                // accepted.
                EXPECT_TRUE(announced.size() == before || !announced.back().isEdit);
            }
            sharing->detach(editor);
        }
    }
}
