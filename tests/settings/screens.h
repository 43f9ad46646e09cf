#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace lisorel::test {

// The window as the display shows it (the X server's pixels when there is one),
// saved as `name`.png in $LISOREL_SCREENS_DIR when that is set.
QImage captureScreen(QWidget* window, const QString& name);
// True when the image holds more than a flat background: several colours over
// at least a few per cent of its pixels.
bool looksDrawn(const QImage& image);

} // namespace lisorel::test
