/*
 * Paints the camera's picture with its shadow and border, keeps the camera in use while the widget
 * can be seen, and tells a click from a drag. Show, hide and window state events all lead to
 * updateHold(), which acquires or releases the model and then sets the spinner. The model's
 * signals and the shared mirror setting trigger repaints, and paintEvent() reads the current state
 * afresh. The mouse handlers share m_press and m_dragging from press to release and report offsets
 * without moving the widget themselves.
 */
#include "recording/ui/cameravignetteview.h"

#include "base/ui/textstyle.h"
#include "recording/cameramodel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace lisorel {

namespace {

constexpr double kCornerRadius = 10;

// The mirror button: a white double arrow on a dark rounded plate.
class MirrorButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Replaces the style's painting entirely, so hovering or pressing the button does not change
    // its look. On the 26 × 20 button the arrow tips lie at x = 5 and x = 21.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        // Two triangles pointing apart, around a bar.
        const QPointF c = QRectF(rect()).center();
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF{{c.x() - 8, c.y()}, {c.x() - 3, c.y() - 4.5}, {c.x() - 3, c.y() + 4.5}});
        p.drawPolygon(QPolygonF{{c.x() + 8, c.y()}, {c.x() + 3, c.y() - 4.5}, {c.x() + 3, c.y() + 4.5}});
        p.drawRect(QRectF(c.x() - 0.75, c.y() - 5, 1.5, 10));
    }
};

} // namespace

CameraVignetteView::CameraVignetteView(CameraPreviewModel& model, Defaults& defaults, QWidget* parent)
    : QWidget(parent), m_model(model), m_settings(defaults)
{
    // The shadow margin is painted translucent, so what lies behind the widget has to be drawn
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setToolTip(QStringLiteral("Aperçu de la caméra — glisser pour la déplacer, cliquer pour changer la taille — la "
                              "dernière remplit toute la zone (K pour masquer)"));
    m_mirror = new MirrorButton(this);
    m_mirror->setObjectName(QStringLiteral("mirrorButton"));
    m_mirror->setFixedSize(26, 20);
    m_mirror->setCursor(Qt::PointingHandCursor);
    // The click only writes the setting; the tooltip and the repaint follow from
    // unmirroredChanged.
    connect(m_mirror, &QToolButton::clicked, this, [this] { m_settings.setUnmirrored(!unmirrored()); });
    // Every reading screen's vignette follows the button of any of them.
    connect(&m_settings, &VignetteSettings::unmirroredChanged, this, [this] {
        updateMirrorTip();
        update();
    });
    updateMirrorTip();

    connect(&m_model, &CameraPreviewModel::stateChanged, this, [this] {
        updateSpinner();
        update();
    });
    connect(&m_model, &CameraPreviewModel::previewFrameChanged, this, qOverload<>(&QWidget::update));
    m_spinner.setInterval(80);
    // Twelve steps of 80 ms make one turn of the wheel in 960 ms.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        update();
    });
    // Comes after the mirror button is created, because it also places that button.
    setVignetteWidth(m_width);
}

CameraVignetteView::~CameraVignetteView()
{
    // Gives back a camera use still held: once this destructor has run, the base class can no
    // longer reach the hideEvent() override that would release it.
    if (m_holding)
        m_model.release();
}

void CameraVignetteView::updateMirrorTip()
{
    m_mirror->setToolTip(unmirrored()
                             ? QStringLiteral("Image à l'endroit (comme te voient les autres) — cliquer pour le miroir")
                             : QStringLiteral("Image en miroir — cliquer pour la voir à l'endroit"));
}

void CameraVignetteView::setVignetteWidth(double width)
{
    // A width of 240 gives a 240 × 135 picture in a 252 × 147 widget, with the mirror button at
    // (214, 12). The lower bound of 1 also keeps the rounded height at 1 or more.
    m_width = std::max(1.0, width);
    const QSize picture(qRound(m_width), qRound(m_width * 9 / 16));
    setFixedSize(picture + QSize(2 * shadowMargin, 2 * shadowMargin));
    m_mirror->move(shadowMargin + picture.width() - 6 - m_mirror->width(), shadowMargin + 6);
    update();
}

QRectF CameraVignetteView::pictureRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void CameraVignetteView::updateHold()
{
    // A child of a minimised window still counts as visible, so the window is asked as well.
    const bool onScreen = isVisible() && !(window() && window()->isMinimized());
    // Repeated events with the same result stop here, which keeps acquire() and release() strictly
    // alternating.
    if (onScreen == m_holding)
        return;
    // Set before the model is called, so that a state change signalled from within acquire() or
    // release() finds the new value in updateSpinner().
    m_holding = onScreen;
    if (m_holding)
        m_model.acquire();
    else
        m_model.release();
    updateSpinner();
}

void CameraVignetteView::updateSpinner()
{
    // Idle shows the wheel only while the camera is held; otherwise the timer would keep asking
    // for repaints nobody sees.
    if (m_holding && m_model.state() == CameraPreviewModel::State::Idle)
        m_spinner.start();
    else
        m_spinner.stop();
}

void CameraVignetteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The vignette may be shown again under another top-level window, so the filter moves from the
    // old window to the new one.
    if (window() != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window();
        if (m_window && m_window != this)
            m_window->installEventFilter(this);
    }
    updateHold();
}

void CameraVignetteView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateHold();
}

bool CameraVignetteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        updateHold();
    // The event is only observed, and the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void CameraVignetteView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = pictureRect();

    // A soft shadow: black at 40 % fading over the margin, no offset.
    p.setPen(Qt::NoPen);
    // Six nested plates, the largest first: the outer one has alpha 2 and the inner one 17, and
    // since they overlap the darkness builds up towards the picture.
    for (int i = shadowMargin; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, int(102.0 / shadowMargin * (shadowMargin - i + 1) / shadowMargin)));
        p.drawRoundedRect(frame.adjusted(-i, -i, i, i), kCornerRadius + i, kCornerRadius + i);
    }

    QPainterPath clip;
    clip.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    // The clip, the mirroring and the wheel's rotation last until restore(), so the border is
    // drawn in plain widget coordinates.
    p.save();
    p.setClipPath(clip);
    // Stays visible as the background of the text and the wheel, and alone when the state is Ready
    // but the frame is null.
    p.fillRect(frame, Qt::black);
    switch (m_model.state()) {
    case CameraPreviewModel::State::Ready: {
        const QImage picture = m_model.previewFrame();
        if (!picture.isNull()) {
            // Fill the frame, cropping the overflow, mirrored around the centre.
            const QSizeF size = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            // A 640 × 480 picture in a 240 × 135 frame grows to 240 × 180, so 22.5 are cropped
            // above and below.
            const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
            // Read together, the three calls flip x around the centre: with the centre at 126, a
            // point at x = 6 lands at 246.
            p.translate(frame.center());
            p.scale(unmirrored() ? 1 : -1, 1);
            p.translate(-frame.center());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, picture);
        }
        break;
    }
    case CameraPreviewModel::State::Denied:
    case CameraPreviewModel::State::Unavailable: {
        p.setPen(QColor(255, 255, 255, 217));
        p.setFont(textStyleFont(TextStyle::Footnote, p.font()));
        const QString text = m_model.state() == CameraPreviewModel::State::Denied ? CameraModel::cameraDeniedText()
                                                                                  : CameraModel::noCameraText();
        p.drawText(frame.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
        break;
    }
    case CameraPreviewModel::State::Idle: {
        // A small spinning wheel of twelve spokes.
        p.translate(frame.center());
        for (int i = 0; i < 12; ++i) {
            // The spoke at m_spinnerStep has age 0 and is opaque; at step 3, spoke 4 has alpha 237
            // and spoke 2, with age 11, has 57.
            const int age = (i - m_spinnerStep + 12) % 12;
            p.setPen(QPen(QColor(255, 255, 255, 255 - age * 18), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -9));
            p.rotate(30);
        }
        break;
    }
    }
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 89), 1));
    p.setBrush(Qt::NoBrush);
    // The half-unit inset keeps the whole one-unit line inside the picture's edge.
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

void CameraVignetteView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global coordinates, because the widget itself is moved during the drag and local ones would
    // shift with it.
    m_press = event->globalPosition();
    m_dragging = false;
}

void CameraVignetteView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press)
        return QWidget::mouseMoveEvent(event);
    const QPointF offset = event->globalPosition() - *m_press;
    // Once the threshold is passed the drag lasts until release, even if the pointer returns to
    // the press point. Each offset counts from the press, not from the last move.
    if (!m_dragging && offset.manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging)
        emit dragged(offset);
}

void CameraVignetteView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_press || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The gesture is cleared before the signal or the callback runs, so whatever they trigger
    // finds no press pending. A release ends in one or the other, so a drag is not also taken as a
    // click.
    m_press.reset();
    if (m_dragging) {
        m_dragging = false;
        emit dragFinished();
    } else if (m_onTap) {
        m_onTap();
    }
}

} // namespace lisorel
