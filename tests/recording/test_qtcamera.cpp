// The real camera backend on this machine: CI has no camera, so there it must
// say so; and whatever the machine, Qt must offer what a take is encoded with.
#include "recording/cameramodel.h"
#include "recording/qtcamerabackend.h"
#include "support/testservices.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

using namespace lisorel;

TEST(QtCamera, QuickTimeWithH264AndAacCanBeEncoded)
{
    EXPECT_EQ(QtCameraBackend::missingEncoders().join(QLatin1Char(' ')), QString())
        << "install gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad and gstreamer1.0-libav";
}

TEST(QtCamera, WithoutACameraTheModelIsUnavailableAndATakeSaysSo)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera: the checklist with a camera covers it";
    test::TestServices services;
    QtCameraBackend backend;
    CameraModel camera(services, backend);
    EXPECT_FALSE(backend.hasCamera());
    EXPECT_TRUE(backend.formats().empty());

    camera.acquire();
    EXPECT_EQ(camera.state(), CameraPreviewModel::State::Unavailable);
    EXPECT_EQ(camera.cameraMaxResolution(), std::nullopt);
    camera.release();

    std::optional<std::optional<QString>> answer;
    camera.startRecording(RecordingQuality::Maximum, [&](std::optional<QString> e) { answer = e; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QStringLiteral("Aucune caméra détectée"));
    EXPECT_EQ(camera.users(), 0);
}
