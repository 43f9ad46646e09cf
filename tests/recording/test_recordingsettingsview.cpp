/*
 * Clicks through the quality list of the recording settings and checks the texts it shows, the
 * choice it stores and its lock during filming. A fake backend supplies the camera formats and
 * plays the camera's answers, so each state is reached without hardware. Clicks act on the view,
 * and their effect is read from the settings object and from the stored defaults beneath it.
 */
#include "recording/cameramodel.h"
#include "recording/ui/recordingsettingsview.h"
#include "support/fakecamerabackend.h"
#include "support/testservices.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

// The order of the members matters: camera and settings are built from the services and backend
// declared above them, and are destroyed before them.
class SettingsViewTest : public ::testing::Test {
protected:
    test::TestServices services;
    FakeCameraBackend backend;
    CameraModel camera{services, backend};
    PrompterSettings settings{services.defaults};
};

} // namespace

TEST_F(SettingsViewTest, EachQualityAnnouncesTheFormatItsTakeRecords)
{
    // 1920×1080 is the largest size offered and is what the note announces. Standard must still
    // pick 1280×720, so the descriptions follow each quality and not just the best format.
    backend.cameraFormats = {{QSize(1280, 720), 30}, {QSize(1920, 1080), 30}, {QSize(1920, 1080), 60}};
    RecordingSettingsView view(settings, camera);
    // isVisible() is false for any child of a hidden window, so without show() the check on the
    // lock note would prove nothing.
    view.show();
    EXPECT_EQ(view.cameraNote()->text(), QStringLiteral("Ta caméra fournit au maximum 1920×1080."));
    EXPECT_FALSE(view.lockNote()->isVisible());
    EXPECT_EQ(view.qualityButton(RecordingQuality::Maximum)->accessibleDescription(),
              QStringLiteral("1920×1080 · ≈ 400 Mo / min"));
    EXPECT_EQ(view.qualityButton(RecordingQuality::High)->accessibleDescription(),
              QStringLiteral("1920×1080 · ≈ 150 Mo / min"));
    EXPECT_EQ(view.qualityButton(RecordingQuality::Standard)->accessibleDescription(),
              QStringLiteral("1280×720 · ≈ 70 Mo / min"));

    QTest::mouseClick(view.qualityButton(RecordingQuality::Standard), Qt::LeftButton);
    EXPECT_EQ(settings.recordingQuality(), RecordingQuality::Standard);
    EXPECT_EQ(services.defaults.string(QStringLiteral("prompter.recQuality")), QStringLiteral("standard"));
    // Dropping the stored value while the button stays chosen shows that a click on the current
    // choice still writes it.
    services.defaults.remove(QStringLiteral("prompter.recQuality"));
    QTest::mouseClick(view.qualityButton(RecordingQuality::Standard), Qt::LeftButton); // again: stored again
    EXPECT_EQ(services.defaults.string(QStringLiteral("prompter.recQuality")), QStringLiteral("standard"));
}

TEST_F(SettingsViewTest, WithoutCameraTheNoteSaysSoAndChoosingStillWorks)
{
    backend.camera = false;
    RecordingSettingsView view(settings, camera);
    view.show();
    EXPECT_EQ(view.cameraNote()->text(), RecordingSettingsView::noCameraNote());
    // A dash takes the place of the unknown format; the size per minute does not depend on the
    // camera.
    EXPECT_EQ(view.qualityButton(RecordingQuality::Maximum)->accessibleDescription(), QStringLiteral("— · ≈ 400 Mo / min"));
    QTest::mouseClick(view.qualityButton(RecordingQuality::High), Qt::LeftButton);
    EXPECT_EQ(settings.recordingQuality(), RecordingQuality::High);
}

TEST_F(SettingsViewTest, WhileATakeIsFilmedTheListIsLocked)
{
    RecordingSettingsView view(settings, camera);
    view.show();
    camera.startRecording(RecordingQuality::Maximum, {});
    // The start is asynchronous: the camera counts as recording after the backend has answered.
    backend.answerStart();
    ASSERT_TRUE(camera.isRecording());
    EXPECT_TRUE(view.lockNote()->isVisible());
    EXPECT_EQ(view.lockNote()->text(), RecordingSettingsView::lockNoteText());
    QTest::mouseClick(view.qualityButton(RecordingQuality::Standard), Qt::LeftButton);
    // The click was ignored, so the quality is still the Maximum that holds when nothing was
    // chosen.
    EXPECT_EQ(settings.recordingQuality(), RecordingQuality::Maximum);

    camera.stopRecording({});
    // Once the stop is requested and the backend has ended the movie, the same click works again.
    backend.endMovie(std::nullopt);
    EXPECT_FALSE(view.lockNote()->isVisible());
    QTest::mouseClick(view.qualityButton(RecordingQuality::Standard), Qt::LeftButton);
    EXPECT_EQ(settings.recordingQuality(), RecordingQuality::Standard);
}
