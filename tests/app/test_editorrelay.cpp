// A main window in a séance through the real relay, beside a member that is
// lisorel-sessionctl: an edit typed here reaches the room.
#include "app/application.h"
#include "app/ui/editorview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/windows.h"
#include "appfixture.h"
#include "callrelay.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTextCursor>

using namespace lisorel;
using namespace lisorel::test;

namespace {

class EditorRelay : public StoreFixture {
protected:
    void SetUp() override
    {
        if (relayProgram().isEmpty())
            GTEST_SKIP() << "lisorel-relay is not built";
        printTranscriptsWhen([] { return ::testing::Test::HasFailure(); });
        ASSERT_TRUE(relay.start()) << relay.output().toStdString();
        services.defaults.setValue(QStringLiteral("session.serverURL"), relay.url());
        services.defaults.setValue(QStringLiteral("session.name"), QStringLiteral("Moi"));
        application = std::make_unique<Application>(
            services, [this] { return std::make_unique<ScriptStore>(services, folder.path()); },
            [this] { return std::make_unique<UpdateCheck>(services, &network, QUrl("http://127.0.0.1:9/v"), 10); },
            [this] { return realTimeSession(services.defaults, QStringLiteral("MOI")); });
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

    RelayProcess relay;
    QNetworkAccessManager network;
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

} // namespace
