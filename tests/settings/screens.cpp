/*
 * Takes pictures of windows for the screen tests and judges roughly whether something was painted
 * in them. An image from captureScreen is meant to go to looksDrawn; a window that is never
 * exposed gives a null image, which looksDrawn refuses, so the test fails there.
 */
#include "screens.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>

namespace lisorel::test {

QImage captureScreen(QWidget* window, const QString& name)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    // Let late layouts and the first paint land before the pixels are read.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    QImage image;
    // Under X11 the pixels come from the display itself; elsewhere, or when that grab is empty,
    // the widget renders itself into the image.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen())
        image = window->screen()->grabWindow(window->winId()).toImage();
    if (image.isNull() || image.size().isEmpty())
        image = window->grab().toImage();
    const QString folder = qEnvironmentVariable("LISOREL_SCREENS_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

bool looksDrawn(const QImage& image)
{
    if (image.isNull() || image.width() < 10 || image.height() < 10)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb background = rgb.pixel(rgb.width() - 2, rgb.height() - 2);
    QSet<QRgb> colours;
    qint64 differing = 0;
    for (int y = 0; y < rgb.height(); y += 2)
        for (int x = 0; x < rgb.width(); x += 2) {
            const QRgb p = rgb.pixel(x, y);
            colours.insert(p);
            differing += p != background;
        }
    // One pixel in four is sampled: 780 by 600 gives 390 * 300 = 117000 samples, so more than 3510
    // must differ.
    const qint64 sampled = qint64(rgb.width() / 2) * (rgb.height() / 2);
    return colours.size() > 8 && differing * 100 > sampled * 3;
}

} // namespace lisorel::test
