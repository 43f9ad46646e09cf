// The main windows and the editors on the shared session: what an editor works
// on is announced to the room, what the room sends is stored, held during a take,
// and shown as a notice in every main window.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "appfixture.h"
#include "support/faketransport.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace lisorel;

// Runs the application, its store and main windows over a session whose transports are fakes. A
// test opens its windows, joins the room, feeds messages in through receive() and then looks at
// the store, the notices or what was sent. Delays are passed by advancing the scheduler.
class SessionWiring : public StoreFixture {
protected:
    SessionWiring()
        : application(services, folder.path(),
                      [this] {
                          return std::make_unique<SharedSession>(services, QStringLiteral("CLIENT"),
                                                                 transports.factory());
                      }),
          windows(services, application)
    {
        // The windows' list finds the window for the room's texts; no reading
        // screen is built in these tests.
        windows.setReadingScreenFactory({});
    }
    std::unique_ptr<MainWindow> window()
    {
        // The windows share one application and one windows list. The order of these calls
        // matters: the window shown last is the one that opens a reading screen when the room
        // starts recording.
        auto w = std::make_unique<MainWindow>(services, application, &windows);
        w->show();
        return w;
    }
    // The session joins room "ROOM" as "me", with Léa ("p2") in it.
    void joinRoom() { test::joinRoom(application.session(), transports); }
    // Goes through the wire encoding, so decoding is exercised as well. It needs a transport to
    // exist, hence joinRoom() first.
    void receive(const SessionMessage& message) { transports.last().receive(encodeMessage(message)); }
    void receiveText(const QString& text, const QString& doc)
    {
        // The hash is computed from the text so that the two agree. Title and sender are the same
        // in each call: two calls with one doc are two versions of one text, while another doc
        // makes another text with the same title.
        receive(SessionMessage{.type = "script", .text = text, .hash = scriptHash(text), .title = "Discours", .doc = doc,
                               .from = "p2"});
    }
    QList<QJsonObject> sentScripts()
    {
        QList<QJsonObject> scripts;
        for (const QString& text : transports.last().sent) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (object.value("type") == "script")
                scripts.append(object);
        }
        return scripts;
    }
    const ScriptDocument* scriptTitled(const QString& title)
    {
        // The first match wins, and null means no such title. The result points at an element of
        // the list, so tests fetch it after the change they check and assert it before reading it.
        for (const ScriptDocument& doc : application.store().scripts()) {
            if (doc.title == title)
                return &doc;
        }
        return nullptr;
    }

    // Members are built in this order and destroyed in reverse. The session factory uses
    // transports and the windows list refers to application, so each has to follow what it depends
    // on.
    FakeTransports transports;
    test::TestApplication application;
    Windows windows;
};

TEST_F(SessionWiring, AnEditorsTextReachesTheRoomOnceTypingPauses)
{
    auto w = window();
    joinRoom();
    w->editor()->textEditor()->setFocus();
    typeText(w->editor()->textEditor(), QStringLiteral("Bonjour"));
    // Sharing waits on the scheduler's clock, so the pause in typing is made by advancing it by
    // the share delay. The whole word then goes out in one message.
    scheduler.advance(ScriptSharing::kShareDelay);
    const SharedSession& session = application.session();
    ASSERT_TRUE(session.localScript());
    EXPECT_EQ(session.localScript()->text, QStringLiteral("Bonjour"));
    EXPECT_EQ(session.localScript()->doc, w->editor()->document().sharedIdentity());
    const auto scripts = sentScripts();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].value("text"), "Bonjour");
    EXPECT_TRUE(scripts[0].value("rtf").toString().startsWith("{\\rtf"));
}

TEST_F(SessionWiring, AReceivedTextIsStoredAndEveryMainWindowShowsTheNotice)
{
    auto first = window();
    auto second = window();
    joinRoom();
    receiveText(QStringLiteral("Le texte de Léa"), QStringLiteral("DOC-LEA"));
    const ScriptDocument* stored = scriptTitled(QStringLiteral("Discours"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->shareDoc, QStringLiteral("DOC-LEA"));
    EXPECT_EQ(application.store().selectedID(), stored->id);
    for (MainWindow* w : {first.get(), second.get()})
        EXPECT_EQ(w->notice(), QStringLiteral("📄 Texte de Léa reçu"));
    scheduler.advance(MainWindow::kNoticeSeconds);
    EXPECT_EQ(first->notice(), QString());
    // The stored text is announced back as this computer's own.
    EXPECT_EQ(application.session().localScript()->doc, QStringLiteral("DOC-LEA"));
    // Same needs the local text and the room's to agree, so storing Léa's text and announcing it
    // back must not turn it into a different one.
    EXPECT_EQ(application.session().scriptMatch().kind, SharedSession::ScriptMatch::Kind::Same);
}

TEST_F(SessionWiring, ATextReceivedDuringATakeWaitsForItsEnd)
{
    auto w = window();
    joinRoom();
    const auto scriptsBefore = application.store().scripts().size();
    application.session().setLocalRecording(true);
    receiveText(QStringLiteral("Première version"), QStringLiteral("DOC-LEA"));
    EXPECT_EQ(w->notice(), QStringLiteral("📄 Léa a changé le texte : ce sera repris à la fin de l'enregistrement"));
    // Same doc, newer text: it takes the place of the version already held instead of queueing
    // behind it, so the end of the take adds one script and not two.
    receiveText(QStringLiteral("Deuxième version"), QStringLiteral("DOC-LEA"));
    EXPECT_EQ(application.store().scripts().size(), scriptsBefore);

    // The take ends: the room's text of that moment is stored, once.
    application.session().setLocalRecording(false);
    ASSERT_EQ(application.store().scripts().size(), scriptsBefore + 1);
    const ScriptDocument* stored = scriptTitled(QStringLiteral("Discours"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(attributedFromRTF(stored->rtfData).string(), QStringLiteral("Deuxième version"));
    // A second take in which nothing arrives. The held text must have been let go at the end of
    // the first, or this end could store it again.
    application.session().setLocalRecording(true);
    application.session().setLocalRecording(false);
    EXPECT_EQ(application.store().scripts().size(), scriptsBefore + 1);
}

TEST_F(SessionWiring, ARecordingForAllOpensTheReadingScreenOfTheSelectedScript)
{
    auto first = window();
    auto last = window();
    joinRoom();
    const QString recordStart = QStringLiteral(R"({"type":"record","action":"start","countdown":3,"from":"p2"})");
    const QString recordPrepare = QStringLiteral(R"({"type":"record","action":"prepare","prep":"R1","from":"p2"})");

    // Nothing selected: nothing opens.
    application.store().setSelectedID(std::nullopt);
    transports.last().receive(recordPrepare);
    EXPECT_FALSE(last->playingDocument());
    EXPECT_EQ(last->notice(), QString());

    application.store().create(QStringLiteral("Mon texte"));
    // create() selects the new script, which is why the optional can be read at once. The id is
    // copied because creating another script below moves the selection.
    const QUuid selected = *application.store().selectedID();
    transports.last().receive(recordStart);
    ASSERT_TRUE(last->playingDocument());
    EXPECT_EQ(last->playingDocument()->id, selected);
    EXPECT_FALSE(first->playingDocument()) << "only the window shown last opens it";
    for (MainWindow* w : {first.get(), last.get()})
        EXPECT_EQ(w->notice(), QStringLiteral("⏺ Enregistrement lancé par un autre participant"));
    EXPECT_EQ(application.session().pendingRecordStart(), 3);

    // A window already reading keeps its document.
    application.store().create(QStringLiteral("Autre"));
    // The selection is now "Autre", so a window that simply followed it would switch; the id
    // copied earlier shows that it doesn't.
    transports.last().receive(recordPrepare);
    EXPECT_EQ(last->playingDocument()->id, selected);
}

TEST_F(SessionWiring, TextsFromTheRoomOutliveTheWindowThatWasShownLast)
{
    auto first = window();
    auto second = window();
    joinRoom();
    second->close();
    second.reset();
    receiveText(QStringLiteral("Un texte"), QStringLiteral("DOC-1"));
    const ScriptDocument* stored = scriptTitled(QStringLiteral("Discours"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(first->editor()->scriptID(), stored->id); // the open window took it over

    // No main window open: the text is stored all the same.
    first->close();
    first.reset();
    const auto before = application.store().scripts().size();
    receive(SessionMessage{.type = "script", .text = "Un autre", .hash = scriptHash("Un autre"), .title = "Autre",
                           .doc = "DOC-2", .from = "p2"});
    EXPECT_EQ(application.store().scripts().size(), before + 1);
    EXPECT_TRUE(scriptTitled(QStringLiteral("Autre")));
}

// Whatever the room reads, the reading screen reads: a text sent in place of the
// one read, and then the first one sent back, which is kept here already.
TEST_F(SessionWiring, TheReadingScreenReadsTheRoomsTextWhenItGoesBackToOneKeptHere)
{
    struct Case {
        const char* what;
        QString back; // the first text as it comes back
        bool duringATake;
    };
    const Case cases[] = {
        {"as it was", QStringLiteral("Le premier texte."), false},
        {"edited", QStringLiteral("Le premier texte, revu."), false},
        {"during a take here", QStringLiteral("Le premier texte."), true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window();
        joinRoom();
        // Finds a copy by its doc, because both texts are titled "Discours" and scriptTitled()
        // couldn't tell them apart. An id never equals an empty optional, so a missing copy can't
        // pass the comparisons below.
        const auto copyOf = [this](const QString& doc) {
            const auto copy = application.store().scriptMatching(SharedScript{.text = {}, .hash = {}, .doc = doc});
            return copy ? std::optional<QUuid>(copy->id) : std::nullopt;
        };
        // The store lasts through the rounds, so each needs its own docs. The increment takes
        // effect after both names are built: the first round uses DOC-1-0 and DOC-2-0, the next
        // DOC-1-1 and DOC-2-1.
        const QString first = QStringLiteral("DOC-1-%1").arg(round), second = QStringLiteral("DOC-2-%1").arg(round++);
        receiveText(QStringLiteral("Le premier texte."), first);
        ASSERT_TRUE(copyOf(first));
        w->openReadingScreen(*application.store().script(*copyOf(first)));
        receiveText(QStringLiteral("Le deuxième texte."), second);
        ASSERT_TRUE(w->playingDocument());
        EXPECT_EQ(w->playingDocument()->id, copyOf(second));

        application.session().setLocalRecording(c.duringATake);
        receiveText(c.back, first);
        if (c.duringATake) {
            EXPECT_EQ(w->playingDocument()->id, copyOf(second)) << "not while the take lasts";
            // Ending the take delivers the held text, so the checks below are the same for the
            // three cases.
            application.session().setLocalRecording(false);
        }
        ASSERT_TRUE(w->playingDocument());
        EXPECT_EQ(w->playingDocument()->id, copyOf(first));
        // The id shows that the kept copy was reused, the text that it was brought up to date: in
        // the edited case it must read "Le premier texte, revu."
        EXPECT_EQ(attributedFromRTF(w->playingDocument()->rtfData).string(), c.back);
        w->closeReadingScreen();
        application.session().leave();
    }
}
