/*
 * Builds and places a movable, foldable call window inside a container widget. User actions take
 * one path: a button or a drag changes a copy of the stored settings, store writes it, and
 * relayout reads it back and derives the geometry of the panel, its shadow and its children. A
 * resize of the container enters the same path at relayout, while session signals only refresh the
 * title. The shadow is a sibling of the panel rather than a child, so it has to be moved, stacked
 * and deleted separately.
 */
#include "session/ui/callpanel.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "session/sharedsession.h"
#include "session/ui/callview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace lisorel {

namespace {

constexpr int kRadius = 12;
constexpr int kShadowRadius = 8;
constexpr int kDragDistance = 10;
const QColor kBackground = QColor::fromRgbF(0.07f, 0.07f, 0.07f);
const QColor kTitleBackground = QColor::fromRgbF(0.16f, 0.16f, 0.16f);

// The soft shadow under the panel; it never takes the mouse.
class PanelShadow final : public QWidget {
public:
    explicit PanelShadow(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Rings of falling opacity stand for a blur of radius 8.
        const QRectF panel = QRectF(rect()).adjusted(kShadowRadius, kShadowRadius, -kShadowRadius, -kShadowRadius);
        // The rings are filled shapes laid over one another, widest first, so the opacity adds up
        // towards the panel. Ring 8 paints at about 0.012 and ring 1 at about 0.098; only the
        // outermost pixels get a single layer.
        for (int ring = kShadowRadius; ring >= 1; --ring) {
            const double alpha = 0.33 * (1.0 - double(ring) / (kShadowRadius + 1)) / 3.0;
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
            painter.drawRoundedRect(panel.adjusted(-ring, -ring, ring, ring), kRadius + ring, kRadius + ring);
        }
    }
};

QToolButton* titleButton(const QString& glyph, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setFixedSize(22, 20);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: bold; font-size: 11px;"
                                         " background: rgba(255,255,255,31); border: none; border-radius: 5px; }"
                                         "QToolButton:pressed { background: rgba(255,255,255,70); }"));
    return button;
}

} // namespace

CallPanel::CallPanel(Services services, SharedSession& session, QWidget* container, QUrl page)
    : QWidget(container), m_services(services), m_session(session), m_container(container),
      m_settings(CallPanelSettings::read(services.defaults))
{
    setObjectName(QStringLiteral("callPanel"));
    // Parented to the container because the panel's own frame and mask would cut off anything
    // drawn outside them.
    m_shadow = new PanelShadow(container);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("callTitleBar"));
    m_titleBar->setToolTip(QStringLiteral("Glisser pour déplacer"));
    // Without this a plain child widget does not paint its Window colour, and the palette set
    // below would not show.
    m_titleBar->setAutoFillBackground(true);
    QPalette bar = m_titleBar->palette();
    bar.setColor(QPalette::Window, kTitleBackground);
    bar.setColor(QPalette::WindowText, Qt::white);
    m_titleBar->setPalette(bar);
    // The bar's mouse events go through eventFilter to dragEvent. The buttons take their own left
    // presses, so pressing one starts no drag.
    m_titleBar->installEventFilter(this);
    auto* row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);

    QLabel* title = styledLabel(QStringLiteral("☎ Appel"), TextStyle::Headline, m_titleBar, false);
    row->addWidget(title);

    m_count = styledLabel(QString(), TextStyle::Footnote, m_titleBar, false);
    m_count->setStyleSheet(QStringLiteral("color: rgba(255,255,255,160);"));
    row->addWidget(m_count);

    m_recording = styledLabel(QStringLiteral("● Enreg."), TextStyle::Footnote, m_titleBar, false);
    m_recording->setStyleSheet(
        QStringLiteral("color: white; font-weight: bold; background: %1; border-radius: 4px; padding: 0 5px;")
            .arg(AppColors::red().name()));
    row->addWidget(m_recording);
    row->addStretch(1);

    m_smaller = titleButton(QStringLiteral("−"), QStringLiteral("Plus petit"), m_titleBar);
    m_larger = titleButton(QStringLiteral("+"), QStringLiteral("Plus grand"), m_titleBar);
    m_fold = titleButton(QString(), QString(), m_titleBar);
    m_leave = titleButton(QStringLiteral("✆"), QStringLiteral("Quitter l'appel"), m_titleBar);
    for (QToolButton* button : {m_smaller, m_larger, m_fold, m_leave})
        row->addWidget(button);

    // The handlers that change settings start from the stored values and alter one field, so the
    // write leaves the others as they were stored.
    connect(m_smaller, &QToolButton::clicked, this, [this] {
        CallPanelSettings next = CallPanelSettings::read(m_services.defaults);
        next.size = next.smaller();
        store(next);
    });
    connect(m_larger, &QToolButton::clicked, this, [this] {
        CallPanelSettings next = CallPanelSettings::read(m_services.defaults);
        next.size = next.larger();
        store(next);
    });
    connect(m_fold, &QToolButton::clicked, this, [this] {
        CallPanelSettings next = CallPanelSettings::read(m_services.defaults);
        next.folded = !next.folded;
        store(next);
    });
    connect(m_leave, &QToolButton::clicked, this, [this] {
        m_session.setCallPanelOpen(false);
        m_session.setInCall(false);
    });

    // The call view is a child of this widget so that whatever exceeds the video area is cut off;
    // relayout relies on that when the view is larger than its place.
    m_clip = new QWidget(this);
    m_callView = new CallView(services, session, std::move(page), m_clip);
    // Folded, the page stays shown behind this one-pixel strip, out of reach.
    m_cover = new QWidget(this);
    m_cover->setAutoFillBackground(true);
    QPalette cover = m_cover->palette();
    cover.setColor(QPalette::Window, kBackground);
    m_cover->setPalette(cover);

    // The loop needs these signals to share one signature, since they form a single list of member
    // pointers. A signal with other arguments needs its own connect.
    for (auto changed : {&SharedSession::membersChanged, &SharedSession::myIDChanged, &SharedSession::inCallChanged,
                         &SharedSession::localRecordingChanged})
        connect(&m_session, changed, this, &CallPanel::updateTitle);
    container->installEventFilter(this);
    updateTitle();
    relayout();
    // Widgets added to a container that is already visible stay hidden until they are shown
    // explicitly.
    m_shadow->show();
    show();
    raise();
}

CallPanel::~CallPanel()
{
    // The call view reports leaving the call as it goes: the title must not hear it.
    disconnect(&m_session, nullptr, this, nullptr);
    // Left to the QWidget destructor, the view would go only after this panel's own members were
    // destroyed.
    delete m_callView;
    if (m_container)
        m_container->removeEventFilter(this);
    // The pointer is a QPointer: if the container has already deleted its child, it is null and
    // this does nothing.
    delete m_shadow;
}

void CallPanel::store(const CallPanelSettings& settings)
{
    // Only this panel changes its place: it is drawn anew once the settings are written.
    settings.write(m_services.defaults);
    relayout();
}

void CallPanel::updateTitle()
{
    // This member is counted apart from the others: two others in the call make 2, and 3 once this
    // member has joined.
    const qsizetype count = m_session.othersInCall().size() + (m_session.inCall() ? 1 : 0);
    m_count->setText(QString::number(count) + QStringLiteral(" personne(s)"));
    m_recording->setVisible(m_session.localRecording());
}

// Single place where geometry is set. It can run at any time after construction, since it starts
// from the stored settings and the container's present size and keeps nothing from the previous
// layout.
void CallPanel::relayout()
{
    m_settings = CallPanelSettings::read(m_services.defaults);
    m_geometry = callPanelGeometry(m_settings, QSizeF(m_container->size()));
    const int width = int(std::lround(m_geometry.width));
    const int video = int(std::lround(m_geometry.videoHeight));
    const int title = int(CallPanelSettings::kTitleHeight);
    const int clipHeight = m_settings.folded ? 1 : video;
    const QRect frame(int(std::lround(m_geometry.left)), int(std::lround(m_geometry.top)), width, title + clipHeight);
    setGeometry(frame);
    // The margin added here is the one PanelShadow takes off again when painting, so its inner
    // rectangle matches the panel's frame exactly.
    m_shadow->setGeometry(frame.adjusted(-kShadowRadius, -kShadowRadius, kShadowRadius, kShadowRadius));
    m_shadow->stackUnder(this);

    m_titleBar->setGeometry(0, 0, width, title);
    m_clip->setGeometry(0, title, width, clipHeight);
    // The page keeps its own minimum, centred in what it is given; the rest is clipped.
    const QSize view(std::max(width, int(CallView::kMinimumWidth)), std::max(video, int(CallView::kMinimumHeight)));
    // The offsets turn negative when the view is larger than the clip: a panel 40 pixels narrower
    // than the minimum puts the view at x = -20, hiding 20 pixels on each side. Folding changes
    // only the vertical offset, so the page is not resized by it.
    m_callView->setGeometry((width - view.width()) / 2, (clipHeight - view.height()) / 2, view.width(), view.height());
    m_cover->setGeometry(0, title, width, 1);
    m_cover->setVisible(m_settings.folded);
    // The cover and the clip share the same row when folded; the cover must be on top to hide the
    // page's pixel and take the mouse there.
    m_cover->raise();

    m_fold->setText(m_settings.folded ? QStringLiteral("⌄") : QStringLiteral("⌃"));
    m_fold->setToolTip(m_settings.folded ? QStringLiteral("Afficher les images")
                                         : QStringLiteral("Réduire (l'appel continue)"));

    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, frame.height()), kRadius, kRadius);
    // Rounded painting alone would leave the square corners of the title bar and the page visible,
    // because children draw over their parent. The mask cuts them too.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    update();
}

bool CallPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Handled before the container sees the event, which still goes on to it. The relayout never
    // resizes the container, so it cannot trigger itself.
    if (watched == m_container && event->type() == QEvent::Resize)
        relayout();
    if (watched == m_titleBar)
        return dragEvent(event);
    return QWidget::eventFilter(watched, event);
}

bool CallPanel::dragEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Global coordinates are needed because the title bar moves along with the panel; a
        // position relative to the bar would shift with each step of the drag.
        m_pressAt = mouse->globalPosition().toPoint();
        // Moves are measured from this fixed start rather than from the previous step, so rounding
        // does not build up during a long drag.
        m_dragStart = QPointF(m_geometry.left, m_geometry.top);
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressAt)
            return false;
        const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *m_pressAt;
        // A move of (6, 7) is about 9.2 pixels and leaves the panel still; (6, 8) is 10 and starts
        // the drag. From then on the test is skipped, so the panel can be brought back close to
        // where it started.
        if (!m_dragging && std::hypot(moved.x(), moved.y()) < kDragDistance)
            return true;
        m_dragging = true;
        store(draggedCallPanel(CallPanelSettings::read(m_services.defaults), m_dragStart, QPointF(moved)));
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_pressAt)
            return false;
        m_pressAt.reset();
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

void CallPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the one-pixel outline centred on pixels inside the widget
    // instead of straddling its edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
    painter.setBrush(kBackground);
    painter.drawRoundedRect(shape, kRadius, kRadius);
}

} // namespace lisorel
