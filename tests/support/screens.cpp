/*
 * Takes pictures of a window for tests and judges whether something was painted in them.
 * captureScreen() grabs again and again until two conditions meet, a shown window and a still
 * picture, and it runs the event loop meanwhile, so timers and slots fire during the call. The two
 * judging functions work on any image and read a quarter of its pixels.
 */
#include "support/screens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lisorel::test {

namespace {

QImage grabNow(QWidget* window, ScreenArea area)
{
    QImage image;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen()) {
        if (area == ScreenArea::Frame) {
            // Window 0 is the whole screen, so this cuts out the frame's rectangle with whatever
            // lies over it.
            const QRect frame = window->frameGeometry();
            image = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        } else {
            image = window->screen()->grabWindow(window->winId()).toImage();
        }
    }
    if (image.isNull() || image.size().isEmpty())
        image = window->grab().toImage();
    // One format for every grab, so that comparing two pictures compares colours alone.
    return image.convertToFormat(QImage::Format_RGB32);
}

template <class Visit>
void forEachSample(const QImage& image, Visit visit)
{
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            visit(image.pixel(x, y));
}

} // namespace

QImage captureScreen(QWidget* window, const QString& name, ScreenArea area)
{
    // A sheet over the window would go under it if the window were raised.
    if (area == ScreenArea::Window || !window->isVisible()) {
        window->show();
        window->raise();
    }
    if (!QTest::qWaitForWindowExposed(window)) {
        ADD_FAILURE() << name.toStdString() << ": the window was never shown";
        return {};
    }
    // Late layouts, paints and fades land first: the picture counts once it has
    // stayed the same for a quarter of a second (a moving one is taken as it is
    // after a few seconds).
    QImage image = grabNow(window, area);
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            QImage next = grabNow(window, area);
            // Any changed pixel starts the quarter second over.
            if (next != image) {
                image = std::move(next);
                unchanged.restart();
            }
            return unchanged.elapsed() >= 250;
        },
        5000);
    const QString folder = qEnvironmentVariable("LISOREL_SCREENS_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        // A failed save fails the test but does not stop it; the image is still returned.
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    return image;
}

int sampledColours(const QImage& image)
{
    QSet<QRgb> colours;
    forEachSample(image.convertToFormat(QImage::Format_RGB32), [&](QRgb p) { colours.insert(p); });
    return int(colours.size());
}

bool looksDrawn(const QImage& image)
{
    // The minimum size also keeps the background pixel below inside the image.
    if (image.isNull() || image.width() < 10 || image.height() < 10)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb background = rgb.pixel(rgb.width() - 2, rgb.height() - 2);
    qint64 differing = 0;
    forEachSample(rgb, [&](QRgb p) { differing += p != background; });
    // A 100x50 image gives 1250 samples: at least 38 must differ from the background, and 9
    // colours must appear.
    const qint64 sampled = qint64(rgb.width() / 2) * (rgb.height() / 2);
    return sampledColours(rgb) > 8 && differing * 100 > sampled * 3;
}

} // namespace lisorel::test
