/*
 * Turns symbol names into icons that follow the desktop theme where they can. symbolIcon first
 * tries the theme names listed for the symbol in one static table, and the first icon the theme
 * has is returned as it is, whatever the colour and size asked for. Otherwise drawnGlyph paints
 * the table's glyph, or symbolGlyph's bullet for an unknown name, and the result is kept in a
 * cache for the next call. Pixmaps and the unlocked cache tie symbolIcon to the GUI thread.
 */
#include "base/ui/symbols.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace lisorel {

namespace {
// What is known of one symbol: theme icon names in order of preference, possibly none, and the
// text drawn when no such name is found in the theme.
struct Symbol {
    QStringList themeNames;
    QString glyph;
};

const QHash<QString, Symbol>& symbols()
{
    // Built at the first call and constant afterwards, so an iterator from one call may be
    // compared with constEnd() from another.
    static const QHash<QString, Symbol> table{
        {"flag.checkered", {{}, "⚑"}},
        {"mic.fill", {{"audio-input-microphone"}, "🎙"}},
        {"speedometer", {{}, "⏲"}},
        {"textformat.size", {{}, "Aa"}},
        {"person.3.fill", {{"system-users"}, "👥"}},
        {"person.2.fill", {{"system-users"}, "👥"}},
        {"video.fill", {{"camera-video", "camera-web"}, "🎥"}},
        {"phone.fill", {{"call-start"}, "☎"}},
        {"film", {{"video-x-generic"}, "🎞"}},
        {"scissors", {{"edit-cut"}, "✂"}},
        {"wrench.and.screwdriver.fill", {{"preferences-system"}, "🔧"}},
        {"square.grid.3x3.fill", {{"view-app-grid", "view-grid"}, "▦"}},
        {"keyboard", {{"input-keyboard"}, "⌨"}},
        {"questionmark.circle.fill", {{"help-browser", "help-about"}, "?"}},
        {"questionmark.circle", {{"help-browser", "help-about"}, "?"}},
        {"printer", {{"document-print", "printer"}, "🖨"}},
        {"lightbulb.fill", {{}, "💡"}},
        {"play.fill", {{"media-playback-start"}, "▶"}},
        {"backward.end.fill", {{"media-skip-backward"}, "⏮"}},
        {"forward.end.fill", {{"media-skip-forward"}, "⏭"}},
        {"tortoise.fill", {{}, "🐢"}},
        {"hare.fill", {{}, "🐇"}},
        {"highlighter", {{}, "🖍"}},
        {"text.bubble", {{}, "💬"}},
        {"textformat.size.smaller", {{"zoom-out"}, "A−"}},
        {"textformat.size.larger", {{"zoom-in"}, "A+"}},
        {"arrow.right.and.line.vertical.and.arrow.left", {{}, "→|←"}},
        {"arrow.left.and.line.vertical.and.arrow.right", {{}, "←|→"}},
        {"arrow.up.to.line", {{"go-top"}, "⤒"}},
        {"arrow.down.to.line", {{"go-bottom"}, "⤓"}},
        {"line.horizontal.3.decrease", {{}, "☰"}},
        {"record.circle", {{"media-record"}, "⏺"}},
        {"paintpalette.fill", {{}, "🎨"}},
        {"sidebar.left", {{}, "◧"}},
        {"timer", {{}, "⏱"}},
        {"arrow.up.left.and.arrow.down.right", {{"view-fullscreen"}, "⤢"}},
        {"rectangle.bottomthird.inset.filled", {{}, "⬓"}},
        {"gearshape.fill", {{"preferences-system", "emblem-system"}, "⚙"}},
        {"xmark", {{"window-close"}, "✕"}},
        {"circle.righthalf.filled", {{}, "◑"}},
        {"circle.lefthalf.filled", {{}, "◐"}},
        {"paintbrush.fill", {{}, "🖌"}},
        {"eyedropper.halffull", {{"color-select"}, "💧"}},
        {"checkmark", {{"object-select"}, "✓"}},
        {"pause.fill", {{}, "⏸"}},
        {"mic.slash.fill", {{}, "🔇"}},
        {"exclamationmark.triangle.fill", {{}, "⚠"}},
        {"circle", {{}, "○"}},
        {"arrow.triangle.2.circlepath", {{}, "⟳"}},
        {"dot.radiowaves.left.and.right", {{}, "◉"}},
    };
    return table;
}

// Paints the glyph centred in a transparent square of `size` logical pixels. The symbol's name
// matters only for the question marks, which get a circle.
QPixmap drawnGlyph(const QString& symbol, const QString& glyph, const QColor& color, int size)
{
    // The pixmap holds device pixels, rounded up so that a fractional ratio loses no edge: size 17
    // at ratio 1.5 is 25.5, so 26 pixels.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(int(std::ceil(size * ratio)), int(std::ceil(size * ratio)));
    // Set before the painter opens, so that everything below is laid out in logical pixels, from 0
    // to `size`, at any ratio.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QRectF box(0, 0, size, size);
    QColor ink = color;
    // The question-mark symbols are a circle around the mark: filled or outlined.
    if (symbol.startsWith(QLatin1String("questionmark.circle"))) {
        // The margin leaves room for the outline, half of which falls outside the circle: at size
        // 16 the pen is 1.33 wide and reaches 0.67 beyond it.
        const QRectF circle = box.adjusted(1, 1, -1, -1);
        if (symbol.endsWith(QLatin1String(".fill"))) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            ink = Qt::white;
        } else {
            painter.setPen(QPen(color, std::max(1.0, size / 12.0)));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawEllipse(circle);
    }
    QFont font;
    // Wider glyph groups ("→|←") are drawn smaller so that they fit the square.
    const double scale = glyph.size() > 2 ? 0.5 : (glyph == QLatin1String("?") ? 0.7 : 0.8);
    // The length tested above is in UTF-16 units: "🐢" counts 2 and keeps 0.8, while "→|←" counts 3
    // and gets 0.5. At size 16 that makes 13 and 8 pixels; at size 10 the wide group would get 5
    // and is raised to 6.
    font.setPixelSize(std::max(6, int(std::lround(size * scale))));
    font.setBold(glyph == QLatin1String("?"));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, glyph);
    return pixmap;
}
} // namespace

QString symbolGlyph(const QString& symbol)
{
    const auto it = symbols().constFind(symbol);
    return it == symbols().constEnd() ? QStringLiteral("•") : it->glyph;
}

QIcon symbolIcon(const QString& symbol, const QColor& color, int size)
{
    const auto it = symbols().constFind(symbol);
    // The theme is asked at each call, ahead of the cache, so a cached drawing never hides an icon
    // that the theme has. An unknown name skips this and ends as a bullet.
    if (it != symbols().constEnd())
        for (const QString& name : it->themeNames)
            if (QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
    // Drawn once per symbol, colour and size: colour emoji are costly to draw.
    static QHash<QString, QIcon> drawn;
    // The colour goes in with its alpha, so two opacities of one colour are separate entries:
    // opaque black at 16 gives "film/ff000000/16".
    const QString key = symbol + QLatin1Char('/') + QString::number(color.rgba(), 16) + QLatin1Char('/')
        + QString::number(size);
    const auto known = drawn.constFind(key);
    if (known != drawn.constEnd())
        return *known;
    // A selected row shows its symbol in white, as the theme's icons do.
    QIcon icon(drawnGlyph(symbol, symbolGlyph(symbol), color, size));
    icon.addPixmap(drawnGlyph(symbol, symbolGlyph(symbol), Qt::white, size), QIcon::Selected);
    drawn.insert(key, icon);
    return icon;
}

} // namespace lisorel
