// The session panel and the call panel, offscreen: what they enable and show,
// and where the call panel sits.
#include "sessionfixture.h"
#include "webenginetest.h"

#include "session/sessionpanelstate.h"
#include "session/ui/callpanel.h"
#include "session/ui/callview.h"
#include "session/ui/sharedsessionview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// A page nobody answers: the panels' tests never reach the network.
const QUrl kNoPage(QStringLiteral("https://127.0.0.1:9/appel-mac.html"));

// Collects the labels at any depth, hidden ones included, in the order findChildren returns them.
// The member rows are compared with lists in that order.
QStringList texts(const QWidget* row)
{
    QStringList list;
    for (const QLabel* label : row->findChildren<QLabel*>())
        list.append(label->text());
    return list;
}

} // namespace

// A presence of exactly these members.
class PanelFixture : public SessionFixture {
protected:
    void members(const QList<SessionMember>& list) { receive(SessionMessage{.type = "presence", .members = list}); }
};

// The view stands alone here, without a window on screen, and is driven through its named child
// widgets.
class SessionPanels : public PanelFixture {
protected:
    // The adopt function is what the view calls for its adopt button. Without one it goes through
    // the session, as AHostsPanelTakesTheRoomsTextThroughTheSession shows.
    std::unique_ptr<SharedSessionView> panel(std::function<void()> adopt = {})
    {
        auto view = std::make_unique<SharedSessionView>(services.services(), *session, std::move(adopt));
        view->resize(440, 900);
        return view;
    }
    template <class T>
    static T* child(QWidget* parent, const char* name)
    {
        // Widgets are found by object name at any depth, so these names are part of what the view
        // must keep: renaming one fails the test with the name it looked for.
        T* found = parent->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Shown as its host would show it: visible means the panel shows it.
    static bool shown(QWidget* widget) { return widget->isVisibleTo(widget->window()); }
};

TEST_F(SessionPanels, EnabledStatesFollowTheSessionAlone)
{
    using P = SessionPanelState;
    // Each case sets up a session, then gives the code typed in the field and the state of the
    // témoin switch. A flag not named in the expected state keeps its default. Joining by button
    // asks for a code that is not blank, not for a valid one: punctuation is enough, spaces and
    // tabs are not.
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString code;
        bool temoinOn;
        P expected;
    } cases[] = {
        {"idle", [] {}, "", false,
         P{.fieldsEditable = true, .createEnabled = true, .temoinToggleEnabled = true}},
        {"idle, punctuation typed", [] {}, " -!\t", false,
         P{.fieldsEditable = true, .createEnabled = true, .joinEnabled = true, .temoinToggleEnabled = true}},
        {"idle, blanks typed", [] {}, " \t ", false,
         P{.fieldsEditable = true, .createEnabled = true, .temoinToggleEnabled = true}},
        {"creating", [this] { session->connect(); }, "K7P2QX", false,
         P{.showsProgress = true, .temoinToggleEnabled = true}},
        {"joining", [this] { session->join("K7P2QX"); }, "", false,
         P{.showsRoom = true, .showsProgress = true, .temoinToggleEnabled = true}},
        {"connected", [this] { join(); }, "abc", false,
         P{.createEnabled = true, .joinEnabled = true, .showsRoom = true, .joinCallEnabled = true,
           .temoinToggleEnabled = true}},
        {"connected, another films", [this] {
             // Someone else is filming and our own switch is off, so it cannot be turned on.
             join();
             members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = true}});
         },
         "", false, P{.createEnabled = true, .showsRoom = true, .joinCallEnabled = true}},
        {"connected, another films, switch on", [this] {
             // The same room with our switch already on: it stays enabled, because it must still
             // be possible to turn it off.
             join();
             members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = true}});
         },
         "", true,
         P{.createEnabled = true, .showsRoom = true, .joinCallEnabled = true, .temoinToggleEnabled = true}},
        {"reconnecting with the panel open", [this] {
             // After the drop Léa is no longer a reason to lock the switch, since that rule holds
             // while connected. The room and the open call panel remain, but joining the call is
             // not offered.
             join();
             members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = true}});
             session->setCallPanelOpen(true);
             transport().drop();
         },
         "", false,
         P{.createEnabled = true, .showsRoom = true, .callPanelOpen = true, .temoinToggleEnabled = true}},
    };
    for (const auto& c : cases) {
        // A new session for each case, so that a room, a member list or an open panel does not
        // carry over to the next one.
        restart();
        c.arrange();
        // The state is computed from these three values alone; no widget exists yet.
        EXPECT_EQ(SessionPanelState::of(*session, c.code, c.temoinOn), c.expected) << c.what;
    }

    // The widgets show exactly those states.
    restart();
    join();
    auto view = panel();
    // With our own switch off, Léa's filming is what disables the checkbox below.
    session->setTemoinWanted(false);
    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa", .temoin = true}});
    const SessionPanelState state = view->panelState();
    EXPECT_EQ(child<QLineEdit>(view.get(), "nameField")->isEnabled(), state.fieldsEditable);
    EXPECT_EQ(child<QLineEdit>(view.get(), "serverField")->isEnabled(), state.fieldsEditable);
    EXPECT_EQ(shown(child<QWidget>(view.get(), "roomBlock")), true);
    EXPECT_EQ(shown(child<QWidget>(view.get(), "startBlock")), false);
    EXPECT_TRUE(child<QPushButton>(view.get(), "joinCallButton")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(view.get(), "temoinToggle")->isEnabled());
    session->leave();
    EXPECT_TRUE(child<QCheckBox>(view.get(), "temoinToggle")->isEnabled()) << "not connected: can be switched on";
    EXPECT_TRUE(shown(child<QWidget>(view.get(), "startBlock")));
}

TEST_F(SessionPanels, TheIntroductionSpeaksOfThisComputer)
{
    auto view = panel();
    const QStringList shownTexts = texts(view.get());
    // filter keeps the labels that contain the phrase, and exactly one must.
    EXPECT_TRUE(shownTexts.filter(QStringLiteral("chez tout le monde (ordinateur ou navigateur).")).size() == 1)
        << shownTexts.join(" | ").toStdString();
    EXPECT_TRUE(shownTexts.filter(QStringLiteral("Mac")).isEmpty());
}

TEST_F(SessionPanels, ATypedCodeIsJoinedAsTheSessionReadsIt)
{
    auto view = panel();
    auto* code = child<QLineEdit>(view.get(), "codeField");
    auto* joinButton = child<QPushButton>(view.get(), "joinButton");
    EXPECT_FALSE(joinButton->isEnabled());
    // This is enough to enable the button, but once the session has dropped the punctuation no
    // code is left, so the click joins nothing.
    QTest::keyClicks(code, "!-");
    EXPECT_TRUE(joinButton->isEnabled());
    joinButton->click();
    EXPECT_FALSE(session->roomCode());

    code->clear();
    // The session makes capitals of the letters and drops the hyphen and the space: "k7p2-qx "
    // becomes K7P2QX.
    QTest::keyClicks(code, "k7p2-qx ");
    joinButton->click();
    EXPECT_EQ(session->roomCode(), "K7P2QX");
    EXPECT_EQ(code->text(), "k7p2-qx ") << "the field keeps what was typed";

    // While a creation is pending Return in the field still joins.
    session->leave();
    // Starting a creation disables both buttons. Return does not go through the join button, so it
    // still acts on the code left in the field.
    child<QPushButton>(view.get(), "createButton")->click();
    EXPECT_FALSE(joinButton->isEnabled());
    EXPECT_FALSE(child<QPushButton>(view.get(), "createButton")->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(session->roomCode(), "K7P2QX");
}

TEST_F(SessionPanels, MembersWithTheirBadgesAndNamesShownAsWritten)
{
    join();
    auto view = panel();
    auto* list = child<QWidget>(view.get(), "memberList");
    // An empty presence hides the list but leaves the status line in place.
    members({});
    EXPECT_FALSE(shown(list));
    EXPECT_TRUE(shown(child<QLabel>(view.get(), "statusLine")));
    EXPECT_EQ(child<QLabel>(view.get(), "textComparison")->text(), "? Pas encore de texte partagé");

    // One member has markup for a name. By default a QLabel guesses the format and would show a
    // bold x, so the labels are set to plain text and the name appears as typed.
    members({{.id = "me", .name = "Moi", .reading = true, .call = true},
             {.id = "p2", .name = "<b>x</b>", .temoin = true, .rec = true},
             {.id = "p3", .name = "Tom"}});
    EXPECT_TRUE(shown(list));
    // Rows are named after the member's id, not the name, which may be shared or change.
    auto* me = child<QWidget>(list, "member:me");
    auto* p2 = child<QWidget>(list, "member:p2");
    auto* p3 = child<QWidget>(list, "member:p3");
    // A row begins with its icon and name, then has a label for each flag that is set; a member
    // without flags, like Tom, has no more than the first two. "(toi)" marks the member whose id
    // is our own.
    EXPECT_EQ(texts(me), (QStringList{"🎙", "Moi (toi)", "lit", "☎"}));
    EXPECT_EQ(texts(p2), (QStringList{"👤", "<b>x</b>", "🎞 filme le témoin", "⏺ enregistre"}));
    EXPECT_EQ(texts(p3), (QStringList{"👤", "Tom"}));
    for (const QLabel* label : list->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The telephone is the last label of this row; a bare symbol, it has its meaning in the
    // tooltip.
    EXPECT_EQ(me->findChildren<QLabel*>().last()->toolTip(), "Dans l'appel");

    // A relay error, and a last témoin from someone without a name.
    session->temoinUploaded("0123456789abcdef0123456789abcdef", std::nullopt, std::nullopt);
    EXPECT_EQ(child<QPushButton>(view.get(), "lastTemoinLink")->text(), "🎞 Dernier témoin (de Moi)");
    // No member has the id "gone", so the link leaves out the name instead of showing an id.
    // Before this it named us, the sender of the upload.
    receive(SessionMessage{.type = "temoin", .from = "gone", .temoin = "fedcba9876543210fedcba9876543210"});
    EXPECT_EQ(child<QPushButton>(view.get(), "lastTemoinLink")->text(), "🎞 Dernier témoin");
    // Sent as raw text with a code the client has no wording for. The line may show either the
    // message or the code, but it must show it as plain text.
    receive(R"({"type":"error","code":"bad","message":"<i>non</i>"})");
    auto* error = child<QLabel>(view.get(), "errorLine");
    EXPECT_TRUE(shown(error));
    EXPECT_TRUE(error->text().contains("<i>non</i>") || error->text().contains("bad"));
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

TEST_F(SessionPanels, TextComparisonAndItsButtons)
{
    join();
    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa"}});
    // Counts the calls of the function handed to the view, which must run once per click.
    int adopted = 0;
    auto view = panel([&] { ++adopted; });
    session->setLocalScript("Mon texte", "Titre", "DOC", std::nullopt, false);
    // The hash differs from that of our own text, which brings up the warning and both buttons.
    // The name on the adopt button is found through the sender's id, p2.
    receive(SessionMessage{.type = "script", .text = "Son texte", .hash = scriptHash("Son texte"), .from = "p2"});
    EXPECT_TRUE(shown(child<QWidget>(view.get(), "textWarning")));
    EXPECT_EQ(child<QPushButton>(view.get(), "adoptButton")->text(), "Prendre le texte de Léa");
    child<QPushButton>(view.get(), "adoptButton")->click();
    EXPECT_EQ(adopted, 1);
    // Clears what the setup sent, so that the one script frame counted below is the one from the
    // click.
    transport().sent.clear();
    child<QPushButton>(view.get(), "shareButton")->click();
    ASSERT_EQ(sentOfType("script").size(), 1);
    EXPECT_EQ(sentOfType("script")[0].value("text"), "Mon texte");
    // No answer from the relay arrives in between: sharing is itself enough for the session to
    // take our text as the room's.
    EXPECT_EQ(child<QLabel>(view.get(), "textComparison")->text(), "✔ Même texte des deux côtés");
}

TEST_F(SessionPanels, AHostsPanelTakesTheRoomsTextThroughTheSession)
{
    join();
    members({{.id = "me", .name = "Moi"}, {.id = "p2", .name = "Léa"}});
    session->setLocalScript("Mon texte", "Titre", "DOC", std::nullopt, false);
    receive(SessionMessage{.type = "script", .text = "Son texte", .hash = scriptHash("Son texte"), .from = "p2"});
    QStringList handed;
    QObject::connect(session.get(), &SharedSession::roomScriptReceived,
                     [&](const SharedScript& script, const QString& name) { handed << script.text << name; });
    QWidget host;
    // maker gives a function that builds the view for a host widget. No adopt function is passed,
    // so the click makes the session emit roomScriptReceived with the script and the sender's
    // name.
    QWidget* made = SharedSessionView::maker(services.services(), *session)(&host);
    ASSERT_TRUE(qobject_cast<SharedSessionView*>(made));
    EXPECT_EQ(made->parent(), &host);
    child<QPushButton>(made, "adoptButton")->click();
    EXPECT_EQ(handed, QStringList({"Son texte", "Léa"}));
}

TEST_F(SessionPanels, CallButtonsAndTheTemoinSwitchWriteOnlyWhatTheySay)
{
    join();
    auto view = panel();
    auto* joinCall = child<QPushButton>(view.get(), "joinCallButton");
    auto* leaveCall = child<QPushButton>(view.get(), "leaveCallButton");
    joinCall->click();
    EXPECT_TRUE(session->callPanelOpen());
    EXPECT_FALSE(shown(joinCall));
    EXPECT_TRUE(shown(leaveCall));
    // Stands in for the call page reporting that it has joined. Leaving must reset both this flag
    // and the open panel.
    session->setInCall(true);
    leaveCall->click();
    EXPECT_FALSE(session->callPanelOpen());
    EXPECT_FALSE(session->inCall());

    // The click stores the wish in the settings and goes no further; the session's own flag stays
    // off.
    child<QCheckBox>(view.get(), "temoinToggle")->click();
    EXPECT_EQ(services.defaults.boolean("call.temoin"), true);
    EXPECT_FALSE(session->temoinOn()) << "only a window that hosts the call turns the wish into the flag";
    // The checkbox also follows the wish when it changes elsewhere.
    session->setTemoinWanted(false);
    EXPECT_FALSE(child<QCheckBox>(view.get(), "temoinToggle")->isChecked());

    child<QPushButton>(view.get(), "leaveButton")->click();
    EXPECT_FALSE(session->roomCode());
}

TEST_F(SessionPanels, LeavingIsInTheRoomBlock)
{
    auto view = panel();
    EXPECT_FALSE(shown(child<QPushButton>(view.get(), "leaveButton"))) << "no séance to leave";
    join();
    auto* leave = child<QPushButton>(view.get(), "leaveButton");
    EXPECT_TRUE(shown(leave));
    EXPECT_TRUE(child<QWidget>(view.get(), "roomBlock")->isAncestorOf(leave));
}

// Places real call panels in a container of fixed size, with a page address that nothing answers.
class CallPanelTest : public PanelFixture {
protected:
    CallPanelTest()
    {
        // The test web engine is set up before a panel, and with it a web view, is built.
        useTestWebEngine();
        // The positions expected below are worked out from this size.
        container.resize(1100, 750);
        // Shown, unlike the session view above, so isVisible can be used on the panel's parts.
        container.show();
    }
    std::unique_ptr<CallPanel> makePanel()
    {
        // The container is the parent, but the test holds the panel. Being local to the test body,
        // it is destroyed before the container, a member of the fixture.
        return std::make_unique<CallPanel>(services.services(), *session, &container, kNoPage);
    }
    QWidget container;
};

TEST_F(CallPanelTest, DefaultPlaceSizeAndTheButtons)
{
    auto panel = makePanel();
    // The default place is 16 from the right and from the top: 1100 - 360 - 16 = 724. The height
    // is the title bar's 30 plus 0.62 * 360 + 44 = 267.2, rounded to 267.
    EXPECT_EQ(panel->geometry(), QRect(724, 16, 360, 30 + 267));
    EXPECT_EQ(panel->titleBar()->toolTip(), "Glisser pour déplacer");
    EXPECT_EQ(panel->foldButton()->toolTip(), "Réduire (l'appel continue)");

    panel->largerButton()->click();
    EXPECT_EQ(services.defaults.number("call.size"), 2);
    EXPECT_EQ(panel->geometry().width(), 520);
    // Size 2 is the largest, so a second click changes nothing.
    panel->largerButton()->click();
    EXPECT_EQ(services.defaults.number("call.size"), 2);
    // A stored size past the end is shown as the largest but not corrected in the settings. The
    // smaller button counts down from the stored number, 5 to 4, and the panel is still 520 wide.
    services.defaults.setValue("call.size", 5);
    EXPECT_EQ(panel->geometry().width(), 520);
    panel->smallerButton()->click();
    EXPECT_EQ(services.defaults.number("call.size"), 4);

    // Folded: the title bar alone shows; the page stays shown behind a one-pixel strip.
    panel->foldButton()->click();
    EXPECT_EQ(services.defaults.boolean("call.folded"), true);
    // The title bar's 30 and the strip of 1. The view keeps its size of 520 by 240 and is merely
    // cut off, so the page stays visible to Qt while folded.
    EXPECT_EQ(panel->geometry().height(), 31);
    EXPECT_TRUE(panel->callView()->isVisible());
    EXPECT_EQ(panel->callView()->size(), QSize(520, 240)) << "keeps its own minimum";
    EXPECT_EQ(panel->foldButton()->toolTip(), "Afficher les images");
    panel->foldButton()->click();
    // 0.62 * 520 + 44 = 366.4, rounded to 366, makes 396 with the title bar.
    EXPECT_EQ(panel->geometry().height(), 30 + int(std::lround(0.62 * 520 + 44)));

    // The container shrinks: the panel follows.
    services.defaults.setValue("call.x", 900.0);
    // The stored place is limited to what fits: 600 - 520 = 80 across. The container is lower than
    // the panel, so the top stays at 0 instead of going negative.
    container.resize(600, 30);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(80, 0));
}

TEST_F(CallPanelTest, TheTitleShowsWhoIsInTheCallAndTheRecording)
{
    join();
    auto panel = makePanel();
    EXPECT_EQ(panel->countLabel()->text(), "0 personne(s)");
    // We are counted from the session's own flag, before a presence says so.
    session->setInCall(true);
    EXPECT_EQ(panel->countLabel()->text(), "1 personne(s)");
    // The presence now lists us as in the call as well, and we still count once: with Léa that
    // makes 2, while Tom is not in the call.
    members({{.id = "me", .name = "Moi", .call = true},
                                       {.id = "p2", .name = "Léa", .call = true},
                                       {.id = "p3", .name = "Tom"}});
    EXPECT_EQ(panel->countLabel()->text(), "2 personne(s)");
    EXPECT_FALSE(panel->recordingBadge()->isVisible());
    session->setLocalRecording(true);
    EXPECT_TRUE(panel->recordingBadge()->isVisible());
    EXPECT_EQ(panel->recordingBadge()->text(), "● Enreg.");
}

TEST_F(CallPanelTest, DraggingTheTitleBarMovesThePanelFromWhereItIs)
{
    auto panel = makePanel();
    QWidget* bar = panel->titleBar();
    const QPoint grip(60, 15);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    // A move of 5 and 3 stays below the threshold, so nothing is written to the settings.
    QTest::mouseMove(bar, grip + QPoint(-5, 3));
    EXPECT_FALSE(services.defaults.contains("call.x")) << "under 10 points it is no drag yet";
    // The whole distance from the press counts, including the part below the threshold: 724 - 200
    // = 524 and 16 + 40 = 56. The release adds no further move.
    QTest::mouseMove(bar, grip + QPoint(-200, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(-200, 40));
    EXPECT_EQ(services.defaults.number("call.x"), 524);
    EXPECT_EQ(services.defaults.number("call.y"), 56);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(524, 56));
}

TEST_F(CallPanelTest, LeaveClosesThePanelEvenBeforeThePageIsInTheCall)
{
    join();
    // The panel is open but setInCall was never called, as when the page is still loading.
    session->setCallPanelOpen(true);
    auto panel = makePanel();
    panel->leaveButton()->click();
    EXPECT_FALSE(session->callPanelOpen());
    EXPECT_FALSE(session->inCall());
    // The room is told that we are out of the call although it was never told that we were in it.
    EXPECT_EQ(sentOfType("status").last(), (QJsonObject{{"type", "status"}, {"call", false}}));
}
