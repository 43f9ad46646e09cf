/*
 * Derives fonts and colours from a base font and palette, so text follows the desktop's own size
 * and scheme. The results are plain values: a caller must ask again after a font or palette
 * change.
 */
#include "settings/ui/textstyle.h"

#include <QApplication>

#include <cmath>

namespace lisorel {

QFont textStyleFont(TextStyle style, const QFont& base)
{
    struct Look {
        double scale;
        int weight;
    };
    const Look look = [style]() -> Look {
        switch (style) {
        case TextStyle::Body: return {1.0, QFont::Normal};
        case TextStyle::Callout: return {0.94, QFont::Normal};
        case TextStyle::Subheadline: return {0.88, QFont::Normal};
        case TextStyle::Footnote: return {0.85, QFont::Normal};
        case TextStyle::Caption: return {0.8, QFont::Normal};
        case TextStyle::Headline: return {1.0, QFont::Bold};
        case TextStyle::Title2: return {1.35, QFont::Bold};
        }
        return {1.0, QFont::Normal};
    }();
    QFont font = base;
    // A QFont has either a point size or a pixel size and reports -1 for the other, so the one
    // that is set gets scaled. Caption turns 10 pt into 8; from 7 pt it would be 5.6 and is held
    // at 6.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, base.pointSizeF() * look.scale));
    else if (base.pixelSize() > 0)
        font.setPixelSize(std::max(8, int(std::lround(base.pixelSize() * look.scale))));
    font.setWeight(QFont::Weight(look.weight));
    return font;
}

QFont textStyleFont(TextStyle style) { return textStyleFont(style, QApplication::font()); }

QColor secondaryColor(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.6); }

QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha already there: a half-transparent colour at 0.6 ends at 0.3.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace lisorel
