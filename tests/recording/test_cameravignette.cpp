/*
 * Checks the camera vignette as a widget that counts as one CameraModel user while it is on
 * screen. Showing, hiding, minimizing or destroying it is followed through camera.users(), and the
 * picture through pixels grabbed from the widget. The mirror choice lives in services.defaults:
 * the button writes the key and painting follows it. Mouse events are made by hand to tell a tap
 * from a drag.
 */
#include "recording/cameramodel.h"
#include "recording/ui/cameravignetteview.h"
#include "support/fakecamerabackend.h"
#include "support/testservices.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

class VignetteTest : public ::testing::Test {
protected:
    VignetteTest() { backend.cameraFormats = {{QSize(640, 480), 30}}; }

    // A picture red on its left half and blue on its right.
    static QImage halves()
    {
        // 160×90 has the same 16:9 shape as the 320×180 vignette, so scaling keeps the border
        // between the colours in the middle.
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 90; ++y)
            for (int x = 80; x < 160; ++x)
                image.setPixelColor(x, y, Qt::blue);
        return image;
    }
    // The colour a quarter in from the vignette's left edge.
    static QColor leftSide(CameraVignetteView& view)
    {
        const QImage shot = view.grab().toImage();
        // The grab includes the shadow margin on both sides, so it is taken off before the width
        // is quartered. For a vignette 320 wide the point lies 80 in from the picture's edge, well
        // clear of the colour border at 160.
        const int m = CameraVignetteView::shadowMargin;
        return shot.pixelColor(m + (shot.width() - 2 * m) / 4, shot.height() / 2);
    }

    test::TestServices services;
    FakeCameraBackend backend;
    CameraModel camera{services, backend};
};

} // namespace

TEST_F(VignetteTest, OnScreenItHoldsOneCameraUserAndGivesItBackOnce)
{
    auto window = std::make_unique<QWidget>();
    // The window owns the view as its Qt parent, so destroying the window at the end also deletes
    // the view.
    auto* view = new CameraVignetteView(camera, services.defaults, window.get());
    EXPECT_EQ(camera.users(), 0); // made, not shown
    window->show();
    EXPECT_EQ(camera.users(), 1);
    EXPECT_EQ(camera.state(), CameraPreviewModel::State::Ready);
    view->hide();
    view->hide();
    EXPECT_EQ(camera.users(), 0);
    EXPECT_EQ(backend.clients, 0);
    view->show();
    EXPECT_EQ(camera.users(), 1);
    // Leaving the screen stopped the camera as the last user, so coming back is a second start,
    // not a resumed one.
    EXPECT_EQ(backend.cameraStarts, 2);

    // The view is not hidden by a call of its own here: it has to follow the state of the window
    // it sits in.
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(camera.users(), 0);
    window->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(camera.users(), 1);

    window.reset(); // destroyed while shown
    EXPECT_EQ(camera.users(), 0);
}

TEST_F(VignetteTest, ThePictureIsMirroredUnlessTheStoredKeySaysOtherwise)
{
    CameraVignetteView view(camera, services.defaults);
    view.setVignetteWidth(320);
    view.show();
    backend.showFrame(halves());
    // Mirroring brings the blue right half of the picture to the left.
    EXPECT_EQ(leftSide(view), QColor(Qt::blue)); // like a mirror
    services.defaults.setValue(VignetteSettings::unmirroredKey, true);
    // No new frame was sent: the one already held is painted the other way round once the key
    // changes.
    EXPECT_EQ(leftSide(view), QColor(Qt::red));
}

TEST_F(VignetteTest, TheMirrorButtonFlipsTheKeyAndAClickElsewhereTaps)
{
    int taps = 0;
    backend.camera = false; // no camera: the vignette still takes clicks
    CameraVignetteView view(camera, services.defaults);
    view.setOnTap([&] { ++taps; });
    view.setVignetteWidth(320);
    view.show();
    EXPECT_EQ(camera.state(), CameraPreviewModel::State::Unavailable);
    // The height follows from the width at 16:9, 320 × 9 / 16 = 180, and the shadow adds 12 to
    // each dimension.
    EXPECT_EQ(view.size(), QSize(320 + 12, 180 + 12));

    EXPECT_EQ(view.mirrorButton()->toolTip(), QStringLiteral("Image en miroir — cliquer pour la voir à l'endroit"));
    QTest::mouseClick(view.mirrorButton(), Qt::LeftButton);
    EXPECT_EQ(services.defaults.boolean(VignetteSettings::unmirroredKey), true);
    EXPECT_EQ(view.mirrorButton()->toolTip(),
              QStringLiteral("Image à l'endroit (comme te voient les autres) — cliquer pour le miroir"));
    // A click on the button stays with the button and must not reach the vignette as a tap.
    EXPECT_EQ(taps, 0);

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 100));
    EXPECT_EQ(taps, 1);

    // A drag moves, it does not tap.
    std::optional<QPointF> dragged;
    QObject::connect(&view, &CameraVignetteView::dragged, [&](QPointF offset) { dragged = offset; });
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(40, 100));
    // A move event names no button of its own, so the first button argument is NoButton. The
    // second says which are held down, and the left one there makes this a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 120), view.mapToGlobal(QPointF(90, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(90, 120));
    ASSERT_TRUE(dragged);
    // The offset is counted from the press: 90 - 40 across and 120 - 100 down.
    EXPECT_EQ(*dragged, QPointF(50, 20));
    EXPECT_EQ(taps, 1);

    view.setVignetteWidth(480); // a new size at once
    EXPECT_EQ(view.size(), QSize(480 + 12, 270 + 12));
}
