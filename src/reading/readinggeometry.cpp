/*
 * Computes the positions and sizes of the reading screen and its minimap from the values passed
 * in, keeping no state between calls. The minimap functions share a single scale, so the visible
 * band, the markers and the way back from minimap to text agree with each other. The layout
 * functions place the text relative to the reading line and keep it clear of the side panel.
 */
#include "reading/readinggeometry.h"

#include "script/textcoloring.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

// 2.5 gives 3 and -2.5 gives -3. NaN and infinities have no defined llround result, so they give
// 0.
long long roundHalfAway(double value) { return std::isfinite(value) ? std::llround(value) : 0; }

namespace MinimapGeometry {

double minimapScale(double contentHeight, double minimapHeight)
{
    // Written as negated comparisons so that NaN is caught along with zero and negative heights.
    if (!(contentHeight > 0) || !(minimapHeight > 0))
        return 0;
    // On a 600-point minimap, 10000 points of text scale by 0.06 and fill it; 1000 points are held
    // at 0.12 and take up 120.
    return std::min(minimapHeight / contentHeight, kMaxScale);
}

Band viewportBand(double offset, double lineY, double visibleHeight, double contentHeight, double minimapHeight)
{
    const double s = minimapScale(contentHeight, minimapHeight);
    const double total = contentHeight * s;
    // The content y at the top of the screen, negative near the beginning. With offset 0, lineY
    // 300, visibleHeight 900 and scale 0.1, the band runs from -30, clamped to 0, down to 60.
    const double start = offset - lineY;
    const double top = std::min(total, std::max(0.0, start * s));
    const double bottom = std::min(total, std::max(0.0, (start + visibleHeight) * s));
    return Band{top, std::max(0.0, bottom - top)};
}

double markerPosition(double y, double contentHeight, double minimapHeight)
{
    const double s = minimapScale(contentHeight, minimapHeight);
    return std::min(contentHeight * s, std::max(0.0, y * s));
}

double contentY(double y, double contentHeight, double minimapHeight)
{
    const double s = minimapScale(contentHeight, minimapHeight);
    // Also guards the division below. A y past the end of the drawn text gives contentHeight.
    if (!(contentHeight > 0) || !(minimapHeight > 0) || !(s > 0))
        return 0;
    return std::min(contentHeight, std::max(0.0, y / s));
}

QRectF lineBar(const MinimapLine& line, double scale, double colWidth, double canvasWidth)
{
    // Leaves 6 points on each side. With a 112-point canvas and an 800-point column, a line at x
    // 200 and 400 wide becomes a bar at 31, 50 wide.
    const double available = canvasWidth - 12;
    const double t = line.width / colWidth;
    const double width = t > 1 ? std::max(available, 1.0) : std::max(available * t, 1.0);
    const double height = std::max(line.height * scale * 0.6, 0.8);
    return QRectF(6 + line.x / colWidth * available, line.y * scale, width, height);
}

} // namespace MinimapGeometry

namespace ReadingLayout {

double wheelPoints(double pixelDeltaY, double angleDeltaY, int scrollLines)
{
    if (pixelDeltaY != 0)
        return pixelDeltaY;
    return angleDeltaY / 120 * scrollLines * 20;
}

double panelInset(bool showMinimap, bool showBigTimer) { return showMinimap || showBigTimer ? kPanelInset : 0; }

double cursorY(double screenHeight, double cursorRatio) { return screenHeight * cursorRatio; }

double lineWidth(double screenWidth, double panelInset) { return std::max(0.0, screenWidth - panelInset); }

Column textColumn(double screenWidth, double panelInset, double colWidth)
{
    const double width = std::max(1.0, std::min(colWidth, screenWidth - panelInset));
    // The width is settled first because centring depends on it. On a 1000-point screen with inset
    // 136, a column of 800 would centre at 100, under the panel, so it moves to 136.
    return {std::max((screenWidth - width) / 2, panelInset), width};
}

double textTop(double screenHeight, double cursorRatio, double offset)
{
    return cursorY(screenHeight, cursorRatio) - offset;
}

double lineOpacity(bool hideCursorLine, bool cursorLinePeek, bool dragging)
{
    return !hideCursorLine || cursorLinePeek || dragging ? 1.0 : 0.0;
}

double cueBottomPadding(HudMode mode, bool hudPeek, double hudHeight)
{
    const bool barShown = mode != HudMode::Hidden || hudPeek;
    return barShown ? hudHeight + 14 : 24;
}

int cueSeconds(bool running, double pace, int firstWord, double readingWord)
{
    if (!running || !(pace > 0))
        return 0;
    // Divides by 5 before rounding and multiplies after: 40 words at 3 a second is 13.3 s, or 2.67
    // steps, shown as 15.
    return int(roundHalfAway((firstWord - readingWord) / pace / 5) * 5);
}

QColor cueSpeakerColor(const QString& speaker, const QMap<QString, QString>& speakerOwn, int index, bool dark)
{
    // Names compare as the colouring compares them: lower case, composed accents.
    const QString key = TextColoring::speakerKey(speaker);
    // The map is keyed by names as entered, so each key is normalised and compared in turn; a
    // direct lookup would miss a name differing in case.
    auto own = speakerOwn.constBegin();
    while (own != speakerOwn.constEnd() && TextColoring::speakerKey(own.key()) != key)
        ++own;
    if (own == speakerOwn.constEnd())
        return TextColoring::speakerColor(index, dark);
    bool ok = false;
    // Skips the leading character and reads the rest as hexadecimal: "#FF8000" gives 255, 128, 0.
    // Unreadable digits give black.
    const unsigned value = own->mid(1).toUInt(&ok, 16);
    const unsigned rgb = ok ? value : 0;
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

QRectF vignetteRect(double screenWidth, double screenHeight, double hudHeight, double panelInset, double width,
                    int sizeIndex, double offsetX, double offsetY)
{
    const double height = width * 9 / 16;
    const double right = screenWidth - 12;
    const double bottom = screenHeight - 12 - hudHeight;
    // The offsets are ignored at this size, so an earlier shift does not move the centred picture.
    if (sizeIndex == 3) {
        // Centred in the area right of the panel and above the bar.
        const double left = panelInset;
        const double areaWidth = std::max(0.0, right - left);
        const double areaHeight = std::max(0.0, bottom);
        return QRectF(left + (areaWidth - width) / 2, (areaHeight - height) / 2, width, height);
    }
    return QRectF(right - width + offsetX, bottom - height + offsetY, width, height);
}

} // namespace ReadingLayout

} // namespace lisorel
