#include "session/callpanellayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lisorel {

namespace {

// The title bar stays reachable this far above the container's bottom.
constexpr double kBottomRoom = 40;

std::optional<double> finiteNumber(const Defaults& defaults, const QString& key)
{
    const auto value = defaults.number(key);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

CallPanelSettings CallPanelSettings::read(const Defaults& defaults)
{
    CallPanelSettings settings;
    if (const auto size = finiteNumber(defaults, sizeKey)) {
        // Far outside the table a size means the same as its nearest end.
        constexpr double limit = std::numeric_limits<int>::max() / 2;
        settings.size = int(std::clamp(std::trunc(*size), -limit, limit));
    }
    settings.folded = defaults.boolean(foldedKey, false);
    settings.x = finiteNumber(defaults, xKey).value_or(settings.x);
    settings.y = finiteNumber(defaults, yKey).value_or(settings.y);
    return settings;
}

void CallPanelSettings::write(Defaults& defaults) const
{
    const CallPanelSettings stored = read(defaults);
    if (stored.size != size)
        defaults.setValue(sizeKey, size);
    if (stored.folded != folded)
        defaults.setValue(foldedKey, folded);
    if (stored.x != x)
        defaults.setValue(xKey, x);
    if (stored.y != y)
        defaults.setValue(yKey, y);
}

int CallPanelSettings::smaller() const { return std::max(size - 1, 0); }

int CallPanelSettings::larger() const { return std::min(size + 1, 2); }

double callPanelWidth(int size)
{
    static constexpr double widths[] = {240, 360, 520};
    return widths[std::clamp(size, 0, 2)];
}

CallPanelGeometry callPanelGeometry(const CallPanelSettings& settings, QSizeF container)
{
    CallPanelGeometry geometry;
    geometry.width = callPanelWidth(settings.size);
    geometry.left = settings.x < 0 ? container.width() - geometry.width - CallPanelSettings::kMargin
                                   : std::min(settings.x, std::max(container.width() - geometry.width, 0.0));
    geometry.top = std::min(std::max(settings.y, 0.0), std::max(container.height() - kBottomRoom, 0.0));
    geometry.videoHeight = settings.folded ? 0 : 0.62 * geometry.width + 44;
    return geometry;
}

CallPanelSettings draggedCallPanel(CallPanelSettings settings, QPointF start, QPointF translation)
{
    // A negative left edge would mean "at the right edge": a panel pushed past the
    // left side stays at the left side.
    settings.x = std::max(start.x() + translation.x(), 0.0);
    settings.y = start.y() + translation.y();
    return settings;
}

} // namespace lisorel
