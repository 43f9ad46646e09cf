/*
 * Paints the narrow column beside the reading text: a timer card, with a badge added while the
 * camera records, and a clickable plan of the text. SidePanelView::refresh() drives it: it shows
 * or hides the two parts, has the shown ones read the engine again and stacks them. Both parts
 * keep what they last read, so a refresh that finds nothing new asks for no repaint. When the
 * badge comes or goes, heightChanged makes the panel place the minimap anew. Presses, drags and
 * the wheel on the minimap go straight to the engine.
 */
#include "reading/ui/sidepanelview.h"

#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "engine/camerapreviewmodel.h"
#include "engine/prompterengine.h"
#include "reading/readinggeometry.h"
#include "reading/ui/readinginput.h"
#include "reading/ui/readingpainting.h"
#include "script/textcomparison.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lisorel {

using namespace ReadingPaint;

namespace {
QColor panelTextColor(const PrompterEngine& engine) { return engine.settings().themeColors().second; }

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }
} // namespace

// --- Recording badge ---------------------------------------------------------------------------

namespace {
QFont badgeFont() { return uiFont(13, QFont::Black, Design::Rounded); }
QFont resolutionFont() { return uiFont(10, QFont::DemiBold); }
// Each line shrinks down to this share of its size before it is cut.
constexpr double kBadgeMinimumScale = 0.7;
} // namespace

RecordingBadge::RecordingBadge(CameraPreviewModel& camera, Clock& clock, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_clock(clock), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("recordingBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&m_camera, &CameraPreviewModel::recordingResolutionChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&m_camera, &CameraPreviewModel::recordingStartChanged, this, qOverload<>(&QWidget::update));
}

// Measures from the camera's start time to the clock's present time, so nothing is added up and a
// late tick cannot make the shown time drift. Without a start the text is that of 0 seconds; 83500
// ms gives 83.5.
QString RecordingBadge::text() const
{
    const auto start = m_camera.recordingStart();
    const double seconds = start ? double(start->msecsTo(m_clock.now())) / 1000.0 : 0.0;
    return recordingBadgeText(seconds);
}

// Builds what both the painting and the height sums use, so that the two agree. A width of 104
// leaves 88 for text, so the whole text stays on one line while its full-size width is at most 88
// / 0.7, about 125.7; a wider one is split at its last space into two lines. The resolution, when
// known, follows on a line of its own.
std::vector<RecordingBadge::Line> RecordingBadge::lines(double width) const
{
    const double inner = std::max(width - 16, 1.0);
    std::vector<Line> shown;
    auto add = [&](const QString& text, const QFont& font, double opacity) {
        const QFont fitted = fittedFont(text, font, inner, kBadgeMinimumScale);
        // The height comes from the unshrunk font, so a line that had to shrink takes as much room
        // as one that did not; eliding cuts only what is still too wide after the shrinking.
        shown.push_back(
            {QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, inner), fitted, lineHeight(font), opacity});
    };
    const QString all = text();
    if (QFontMetricsF(badgeFont()).horizontalAdvance(all) * kBadgeMinimumScale <= inner) {
        add(all, badgeFont(), 1);
    } else {
        // "● Enregistre" above, the time under it.
        const qsizetype split = all.lastIndexOf(QLatin1Char(' '));
        add(all.left(split), badgeFont(), 1);
        add(all.mid(split + 1), badgeFont(), 1);
    }
    if (const auto resolution = m_camera.recordingResolution())
        add(*resolution, resolutionFont(), 0.85);
    return shown;
}

QStringList RecordingBadge::shownLines(int width) const
{
    QStringList texts;
    for (const Line& line : lines(width))
        texts << line.text;
    return texts;
}

int RecordingBadge::heightForWidth(int width) const
{
    double height = 3 + 3;
    for (const Line& line : lines(width))
        height += line.height;
    return int(std::ceil(height));
}

QSize RecordingBadge::sizeHint() const
{
    const int width = int(std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(text()) + 16));
    return QSize(width, heightForWidth(width));
}

// The tick runs only between show and hide, so a hidden badge asks for no repaints. The text is
// worked out again in painting, so update() is all a tick has to do.
void RecordingBadge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_tick = m_scheduler.repeating(1.0, [this] { update(); });
}

void RecordingBadge::hideEvent(QHideEvent* event)
{
    m_tick.cancel();
    QWidget::hideEvent(event);
}

void RecordingBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor red = ReadingColors::red();
    drawRoundedBox(painter, QRectF(rect()), 10, withAlpha(red, 0.2));
    double y = 3;
    for (const Line& line : lines(width())) {
        painter.setPen(withAlpha(red, line.opacity));
        painter.setFont(line.font);
        painter.drawText(QRectF(8, y, width() - 16, line.height), Qt::AlignCenter | Qt::TextSingleLine, line.text);
        y += line.height;
    }
}

// --- Big timer -------------------------------------------------------------------------------------

namespace {
QFont stateFont() { return uiFont(15, QFont::Bold, Design::Rounded); }
QFont chipWordFont() { return uiFont(10, QFont::Black); }
QFont rowLabelFont() { return uiFont(10, QFont::DemiBold); }
QFont rowTimeFont() { return uiFont(32, QFont::Bold, Design::Rounded); }
constexpr double kTimerPadY = 10;
constexpr double kTimerPadX = 8;
constexpr double kSpacing = 6;

double chipHeight() { return 5 + lineHeight(stateFont()) + 1 + lineHeight(chipWordFont()) + 5; }
double rowHeight() { return lineHeight(rowLabelFont()) + lineHeight(rowTimeFont()); }
} // namespace

BigTimerView::BigTimerView(PrompterEngine& engine, Clock& clock, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("bigTimer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setToolTip(QStringLiteral("Durée totale = temps écoulé + temps qu'il reste, estimée d'après ton rythme réel de "
                              "lecture"));
    m_badge = new RecordingBadge(engine.camera(), clock, scheduler, this);
    m_badge->hide();
    // If a take is already running, this refresh sends heightChanged before anyone can be
    // connected to it; the panel makes up for that by placing its parts at the end of its own
    // constructor.
    refresh();
}

// Builds a whole new Content from the engine and compares it with the old one. The times are
// compared as text, so calls that come more often than the shown digits change cost no repaint.
void BigTimerView::refresh()
{
    const PrompterEngine& e = m_engine;
    Content content;
    content.playback = playbackLabel(e.running(), e.offset());
    content.chip = voiceChip(e.voiceOn(), e.voiceStatusIsError(), e.voiceHolding(), e.highlightOn());
    const double remaining = e.remainingSeconds();
    content.elapsed = minutesSecondsText(e.elapsed());
    content.remaining = minutesSecondsText(remaining);
    content.total = minutesSecondsText(e.elapsed() + remaining);
    content.textColor = panelTextColor(e);
    content.recording = m_engine.camera().isRecording();
    if (content == m_content)
        return;
    const bool resized = content.recording != m_content.recording;
    // m_content has to be replaced before the badge is dealt with: sizeHint() reads its recording
    // flag, and the panel calls sizeHint() from inside heightChanged.
    m_content = content;
    if (resized) {
        m_badge->setVisible(content.recording);
        updateGeometry();
        placeBadge();
        emit heightChanged();
    }
    update();
}

// Adds up the same steps as paintEvent, top to bottom: state line, chip, badge if recording,
// divider, two rows, divider, one row. A step changed in only one of the two leaves the card too
// short or too tall for its contents.
QSize BigTimerView::sizeHint() const
{
    double height = kTimerPadY + lineHeight(stateFont()) + 3 + chipHeight();
    if (m_content.recording)
        height += 3 + m_badge->heightForWidth(int(chipBox().width()));
    height += kSpacing + 1 + kSpacing + rowHeight() + kSpacing + rowHeight() + kSpacing + 1 + kSpacing + rowHeight()
        + kTimerPadY;
    return QSize(SidePanelView::kWidth, int(std::ceil(height)));
}

QRectF BigTimerView::chipBox() const
{
    const double top = kTimerPadY + lineHeight(stateFont()) + 3;
    return QRectF(kTimerPadX, top, width() - 2 * kTimerPadX, chipHeight());
}

bool BigTimerView::event(QEvent* event)
{
    // Over the voice chip the tooltip tells the state of voice following.
    if (event->type() == QEvent::ToolTip) {
        // help->pos() is in the widget's own coordinates, as chipBox() is, while showText() wants
        // global ones. Returning true without the base class keeps QWidget from showing its own
        // tooltip instead.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = chipBox().contains(help->pos()) ? m_content.chip.tooltip : toolTip();
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void BigTimerView::placeBadge()
{
    const QRectF chip = chipBox();
    m_badge->setGeometry(
        QRectF(chip.left(), chip.bottom() + 3, chip.width(), m_badge->heightForWidth(int(chip.width())))
            .toAlignedRect());
}

void BigTimerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void BigTimerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = m_content.textColor;
    drawRoundedBox(painter, QRectF(rect()), 10, withAlpha(text, 0.1));
    const double left = kTimerPadX, inner = width() - 2 * kTimerPadX;
    double y = kTimerPadY;

    painter.setPen(m_content.playback.color);
    drawFittedText(painter, QRectF(left, y, inner, lineHeight(stateFont())), m_content.playback.text, stateFont(),
                   0.7);
    y += lineHeight(stateFont()) + 3;

    // The voice chip.
    const VoiceChip& chip = m_content.chip;
    const QRectF box = chipBox();
    const QColor ink = chip.color ? *chip.color : withAlpha(text, 0.5);
    if (chip.color)
        drawRoundedBox(painter, box, 10, withAlpha(*chip.color, 0.22), withAlpha(*chip.color, 0.8), 1.5);
    else
        drawRoundedBox(painter, box, 10, withAlpha(text, 0.08));
    const QFont state = stateFont();
    const double symbolSize = lineHeight(state) * 0.9;
    const QString voice = QStringLiteral("Voix");
    const QFont fittedVoice = fittedFont(voice, state, box.width() - 16 - (symbolSize + 5) * chip.symbols.size(), 0.7);
    const double voiceWidth = QFontMetricsF(fittedVoice).horizontalAdvance(voice);
    // Symbols and word are centred as one group: one symbol of 18, its gap of 5 and a word 41 wide
    // make 64, so the group starts 32 to the left of the centre.
    double x = box.center().x() - ((symbolSize + 5) * chip.symbols.size() + voiceWidth) / 2;
    const double lineTop = box.top() + 5;
    for (const QString& name : chip.symbols) {
        symbolIcon(name, ink, int(symbolSize))
            .paint(&painter, QRectF(x, lineTop + (lineHeight(state) - symbolSize) / 2, symbolSize, symbolSize)
                                 .toAlignedRect());
        x += symbolSize + 5;
    }
    painter.setPen(ink);
    painter.setFont(fittedVoice);
    painter.drawText(QRectF(x, lineTop, voiceWidth + 1, lineHeight(state)), Qt::AlignVCenter | Qt::AlignLeft, voice);
    drawFittedText(painter, QRectF(box.left() + 8, lineTop + lineHeight(state) + 1, box.width() - 16,
                                   lineHeight(chipWordFont())),
                   chip.word, chipWordFont(), 0.7);
    y = box.bottom();
    // The badge is a child widget and paints itself; only its room is skipped here.
    if (m_content.recording)
        y += 3 + m_badge->height();

    auto divider = [&] {
        y += kSpacing;
        painter.fillRect(QRectF(left, y, inner, 1), withAlpha(text, 0.35));
        y += 1;
    };
    auto row = [&](const QString& label, const QString& time) {
        y += kSpacing;
        painter.setPen(withAlpha(text, 0.7));
        drawFittedText(painter, QRectF(left, y, inner, lineHeight(rowLabelFont())), label, rowLabelFont(), 0.7);
        y += lineHeight(rowLabelFont());
        painter.setPen(text);
        drawFittedText(painter, QRectF(left, y, inner, lineHeight(rowTimeFont())), time, rowTimeFont(), 0.5);
        y += lineHeight(rowTimeFont());
    };
    divider();
    row(QStringLiteral("ÉCOULÉ"), m_content.elapsed);
    row(QStringLiteral("IL RESTE"), m_content.remaining);
    divider();
    row(QStringLiteral("DURÉE TOTALE"), m_content.total);
}

// --- Minimap -----------------------------------------------------------------------------------------------

MinimapView::MinimapView(PrompterEngine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("minimap"));
    setAttribute(Qt::WA_NoSystemBackground);
    setToolTip(QStringLiteral("Position dans le texte — cliquer ou glisser pour s'y déplacer"));
    // New lines are told before their version moves on: the whole map is drawn
    // again, or only the band's strip would show them.
    connect(&engine, &PrompterEngine::minimapLinesChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

double MinimapView::scale() const { return MinimapGeometry::minimapScale(m_engine.contentHeight(), height()); }

QRectF MinimapView::bandRect() const
{
    const PrompterEngine& e = m_engine;
    const auto band = MinimapGeometry::viewportBand(e.offset(), e.cursorRatio() * e.viewportHeight(),
                                                    e.viewportHeight() - e.bottomInset(), e.contentHeight(), height());
    return QRectF(0, band.top, width(), std::max(3.0, band.height));
}

QRectF MinimapView::markerRect() const
{
    const double y = MinimapGeometry::markerPosition(m_engine.offset(), m_engine.contentHeight(), height());
    return QRectF(0, y - 1, width(), 2);
}

// Compares with m_linesKey, which lines() writes while painting, so until the new map has been
// painted each further refresh asks for a full repaint again. Size and pixel ratio are left to
// lines(), which compares the whole key.
void MinimapView::refresh()
{
    const QColor color = panelTextColor(m_engine);
    const QRectF band = bandRect(), marker = markerRect();
    const bool linesChanged = m_linesKey.version != m_engine.minimapVersion() || m_linesKey.scale != scale()
        || m_linesKey.colWidth != m_engine.colWidth() || m_linesKey.color != color;
    if (color != m_textColor || linesChanged) {
        m_textColor = color;
        m_band = band;
        m_marker = marker;
        update();
        return;
    }
    // Only what moved is drawn again: the band and the marker, old and new.
    if (band != m_band) {
        // The union is one rectangle that spans the old and the new place, with a row more above
        // and below. A band that moves from 20-50 to 24-54 repaints 19 to 55. The old place has to
        // be read before m_band is overwritten, or parts of the old band would stay on the screen.
        update(m_band.toAlignedRect().adjusted(0, -1, 0, 1) | band.toAlignedRect().adjusted(0, -1, 0, 1));
        m_band = band;
    }
    if (marker != m_marker) {
        update(m_marker.toAlignedRect().adjusted(0, -1, 0, 1) | marker.toAlignedRect().adjusted(0, -1, 0, 1));
        m_marker = marker;
    }
}

const QPixmap& MinimapView::lines()
{
    const qreal ratio = devicePixelRatioF();
    LinesKey key{m_engine.minimapVersion(), scale(), m_engine.colWidth(), m_textColor, size(), ratio};
    if (key == m_linesKey)
        return m_lines;
    m_linesKey = key;
    ++m_linesRedrawn;
    // The pixmap is made in device pixels and told its ratio, so that drawing still uses widget
    // units: 120 by 400 at a ratio of 1.5 gives 180 by 600 pixels.
    m_lines = QPixmap((QSizeF(size()) * ratio).toSize());
    m_lines.setDevicePixelRatio(ratio);
    m_lines.fill(Qt::transparent);
    const auto& lineBoxes = m_engine.minimapLines();
    if (key.scale > 0 && key.colWidth > 0 && !lineBoxes.empty()) {
        QPainter painter(&m_lines);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_textColor, 0.55));
        for (const MinimapLine& line : lineBoxes) {
            const QRectF bar = MinimapGeometry::lineBar(line, key.scale, key.colWidth, width());
            // Stopping at the first bar below the widget relies on the lines coming in order from
            // top to bottom.
            if (bar.top() > height())
                break;
            painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
        }
    }
    return m_lines;
}

void MinimapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    QPainterPath clip;
    clip.addRoundedRect(area, 8, 8);
    painter.setClipPath(clip);
    painter.fillPath(clip, withAlpha(m_textColor, 0.06));
    painter.drawPixmap(0, 0, lines());
    drawRoundedBox(painter, m_band, 3, withAlpha(m_textColor, 0.14), withAlpha(m_textColor, 0.45));
    painter.fillRect(m_marker, ReadingColors::accent());
}

// Qt repaints a resized widget by itself, so only the two rectangles need new values here; lines()
// notices the new size through its key.
void MinimapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_band = bandRect();
    m_marker = markerRect();
}

// Turns a height in the minimap into a position in the text. While a button is held Qt keeps
// sending moves from outside the widget, so y can be negative or beyond the height, and it is
// handed on as it comes.
void MinimapView::seek(double y, bool ended)
{
    m_engine.seekFromMinimap(MinimapGeometry::contentY(y, m_engine.contentHeight(), height()), ended);
}

void MinimapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        seek(event->position().y(), false);
}

void MinimapView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button() of its own, so the buttons held down are asked for instead.
    if (event->buttons() & Qt::LeftButton)
        seek(event->position().y(), false);
}

void MinimapView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release seeks once more, now with `ended` true, which tells the engine that the gesture
    // is over.
    if (event->button() == Qt::LeftButton)
        seek(event->position().y(), true);
}

void MinimapView::wheelEvent(QWheelEvent* event)
{
    m_engine.scrollBy(-wheelPoints(*event));
    event->accept();
}

// --- Panel ------------------------------------------------------------------------------------------------------

SidePanelView::SidePanelView(PrompterEngine& engine, Clock& clock, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("sidePanel"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer = new BigTimerView(engine, clock, scheduler, this);
    m_minimap = new MinimapView(engine, this);
    connect(m_timer, &BigTimerView::heightChanged, this, &SidePanelView::place);
    refresh();
}

// The order matters: the timer is refreshed first, because its height depends on whether a take is
// recording; place() then gives the minimap its height, from which the minimap works out its band
// and marker. A hidden part is not refreshed and catches up at the first refresh that shows it.
void SidePanelView::refresh()
{
    const bool timer = m_engine.settings().showBigTimer();
    const bool minimap = m_engine.settings().showMinimap();
    m_timer->setVisible(timer);
    m_minimap->setVisible(minimap);
    if (timer)
        m_timer->refresh();
    place();
    if (minimap)
        m_minimap->refresh();
}

void SidePanelView::place()
{
    int y = 0;
    // isVisibleTo() tells whether the timer would show if the panel did. isVisible() stays false
    // until the panel itself is on screen, and the minimap would then be laid over the timer.
    if (m_timer->isVisibleTo(this)) {
        const int h = m_timer->sizeHint().height();
        m_timer->setGeometry(0, 0, width(), h);
        y = h + 10;
    }
    // With a timer 230 high in a panel of 600, the minimap starts at 240 and gets 360. A panel
    // shorter than that start leaves it 0 instead of a negative height.
    m_minimap->setGeometry(0, y, width(), std::max(0, height() - y));
}

void SidePanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace lisorel
