/*
 * Drives a CameraModel against a fake backend whose answers are given by hand, so the state can be
 * looked at before and after an access prompt, a recorder start or a movie's end. A take runs
 * through startRecording, answerStart, stopRecording and endMovie, and holds the camera as one
 * user meanwhile. users() counts the holders inside the model, while backend.clients shows what
 * reached the shared camera. Finished, failed and abandoned takes are checked for giving the
 * camera back.
 */
#include "recording/cameramodel.h"
#include "support/fakecamerabackend.h"
#include "support/testservices.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lisorel;
using Media = CameraBackend::Media;
using Access = CameraBackend::Access;
using State = CameraPreviewModel::State;

namespace {

// An answer that came, holding `value` (a text or a file).
std::optional<std::optional<QString>> answered(const QString& value) { return std::optional<QString>(value); }
// Two levels of optional: an empty outer one means the callback has not run, an empty inner one
// that it ran with nullopt. For start and prepare that inner nullopt means no error, for stop it
// means no file. A bare std::nullopt in a comparison would match the first case instead.
const std::optional<std::optional<QString>> answeredNone{std::optional<QString>()};

class CameraModelTest : public ::testing::Test {
protected:
    // The recording's resolution text comes from this size, not from the requested quality: a
    // Standard take below still reports 1920×1080.
    CameraModelTest() { backend.resolution = QSize(1920, 1080); }

    // Starts a take and returns its answer (none while it waits).
    std::optional<std::optional<QString>> start(RecordingQuality quality = RecordingQuality::High)
    {
        std::optional<std::optional<QString>> answer;
        camera.startRecording(quality, [&](std::optional<QString> error) { answer = error; });
        return answer;
    }
    std::optional<std::optional<QString>> stop()
    {
        std::optional<std::optional<QString>> answer;
        camera.stopRecording([&](std::optional<QString> file) { answer = file; });
        return answer;
    }
    std::optional<std::optional<QString>> prepare()
    {
        std::optional<std::optional<QString>> answer;
        camera.prepare([&](std::optional<QString> error) { answer = error; });
        return answer;
    }
    // A take that is running.
    void record()
    {
        // An answer at this point would mean that the start ended before the recorder was reached.
        // A failing ASSERT leaves record() alone, and the calling test goes on.
        ASSERT_FALSE(start());
        backend.answerStart();
        ASSERT_TRUE(camera.isRecording());
    }

    // Declared ahead of camera, which is built on both services and backend: members are destroyed
    // in reverse order, so the model goes first.
    test::TestServices services;
    FakeCameraBackend backend;
    CameraModel camera{services, backend};
};

} // namespace

TEST_F(CameraModelTest, UsersStartTheSharedCameraOnceAndStopItWithTheLast)
{
    EXPECT_EQ(camera.state(), State::Idle);
    EXPECT_FALSE(camera.configured());
    camera.acquire();
    camera.acquire();
    EXPECT_EQ(camera.state(), State::Ready);
    EXPECT_TRUE(camera.configured());
    // Two users share one backend client: the first acquire starts the camera, and the second just
    // raises the count.
    EXPECT_EQ(backend.clients, 1);
    camera.release();
    EXPECT_EQ(camera.users(), 1);
    EXPECT_EQ(backend.clients, 1);
    camera.release();
    // One release more than there were acquires. The count has to stop at 0: at -1, the acquire
    // further down would bring it to 0 and no longer count as a first user.
    camera.release();
    EXPECT_EQ(camera.users(), 0);
    EXPECT_EQ(camera.state(), State::Idle);
    EXPECT_EQ(backend.clients, 0);
    // configured() does not follow the state back to Idle: once the camera has been set up, it
    // stays true after the last user leaves.
    EXPECT_TRUE(camera.configured());

    camera.acquire(); // a new first user starts it again
    EXPECT_EQ(backend.cameraStarts, 2);
}

TEST_F(CameraModelTest, WithoutCameraTheStateIsUnavailableForEachFirstUser)
{
    backend.camera = false;
    camera.acquire();
    EXPECT_EQ(camera.state(), State::Unavailable);
    camera.release();
    EXPECT_EQ(camera.state(), State::Idle);
    // Unavailable is not carried over: the release went back to Idle, and this acquire looks for a
    // camera again. In neither round is the backend asked to start one.
    camera.acquire();
    EXPECT_EQ(camera.state(), State::Unavailable);
    EXPECT_EQ(backend.cameraStarts, 0);
}

TEST_F(CameraModelTest, UndeterminedAccessWaitsForTheAnswerWhileSomeoneStillUsesTheCamera)
{
    backend.accessFor[Media::Video] = Access::Undetermined;
    camera.acquire();
    EXPECT_EQ(camera.state(), State::Idle);
    // The acquire asks and returns at once. Starting the camera is left to the answer, which must
    // first find that someone still uses it.
    ASSERT_EQ(backend.accessRequests.size(), 1u);
    backend.answerAccess(Media::Video, true);
    EXPECT_EQ(camera.state(), State::Ready);
    camera.release();

    // Released before the answer: the answer changes nothing.
    backend.accessFor[Media::Video] = Access::Undetermined;
    camera.acquire();
    camera.release();
    backend.answerAccess(Media::Video, false);
    EXPECT_EQ(camera.state(), State::Idle);
    camera.acquire(); // the next first user reads the answer now given
    EXPECT_EQ(camera.state(), State::Denied);
}

TEST_F(CameraModelTest, ATakeFilmsIntoAPrivateTemporaryMovieAndStopsWithItsFile)
{
    QSignalSpy recordingChanged(&camera, &CameraPreviewModel::isRecordingChanged);
    // Moves the clock away from its initial time, so that the start time checked below has to be
    // read from this clock when the take begins.
    services.clock.advance(5);
    const QDateTime startedAt = services.clock.now();
    ASSERT_FALSE(start(RecordingQuality::Standard));
    ASSERT_TRUE(backend.movie);
    EXPECT_EQ(backend.movie->quality, RecordingQuality::Standard);
    const QFileInfo movie(backend.movie->file);
    EXPECT_EQ(movie.absolutePath(), CameraModel::temporaryMovieFolder());
    EXPECT_TRUE(movie.absolutePath().endsWith(QStringLiteral("/Lisorel/prises")));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(movie.absolutePath()).constData(), &folder), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: the owner may do
    // everything, group and others nothing.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The name carries an upper-case UUID in groups of 8, 4, 4, 4 and 12 digits, so separate takes
    // do not share a file.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lisorel-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mov$"))
                    .match(movie.fileName())
                    .hasMatch())
        << movie.fileName().toStdString();
    EXPECT_FALSE(camera.isRecording()); // until the recorder says it records

    backend.answerStart();
    EXPECT_TRUE(camera.isRecording());
    EXPECT_EQ(camera.recordingStart(), startedAt);
    EXPECT_EQ(camera.recordingResolution(), QStringLiteral("1920×1080"));
    // The take is itself the one user here, as nothing else has acquired the camera.
    EXPECT_EQ(camera.users(), 1);

    const QString file = backend.movie->file;
    EXPECT_FALSE(stop()); // waits for the recorder
    EXPECT_EQ(backend.movieStops, 1);
    std::optional<std::optional<QString>> stopped;
    backend.endMovie(file);
    EXPECT_FALSE(camera.isRecording());
    EXPECT_EQ(camera.recordingStart(), std::nullopt);
    EXPECT_EQ(camera.recordingResolution(), QStringLiteral("1920×1080")); // kept until the next take
    EXPECT_EQ(camera.users(), 0);
    EXPECT_EQ(backend.clients, 0);
    // One signal when the recorder began and one when the movie ended. The pending start and the
    // stop request emit none, since isRecording() does not change there.
    EXPECT_EQ(recordingChanged.count(), 2);
}

TEST_F(CameraModelTest, StopAnswersTheFileOrNone)
{
    EXPECT_EQ(stop(), answeredNone); // no take: none at once

    record();
    // The answer arrives with endMovie, after stopRecording has returned, so it is collected here.
    // It must then be present but hold no file, which differs from no answer at all.
    std::optional<std::optional<QString>> answer;
    camera.stopRecording([&](std::optional<QString> file) { answer = file; });
    backend.endMovie(std::nullopt); // no file at the end
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(camera.isRecording());
}

TEST_F(CameraModelTest, AStartWhileRecordingAnswersAtOnceAndChangesNothing)
{
    record();
    const auto movie = backend.movie->file;
    // The refused start gives the same nullopt as a successful one. That no second take began
    // shows in the unchanged file and in the user count, still 1.
    EXPECT_EQ(start(), answeredNone);
    EXPECT_EQ(backend.movie->file, movie);
    EXPECT_EQ(camera.users(), 1);
}

TEST_F(CameraModelTest, FailedStartsAnswerTheirTextAndGiveTheCameraBack)
{
    // vignetteHolds puts another user on the model before the start. The failing take must then
    // drop its own hold and no more: users() ends at 1 instead of 0.
    struct Case {
        const char* what;
        Access video;
        Access audio;
        bool hasCamera;
        bool vignetteHolds;
        QString text;
    };
    const std::vector<Case> cases = {
        {"microphone refused", Access::Granted, Access::Denied, true, false, CameraModel::microphoneDeniedText()},
        {"camera refused", Access::Denied, Access::Granted, true, false, CameraModel::cameraDeniedText()},
        {"camera refused, vignette on screen", Access::Denied, Access::Granted, true, true,
         CameraModel::cameraDeniedText()},
        {"no camera", Access::Granted, Access::Granted, false, false, CameraModel::noCameraText()},
        {"no camera, vignette on screen", Access::Granted, Access::Granted, false, true, CameraModel::noCameraText()},
    };
    for (const auto& c : cases) {
        // New services, backend and model for each row, so that access rights or users from one
        // case do not reach the next.
        test::TestServices s;
        FakeCameraBackend b;
        b.accessFor = {{Media::Video, c.video}, {Media::Audio, c.audio}};
        b.camera = c.hasCamera;
        CameraModel model(s, b);
        if (c.vignetteHolds)
            model.acquire();
        std::optional<std::optional<QString>> answer;
        model.startRecording(RecordingQuality::Maximum, [&](std::optional<QString> e) { answer = e; });
        // The scheduler has not been advanced, so the answer must come within startRecording
        // itself: a refusal or a missing camera is reported without going through the wait for a
        // ready camera.
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(*answer, c.text) << c.what;
        EXPECT_EQ(model.users(), c.vignetteHolds ? 1 : 0) << c.what;
        EXPECT_FALSE(model.isRecording()) << c.what;
        EXPECT_FALSE(b.movie) << c.what;
    }

    // The recorder's own refusal.
    ASSERT_FALSE(start());
    backend.answerStart(CameraModel::cannotRecordText());
    EXPECT_FALSE(camera.isRecording());
    EXPECT_EQ(camera.users(), 0);
    // A take that the recorder refused leaves no resolution behind, whereas one that ran keeps its
    // text after it ends.
    EXPECT_EQ(camera.recordingResolution(), std::nullopt);
}

TEST_F(CameraModelTest, TheCameraWaitSleepsFortyTimesATenthOfASecondAtMost)
{
    // Ready already (the vignette holds it): the movie starts in the first pass.
    camera.acquire();
    EXPECT_FALSE(start());
    EXPECT_TRUE(backend.movie);
    // With the camera ready, no sleep is scheduled, so the take does not lose a tenth of a second.
    EXPECT_EQ(services.scheduler.pendingCount(), 0);
    backend.answerStart(CameraModel::cannotRecordText());
    camera.release();

    // A permission prompt left unanswered: "Aucune caméra détectée" after 4 s.
    backend.accessFor[Media::Video] = Access::Undetermined;
    std::optional<std::optional<QString>> answer;
    camera.startRecording(RecordingQuality::High, [&](std::optional<QString> e) { answer = e; });
    // Sleeps end at 0.1, 0.2 and so on: 3.95 s is past the 39th at 3.9 s but short of the 40th at
    // 4.0 s. The next step reaches 4.05 s and ends the wait. Staying between two ticks keeps
    // rounding out of the result.
    services.scheduler.advance(3.95);
    EXPECT_FALSE(answer);
    services.scheduler.advance(0.1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, CameraModel::noCameraText());
    EXPECT_EQ(camera.users(), 0);

    // Answered after 1.05 s: the wait ends at the next pass.
    answer.reset();
    camera.startRecording(RecordingQuality::High, [&](std::optional<QString> e) { answer = e; });
    services.scheduler.advance(1.05);
    backend.answerAccess(Media::Video, true);
    // The granted access makes the camera ready but does not wake the waiting take, which looks
    // again when its current sleep ends. That is at 1.1 s: the clock stands at 1.05 s here and at
    // 1.15 s after the next advance.
    EXPECT_FALSE(backend.movie);
    services.scheduler.advance(0.1);
    EXPECT_TRUE(backend.movie);
}

TEST_F(CameraModelTest, APreparedHoldIsTakenOverByTheStart)
{
    camera.acquire(); // the vignette
    EXPECT_EQ(prepare(), answeredNone);
    EXPECT_TRUE(camera.preparedHold());
    // One user for the vignette and one for the prepared hold, which keeps the camera running
    // until a take begins.
    EXPECT_EQ(camera.users(), 2);
    prepare(); // a second prepare keeps the one hold
    EXPECT_EQ(camera.users(), 2);

    record();
    EXPECT_FALSE(camera.preparedHold());
    // The start takes the prepared user as its own instead of adding a third. The end of the take
    // then gives back that one, and the vignette's remains.
    EXPECT_EQ(camera.users(), 2);
    stop();
    backend.endMovie(QStringLiteral("/x.mov"));
    EXPECT_EQ(camera.users(), 1);

    // A failing prepare drops its hold.
    backend.accessFor[Media::Audio] = Access::Denied;
    EXPECT_EQ(prepare(), answered(CameraModel::microphoneDeniedText()));
    EXPECT_FALSE(camera.preparedHold());
    EXPECT_EQ(camera.users(), 1);
}

TEST_F(CameraModelTest, AMovieEndedByItselfIsKeptForTheNextStop)
{
    record();
    QSignalSpy endedEarly(&camera, &CameraPreviewModel::recordingEndedEarly);
    const QString file = backend.movie->file;
    backend.endMovie(file, QStringLiteral("La caméra s'est arrêtée pendant la prise")); // camera unplugged
    // The engine is told why, and still stops the take.
    ASSERT_EQ(endedEarly.count(), 1);
    EXPECT_EQ(endedEarly[0][0].toString(), QStringLiteral("La caméra s'est arrêtée pendant la prise"));
    EXPECT_TRUE(camera.isRecording());
    // The file was kept when the movie ended, so this stop answers at once and has nothing to ask
    // of the backend: movieStops stays 0. The take's user is given back here too, not at the early
    // end.
    EXPECT_EQ(stop(), answered(file));
    EXPECT_EQ(backend.movieStops, 0);
    EXPECT_FALSE(camera.isRecording());
    EXPECT_EQ(camera.users(), 0);
}

TEST_F(CameraModelTest, ACameraPulledOutAndPluggedBackInIsFollowed)
{
    camera.acquire(); // the vignette
    ASSERT_EQ(camera.state(), State::Ready);
    backend.plugCamera(false);
    EXPECT_EQ(camera.state(), State::Unavailable);
    backend.plugCamera(true);
    EXPECT_EQ(camera.state(), State::Ready);
    EXPECT_EQ(backend.clients, 1); // the backend restarts its preview on the camera that came

    // Without a camera at the first look, one plugged in later starts the preview.
    camera.release();
    backend.camera = false;
    camera.acquire();
    ASSERT_EQ(camera.state(), State::Unavailable);
    // The failed look leaves the backend without a client, but the model still counts its user.
    // That count is what makes the plugging in below start the preview.
    EXPECT_EQ(backend.clients, 0);
    backend.plugCamera(true);
    EXPECT_EQ(camera.state(), State::Ready);
    EXPECT_EQ(backend.clients, 1);

    // Nobody looking: nothing starts.
    camera.release();
    backend.plugCamera(false);
    backend.plugCamera(true);
    EXPECT_EQ(camera.state(), State::Idle);
    EXPECT_EQ(backend.clients, 0);
}

TEST_F(CameraModelTest, AModelGoneWhileFilmingFreesTheSharedCamera)
{
    // Held by pointer so that it can be destroyed in mid-take while the fixture's backend lives on
    // to be examined.
    auto model = std::make_unique<CameraModel>(services, backend);
    model->startRecording(RecordingQuality::High, {});
    backend.answerStart();
    ASSERT_TRUE(model->isRecording());
    model.reset();
    // The destructor must both stop the movie and leave the camera: stopping alone would keep a
    // client on the shared backend.
    EXPECT_EQ(backend.movieStops, 1);
    EXPECT_EQ(backend.clients, 0);
    backend.endMovie(QStringLiteral("/x.mov")); // the late end reaches nobody
}

TEST_F(CameraModelTest, FramesAndFormatsComeFromTheSharedCamera)
{
    QSignalSpy frames(&camera, &CameraPreviewModel::previewFrameChanged);
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    backend.showFrame(picture);
    EXPECT_EQ(frames.count(), 0); // not ours while we do not use the camera
    EXPECT_TRUE(camera.previewFrame().isNull());
    camera.acquire();
    backend.showFrame(picture);
    EXPECT_EQ(frames.count(), 1);
    EXPECT_EQ(camera.previewFrame(), picture);

    EXPECT_EQ(camera.cameraMaxResolution(), std::nullopt);
    // Filled in after the acquire and after a first question: the model reads the backend's list
    // each time it is asked and keeps no earlier answer. Standard then picks the 720 lines and
    // Maximum the 1080.
    backend.cameraFormats = {{QSize(1280, 720), 30}, {QSize(1920, 1080), 30}};
    EXPECT_EQ(camera.cameraMaxResolution(), QSize(1920, 1080));
    EXPECT_EQ(camera.cameraResolution(RecordingQuality::Standard), QSize(1280, 720));
    EXPECT_EQ(camera.cameraResolution(RecordingQuality::Maximum), QSize(1920, 1080));
}
