/*
 * Derives text fonts and colours from those of a widget or the application, so that they follow
 * the desktop's settings. look() holds the scale and default weight of each style; the shorter
 * textStyleFont overloads fill in the missing font or weight and end in the one that computes the
 * size.
 */
#include "base/ui/textstyle.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

struct Look {
    double scale;
    QFont::Weight weight;
};

Look look(TextStyle style)
{
    switch (style) {
    case TextStyle::Title1: return {1.58, QFont::DemiBold};
    case TextStyle::Title2: return {1.4, QFont::DemiBold};
    case TextStyle::Title3: return {1.33, QFont::DemiBold};
    case TextStyle::Headline: return {1.0, QFont::DemiBold};
    case TextStyle::Body: return {1.0, QFont::Normal};
    case TextStyle::Callout: return {0.945, QFont::Normal};
    case TextStyle::Subheadline: return {0.89, QFont::Normal};
    case TextStyle::Footnote: return {0.84, QFont::Normal};
    case TextStyle::Caption: return {0.8, QFont::Normal};
    case TextStyle::Caption2: return {0.78, QFont::Normal};
    }
    return {1.0, QFont::Normal};
}

} // namespace

QFont textStyleFont(TextStyle style, const QFont& base, QFont::Weight weight)
{
    const double scale = look(style).scale;
    QFont font = base;
    // A font's size is set in points or in pixels, and the other reads -1, so the one in use is
    // scaled. Caption turns 10 pt into 8 pt; from 7 pt it would be 5.6 and is held at 6.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, base.pointSizeF() * scale));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(8, int(std::lround(base.pixelSize() * scale))));
    font.setWeight(weight);
    return font;
}

QFont textStyleFont(TextStyle style, const QFont& base) { return textStyleFont(style, base, look(style).weight); }

QFont textStyleFont(TextStyle style) { return textStyleFont(style, QApplication::font()); }

int accentsAboveAscent(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QRect ink = metrics.boundingRect(QStringLiteral("ÉÈÊËÀÂÎÏÔÛÙÇ"));
    // The rectangle is relative to the baseline, with negative values above it: a top of -14 with
    // an ascent of 12 gives 2.
    return std::max(0, -ink.top() - metrics.ascent());
}

QColor secondaryColor(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.6); }

QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return color;
}

} // namespace lisorel
