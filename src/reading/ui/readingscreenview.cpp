/*
 * Puts the reading screen together and keeps it in step with the engine, the settings and the
 * shared session. connectEngine() ties their signals to two sorts of methods: the refresh ones
 * read the current state and hand it to a piece, the place ones work out where it goes. The bar's
 * height makes a round trip: placeBar() reports it to the ReadingScreen, whose hudHeightChanged
 * then moves the panel, camera, cue and toast. Keys pass an application-wide filter first and
 * reach keyPressEvent() if it lets them through; the filter lives from appear() to disappear().
 */
#include "reading/ui/readingscreenview.h"

#include "base/ui/textstyle.h"
#include "engine/camerapreviewmodel.h"
#include "engine/prompterengine.h"
#include "reading/readinggeometry.h"
#include "reading/readingkeys.h"
#include "reading/readingtexts.h"
#include "reading/ui/bottombarview.h"
#include "reading/ui/promptertextview.h"
#include "reading/ui/readinginput.h"
#include "reading/ui/readingoverlays.h"
#include "reading/ui/readingpainting.h"
#include "reading/ui/sidepanelview.h"
#include "recording/ui/cameravignetteview.h"
#include "recording/ui/recordingsettingsview.h"
#include "recording/ui/takecardview.h"
#include "script/textcoloring.h"
#include "settings/ui/settingsview.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lisorel {

using namespace ReadingPaint;

// --- Key and pointer filter ----------------------------------------------------------------

// Sees every key of the reading screen's window before any widget, and the
// pointer's moves over it; keys of other windows (the help, a sheet) are theirs.
class ReadingKeyFilter final : public QObject {
public:
    explicit ReadingKeyFilter(ReadingScreenView& view) : QObject(&view), m_view(view) {}

protected:
    // Installed on the application, so it sees the events of its objects, not just this view's;
    // other types must leave quickly. Key presses and moves are taken at the QWindow, where each
    // arrives once. At widget level the same press could turn up again for every parent it is
    // passed on to.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // A key the screen uses is not a menu shortcut: it comes as a key press.
            if (inHostWindow(watched) && handles(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            // Taken where the window receives it, before it reaches the focused widget.
            if (watched == hostWindow()) {
                auto* key = static_cast<QKeyEvent*>(event);
                // True ends the key's journey here; false lets it go on to the focused widget,
                // which may be the view's own keyPressEvent().
                return m_view.filterKey(key->key(), key->modifiers());
            }
            return false;
        case QEvent::MouseMove:
            if (watched == hostWindow()) {
                const QWindow* window = hostWindow();
                // Qt counts y from the top, while pointerMoved() is given the distance from the
                // window's bottom: y = 780 in a window 800 high becomes 20.
                const double y = static_cast<QMouseEvent*>(event)->position().y();
                m_view.m_screen->pointerMoved(window->height() - y);
            }
            // The move is only watched: the widgets still need it for hover and drags.
            return false;
        default:
            return false;
        }
    }

private:
    // Null until the window has its native handle; nothing watched equals null, so the filter then
    // lets events pass.
    QWindow* hostWindow() const { return m_view.window()->windowHandle(); }

    // The override is also sent to widgets, so both the window and the widgets in it count. A
    // dialog is a window of its own and is left out.
    bool inHostWindow(QObject* watched) const
    {
        if (watched == hostWindow())
            return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == m_view.window();
    }

    // Asks what the key would do without doing it. Its conditions have to match filterKey(): if a
    // key were claimed here and then refused there, it would be lost to the menu shortcut as well.
    bool handles(const QKeyEvent* key) const
    {
        if (m_view.m_screen->activeSheet() || !m_view.isVisible())
            return false;
        const bool fullScreen = m_view.window()->isFullScreen();
        return readingKeyOutcome(KeyPath::Filter, ReadingKey{key->key(), key->modifiers()}, fullScreen).handled;
    }

    ReadingScreenView& m_view;
};

// --- The screen ------------------------------------------------------------------------------------

ReadingScreenView::ReadingScreenView(std::unique_ptr<ReadingScreen> screen, QWidget* parent)
    : ReadingScreenView(std::move(screen), Parts{}, parent)
{
}

// Builds the pieces, connects them and then refreshes them by hand, since the signals report only
// later changes. Reading itself starts in appear(), when the view is shown.
ReadingScreenView::ReadingScreenView(std::unique_ptr<ReadingScreen> screen, Parts parts, QWidget* parent)
    : QWidget(parent), m_screen(std::move(screen)), m_parts(std::move(parts)), m_engine(m_screen->engine())
{
    setObjectName(QStringLiteral("readingScreen"));
    // Qt does not clear the area before painting, so paintEvent() must fill the whole rectangle it
    // is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 200);

    const Services services = m_screen->services();
    // Back to front.
    m_textArea = new QWidget(this);
    m_textArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textArea->setAttribute(Qt::WA_NoSystemBackground);
    m_text = new PrompterTextView(m_engine.textController(), m_textArea);
    m_line = new ReadingLineStrip(*m_screen, this);
    m_topBadge = new RecordingBadge(m_engine.camera(), services.clock, services.scheduler, this);
    m_topBadge->setObjectName(QStringLiteral("topRecordingBadge"));
    m_topBadge->hide();
    m_heard = new CapsuleLabel(this);
    m_heard->setObjectName(QStringLiteral("heardWords"));
    m_voiceStatus = new CapsuleLabel(this);
    m_voiceStatus->setObjectName(QStringLiteral("voiceStatus"));
    m_countdown = new CountdownView(this);
    m_panel = new SidePanelView(m_engine, services.clock, services.scheduler, this);
    m_vignette = new CameraVignetteView(m_engine.camera(), services.defaults, this);
    m_vignette->setObjectName(QStringLiteral("cameraVignette"));
    m_vignette->setToolTip(QStringLiteral("Aperçu de la caméra — glisser pour la déplacer, cliquer pour changer la "
                                          "taille — la dernière remplit toute la zone (K pour masquer)"));
    m_vignette->hide();
    m_vignette->setOnTap([this] { m_engine.cycleCameraSize(); });
    connect(m_vignette, &CameraVignetteView::dragged, this,
            [this](QPointF moved) { m_engine.dragCamera(moved.x(), moved.y()); });
    connect(m_vignette, &CameraVignetteView::dragFinished, this, [this] { m_engine.endCameraDrag(); });
    m_cue = new NextLineCueView(this);
    m_bar = new BottomBarView(*m_screen, this);
    m_toast = new CapsuleLabel(this);
    m_toast->setObjectName(QStringLiteral("toast"));

    // Changes the full-screen bit alone, so a window that was maximised before is maximised again
    // afterwards.
    const auto setFullScreen = [this](bool on) {
        QWidget* top = window();
        top->setWindowState(on ? top->windowState() | Qt::WindowFullScreen
                               : top->windowState() & ~Qt::WindowFullScreen);
    };
    connect(m_screen.get(), &ReadingScreen::fullScreenToggleRequested, this,
            [this, setFullScreen] { setFullScreen(!window()->isFullScreen()); });
    connect(m_screen.get(), &ReadingScreen::fullScreenLeaveRequested, this,
            [setFullScreen] { setFullScreen(false); });

    if (m_parts.recordings) {
        if (!m_parts.temoins)
            m_parts.temoins = new FixedTemoinAnnouncements(this);
        presentTakeCards(services, m_engine, *m_parts.recordings, *m_parts.temoins, m_parts.recordingActions, this);
    }

    connectEngine();
    refreshTheme();
    refreshLineOpacity(false);
    refreshTop();
    refreshToast();
    refreshVignette();
}

ReadingScreenView::~ReadingScreenView()
{
    // Each step of this animation places the panel and the vignette, so it has to stop before they
    // are deleted.
    m_padding.stop();
    // Leaves the screen while its pieces still exist, and takes the key filter off the
    // application.
    if (m_screen->isShown())
        disappear();
    // The pieces read the screen's engine: they go first.
    for (QObject* child : children())
        if (child->isWidgetType())
            delete child;
}

void ReadingScreenView::connectEngine()
{
    PrompterEngine* e = &m_engine;
    PrompterSettings* s = &m_engine.settings();
    CameraPreviewModel* camera = &m_engine.camera();

    connect(m_screen.get(), &ReadingScreen::attributedTextChanged, this, &ReadingScreenView::refreshTextInputs);
    // The signals listed in one such loop must have the same signature, because the loop variable
    // has a single type; a signal with another one needs its own connect.
    for (auto changed : {&PrompterEngine::fontSizeChanged, &PrompterEngine::colWidthChanged})
        connect(e, changed, this, [this] {
            refreshTextInputs();
            placeText();
            refreshCue();
        });
    // Any of these can change a colour or the way the text is coloured, so they share one slot
    // that takes the whole theme anew.
    for (auto changed : {&PrompterSettings::themePresetChanged, &PrompterSettings::customTextColorChanged,
                         &PrompterSettings::customBackgroundColorChanged, &PrompterSettings::boldWeightChanged,
                         &PrompterSettings::boldTintChanged, &PrompterSettings::keepTextColorsChanged,
                         &PrompterSettings::speakerColorsChanged, &PrompterSettings::speakerOwnChanged})
        connect(s, changed, this, &ReadingScreenView::refreshTheme);
    connect(s, &PrompterSettings::mirroredChanged, this, [this] { m_text->setMirrored(m_engine.settings().mirrored()); });

    // Every frame while the text moves.
    connect(e, &PrompterEngine::offsetChanged, this, [this] {
        placeText();
        refreshPerFrame();
    });
    connect(e, &PrompterEngine::elapsedChanged, this, &ReadingScreenView::refreshPerFrame);
    // The time left also follows the laid-out height and the speed, before any start.
    for (auto changed : {&PrompterEngine::contentHeightChanged, &PrompterEngine::speedChanged})
        connect(e, changed, this, &ReadingScreenView::refreshPerFrame);
    // The text hangs from the reading line, so both are placed in the same slot; moving one alone
    // would put another word on the line.
    connect(e, &PrompterEngine::cursorRatioChanged, this, [this] {
        placeText();
        placeLine();
        m_panel->minimap()->refresh();
    });
    for (auto changed : {&PrompterEngine::contentHeightChanged, &PrompterEngine::minimapLinesChanged,
                         &PrompterEngine::viewportHeightChanged, &PrompterEngine::bottomInsetChanged})
        connect(e, changed, this, [this] { m_panel->minimap()->refresh(); });

    // Both settings decide how far the panel pushes the text in, so the column, the line and the
    // vignette move along with the panel. The pieces at the top depend on the big timer too.
    for (auto changed : {&PrompterSettings::showMinimapChanged, &PrompterSettings::showBigTimerChanged})
        connect(s, changed, this, [this] {
            placePanel();
            fitColumn();
            placeLine();
            refreshTop();
            refreshVignette();
            m_bar->refresh();
        });
    connect(s, &PrompterSettings::hideCursorLineChanged, this, [this] {
        refreshLineOpacity(false);
        m_bar->refresh();
    });
    // Only the peek fades. A drag or the setting takes effect at once, so the line is there as
    // soon as it is being moved.
    connect(e, &PrompterEngine::cursorLinePeekChanged, this, [this] { refreshLineOpacity(true); });
    connect(m_screen.get(), &ReadingScreen::draggingCursorChanged, this, [this] { refreshLineOpacity(false); });

    connect(e, &PrompterEngine::countdownValueChanged, this, [this] { m_countdown->setValue(m_engine.countdownValue()); });

    for (auto changed : {&PrompterSettings::showCameraChanged, &PrompterSettings::cameraSizeIndexChanged,
                         &PrompterSettings::cameraOffsetChanged})
        connect(s, changed, this, [this] {
            refreshVignette();
            m_bar->refresh();
        });
    connect(e, &PrompterEngine::viewportWidthChanged, this, &ReadingScreenView::refreshVignette);

    connect(s, &PrompterSettings::hudModeChanged, this, &ReadingScreenView::placeBar);
    connect(e, &PrompterEngine::hudPeekChanged, this, &ReadingScreenView::placeBar);
    connect(m_bar, &BottomBarView::heightNeeded, this, &ReadingScreenView::placeBar);
    // The panel and the vignette follow a new bar height in 0.2 s; the cue and the toast at once.
    m_padding.setDuration(200);
    m_padding.setEasingCurve(QEasingCurve::InOutQuad);
    // m_panelPadding is the bar height as animated so far. The panel and the vignette read it
    // instead of hudHeight(), which holds the new height from the start.
    connect(&m_padding, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_panelPadding = value.toDouble();
        placePanel();
        refreshVignette();
    });
    connect(m_screen.get(), &ReadingScreen::hudHeightChanged, this, [this] {
        m_padding.stop();
        // The first height, and one that comes while the view is hidden, is applied at once, so
        // nothing slides about as the screen opens. Later ones start from the padding of the
        // moment: a change from 60 to 100 that is turned to 40 when it has reached 80 runs from 80
        // to 40.
        if (m_paddingPlaced && isVisible()) {
            m_padding.setStartValue(m_panelPadding);
            m_padding.setEndValue(m_screen->hudHeight());
            m_padding.start();
        } else {
            m_panelPadding = m_screen->hudHeight();
            placePanel();
            refreshVignette();
        }
        m_paddingPlaced = true;
        placeCue();
        placeToast();
    });

    connect(e, &PrompterEngine::toastMessageChanged, this, &ReadingScreenView::refreshToast);

    for (auto changed : {&PrompterEngine::voiceOnChanged, &PrompterEngine::heardPreviewChanged,
                         &PrompterEngine::matchedWordIndexChanged, &PrompterEngine::voiceStatusTextChanged,
                         &PrompterEngine::voiceStatusIsErrorChanged, &PrompterEngine::highlightOnChanged,
                         &PrompterEngine::voiceHoldingChanged, &PrompterEngine::runningChanged})
        connect(e, changed, this, [this] {
            refreshTop();
            m_panel->bigTimer()->refresh();
            m_bar->refresh();
            refreshCue();
        });
    connect(s, &PrompterSettings::showHeardWordsChanged, this, [this] {
        refreshTop();
        m_bar->refresh();
    });
    connect(camera, &CameraPreviewModel::isRecordingChanged, this, [this] {
        refreshTop();
        m_panel->bigTimer()->refresh();
        m_bar->refresh();
    });

    for (auto changed : {&PrompterEngine::speakersChanged, &PrompterEngine::wordsChanged,
                         &PrompterEngine::wordsPerSecondChanged})
        connect(e, changed, this, [this] {
            // Forgetting the word makes refreshCue() look for the next own line again. Without it
            // the old line would stay until the reader reached another word, although the script
            // or the speaker has changed.
            m_cueWord.reset();
            refreshCue();
            m_bar->refresh();
        });
    connect(s, &PrompterSettings::meSpeakerChanged, this, [this] {
        m_cueWord.reset();
        refreshCue();
        m_bar->refresh();
    });
    // The seconds in the cue's title depend on the pace.
    connect(e, &PrompterEngine::speedChanged, this, &ReadingScreenView::refreshCue);

    connect(m_screen.get(), &ReadingScreen::activeSheetChanged, this, &ReadingScreenView::openSheet);
    connect(m_screen.get(), &ReadingScreen::temoinOnChanged, m_bar, &BottomBarView::refresh);
    SharedSession* session = &m_screen->session();
    // The bar is the receiver here, so these connections end with the bar and not with the view.
    for (auto changed : {&SharedSession::stateChanged, &SharedSession::roomCodeChanged, &SharedSession::membersChanged,
                         &SharedSession::roomScriptChanged, &SharedSession::localScriptChanged})
        connect(session, changed, m_bar, &BottomBarView::refresh);
}

// --- Appearing and disappearing ---------------------------------------------------------------------

void ReadingScreenView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock is the same reading going on.
    if (!event->spontaneous() && !m_screen->isShown())
        appear();
}

void ReadingScreenView::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && m_screen->isShown())
        disappear();
    QWidget::hideEvent(event);
}

// The size and the window are handed over before the screen's own appear(), which can then start
// from both. The bar is placed after it and reports its height, and the key filter comes last.
void ReadingScreenView::appear()
{
    m_screen->setViewportSize(width(), height());
    // Scrolling keeps pace with the screen this window is on, not the primary one.
    m_screen->engine().setFrameWindow(window()->windowHandle());
    m_screen->appear();
    refreshTextInputs();
    placeBar();
    installFilter();
    // Focus follows on a later turn, once the window has settled.
    QTimer::singleShot(0, this, [this] {
        if (m_screen->isShown())
            setFocus(Qt::OtherFocusReason);
    });
}

// Reached from hideEvent() and from the destructor; both ask isShown() first, so one appearance is
// ended once.
void ReadingScreenView::disappear()
{
    m_screen->disappear();
    removeFilter();
}

void ReadingScreenView::installFilter()
{
    // One filter per view. removeFilter() sets the pointer back to null, so the next appear()
    // makes a new one.
    if (m_filter)
        return;
    m_filter = new ReadingKeyFilter(*this);
    qApp->installEventFilter(m_filter);
}

void ReadingScreenView::removeFilter()
{
    if (!m_filter)
        return;
    qApp->removeEventFilter(m_filter);
    delete m_filter;
    m_filter = nullptr;
}

// The action and the answer are separate: the result says whether the key is used up, not whether
// something was done. With a sheet open or the view hidden, keys are left alone.
bool ReadingScreenView::filterKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_screen->activeSheet() || !isVisible())
        return false;
    const KeyOutcome outcome = readingKeyOutcome(KeyPath::Filter, ReadingKey{key, modifiers}, window()->isFullScreen());
    if (outcome.action)
        m_screen->perform(*outcome.action);
    return outcome.handled;
}

// The second way for keys, for those the filter let pass while the view has the focus. It asks the
// same table with KeyPath::Focus; what that does not handle goes to the base class, which leaves
// it to the parent.
void ReadingScreenView::keyPressEvent(QKeyEvent* event)
{
    const KeyOutcome outcome =
        readingKeyOutcome(KeyPath::Focus, ReadingKey{event->key(), event->modifiers()}, window()->isFullScreen());
    if (outcome.action)
        m_screen->perform(*outcome.action);
    if (outcome.handled)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// --- Text and background ---------------------------------------------------------------------------------

void ReadingScreenView::refreshTheme()
{
    // Both colours are stored before refreshTextInputs() and refreshCue() run, because those read
    // the members and not the settings.
    const auto [background, text] = m_engine.settings().themeColors();
    if (background != m_background) {
        m_background = background;
        update();
    }
    m_textColor = text;
    m_line->setColor(text);
    refreshTextInputs();
    m_panel->refresh();
    refreshCue();
}

// The single source for the column's place: refreshTextInputs() takes its width from here and
// placeText() its left edge, so the two agree.
ReadingLayout::Column ReadingScreenView::column() const
{
    const double inset = ReadingLayout::panelInset(m_engine.settings().showMinimap(), m_engine.settings().showBigTimer());
    return ReadingLayout::textColumn(width(), inset, m_engine.colWidth());
}

// Compares with the width last given to the text. Both come from the same calculation, so an
// unchanged column is exactly equal and is merely moved, without a new layout.
void ReadingScreenView::fitColumn()
{
    // A window narrower than the stored column lays the text out in the room
    // it has; the reader stays on the same word.
    if (column().width != m_text->inputs().columnWidth) {
        // At the very start there is nothing to hold: the first line tops every layout.
        if (m_engine.fractionalWord(m_engine.offset()) > 0)
            m_engine.anchorReadingPosition();
        // The anchor above is taken while the old layout still stands. With the new width first,
        // the same offset would already point at other words.
        refreshTextInputs();
    } else {
        placeText();
    }
}

// Gathers everything the text is drawn from, so any change can call it without saying what
// changed; setInputs() is cheap if nothing did. It ends by placing the block, since a new width
// can also mean a new left edge.
void ReadingScreenView::refreshTextInputs()
{
    PrompterTextView::Inputs inputs;
    inputs.attributedText = m_screen->attributedText();
    inputs.columnWidth = column().width;
    inputs.fontSize = m_engine.fontSize();
    inputs.textColor = m_textColor;
    inputs.coloring = m_engine.settings().coloringOptions();
    inputs.background = m_background;
    m_text->setInputs(inputs);
    m_text->setMirrored(m_engine.settings().mirrored());
    placeText();
}

// top is where the text's first line would lie in the view, so -top is the height in the text at
// the view's upper edge. If top is -5'000'000 and the origin 4'000'000, the block stands at
// -1'000'000 and the same part of the text stays on screen. The origin is set before the move,
// which reads it back.
void ReadingScreenView::placeText()
{
    const double top = ReadingLayout::textTop(height(), m_engine.cursorRatio(), m_engine.offset());
    m_text->setOrigin(PrompterTextView::originFor(-top));
    m_text->move(int(std::lround(column().left)), int(std::lround(top + m_text->origin())));
}

void ReadingScreenView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);
}

// The viewport goes to the screen first, so that what follows works with the new size. placeBar()
// may report the same bar height as before, so the pieces that otherwise wait for a change of
// height are placed here directly.
void ReadingScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_screen->setViewportSize(width(), height());
    fitColumn();
    placeBar();
    placeLine();
    placePanel();
    placeTop();
    placeCountdown();
    refreshVignette();
    placeCue();
    placeToast();
}

// --- Reading line ---------------------------------------------------------------------------------------------

void ReadingScreenView::placeLine()
{
    const double inset = ReadingLayout::panelInset(m_engine.settings().showMinimap(), m_engine.settings().showBigTimer());
    const double lineWidth = ReadingLayout::lineWidth(width(), inset);
    const double y = ReadingLayout::cursorY(height(), m_engine.cursorRatio());
    // The strip is centred on the line: 24 high around y = 300 it runs from 288 to 312.
    // toAlignedRect() rounds outwards, so y = 300.5 gives 288 to 313, whose middle is still 300.5.
    m_line->setGeometry(QRectF(inset, y - ReadingLayout::kStripHeight / 2, lineWidth, ReadingLayout::kStripHeight)
                            .toAlignedRect());
}

void ReadingScreenView::refreshLineOpacity(bool animated)
{
    m_line->setLineOpacity(ReadingLayout::lineOpacity(m_engine.settings().hideCursorLine(), m_engine.cursorLinePeek(),
                                                      m_screen->draggingCursor()),
                           animated);
}

// --- Panel, bar, vignette ---------------------------------------------------------------------------------------

void ReadingScreenView::placePanel()
{
    const bool shown = m_engine.settings().showMinimap() || m_engine.settings().showBigTimer();
    m_panel->setVisible(shown);
    if (!shown)
        return;
    const double hud = m_panelPadding;
    // In a view 800 high above a bar of 100 the panel is 682 high and ends at 694, 6 points above
    // the bar. In a very low window the height stops at 0.
    m_panel->setGeometry(8, 12, SidePanelView::kWidth, std::max(0, int(height() - hud - 12 - 6)));
    m_panel->refresh();
}

// The bar is refreshed before it is asked for its height, so the answer fits what it now shows. In
// a view 800 high a bar of 90 lies at 710, the text area gets 710 and the screen is told 90; with
// the bar hidden they are 800 and 0.
void ReadingScreenView::placeBar()
{
    const PrompterSettings& s = m_engine.settings();
    const bool shown = s.hudMode() != HudMode::Hidden || m_engine.hudPeek();
    m_bar->setVisible(shown);
    if (shown) {
        m_bar->refresh();
        const int barHeight = m_bar->heightForWidth(width());
        m_bar->setGeometry(0, height() - barHeight, width(), barHeight);
    }
    // Nothing reports a height while the bar is not drawn.
    const int barHeight = shown ? m_bar->height() : 0;
    // The area starts at the view's own corner, so placeText() can use the view's coordinates
    // inside it unchanged.
    m_textArea->setGeometry(0, 0, width(), std::max(0, height() - barHeight));
    // Comes last: if this changes the height, the slot on hudHeightChanged places the other pieces
    // around a bar that already stands.
    m_screen->setHudHeight(barHeight);
}

void ReadingScreenView::refreshVignette()
{
    const PrompterSettings& s = m_engine.settings();
    m_vignette->setVisible(s.showCamera());
    if (!s.showCamera())
        return;
    const double cameraWidth = m_engine.cameraWidth();
    const QSizeF offset = m_engine.clampedCameraOffset();
    m_vignette->setVignetteWidth(cameraWidth);
    // Uses the animated padding, so the picture moves together with the panel when the bar changes
    // its height.
    const QRectF box = ReadingLayout::vignetteRect(width(), height(), m_panelPadding,
                                                   ReadingLayout::panelInset(s.showMinimap(), s.showBigTimer()),
                                                   cameraWidth, s.cameraSizeIndex(), offset.width(), offset.height());
    // The view keeps room for its shadow around the picture.
    const int margin = CameraVignetteView::shadowMargin;
    m_vignette->move(box.toAlignedRect().topLeft() - QPoint(margin, margin));
}

// Jumps to the end of the animation, whose last step puts the panel and the vignette in their
// final places. Merely stopping it would leave them halfway.
void ReadingScreenView::finishPaddingChange()
{
    if (m_padding.state() == QAbstractAnimation::Running)
        m_padding.setCurrentTime(m_padding.duration());
}

// In a view narrower than the disc the position turns negative: at a width of 200 it is -60, and
// the disc stays centred, cut off equally on both sides.
void ReadingScreenView::placeCountdown()
{
    m_countdown->move((width() - CountdownView::kSide) / 2, (height() - CountdownView::kSide) / 2);
}

// --- Top pieces ----------------------------------------------------------------------------------------------------

void ReadingScreenView::refreshTop()
{
    const PrompterEngine& e = m_engine;
    const PrompterSettings& s = e.settings();
    const bool recording = m_engine.camera().isRecording();
    m_topBadge->setVisible(recordingBadgeAtTop(recording, s.showBigTimer()));

    // The styles are built anew on every call; setStyle() compares them, so an equal one costs no
    // repaint.
    CapsuleLabel::Style heard;
    heard.font = textStyleFont(TextStyle::Caption);
    heard.font.setStyleHint(QFont::Monospace);
    heard.font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    heard.fill = withAlpha(Qt::black, 0.8);
    heard.paddingX = 12;
    heard.paddingY = 5;
    heard.maxWidth = 560;
    m_heard->setStyle(heard);
    // Without a matched word the tail is empty, and the label then leaves out both the tail and
    // the gap before it.
    const auto matched = e.matchedWordText();
    m_heard->setContent(heardWordsText(e.heardPreview()), matched ? matchedWordCaption(*matched) : QString(),
                        ReadingColors::accent());
    m_heard->fade().setShown(heardWordsShown(e.voiceOn(), s.showHeardWords(), e.heardPreview()));

    CapsuleLabel::Style status;
    status.font = textStyleFont(TextStyle::Callout);
    status.textColor = e.voiceStatusIsError() ? ReadingColors::red() : ReadingColors::green();
    status.fill = withAlpha(Qt::white, 0.12);
    status.paddingX = 14;
    status.paddingY = 6;
    m_voiceStatus->setStyle(status);
    m_voiceStatus->setContent(e.voiceStatusText().value_or(QString()));
    m_voiceStatus->fade().setShown(voiceStatusShown(e.voiceStatusText(), e.voiceStatusIsError(), s.showBigTimer()));
    // Comes last, because the places depend on the sizes and on which pieces are shown, both
    // settled just above.
    placeTop();
}

// Stacks what is shown from the top down. A badge 30 high at 16 puts the heard words at 54; if
// those are 28 high, the status follows at 106. Without the badge the two stand at 12 and 64, and
// a status alone at 16. Shown is asked of the fade, not of the widget, so a label that is fading
// out gives up its room at once and stays where it was.
void ReadingScreenView::placeTop()
{
    double y = 0;
    const bool badge = m_topBadge->isVisibleTo(this);
    if (badge) {
        const int height = m_topBadge->heightForWidth(130);
        m_topBadge->setGeometry(QRectF((width() - 130) / 2.0, 16, 130, height).toAlignedRect());
        y = 16 + height + 8;
    }
    if (m_heard->fade().isShown()) {
        // Limits only the width to the view; the height given here is far beyond any label's.
        const QSize hint = m_heard->sizeHint().boundedTo(QSize(width(), 1 << 20));
        y += badge ? 0 : 12;
        m_heard->setGeometry(QRectF((width() - hint.width()) / 2.0, y, hint.width(), hint.height()).toAlignedRect());
        y += hint.height() + 8;
    }
    if (m_voiceStatus->fade().isShown()) {
        const QSize hint = m_voiceStatus->sizeHint().boundedTo(QSize(width(), 1 << 20));
        y += 16;
        m_voiceStatus->setGeometry(
            QRectF((width() - hint.width()) / 2.0, y, hint.width(), hint.height()).toAlignedRect());
    }
}

// --- Toast -----------------------------------------------------------------------------------------------------

void ReadingScreenView::refreshToast()
{
    const auto& message = m_engine.toastMessage();
    // Without a message the old text and style stay, so the toast fades out with its words still
    // on it.
    if (message) {
        const bool warning = isWarningToast(*message);
        CapsuleLabel::Style style;
        style.font = warning ? uiFont(20, QFont::DemiBold) : textStyleFont(TextStyle::Callout);
        style.fill = warning ? ReadingColors::warningToast() : withAlpha(Qt::black, 0.85);
        style.stroke = withAlpha(Qt::white, 0.2);
        style.shadow = warning ? withAlpha(Qt::black, 0.45) : QColor(Qt::transparent);
        style.shadowRadius = warning ? 12 : 0;
        style.paddingX = warning ? 20 : 14;
        style.paddingY = warning ? 12 : 8;
        m_toast->setStyle(style);
        m_toast->setContent(*message);
    }
    m_toast->fade().setShown(message.has_value());
    placeToast();
}

// The shadow's margin is added back, so that the visible capsule and not the widget keeps the
// distance. In a view 800 high with a bar of 100 and a margin of 12 the widget ends at 700 and the
// capsule at 688, 12 above the bar.
void ReadingScreenView::placeToast()
{
    const QSize hint = m_toast->sizeHint().boundedTo(size());
    const double margin = m_toast->style().shadowRadius;
    const double bottom = height() - 12 - m_screen->hudHeight() + margin;
    m_toast->setGeometry(
        QRectF((width() - hint.width()) / 2.0, bottom - hint.height(), hint.width(), hint.height()).toAlignedRect());
    // Keeps the message above the view's other children, those added after it included.
    m_toast->raise();
}

// --- Next-line cue ----------------------------------------------------------------------------------------------

void ReadingScreenView::refreshCue()
{
    PrompterEngine& e = m_engine;
    // This runs on every frame, so the search for the next own line is made only when a new whole
    // word is reached: 41.2 and 41.9 are both word 41. An empty m_cueWord differs from any number
    // and forces the search.
    const int word = int(std::trunc(e.fractionalWord(e.offset())));
    if (word != m_cueWord) {
        m_cueWord = word;
        m_ownLine = e.nextOwnLine();
    }
    if (!m_ownLine) {
        m_cue->hide();
        return;
    }
    // The user's speaker: nextOwnLine found them, so there is one.
    const PrompterSettings& s = e.settings();
    const QString me = TextColoring::speakerKey(s.meSpeaker());
    int index = -1;
    // Names are compared by their keys and the first match counts. Its index goes into the choice
    // of the cue's colour, so it must be the position in the engine's list.
    for (std::size_t i = 0; i < e.speakers().size(); ++i)
        if (TextColoring::speakerKey(e.speakers()[i]) == me) {
            index = int(i);
            break;
        }
    const QString name = index >= 0 ? e.speakers()[std::size_t(index)] : QString();
    const double pace = e.voiceOn() ? e.wordsPerSecond() : e.timedWordsPerSecond();
    const int seconds = ReadingLayout::cueSeconds(e.running(), pace, m_ownLine->firstWord, e.fractionalWord(e.offset()));
    NextLineCueView::Content content;
    content.title = cueTitle(name, seconds);
    content.preview = m_ownLine->preview;
    content.speakerColor =
        ReadingLayout::cueSpeakerColor(name, s.speakerOwn(), index, s.coloringOptions().darkBackground);
    content.textColor = m_textColor;
    content.background = m_background;
    content.previewPointSize = cuePreviewPointSize(e.fontSize());
    content.width = std::min(e.colWidth(), 900.0);
    m_cue->setContent(content);
    // placeCue() leaves a hidden card alone, so the card is shown first; its size comes from the
    // content set just before.
    m_cue->show();
    placeCue();
}

void ReadingScreenView::placeCue()
{
    if (!m_cue->isVisibleTo(this))
        return;
    const PrompterSettings& s = m_engine.settings();
    const QSize hint = m_cue->sizeHint();
    const double pad = ReadingLayout::cueBottomPadding(s.hudMode(), m_engine.hudPeek(), m_screen->hudHeight());
    // The card's shadow lies around it.
    const double bottom = height() - pad + 12;
    // In a view 800 high with a padding of 100 the widget ends at 712 and the painted card at 700.
    // The 12 is the kCueShadow of the card's own code.
    m_cue->setGeometry(
        QRectF((width() - hint.width()) / 2.0, bottom - hint.height(), hint.width(), hint.height()).toAlignedRect());
}

// Hidden pieces are skipped to save work; the panel and the bar are refreshed when they are next
// placed. The cue differs: refreshCue() is what shows it, so it must run for a hidden card too as
// long as the user has chosen a speaker.
void ReadingScreenView::refreshPerFrame()
{
    if (m_panel->isVisibleTo(this)) {
        m_panel->bigTimer()->refresh();
        m_panel->minimap()->refresh();
    }
    if (m_bar->isVisibleTo(this))
        m_bar->refresh();
    if (m_cue->isVisibleTo(this) || m_engine.settings().meSpeaker().size())
        refreshCue();
}

// --- Pointer ---------------------------------------------------------------------------------------------------

void ReadingScreenView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_press = event->globalPosition();
}

// The press point stays fixed, so dragText() gets the whole vertical distance since the press. The
// threshold holds back just the start: once the screen says it is dragging, smaller distances
// count too, and the text can be brought back to where it was.
void ReadingScreenView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event->globalPosition() - *m_press;
    if (!m_screen->draggingContent() && std::hypot(moved.x(), moved.y()) < kTextDragThreshold)
        return;
    m_screen->dragText(moved.y());
}

// A click without a drag has nothing to end, but the press is forgotten in both cases, or the next
// move would measure from an old point.
void ReadingScreenView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (m_screen->draggingContent())
        m_screen->endTextDrag();
    m_press.reset();
}

void ReadingScreenView::wheelEvent(QWheelEvent* event)
{
    // wheelPoints() is positive for a turn away from the user, which takes the text back, while a
    // positive scrollBy() moves it on: a turn of 40 becomes -40.
    m_engine.scrollBy(-wheelPoints(*event));
    event->accept();
}

// --- Sheets ----------------------------------------------------------------------------------------------------

void ReadingScreenView::openSheet()
{
    // The screen's activeSheet is what counts and the dialog follows it: no sheet closes the
    // dialog, and a sheet opens one unless one is already there, which then stays as it is.
    const auto sheet = m_screen->activeSheet();
    if (!sheet) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet)
        return;
    QDialog* dialog = nullptr;
    if (*sheet == PrompterSheet::Help) {
        dialog = new QDialog(this);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_parts.helpGuide)
            layout->addWidget(m_parts.helpGuide(dialog));
    } else {
        SettingsActions actions;
        actions.toggleVoice = [this] { m_screen->toggleVoice(false); };
        actions.toggleHighlight = [this] { m_screen->toggleHighlight(); };
        actions.adoptRoomScript = [this] { m_screen->session().adoptRoomScript(); };
        // Sheets other than theme and session open on the voice tab.
        const SettingsTab tab = *sheet == PrompterSheet::Theme ? SettingsTab::Theme
            : *sheet == PrompterSheet::Session                 ? SettingsTab::Session
                                                                : SettingsTab::Voice;
        auto* settings = new SettingsView(m_engine, m_screen->services().defaults, actions, tab, this);
        if (m_parts.sessionPanel)
            settings->setPanel(SettingsTab::Session, m_parts.sessionPanel);
        PrompterEngine* engine = &m_engine;
        settings->setPanel(SettingsTab::Recording,
                           [engine](QWidget* parent) { return new RecordingSettingsView(*engine, parent); });
        // The close button says the séance goes on, while the sheet is open too.
        SharedSession* session = &m_screen->session();
        // Run once for the present state and then on each change. The dialog is the context of
        // both connections, so they end when it is deleted and the captured pointer is not used
        // after that.
        const auto presence = [settings, session] {
            settings->setSessionPresence(session->roomCode().has_value(),
                                         session->state().kind == SharedSession::State::Kind::Connecting);
        };
        presence();
        connect(session, &SharedSession::roomCodeChanged, settings, presence);
        connect(session, &SharedSession::stateChanged, settings, presence);
        dialog = settings;
    }
    dialog->setObjectName(QStringLiteral("sheet:") + kPrompterSheetText.text(*sheet));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // However the dialog is closed, the screen learns of it here. Without this the sheet would
    // still count as active, and the key filter would go on letting the reading keys pass unused.
    connect(dialog, &QDialog::finished, this, [this] { m_screen->setActiveSheet(std::nullopt); });
    m_sheet = dialog;
    // open() returns at once, so the reading goes on behind the sheet.
    dialog->open();
}

} // namespace lisorel
