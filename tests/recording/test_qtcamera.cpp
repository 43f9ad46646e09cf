// The real camera backend on this machine: CI has no camera, so there it must
// say so; and whatever the machine, Qt must offer what a take is encoded with.
#include "recording/cameramodel.h"
#include "recording/qtcamerabackend.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QCameraDevice>
#include <QFile>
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

TEST(QtCamera, TheEndOfAMovieKeepsOnlyAFileWithSomethingInIt)
{
    test::TempFolder folder;
    struct Case {
        const char* what;
        std::optional<QByteArray> data; // none: no file at all
        bool kept;
    };
    for (const Case& c : {Case{"a movie", QByteArrayLiteral("movie data"), true}, Case{"an empty file", QByteArray(), false},
                          Case{"no file", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("lisorel-take.mov"));
        if (c.data)
            test::writeFile(path, *c.data);
        EXPECT_EQ(QtCameraBackend::finishedMovie(path), c.kept ? std::optional<QString>(path) : std::nullopt);
        // An empty file is no take: nothing is left behind in the takes folder.
        EXPECT_EQ(QFile::exists(path), c.kept);
        QFile::remove(path);
    }
}
