#include "reading/ui/readingpainting.h"

#include "settings/ui/symbols.h"
#include "settings/ui/textstyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace lisorel::ReadingPaint {

QFont uiFont(double points, QFont::Weight weight, Design design)
{
    QFont f = design == Design::Monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    if (design == Design::Rounded)
        f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont captionFont() { return textStyleFont(TextStyle::Caption); }
QFont calloutFont() { return textStyleFont(TextStyle::Callout); }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return color;
}

QFont fittedFont(const QString& text, const QFont& font, double width, double minimumScale)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0)
        return font;
    const double scale = std::max(minimumScale, width / natural);
    QFont smaller = font;
    smaller.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    return smaller;
}

void drawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    double minimumScale, Qt::Alignment alignment)
{
    const QFont fitted = fittedFont(text, font, box.width(), minimumScale);
    painter.setFont(fitted);
    const QString shown = QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(alignment) | Qt::TextSingleLine, shown);
}

void drawRoundedBox(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& stroke,
                    double strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(stroke.alpha() > 0 ? QPen(stroke, strokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    const double inset = stroke.alpha() > 0 ? strokeWidth / 2 : 0;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

void drawCapsule(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& stroke, double strokeWidth)
{
    drawRoundedBox(painter, box, box.height() / 2, fill, stroke, strokeWidth);
}

QIcon symbol(const QString& name, const QColor& color, int size)
{
    // Symbols of the reading screen that the help's set does not draw.
    static const QHash<QString, QString> own{
        {QStringLiteral("pause.fill"), QStringLiteral("⏸")},
        {QStringLiteral("mic.slash.fill"), QStringLiteral("🔇")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
    };
    const auto glyph = own.constFind(name);
    if (glyph == own.constEnd())
        return symbolIcon(name, color, size);
    static QHash<QString, QIcon> drawn;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(int(std::ceil(size * ratio)), int(std::ceil(size * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont f;
        f.setPixelSize(std::max(6, int(std::lround(size * 0.8))));
        painter.setFont(f);
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, *glyph);
    }
    return drawn.insert(key, QIcon(pixmap)).value();
}

} // namespace lisorel::ReadingPaint
