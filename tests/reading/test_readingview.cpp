/*
 * Drives the whole reading screen in a real window: keys, wheel and pointer go in, and the tests
 * read back the engine, the settings and the geometry of the child views. Most tests call open()
 * first, act, then call settle() so that posted events and due scheduler work reach the widgets
 * before anything is checked. Delays kept by the scheduler are passed by advancing it by hand,
 * while one fade of the reading line is waited for in real time. Where a state is hard to reach by
 * input, PrompterEngineTestAccess sets it directly in the engine. Two tests at the pixel level
 * compare drawn ink, and the last one checks the recording badge alone with a manual clock.
 */
#include "readingfixture.h"
#include "support/accessibility.h"
#include "support/prompterenginetestaccess.h"

#include "reading/readinggeometry.h"
#include "reading/ui/bottombarview.h"
#include "reading/ui/promptertextview.h"
#include "reading/ui/readingoverlays.h"
#include "reading/ui/readingscreenview.h"
#include "reading/ui/sidepanelview.h"
#include "recording/credentialstore.h"
#include "recording/recordingsstore.h"
#include "recording/ui/cameravignetteview.h"
#include "recording/ui/takecardview.h"
#include "script/textcomparison.h"
#include "settings/ui/settingsview.h"
#include "support/fakecamerapreviewmodel.h"
#include "support/manualtime.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace lisorel::test {
namespace {

// Holds the screen under test and the helpers that feed it. The view is made by open() or by the
// test itself, so engine(), settings() and key() without a window need it to exist first.
class ReadingViewTest : public ReadingFixture {
protected:
    // A reading screen of `text` shown in its own window.
    ReadingScreenView& open(const QString& text = QStringLiteral("Un texte à lire devant la caméra"),
                            QSize size = QSize(1200, 800))
    {
        // The parts are moved into the view here, so a test that needs one of its own must set it
        // before calling open().
        view = std::make_unique<ReadingScreenView>(makeScreen(addScript(QStringLiteral("Lecture"), text)),
                                                   std::move(parts));
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        // The side panel moves to its height over time. Ending that move here gives every test
        // final positions to measure from.
        view->finishPaddingChange();
        return *view;
    }
    void settle()
    {
        // One pass is not enough: handling events can schedule work, and running that work can
        // post new events. Three rounds let such short chains come to rest.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            services.scheduler.runDue();
        }
    }
    // A key as the window system delivers it: shortcuts first, then the window.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWindow* window = nullptr)
    {
        // The key goes to the window handle and not to a widget, so it passes through Qt's
        // shortcut handling as a real key would. Sent straight to a widget, it would not test
        // which of the two comes first.
        QTest::keyClick(window ? window : view->windowHandle(), Qt::Key(code), modifiers);
        settle();
    }
    // A menu command of the reading window with that shortcut, counting its runs.
    int* addCommand(QKeySequence shortcut)
    {
        auto* action = new QAction(view.get());
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        view->addAction(action);
        // Each counter has its own allocation, so the pointer held by the lambda and by the test
        // stays valid when the vector grows with a second command.
        commands.push_back(std::make_unique<int>(0));
        int* runs = commands.back().get();
        QObject::connect(action, &QAction::triggered, [runs] { ++*runs; });
        return runs;
    }
    PrompterEngine& engine() { return view->screen().engine(); }
    PrompterSettings& settings() { return engine().settings(); }

    ReadingScreenView::Parts parts;
    std::unique_ptr<ReadingScreenView> view;
    std::vector<std::unique_ptr<int>> commands;
};

TEST_F(ReadingViewTest, KeysOfItsWindowActBeforeAnyWidgetAndShortcut)
{
    open();
    // The rest of the test relies on the view filtering the keys of its window; without that, a
    // failure further down would be hard to read.
    ASSERT_TRUE(view->filtersKeys());
    int* hideCommand = addCommand(QKeySequence(Qt::CTRL | Qt::Key_H));
    int* quitCommand = addCommand(QKeySequence(Qt::CTRL | Qt::Key_Q));

    const bool minimap = settings().showMinimap();
    key(Qt::Key_P);
    EXPECT_NE(settings().showMinimap(), minimap);
    EXPECT_EQ(engine().toastMessage(), minimap ? QStringLiteral("Plan du texte masqué")
                                                : QStringLiteral("Plan du texte affiché"));
    // Ctrl+H is the bar's key, not the command's; Ctrl+Q is not the screen's.
    ASSERT_EQ(settings().hudMode(), HudMode::Big);
    key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(settings().hudMode(), HudMode::Small);
    EXPECT_EQ(*hideCommand, 0);
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(*quitCommand, 1);

    // Keys typed in another window of the application stay there.
    QWidget other;
    // The second window has no key handling of its own, so a changed timer or an exit could only
    // come from the reading screen catching keys that were not meant for it.
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const bool timer = settings().showBigTimer();
    key(Qt::Key_T, Qt::NoModifier, other.windowHandle());
    key(Qt::Key_Escape, Qt::NoModifier, other.windowHandle());
    EXPECT_EQ(settings().showBigTimer(), timer);
    EXPECT_EQ(exits, 0);

    // Escape leaves full screen first, then the reading screen.
    key(Qt::Key_F);
    EXPECT_TRUE(view->isFullScreen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_EQ(exits, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
}

TEST_F(ReadingViewTest, KeysMoveAndAdjustTheReading)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("mot%1 ").arg(i);
    open(text);
    // The text has to be laid out and taller than 1000 before the moves below, otherwise the end
    // of the text would lie too close to the start for the wheel and the drag to show their full
    // distance.
    engine().tick(0, 1000);
    ASSERT_GT(engine().contentHeight(), 1000);

    key(Qt::Key_Space);
    EXPECT_TRUE(engine().running());
    // Return alone leaves a running text running; with Ctrl it stops it, so both halves are
    // checked from the same running state.
    key(Qt::Key_Return);
    EXPECT_TRUE(engine().running());
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(engine().running());

    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        double speed, fontSize, colWidth, cursorRatio;
    };
    // Each row starts from what the row before left behind, so the order matters. The steps are 10
    // for speed, 8 for the font, 100 for the column and 0.03 for the line: the first Up gives 60,
    // the second 70, and Down returns to 60.
    const Row rows[] = {
        {Qt::Key_Up, {}, 60, 64, 700, 0.22},
        {Qt::Key_Up, {}, 70, 64, 700, 0.22},
        {Qt::Key_Down, {}, 60, 64, 700, 0.22},
        {Qt::Key_Up, Qt::ShiftModifier, 60, 64, 700, 0.25},
        {Qt::Key_Down, Qt::ShiftModifier, 60, 64, 700, 0.22},
        {Qt::Key_Plus, Qt::ShiftModifier, 60, 72, 700, 0.22},
        {Qt::Key_Minus, {}, 60, 64, 700, 0.22},
        {Qt::Key_Right, {}, 60, 64, 800, 0.22},
        {Qt::Key_Left, Qt::ShiftModifier, 60, 64, 700, 0.22},
    };
    // All four values are checked after every key, so a key that also changes something it should
    // leave alone is caught. The key code is printed in hexadecimal, as Qt's headers write it.
    for (const Row& row : rows) {
        key(row.key, row.modifiers);
        EXPECT_DOUBLE_EQ(engine().speed(), row.speed) << std::hex << row.key;
        EXPECT_DOUBLE_EQ(engine().fontSize(), row.fontSize) << std::hex << row.key;
        EXPECT_DOUBLE_EQ(engine().colWidth(), row.colWidth) << std::hex << row.key;
        EXPECT_NEAR(engine().cursorRatio(), row.cursorRatio, 1e-9) << std::hex << row.key;
    }
    EXPECT_EQ(view->textView()->width(), 700);

    // Ctrl+Left brings the offset back to 0, which the sums for the wheel and the drag below start
    // from.
    key(Qt::Key_End);
    EXPECT_DOUBLE_EQ(engine().offset(), engine().contentHeight());
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(engine().offset(), 0);

    // The wheel and a drag of the text move it by hand.
    QWheelEvent wheel(QPointF(600, 400), view->mapToGlobal(QPointF(600, 400)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    // An angle of -120 is one notch down. With no pixel distance in the event it counts as three
    // steps of 20, so the text moves on by 60.
    EXPECT_DOUBLE_EQ(engine().offset(), 3 * 20);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(600, 500));
    // One pixel of movement is still a click. Once the drag has begun, the distance counts from
    // the press: 500 to 460 is 40, added to the 60 left by the wheel, which gives 100.
    QTest::mouseMove(view.get(), QPoint(600, 499));
    EXPECT_FALSE(view->screen().draggingContent());
    QTest::mouseMove(view.get(), QPoint(600, 460));
    EXPECT_TRUE(view->screen().draggingContent());
    EXPECT_TRUE(engine().manualScrolling());
    EXPECT_DOUBLE_EQ(engine().offset(), 60 + 40);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(600, 460));
    EXPECT_FALSE(view->screen().draggingContent());

    // Half the screen's height down from 0.22 asks for 0.72: the line stops at 0.6.
    QWidget* strip = view->readingLine();
    const QPoint grip = strip->rect().center();
    QTest::mousePress(strip, Qt::LeftButton, {}, grip);
    QTest::mouseMove(strip, grip + QPoint(0, 400));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grip + QPoint(0, 400));
    EXPECT_DOUBLE_EQ(engine().cursorRatio(), 0.6);
}

TEST_F(ReadingViewTest, TheMinimapAndTheVignetteTakeThePointer)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("mot%1 ").arg(i);
    open(text);
    engine().tick(0, 1000);
    MinimapView* minimap = view->sidePanel()->minimap();
    // The scale turns a distance in the text into a distance on the minimap, so a point at height
    // 40 stands for offset 40 / scale. A scale of zero would make that division meaningless, hence
    // the check first.
    const double scale = minimap->scale();
    ASSERT_GT(scale, 0);
    QTest::mousePress(minimap, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_NEAR(engine().offset(), 40 / scale, 1e-6);
    EXPECT_TRUE(engine().manualScrolling());
    // The release is at another height than the press, and the text follows it to 60 / scale.
    QTest::mouseRelease(minimap, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_NEAR(engine().offset(), 60 / scale, 1e-6);
    const double before = engine().offset();
    // This event carries a pixel distance, as a touchpad sends. It is applied as it stands: 3
    // upwards takes 3 off the offset, with no conversion to steps.
    QWheelEvent wheel(QPointF(50, 50), minimap->mapToGlobal(QPointF(50, 50)), QPoint(0, 3), QPoint(0, 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(minimap, &wheel);
    EXPECT_DOUBLE_EQ(engine().offset(), before - 3);

    // A click on the vignette changes its size; a drag moves it and is kept.
    key(Qt::Key_K);
    CameraVignetteView* vignette = view->vignette();
    const QPoint middle = vignette->rect().center();
    QTest::mouseClick(vignette, Qt::LeftButton, {}, middle);
    settle();
    EXPECT_EQ(settings().cameraSizeIndex(), 1);
    // The widget is larger than the picture by a shadow margin on each side, so both are taken off
    // before comparing. The first size is 160 wide and this second one 240.
    EXPECT_EQ(vignette->width() - 2 * CameraVignetteView::shadowMargin, 240);
    const QPoint rest = vignette->pos();
    QTest::mousePress(vignette, Qt::LeftButton, {}, middle);
    // The press and release are further apart than a click, so the size stays as it is and only
    // the position changes. The stored value is the shift from the resting place, -50, and not a
    // position on the screen.
    QTest::mouseMove(vignette, middle + QPoint(-50, -30));
    QTest::mouseRelease(vignette, Qt::LeftButton, {}, middle + QPoint(-50, -30));
    settle();
    EXPECT_EQ(vignette->pos(), rest + QPoint(-50, -30));
    EXPECT_EQ(services.defaults.number(QStringLiteral("prompter.cameraDX")), -50);
}

TEST_F(ReadingViewTest, WhileASheetIsOpenItHasTheKeys)
{
    open();
    key(Qt::Key_S);
    ASSERT_EQ(view->screen().activeSheet(), PrompterSheet::Settings);
    ASSERT_TRUE(view->sheet());
    EXPECT_EQ(view->sheet()->objectName(), QStringLiteral("sheet:settings"));
    // Its close button says whether the séance goes on, as the session changes.
    auto* sheet = qobject_cast<SettingsView*>(view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer"));
    // No settle() stands between the session change and the check: the button's text follows the
    // session at once, while the sheet is open.
    session->connect(QStringLiteral("ROOM"));
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer (rester connecté)"));
    session->leave();
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Fermer"));
    const bool minimap = settings().showMinimap();
    // P and Space would toggle the minimap and start the reading on the bare screen. Both must
    // have no effect behind the sheet, and the same two keys are tried again once it is closed.
    key(Qt::Key_P);
    EXPECT_EQ(settings().showMinimap(), minimap);
    key(Qt::Key_Space);
    EXPECT_FALSE(engine().running());

    // Closing the sheet itself has to clear the active sheet in the screen as well. If that stayed
    // set, the keys below would remain blocked.
    view->sheet()->reject();
    settle();
    EXPECT_FALSE(view->screen().activeSheet());
    key(Qt::Key_P);
    EXPECT_NE(settings().showMinimap(), minimap);
    key(Qt::Key_Space);
    EXPECT_TRUE(engine().running());

    // The toolbar's "Couleurs" opens the same sheet on its colours.
    view->bottomBar()->button(ReadingAction::OpenColours)->click();
    settle();
    EXPECT_EQ(view->screen().activeSheet(), PrompterSheet::Theme);
    // The sheet is closed again so that the test does not end with a dialog open over the view.
    view->sheet()->reject();
    settle();
}

TEST_F(ReadingViewTest, ThePointerNearTheBottomBringsBackAHiddenBar)
{
    open();
    // The side panel keeps clear of the bar, and moves to its new height rather than jumping.
    const auto panelBottom = [this] { return view->sidePanel()->geometry().bottom() + 1; };
    const int overBigBar = panelBottom();
    EXPECT_EQ(overBigBar, 800 - int(view->screen().hudHeight()) - 6);
    engine().cycleHudMode();
    // Measured right after the mode change, the panel has not moved yet. That is how the test
    // tells a gradual move from a jump; finishPaddingChange() then brings it to the end.
    EXPECT_EQ(panelBottom(), overBigBar);
    view->finishPaddingChange();
    EXPECT_EQ(panelBottom(), 800 - int(view->screen().hudHeight()) - 6);
    EXPECT_GT(panelBottom(), overBigBar);
    // The second step goes from the small mode to the hidden one. The bar's height is then 0, so
    // the panel reaches down to 794.
    engine().cycleHudMode();
    settle();
    view->finishPaddingChange();
    EXPECT_EQ(panelBottom(), 800 - 6);
    ASSERT_EQ(settings().hudMode(), HudMode::Hidden);
    EXPECT_FALSE(view->bottomBar()->isVisible());
    EXPECT_EQ(view->screen().hudHeight(), 0);
    // The engine's inset has to follow the bar's height in both directions, here to 0 and further
    // down to the height of the peeking bar.
    EXPECT_EQ(engine().bottomInset(), 0);

    QTest::mouseMove(view->windowHandle(), QPoint(600, 300));
    settle();
    EXPECT_FALSE(engine().hudPeek());
    // In a window 800 high the pointer at 300 is too far up to matter, while at 700, 100 from the
    // bottom, it brings the bar back.
    QTest::mouseMove(view->windowHandle(), QPoint(600, 700));
    settle();
    ASSERT_TRUE(engine().hudPeek());
    EXPECT_TRUE(view->bottomBar()->isVisible());
    const double bar = view->screen().hudHeight();
    EXPECT_GT(bar, 40);
    EXPECT_EQ(engine().bottomInset(), bar);
    EXPECT_EQ(view->bottomBar()->geometry().bottom(), 799);

    // Over the peeking bar it stays; once the pointer leaves, it goes 2.5 s later.
    QTest::mouseMove(view->windowHandle(), QPoint(600, 800 - int(bar) + 2));
    settle();
    EXPECT_TRUE(engine().hudHovered());
    services.scheduler.advance(5);
    EXPECT_TRUE(engine().hudPeek());
    QTest::mouseMove(view->windowHandle(), QPoint(600, 200));
    settle();
    EXPECT_FALSE(engine().hudHovered());
    services.scheduler.advance(2.5);
    settle();
    EXPECT_FALSE(engine().hudPeek());
    EXPECT_FALSE(view->bottomBar()->isVisible());
}

TEST_F(ReadingViewTest, TheTextAndTheLineStandWhereTheEngineSays)
{
    open();
    // The line stands at 0.22 of 800, which is 176, and the text starts there when the offset is
    // 0. The column of 700 is centred in 1200, so it begins at 250.
    const int lineY = int(800 * 0.22);
    EXPECT_EQ(view->textView()->y(), lineY);
    EXPECT_EQ(view->textView()->x(), (1200 - 700) / 2);
    EXPECT_EQ(view->readingLine()->y() + view->readingLine()->height() / 2, lineY);
    EXPECT_EQ(view->readingLine()->x(), 136);
    EXPECT_EQ(engine().viewportHeight(), 800);
    EXPECT_EQ(engine().viewportWidth(), 1200);

    // Moving on by 300 lifts the text by as much, from 176 to -124. With the ratio at 0.5 the line
    // goes to 400 and the text to 100: both values count in the same sum.
    PrompterEngineTestAccess::setOffset(engine(), 300);
    EXPECT_EQ(view->textView()->y(), lineY - 300);
    PrompterEngineTestAccess::setCursorRatio(engine(), 0.5);
    EXPECT_EQ(view->textView()->y(), 400 - 300);
    EXPECT_EQ(view->readingLine()->y() + view->readingLine()->height() / 2, 400);

    // Without the panel the line spans the screen.
    engine().toggleMinimap();
    engine().toggleBigTimer();
    settle();
    EXPECT_FALSE(view->sidePanel()->isVisible());
    EXPECT_EQ(view->readingLine()->x(), 0);
    EXPECT_EQ(view->readingLine()->width(), 1200);

    // A hidden line shows while peeking.
    engine().toggleReadingLine();
    EXPECT_EQ(view->readingLine()->lineOpacity(), 0);
    engine().peekReadingLine();
    // The line fades in over real time, which the manual scheduler does not drive, so the test has
    // to wait with the event loop running.
    QTest::qWait(400);
    EXPECT_EQ(view->readingLine()->lineOpacity(), 1);

    settings().setMirrored(true);
    EXPECT_TRUE(view->textView()->isMirrored());

    // The reading line follows a drag by a part of the height.
    QWidget* strip = view->readingLine();
    const QPoint grip = strip->rect().center();
    QTest::mousePress(strip, Qt::LeftButton, {}, grip);
    // A move of 5 is too short to be a drag, while 20 is enough. The release must end the drag, or
    // later moves would go on pulling the line.
    QTest::mouseMove(strip, grip + QPoint(0, 5));
    EXPECT_FALSE(view->screen().draggingCursor());
    QTest::mouseMove(strip, grip + QPoint(0, 20));
    EXPECT_TRUE(view->screen().draggingCursor());
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grip + QPoint(0, 20));
    EXPECT_FALSE(view->screen().draggingCursor());
}

TEST_F(ReadingViewTest, TheFrameClockKeepsPaceWithTheWindowItIsShownIn)
{
    // Inside another window, as in the main window's pages.
    QWidget window;
    // The window owns the page as its child and deletes it, so the page is made with new and not
    // kept in the fixture's view.
    auto* page = new ReadingScreenView(makeScreen(addScript(QStringLiteral("Lecture"), QStringLiteral("Un texte"))),
                                       std::move(parts), &window);
    window.resize(900, 600);
    page->resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    ASSERT_TRUE(page->screen().isShown());
    ASSERT_NE(window.windowHandle(), nullptr);
    // A page inside another window has no top-level window of its own. The frame clock must be
    // given the handle of the window that holds it.
    EXPECT_EQ(services.frameWindow, window.windowHandle());
}

TEST_F(ReadingViewTest, AColumnWiderThanTheWindowIsLaidOutInTheRoomItHas)
{
    QStringList words;
    for (int i = 0; i < 400; ++i)
        words << QStringLiteral("mot%1").arg(i);
    // The width has to be in the stored document before the screen is made, because the screen
    // takes it from there. That is why this test builds its view itself instead of calling open().
    ScriptDocument doc = addScript(QStringLiteral("Large"), words.join(QLatin1Char(' ')));
    doc.columnWidth = 1600;
    store->saveNow(doc);
    view = std::make_unique<ReadingScreenView>(makeScreen(*store->script(doc.id)), std::move(parts));
    view->resize(760, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    ASSERT_TRUE(view->sidePanel()->isVisible());
    PrompterTextView* text = view->textView();
    // The room for the text runs from the right side of the panel, at 136, to the edge of the
    // window. Both ends are checked, since a centred column of 1600 would stick out on both sides.
    const auto inside = [&](int left, int right) {
        return text->x() >= left && text->x() + text->width() <= right;
    };
    EXPECT_TRUE(inside(136, 760)) << text->x() << " " << text->width();
    EXPECT_EQ(engine().colWidth(), 1600); // the stored width is kept
    // At the very start a narrower window leaves the text where it starts.
    view->resize(740, 700);
    settle();
    // The frame is fired by hand, as nothing else advances the clock here. At offset 0 the new
    // layout must not make the text move.
    services.frames->fire(services.clock.mediaTime());
    EXPECT_EQ(engine().offset(), 0);

    // Reading on: narrowing the window keeps the reader on the same word.
    PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(200));
    services.frames->fire(services.clock.mediaTime());
    const double word = engine().fractionalWord(engine().offset());
    view->resize(700, 700);
    settle();
    services.frames->fire(services.clock.mediaTime());
    EXPECT_TRUE(inside(136, 700)) << text->x() << " " << text->width();
    EXPECT_NEAR(engine().fractionalWord(engine().offset()), word, 0.5);

    // Room enough: the stored width, centred.
    view->resize(2000, 700);
    // In 2000 the full 1600 fits, and centring leaves 200 on each side.
    settle();
    EXPECT_EQ(text->width(), 1600);
    EXPECT_EQ(text->x(), 200);

    // A column key tells the width shown: here what the panel leaves.
    view->resize(1096, 700);
    // The panel takes 136 of the 1096, which leaves 960. The toast has to name this width, the one
    // the reader sees, and not the larger one asked for.
    settle();
    view->screen().perform(ReadingAction::NarrowerColumn);
    settle();
    EXPECT_EQ(text->width(), 960);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Colonne : %1 px").arg(text->width()));
}

TEST_F(ReadingViewTest, TheReadingLinesGripIsDrawnWhole)
{
    open();
    const QRect strip = view->readingLine()->geometry();
    const QImage shot = view->grab().toImage();
    // The background is read to the right of the grip and above the strip, where neither the dots
    // nor the line are drawn. Every comparison below depends on this one pixel.
    const QColor background = shot.pixelColor(strip.left() + 60, strip.top() - 30);
    // The grip's dots stand 8 points right of the line's start, from above the
    // strip down to just above the line.
    const auto lit = [&](int top, int bottom) {
        // A pixel counts when its lightness differs from the background by more than 40, so soft
        // edges and small shades are left out, on a dark theme as on a light one.
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = strip.left() + 6; x < strip.left() + 40; ++x)
                if (std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 40)
                    ++count;
        return count;
    };
    // The grip is taller than the strip, so its upper dots fall outside the strip's rectangle.
    // Drawing cut at that edge would leave the first count at 0 while the second still passed.
    EXPECT_GT(lit(strip.top() - 12, strip.top()), 0) << "above the strip";
    EXPECT_GT(lit(strip.top(), strip.center().y() - 3), 0) << "inside the strip";
}

TEST_F(ReadingViewTest, TheTimeLeftIsKnownBeforeTheReadingStarts)
{
    open();
    // One tick gets the text's height measured. The time left is worked out from it, so the test
    // makes sure there is a height before it reads the timer.
    engine().tick(0, 1000);
    settle();
    ASSERT_GT(engine().contentHeight(), 0);
    const auto& timer = view->sidePanel()->bigTimer()->content();
    EXPECT_EQ(timer.remaining, minutesSecondsText(engine().remainingSeconds()));
    EXPECT_NE(timer.remaining, QStringLiteral("00:00"));
    // Nothing has been read yet, so the whole time and the time left must be the same text.
    EXPECT_EQ(timer.total, timer.remaining);
    const QString before = timer.remaining;
    PrompterEngineTestAccess::setSpeed(engine(), engine().speed() * 2);
    settle();
    EXPECT_NE(view->sidePanel()->bigTimer()->content().remaining, before) << "a faster speed leaves less time";
}

TEST_F(ReadingViewTest, TheBigTimerMakesRoomForTheRecordingBadge)
{
    open();
    settle();
    BigTimerView* timer = view->sidePanel()->bigTimer();
    const int before = timer->height();
    // The recording starts from the camera model and not from a button, so the timer has to notice
    // it by itself, show the badge and grow.
    engine().camera().startRecording(RecordingQuality::High, {});
    settle();
    ASSERT_TRUE(timer->badge()->isVisible());
    EXPECT_GT(timer->height(), before);
    EXPECT_EQ(timer->height(), timer->sizeHint().height()) << "the total time is not cut";
    EXPECT_LE(timer->badge()->geometry().bottom(), timer->height());
}

TEST_F(ReadingViewTest, OverlaysComeAndGoWithTheEngine)
{
    open();
    // A warning toast is bigger and shadowed.
    engine().showToast(QStringLiteral("Vitesse : 60"));
    settle();
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->text(), QStringLiteral("Vitesse : 60"));
    const int ordinary = view->toast()->sizeHint().height();
    // Both toasts are shown by the same call with only a message, and the second one must take the
    // warning fill and the larger size. The height is compared through sizeHint(), which does not
    // depend on the layout around it.
    engine().showToast(QStringLiteral("⏺ Enregistrement annulé"));
    settle();
    EXPECT_GT(view->toast()->sizeHint().height(), ordinary);
    EXPECT_EQ(view->toast()->style().fill, ReadingColors::warningToast());
    EXPECT_LE(view->toast()->geometry().bottom(), 800 - int(view->screen().hudHeight()));
    // Eight seconds are longer than the toast stays, the warning one included, so by then it must
    // have begun to go.
    services.scheduler.advance(8);
    EXPECT_FALSE(view->toast()->fade().isShown());

    // The heard words show only with the voice on; the status only without the big timer or on error.
    PrompterEngineTestAccess::setHeardPreview(engine(), QStringLiteral("bonjour à tous"));
    EXPECT_FALSE(view->heardWords()->fade().isShown());
    // The words were set while the voice was off. Switching it on must show them without waiting
    // for new ones.
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    EXPECT_TRUE(view->heardWords()->fade().isShown());
    PrompterEngineTestAccess::setVoiceStatusText(engine(), QStringLiteral("🎙"));
    // The big timer is on at this point, so the plain status stays hidden. Setting the error flag
    // alone, with the same text, must bring it up in red.
    EXPECT_FALSE(view->voiceStatus()->fade().isShown());
    PrompterEngineTestAccess::setVoiceStatusIsError(engine(), true);
    EXPECT_TRUE(view->voiceStatus()->fade().isShown());
    EXPECT_EQ(view->voiceStatus()->style().textColor, ReadingColors::red());

    PrompterEngineTestAccess::setCountdownValue(engine(), 3);
    EXPECT_TRUE(view->countdown()->isVisible());
    PrompterEngineTestAccess::setCountdownValue(engine(), std::nullopt);
    // An empty value only starts the fade out. It is ended by hand so that the widget is really
    // hidden when it is checked.
    view->countdown()->fade().finish();
    EXPECT_FALSE(view->countdown()->isVisible());

    // K shows the camera vignette in the bottom-right corner, above the bar.
    key(Qt::Key_K);
    ASSERT_TRUE(view->vignette()->isVisible());
    // The shadow margin is taken off each side to get the picture itself. It ends 12 from the
    // right edge and 12 above the bar; the further 1 is there because QRect's right and bottom are
    // the last pixels inside.
    const QRect vignette = view->vignette()->geometry().adjusted(CameraVignetteView::shadowMargin,
                                                                 CameraVignetteView::shadowMargin,
                                                                 -CameraVignetteView::shadowMargin,
                                                                 -CameraVignetteView::shadowMargin);
    EXPECT_EQ(vignette.width(), 160);
    EXPECT_EQ(vignette.right(), 1200 - 12 - 1);
    EXPECT_EQ(vignette.bottom(), 800 - 12 - int(view->screen().hudHeight()) - 1);
    // The camera counts those who use it, and showing the vignette must make it a user, or there
    // would be no picture to show.
    EXPECT_GT(engine().camera().users(), 0);
    key(Qt::Key_K);
    EXPECT_FALSE(view->vignette()->isVisible());
}

TEST_F(ReadingViewTest, TheToolbarFitsItsWidthAndShowsWhatIsOn)
{
    open(QStringLiteral("texte"), QSize(2400, 800));
    BottomBarView* bar = view->bottomBar();
    EXPECT_EQ(bar->toolbarLayout(), ToolbarLayout::BigRow);
    // The 27 buttons are the sum of the six groups: 5, 3, 7, 3, 5 and 4.
    EXPECT_EQ(bar->buttons().size(), 27u);
    const int bigHeight = bar->height();
    view->resize(1100, 800);
    settle();
    EXPECT_EQ(bar->toolbarLayout(), ToolbarLayout::SmallRow);
    EXPECT_LT(bar->height(), bigHeight);
    // The big mode draws the small buttons when only they fit, also after a change of what they show.
    engine().togglePlay();
    for (ToolButtonView* button : bar->buttons())
        EXPECT_FALSE(button->isBig()) << button->item().label.toStdString();
    engine().togglePlay();
    view->resize(640, 800);
    settle();
    EXPECT_EQ(bar->toolbarLayout(), ToolbarLayout::TwoRows);
    // Every button lies inside the bar.
    for (ToolButtonView* button : bar->buttons())
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << button->item().label.toStdString();
    // In the small mode the big row is never tried.
    engine().cycleHudMode();
    // At this same width the big mode gave the big row, so the small row here can only come from
    // the mode.
    view->resize(2400, 800);
    settle();
    EXPECT_EQ(bar->toolbarLayout(), ToolbarLayout::SmallRow);

    // The session chip appears once a connection starts, and opens the session sheet.
    EXPECT_FALSE(bar->sessionChip()->isVisible());
    session->connect(QStringLiteral("ROOM"));
    settle();
    ASSERT_TRUE(bar->sessionChip()->isVisible());
    bar->sessionChip()->click();
    settle();
    EXPECT_EQ(view->screen().activeSheet(), PrompterSheet::Session);
    view->sheet()->reject();
    settle();

    // The click is followed by no settle(): the setting and the lit state of the button both
    // change before click() returns.
    ToolButtonView* plan = bar->button(ReadingAction::ToggleMinimap);
    const bool minimap = settings().showMinimap();
    EXPECT_EQ(plan->item().active, minimap);
    plan->click();
    EXPECT_NE(settings().showMinimap(), minimap);
    EXPECT_EQ(plan->item().active, !minimap);
    bar->button(ReadingAction::Exit)->click();
    EXPECT_EQ(exits, 1);
}

// The rows of `region` in `image` that hold ink (pixels away from the region's
// background, read at its top left corner): how tall the drawn text is.
int inkHeight(const QImage& image, const QRect& region)
{
    // The region is cut to the image first, because reading a pixel outside it is an error. The
    // caller must choose a region whose top left corner is empty, since that pixel stands for the
    // background.
    const QRect r = region.intersected(image.rect());
    const int background = qGray(image.pixel(r.topLeft()));
    int top = -1, bottom = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) > 40) {
                // The first row with ink is kept as the top, while the bottom moves on with each
                // new one. Ink from row 10 to row 17 gives 8, and gaps between an accent and its
                // letter count too. A region without ink gives 0.
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// How tall `text` is in `font`, drawn with nothing to cut it.
int wholeInkHeight(const QString& text, const QFont& font)
{
    // The baseline at 100 in an image 200 high leaves ample room above and below, so accents and
    // descenders are drawn whole. This height is the measure for the text in the toolbar.
    QImage drawn(600, 200, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(10, 100), text);
    painter.end();
    return inkHeight(drawn, drawn.rect());
}

// The small type of the big toolbar shows the accents of capitals whole: the
// accents of É and Ê rise above the ascent, the top of the line each text is
// given, and must not be cut there.
TEST_F(ReadingViewTest, TheToolbarsSmallCapitalsKeepTheirAccents)
{
    // The width is chosen to get the big row, the one that draws the group titles and captions
    // tested here.
    open(QStringLiteral("texte"), QSize(2400, 800));
    BottomBarView* bar = view->bottomBar();
    ASSERT_EQ(bar->toolbarLayout(), ToolbarLayout::BigRow);
    const QImage shot = bar->grab().toImage();
    const std::vector<ToolGroup> groups = toolbarGroups(ToolbarState{});
    int accented = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The title is compared in capitals, as the bar draws it. Titles without an accent are
        // passed over, since they could not show a cut.
        const QString title = groups[g].title.toUpper();
        if (!title.contains(QRegularExpression(QStringLiteral("[ÉÊÈÀ]"))))
            continue;
        ++accented;
        // The room above the line, up to the status line, is the bar's own.
        const QRect line = bar->groupTitleRect(g).toAlignedRect().adjusted(0, -4, 0, 0);
        EXPECT_EQ(inkHeight(shot, line), wholeInkHeight(title, BottomBarView::groupTitleFont()))
            << title.toStdString();
    }
    // Without this count the loop could pass by checking nothing, for example after the titles
    // were renamed.
    EXPECT_EQ(accented, 3); // VIDÉO, ÉCRAN, FENÊTRES
    ToolButtonView* narrower = bar->button(ReadingAction::NarrowerColumn);
    ASSERT_EQ(narrower->item().label, QStringLiteral("Étroit"));
    // On the bar, which paints what shows through the button: from the bottom
    // of the symbol's frame, inside the button's outline.
    const QRect caption =
        narrower->captionRect().translated(narrower->pos()).toAlignedRect().adjusted(2, -2, -2, 0);
    EXPECT_EQ(inkHeight(shot, caption), wholeInkHeight(QStringLiteral("Étroit"), ToolButtonView::captionFont()));
}

TEST(SessionChipViewTest, AStatusCutInThePillIsWholeInItsTooltip)
{
    const QString hint = QStringLiteral("Séance — cliquer pour ouvrir la fenêtre");
    const QString relay = QStringLiteral(
        "⚠︎ Le relais a répondu : trop de séances ouvertes depuis cette adresse, ferme "
        "celles dont tu n'as plus besoin ou attends un peu avant d'en créer une nouvelle");
    struct Case {
        const char* what;
        QString status;
        std::optional<QString> roster;
        int width; // 0: as wide as the pill asks
        QString tip;
    };
    // The first status fits and gives only the hint. The second is too long even at the width the
    // pill asks for. The third is short but cut by the 90 it is given; its tooltip repeats the
    // status and leaves out the roster.
    for (const Case& c :
         {Case{"short", QStringLiteral("Connexion…"), std::nullopt, 0, hint},
          Case{"long", relay, std::nullopt, 0, relay + QStringLiteral("\n\n") + hint},
          Case{"squeezed by the bar", QStringLiteral("Connecté avec Léa"), QStringLiteral("· ⏺ 1/2 enregistrent"),
               90, QStringLiteral("Connecté avec Léa\n\n") + hint}}) {
        SCOPED_TRACE(c.what);
        SessionChipView chip(nullptr);
        SessionChip content;
        content.shown = true;
        content.roomCode = QStringLiteral("K7P2QX");
        content.status = c.status;
        content.roster = c.roster.value_or(QString());
        chip.setChip(content);
        chip.show();
        // Whether the status is cut depends on the real width, so the tooltip has to follow a
        // resize and not only a change of content.
        chip.resize(c.width ? c.width : chip.sizeHint().width(), chip.sizeHint().height());
        EXPECT_EQ(chip.toolTip(), c.tip);
    }
}

TEST_F(ReadingViewTest, TheSpeakerPickerAnnouncesTheChoice)
{
    // Two speakers with two lines each, plus the entry for no announcement, make the three rows of
    // the picker.
    open(QStringLiteral("MARIE : Bonjour.\nPAUL : Salut.\nMARIE : Ça va ?\nPAUL : Oui."));
    QComboBox* picker = view->bottomBar()->speakerPicker();
    ASSERT_TRUE(picker->isVisible());
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("— (pas d'annonce)"));
    picker->setCurrentIndex(2);
    // Qt sends activated() only when the user picks a row, not from setCurrentIndex(), so the test
    // sends it itself.
    emit picker->activated(2);
    // The setting keeps the name in small letters, while the toast and the cue show it as the
    // script writes it.
    EXPECT_EQ(settings().meSpeaker(), QStringLiteral("paul"));
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎭 Tu es PAUL : ta prochaine réplique s'affichera en bas"));
    // Marie speaks first: Paul's next line is announced.
    settle();
    ASSERT_TRUE(view->nextLineCue()->isVisible());
    EXPECT_EQ(view->nextLineCue()->content().title, QStringLiteral("Ta prochaine réplique (PAUL)"));
    emit picker->activated(0);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎭 Pas d'annonce de réplique"));
    EXPECT_FALSE(view->nextLineCue()->isVisible());
}

TEST_F(ReadingViewTest, TheMinimapDrawsItsLinesOncePerLayout)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("mot%1 ").arg(i);
    open(text);
    engine().rebuildMinimap();
    // The layout and the content height are settled before counting starts, so that a late first
    // layout is not taken for a redraw caused by scrolling.
    PrompterEngineTestAccess::setContentHeight(engine(), engine().textController().usedHeight());
    settle();
    MinimapView* minimap = view->sidePanel()->minimap();
    minimap->repaint();
    const int drawn = minimap->linesRedrawn();
    EXPECT_GE(drawn, 1);
    // Scrolling moves only the band. Five new offsets with a repaint each must leave the count
    // alone, which shows that the lines come from a kept drawing.
    for (int i = 1; i <= 5; ++i) {
        PrompterEngineTestAccess::setOffset(engine(), i * 100);
        minimap->repaint();
    }
    EXPECT_EQ(minimap->linesRedrawn(), drawn);
    // A theme changes the colours of the lines, so the kept drawing must be made again, and
    // exactly once.
    settings().setThemePreset(PrompterThemePreset::Light);
    minimap->repaint();
    EXPECT_EQ(minimap->linesRedrawn(), drawn + 1);

    // A new layout of the text draws the whole minimap again, not only where the band moved.
    struct PaintedArea : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    minimap->installEventFilter(&painted);
    engine().adjustFontSize(+8);
    settle();
    // The offset moves as well, so that a repaint of only the band's old and new places could
    // happen. The region check below tells that apart from a full repaint.
    PrompterEngineTestAccess::setOffset(engine(), 700);
    engine().rebuildMinimap();
    settle();
    // One redraw came from the theme and one from the new layout, hence 2 more than at the start.
    // The size change, the move and the rebuild together may cost only one.
    EXPECT_EQ(minimap->linesRedrawn(), drawn + 2);
    EXPECT_TRUE((QRegion(minimap->rect()) - painted.region).isEmpty());
    minimap->removeEventFilter(&painted);
}

TEST_F(ReadingViewTest, AFinishedTakeGoesToTheLibraryAndItsCard)
{
    MemoryCredentialStore credentials;
    RecordingsStore recordings(services.services(), QString(), credentials);
    // Set before open(), which hands the parts over to the view; set later, the screen would know
    // no library.
    parts.recordings = &recordings;
    open();
    FinishedTake take;
    take.id = QUuid::createUuid();
    take.title = QStringLiteral("Lecture");
    take.file = folder.file(QStringLiteral("prise.mov"));
    // The signal is sent by hand, so no recording has to run. One take must lead to one item in
    // the library and one card inside the view.
    emit engine().takeFinished(take);
    settle();
    EXPECT_EQ(recordings.items().size(), 1u);
    QPointer<TakeCardView> card = view->findChild<TakeCardView*>();
    ASSERT_TRUE(card);
    card->reject();
    settle();
    // A deferred delete can stay queued through processEvents() when no event loop is running, so
    // it is delivered explicitly. The QPointer turns null only once the card is really gone, which
    // shows that a closed card is not kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(card);
}

TEST_F(ReadingViewTest, EveryVisibleControlHasAnAccessibleName)
{
    open();
    // The names are joined into one text and compared with an empty one, so a failure prints each
    // control that lacks a name instead of only a count.
    EXPECT_EQ(test::unnamedControls(view.get()).join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace
} // namespace lisorel::test

namespace lisorel::test {
namespace {

// Builds the badge alone, with its camera, clock and scheduler all under the test's control, and
// asks which lines it would show at a given width.
TEST(RecordingBadge, ShowsTheWholeElapsedTimeAndTheResolution)
{
    ManualClock clock;
    ManualScheduler scheduler(&clock);
    FakeCameraPreviewModel camera;
    // The camera takes its start time from the same instant as the clock. The elapsed time is then
    // exactly what the loop adds below.
    camera.now = clock.now();
    camera.resolution = QStringLiteral("1920×1080");
    camera.startRecording(RecordingQuality::High, {});
    ASSERT_TRUE(camera.isRecording());
    RecordingBadge badge(camera, clock, scheduler, nullptr);
    struct Case {
        const char* where;
        int width;
    };
    for (const Case& c : {Case{"inside the big timer", SidePanelView::kWidth - 16}, Case{"at the top", 130}}) {
        // These are the start, a time with both minutes and seconds, which reads 01:15, and the
        // last second before an hour, 59:59.
        for (const int seconds : {0, 75, 3599}) {
            SCOPED_TRACE(std::string(c.where) + " at " + std::to_string(seconds) + " s");
            // Only the clock moves on; camera.now stays at the start, so each case is counted from
            // there and not from the case before.
            clock.setNow(camera.now.addSecs(seconds));
            const QStringList lines = badge.shownLines(c.width);
            const QString shown = lines.join(QLatin1Char(' '));
            EXPECT_FALSE(shown.contains(QChar(0x2026))) << qPrintable(shown); // nothing cut
            EXPECT_TRUE(shown.contains(minutesSecondsText(seconds))) << qPrintable(shown);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("● Enregistre"))) << qPrintable(shown);
            // The resolution has the last line to itself at both widths, so it never shares a line
            // with the time and pushes it out.
            EXPECT_EQ(lines.back(), QStringLiteral("1920×1080"));
            EXPECT_GE(badge.heightForWidth(c.width), int(lines.size()) * 10) << "every line has its room";
        }
    }
}

} // namespace
} // namespace lisorel::test
