#pragma once

#include "base/defaults.h"

#include <QLatin1StringView>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lisorel {

// Where the floating call panel sits and how big it is, as the user left it.
struct CallPanelSettings {
    static constexpr QLatin1StringView sizeKey{"call.size"};
    static constexpr QLatin1StringView foldedKey{"call.folded"};
    static constexpr QLatin1StringView xKey{"call.x"};
    static constexpr QLatin1StringView yKey{"call.y"};

    int size = 1;       // 0, 1, 2: 240, 360, 520 points wide; others are clamped when drawn
    bool folded = false; // the video hidden, the call still running
    double x = -1;      // left edge from the container's; negative: at the right edge
    double y = 16;      // top edge from the container's
    bool operator==(const CallPanelSettings&) const = default;

    static constexpr double kTitleHeight = 30;
    static constexpr double kMargin = 16;

    // Stored values that are missing, of another type or not finite read as the defaults.
    static CallPanelSettings read(const Defaults& defaults);
    void write(Defaults& defaults) const;

    // The size after "Plus petit" and "Plus grand".
    int smaller() const;
    int larger() const;
};

// The panel drawn in a container: its left and top edges, width and video height
// (0 when folded).
struct CallPanelGeometry {
    double left = 0;
    double top = 0;
    double width = 0;
    double videoHeight = 0;
    bool operator==(const CallPanelGeometry&) const = default;

    // The title bar and the video area.
    QRectF frame() const { return {left, top, width, CallPanelSettings::kTitleHeight + videoHeight}; }
};

double callPanelWidth(int size);
CallPanelGeometry callPanelGeometry(const CallPanelSettings& settings, QSizeF container);

// The settings after the title bar was dragged by `translation` from where the
// panel was drawn (`start`, its top-left corner when the drag began): the panel
// follows the pointer from where it is seen.
CallPanelSettings draggedCallPanel(CallPanelSettings settings, QPointF start, QPointF translation);

} // namespace lisorel
