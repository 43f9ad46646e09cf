/*
 * Draws the cut passages, the open cut and the playhead on a thin bar, and turns clicks and
 * hovering into seeks and tooltips. It keeps no copy of the notes or the time: painting and
 * tooltips ask the model afresh, so the owner must call update() when the model changes. Drawing
 * and hovering share x() and the same least width, so a tooltip answers where its passage is
 * drawn.
 */
#include "derush/ui/cutbar.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "derush/derushviewmodel.h"
#include "derush/timetexts.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace lisorel {

namespace {

// Least width in pixels, so that a very short passage can still be seen and hovered.
constexpr double kNarrowest = 3.0;

QString passageHelp(const DerushNote& note)
{
    QString help = timeText(note);
    if (!note.text.isEmpty())
        help += QStringLiteral(" : ") + note.text;
    return help;
}

} // namespace

CutBar::CutBar(DerushViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("cutBar"));
    setFixedHeight(8);
    setMinimumWidth(100);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Passages à couper (clic : y aller)"));
}

// Maps a movie time to pixels: on a bar 400 wide, a fraction of 0.25 gives 100.
double CutBar::x(double seconds) const { return width() * m_model.barFraction(seconds); }

void CutBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double h = height();
    auto capsule = [&](double left, double w, const QColor& colour) {
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(left, 0, w, h), h / 2, h / 2);
    };
    capsule(0, width(), withAlpha(palette().color(QPalette::WindowText), 0.2));
    const QColor red = AppColors::red();
    for (const DerushNote& note : m_model.cutPassages())
        capsule(x(*note.t), std::max(x(*note.t2) - x(*note.t), kNarrowest), red);
    // The playhead may stand before the start of the open cut, hence min and abs: with a = 120 and
    // b = 80 the capsule starts at 80 and is 40 wide.
    if (const auto start = m_model.cutStart()) {
        const double a = x(*start);
        const double b = x(m_model.now());
        capsule(std::min(a, b), std::max(std::abs(b - a), kNarrowest), withAlpha(red, 0.4));
    }
    // Drawn last so that the playhead stays visible over the passages.
    painter.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.7));
    painter.drawRect(QRectF(x(m_model.now()), 0, 2, h));
}

void CutBar::mousePressEvent(QMouseEvent* event)
{
    // The width test also guards the division below.
    if (event->button() != Qt::LeftButton || width() <= 0)
        return;
    m_model.clickCutBar(event->position().x() / width());
}

bool CutBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const double px = help->pos().x();
        // The frontmost passage under the pointer tells its own time and text.
        const DerushNotes passages = m_model.cutPassages();
        // Later passages are painted over earlier ones, so the search runs backwards to find the
        // one on top.
        for (auto it = passages.rbegin(); it != passages.rend(); ++it) {
            const double left = x(*it->t);
            if (px >= left && px <= left + std::max(x(*it->t2) - left, kNarrowest)) {
                // Returning here keeps QWidget::event from showing the bar's general tooltip
                // instead; outside the passages that one appears.
                QToolTip::showText(help->globalPos(), plainToolTipText(passageHelp(*it)), this);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

} // namespace lisorel
