#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace lisorel::test {

// What a picture of a window holds.
enum class ScreenArea {
    Window, // the window itself, shown and raised first
    Frame,  // what the screen shows over its frame, a sheet open over it included
};

// The window as the display shows it (the X server's pixels when there is one,
// else what the window draws), once the picture has settled; saved as
// `name`.png in $LISOREL_SCREENS_DIR when that is set. Null, and a test
// failure, when the window never shows.
QImage captureScreen(QWidget* window, const QString& name, ScreenArea area = ScreenArea::Window);
// The colours of every other pixel of every other row.
int sampledColours(const QImage& image);
// True when the image holds more than a flat background: several colours over
// at least a few per cent of its pixels.
bool looksDrawn(const QImage& image);

} // namespace lisorel::test
