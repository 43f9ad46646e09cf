/*
 * Returns fixed opaque RGB values, built anew at each call, so they do not follow the widget
 * palette.
 */
#include "base/ui/colors.h"

namespace lisorel::AppColors {

QColor green() { return QColor(52, 168, 83); }
QColor orange() { return QColor(255, 149, 0); }
QColor red() { return QColor(255, 59, 48); }
QColor blue() { return QColor(0, 122, 255); }
QColor purple() { return QColor(142, 60, 200); }
QColor yellow() { return QColor(255, 204, 0); }

} // namespace lisorel::AppColors
