// A main window in a séance through the real relay, beside a member that is
// lisorel-sessionctl: an edit typed here reaches the room.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "appfixture.h"
#include "callrelay.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// The relay program, started for the test.
class WithRelay : public StoreFixture {
protected:
    void SetUp() override
    {
        if (relayProgram().isEmpty())
            GTEST_SKIP() << "lisorel-relay is not built";
        printTranscriptsWhen([] { return ::testing::Test::HasFailure(); });
        ASSERT_TRUE(relay.start()) << relay.output().toStdString();
    }
    bool relayStarted() const { return !IsSkipped() && !HasFatalFailure(); }

    RelayProcess relay;
};

// The application of a member named `name`, on that folder, whose session goes
// through the relay at `relayURL`.
std::unique_ptr<Application> relayApplication(test::TestServices& services, const QString& folder,
                                              const QString& relayURL, const QString& name)
{
    services.defaults.setValue(QStringLiteral("session.serverURL"), relayURL);
    services.defaults.setValue(QStringLiteral("session.name"), name);
    return std::make_unique<TestApplication>(services, folder, [&services, name] {
        return realTimeSession(services.defaults, name.toUpper());
    });
}

class EditorRelay : public WithRelay {
protected:
    void SetUp() override
    {
        WithRelay::SetUp();
        if (!relayStarted())
            return;
        application = relayApplication(services, folder.path(), relay.url(), QStringLiteral("Moi"));
        windows = std::make_unique<Windows>(services, *application);
        windows->setReadingScreenFactory({});
    }
    void TearDown() override
    {
        if (application)
            application->session().leave();
    }

    // Runs the real event loop, the windows' deferred deletions and the test's
    // queue until `done` holds.
    bool waitFor(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scheduler.runDue();
            return done();
        });
    }
    std::optional<ScriptDocument> shared(const QString& doc) const
    {
        for (const ScriptDocument& script : application->store().scripts())
            if (script.shareDoc == doc)
                return script;
        return std::nullopt;
    }
    QString textOf(const ScriptDocument& script) const { return attributedFromRTF(script.rtfData).string(); }

    std::unique_ptr<Application> application;
    std::unique_ptr<Windows> windows;
};

TEST_F(EditorRelay, AnEditTypedJustBeforeLeavingTheEditorReachesTheRoom)
{
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<MainWindow>&, const ScriptDocument& other)> leave;
    };
    for (const Case& c : {
             Case{"another script chosen",
                  [this](std::unique_ptr<MainWindow>&, const ScriptDocument& other) {
                      application->store().setSelectedID(other.id);
                  }},
             Case{"the window closed", [](std::unique_ptr<MainWindow>& window, const ScriptDocument&) { window.reset(); }},
         }) {
        SCOPED_TRACE(c.what);
        const QString doc = QStringLiteral("DOC-") + QString::fromUtf8(c.what).left(3).toUpper();
        Client lea("Léa");
        ASSERT_TRUE(lea.start(relay.url()));
        lea.command("script", {{"text", "Bonjour à tous."}, {"title", "Discours"}, {"doc", doc}});
        lea.command("create");
        const QString code = lea.waitForState("connected").value("room").toString();
        ASSERT_FALSE(code.isEmpty());

        const ScriptDocument other = application->store().create(QStringLiteral("Autre"));
        auto window = std::make_unique<MainWindow>(services, *application, windows.get());
        window->show();
        application->session().join(code);
        ASSERT_TRUE(waitFor([&] { return application->session().roomScript().has_value(); }));
        // Léa's text, taken as the panel's button takes it, is stored here and
        // shown in the editor.
        application->session().adoptRoomScript();
        ASSERT_TRUE(waitFor([&] {
            const auto script = shared(doc);
            return script && window->editor() && window->editor()->document().id == script->id;
        }));

        const int mark = lea.mark();
        RichTextEditor* editor = window->editor()->textEditor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        typeText(editor, QStringLiteral(" Et merci."));
        const QPointer<EditorView> left(window->editor());
        c.leave(window, other);
        ASSERT_TRUE(waitFor([&] { return left.isNull(); })) << "the editor goes";
        const QJsonObject received = lea.waitFor("roomScript", {}, 15000, mark);
        EXPECT_EQ(received.value("text").toString(), QStringLiteral("Bonjour à tous. Et merci."));

        // Léa's next edit holds both.
        lea.command("script", {{"text", "Bonjour à toutes. Et merci."}, {"title", "Discours"}, {"doc", doc},
                               {"edit", true}});
        EXPECT_TRUE(waitFor([&] { return textOf(*shared(doc)) == QStringLiteral("Bonjour à toutes. Et merci."); }))
            << textOf(*shared(doc)).toStdString();
        window.reset();
        application->session().leave();
    }
}

// One member of a séance as a person meets it: the application with its own
// store, settings and main window, its session through the real relay.
struct Member {
    Member(const QString& relayURL, const QString& name)
        : application(relayApplication(services, folder.path(), relayURL, name)),
          windows(std::make_unique<Windows>(services, *application))
    {
        windows->setReadingScreenFactory({});
        window = std::make_unique<MainWindow>(services, *application, windows.get());
        window->show();
    }
    ~Member()
    {
        window.reset();
        application->session().leave();
    }
    SharedSession& session() { return application->session(); }
    ScriptStore& store() { return application->store(); }
    RichTextEditor* editor() { return window->editor() ? window->editor()->textEditor() : nullptr; }
    // Types `text` at the end of the paragraph `paragraph` (from 0) of the editor.
    void typeAtEndOf(int paragraph, const QString& text)
    {
        RichTextEditor* box = editor();
        QTextCursor cursor(box->document()->findBlockByNumber(paragraph));
        cursor.movePosition(QTextCursor::EndOfBlock);
        box->setFocus();
        box->setTextCursor(cursor);
        typeText(box, text);
    }
    // The plain text of the selected script as stored, and as the editor shows it.
    QString storedText()
    {
        const auto script = store().selectedScript();
        return script ? attributedFromRTF(script->rtfData).string() : QString();
    }
    QString shownText() { return editor() ? editor()->text().string() : QString(); }

    test::TempFolder folder;
    test::TestServices services;
    std::unique_ptr<Application> application;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<MainWindow> window;
};

class TwoEditors : public WithRelay {
protected:
    // Runs the real event loop, the windows' deferred deletions and both members'
    // queues until `done` holds.
    bool waitFor(const std::function<bool()>& done, int ms = 15000)
    {
        return waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                for (Member* member : {creator.get(), joiner.get()})
                    if (member)
                        member->services.scheduler.runDue();
                return done();
            },
            ms);
    }
    // Both members' time moves on by `seconds`, one right after the other.
    void bothWait(double seconds)
    {
        creator->services.scheduler.advance(seconds);
        joiner->services.scheduler.advance(seconds);
    }

    std::unique_ptr<Member> creator;
    std::unique_ptr<Member> joiner;
};

const QString kParagraphs[] = {QStringLiteral("Le jour se lève sur la ville."),
                               QStringLiteral("Les enfants sortent dans la rue."),
                               QStringLiteral("Le ciel est gris et bas.")};

QString script(const QString& second = {}, const QString& third = {})
{
    return kParagraphs[0] + QLatin1Char('\n') + kParagraphs[1] + second + QLatin1Char('\n') + kParagraphs[2] + third;
}

// Two members edit the text of a séance that has just begun; their edits cross
// through the relay. Each computer ends on the same text, which holds the script
// once and every edit once.
TEST_F(TwoEditors, EditsMadeAtOnceAreKeptOnceOnBothComputers)
{
    const QString rient = QStringLiteral(" Ils rient.");
    const QString neige = QStringLiteral(" Il neige.");
    struct Case {
        const char* what;
        bool joinerHasItsOwnText;                     // and takes the room's with « Prendre le texte »
        std::optional<int> creatorEdits, joinerEdits; // where each types (« Ils rient. », « Il neige. »)
        QStringList expected;                         // any of these
    };
    const Case cases[] = {
        {"at the joiner, right after the séance is created", false, {}, 2, {script({}, neige)}},
        {"at the creator", false, 1, {}, {script(rient)}},
        {"in different paragraphs at once", false, 1, 2, {script(rient, neige)}},
        {"in the same paragraph at once", false, 1, 1, {script(rient + neige), script(neige + rient)}},
        {"at once, right after « Prendre le texte »", true, 1, 2, {script(rient, neige)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        creator = std::make_unique<Member>(relay.url(), QStringLiteral("Chloé"));
        joiner = std::make_unique<Member>(relay.url(), QStringLiteral("Arthur"));

        // Chloé pastes the script into an empty "Sans titre", opens the séance
        // sheet and creates the séance.
        creator->store().create(ScriptStore::untitledTitle());
        ASSERT_TRUE(waitFor([&] { return creator->editor() != nullptr; }));
        QGuiApplication::clipboard()->setText(script());
        creator->editor()->setFocus();
        creator->editor()->paste();
        creator->services.scheduler.advance(ScriptStore::kSaveDelay);
        ASSERT_EQ(creator->storedText(), script());
        creator->window->editor()->openSessionSheet();
        creator->session().connect();
        ASSERT_TRUE(waitFor([&] { return creator->session().roomCode() && creator->session().roomScript(); }));

        // Arthur joins, with a text of his own open or none, and takes Chloé's.
        if (c.joinerHasItsOwnText) {
            ScriptDocument own = joiner->store().create(QStringLiteral("Mon texte"));
            own.rtfData = rtfData(AttributedText::plain(QStringLiteral("Un tout autre texte.")));
            joiner->store().saveNow(own);
            ASSERT_TRUE(waitFor([&] { return joiner->editor() != nullptr; }));
            joiner->window->editor()->openSessionSheet();
        }
        joiner->session().join(*creator->session().roomCode());
        ASSERT_TRUE(waitFor([&] {
            return joiner->session().state().kind == SharedSession::State::Kind::Connected
                && joiner->session().roomScript() && creator->session().members().size() == 2;
        }));
        joiner->session().adoptRoomScript();
        ASSERT_TRUE(waitFor([&] { return joiner->shownText() == script() && joiner->storedText() == script(); }));

        if (c.creatorEdits)
            creator->typeAtEndOf(*c.creatorEdits, rient);
        if (c.joinerEdits)
            joiner->typeAtEndOf(*c.joinerEdits, neige);
        // Typing pauses on both computers at the same moment: both edits go out
        // before either comes in.
        bothWait(ScriptSharing::kShareDelay);

        const auto settled = [&] {
            const QString text = creator->storedText();
            return c.expected.contains(text) && joiner->storedText() == text && creator->shownText() == text
                && joiner->shownText() == text;
        };
        EXPECT_TRUE(waitFor(settled)) << "Chloé stores: " << creator->storedText().toStdString()
                                      << "\nArthur stores: " << joiner->storedText().toStdString()
                                      << "\nChloé shows: " << creator->shownText().toStdString()
                                      << "\nArthur shows: " << joiner->shownText().toStdString();
        // Both read the same text and the room holds it.
        EXPECT_TRUE(waitFor([&] {
            return creator->session().scriptMatch().kind == SharedSession::ScriptMatch::Kind::Same
                && joiner->session().scriptMatch().kind == SharedSession::ScriptMatch::Kind::Same
                && creator->session().roomScript()->text == creator->storedText();
        }));
        joiner.reset();
        creator.reset();
    }
}

} // namespace
