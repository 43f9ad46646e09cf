#pragma once

#include "engine/enginetypes.h"
#include "engine/textgeometry.h"

#include <QColor>
#include <QMap>
#include <QRectF>
#include <QString>

#include <optional>

namespace lisorel {

// The minimap's plan of the text: content y maps onto the minimap at one scale,
// never above 12 %, so a short text keeps its top part and leaves the rest empty.
namespace MinimapGeometry {

constexpr double kMaxScale = 0.12;

struct Band {
    double top = 0;
    double height = 0;
    bool operator==(const Band&) const = default;
};

double minimapScale(double contentHeight, double minimapHeight);
// The part of the text visible above the bar: `lineY` is the reading line's
// distance from the top of the screen, `visibleHeight` the screen above the bar.
Band viewportBand(double offset, double lineY, double visibleHeight, double contentHeight, double minimapHeight);
// Where content y `y` lies on the minimap.
double markerPosition(double y, double contentHeight, double minimapHeight);
// The content y under minimap y `y` (0 before the first layout).
double contentY(double y, double contentHeight, double minimapHeight);
// The pill drawn for one line on a canvas `canvasWidth` wide.
QRectF lineBar(const MinimapLine& line, double scale, double colWidth, double canvasWidth);

} // namespace MinimapGeometry

// Where the pieces of the reading screen stand, in points from its top-left corner.
namespace ReadingLayout {

// Room kept at the left for the side panel.
constexpr double kPanelInset = 136;
constexpr double kStripHeight = 24;
constexpr double kLineThickness = 3;

double panelInset(bool showMinimap, bool showBigTimer);
double cursorY(double screenHeight, double cursorRatio);
double lineWidth(double screenWidth, double panelInset);
// The text column: `colWidth` wide and centred on the screen while that keeps
// it clear of the side panel, else moved right of the panel and, where the room
// there is narrower than `colWidth`, as wide as that room (at least 1 point),
// so that no word is cut at an edge nor runs under the panel.
struct Column {
    double left = 0;
    double width = 0;
    bool operator==(const Column&) const = default;
};
Column textColumn(double screenWidth, double panelInset, double colWidth);
// The top of the text block: the content point at `offset` lies on the reading line.
double textTop(double screenHeight, double cursorRatio, double offset);
double lineOpacity(bool hideCursorLine, bool cursorLinePeek, bool dragging);
// Room between the next-line cue and the bottom edge.
double cueBottomPadding(HudMode mode, bool hudPeek, double hudHeight);
// Seconds until the cue's first word at `pace` words a second, in steps of 5 s;
// 0 while stopped.
int cueSeconds(bool running, double pace, int firstWord, double readingWord);
// The cue's speaker colour: the user's own colour for that speaker, else the palette's.
QColor cueSpeakerColor(const QString& speaker, const QMap<QString, QString>& speakerOwn, int index, bool dark);
// The camera vignette: resting in the bottom-right corner above the bar,
// shifted by `offset`; the filling size centred right of the panel.
QRectF vignetteRect(double screenWidth, double screenHeight, double hudHeight, double panelInset, double width,
                    int sizeIndex, double offsetX, double offsetY);

} // namespace ReadingLayout

namespace ReadingLayout {
// Points a wheel event moves the text: the touchpad's own distance, else the
// wheel's notches (120 units each) at `scrollLines` lines of 20 points.
double wheelPoints(double pixelDeltaY, double angleDeltaY, int scrollLines);
} // namespace ReadingLayout

// Round halves away from zero, as the reading screen's texts do.
long long roundHalfAway(double value);

} // namespace lisorel
