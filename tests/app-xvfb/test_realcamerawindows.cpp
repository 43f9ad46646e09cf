// The application filming the test camera on a real display: R, R again, the
// save panel, and the kept movie in the recordings library.
#include "engine/savedestination.h"
#include "realdisplay.h"
#include "recording/cameramodel.h"
#include "recording/recording.h"
#include "recording/recordingsstore.h"
#include "support/movieprobe.h"
#include "support/silentmicrophone.h"
#include "support/testcamera.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>

using namespace lisorel;

namespace {

// The camera and a microphone made before the display, whose programs inherit
// them; the application with the computer's camera backend.
class RealCameraWindows : public RealDisplay {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::startWithSilentMicrophone(pulse).toStdString(), "") << "a take needs a microphone";
        RealDisplay::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the application would be started with no display.
        if (HasFatalFailure())
            return;
        startApp(app, QStringLiteral(LISOREL_WINDOWS_APP), {folder.path()});
    }
    void TearDown() override
    {
        // The application gets its orderly end while the X server and window manager are still
        // there.
        endApp(app);
        RealDisplay::TearDown();
    }
    // Polls until a visible window's title matches the regular expression and returns the first id
    // listed, or an empty string once kWaitMs has passed, so callers check the result.
    QString window(const QString& title)
    {
        QString found;
        waitFor([&] {
            found = run("xdotool", {"search", "--onlyvisible", "--name", title}).section(QLatin1Char('\n'), 0, 0);
            return !found.isEmpty();
        });
        return found;
    }

    // Members are destroyed in reverse order: app goes first, before the folder, pulse and camera
    // it was started with.
    test::TestCamera camera;
    test::PulseServer pulse;
    test::TempFolder folder;
    QProcess app;
};

} // namespace

TEST_F(RealCameraWindows, ATakeFilmedWithRIsSavedAndListed)
{
    // Movies or a library left by an earlier run would break the checks below for exactly one of
    // each.
    QDir(moviesFolder()).removeRecursively();
    QFile::remove(RecordingsStore::defaultLibraryFile());
    const QString main = window(QStringLiteral("^Lisorel$"));
    ASSERT_FALSE(main.isEmpty());
    xdotool({"mousemove", "--window", main, "800", "300", "click", "1"});
    // The typing that follows names no window and goes to whichever has the focus, so the click
    // must have taken effect first.
    ASSERT_TRUE(waitFor([&] { return activeWindow() == main; }));
    xdotool({"type", "--delay", "20", "Bonjour, voici ma prise."});
    xdotool({"key", "ctrl+Return"});
    xdotool({"key", "--delay", "500", "r"});
    const QString takes = CameraModel::temporaryMovieFolder();
    ASSERT_TRUE(waitFor([&] {
        const QFileInfoList movies = QDir(takes).entryInfoList(QDir::Files);
        // Waits for more than 1,000,000 bytes, so that the take is stopped with footage in it and
        // not just after its file was created.
        return movies.size() == 1 && movies.front().size() > 1'000'000;
    })) << "no take was filmed";

    xdotool({"key", "r"});
    const QString save = window(QStringLiteral("^Enregistrer la vidéo$"));
    ASSERT_FALSE(save.isEmpty()) << "no save panel";
    // Return is sent to the focused window, so the panel must be active before the key is pressed.
    xdotool({"windowactivate", "--sync", save});
    xdotool({"key", "Return"});
    QFileInfoList kept;
    ASSERT_TRUE(waitFor([&] {
        kept = QDir(moviesFolder()).entryInfoList({QStringLiteral("*.mov")}, QDir::Files);
        return kept.size() == 1;
    })) << "the movie was not saved";
    const std::optional<test::MovieFacts> facts = test::probeMovie(kept.front().absoluteFilePath());
    // Stops here when the probe gave nothing, as the checks below dereference the result.
    ASSERT_TRUE(facts) << "the saved movie does not play";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(facts->size, QSize(1920, 1080));
    // Accepts 29.5 to 30.5 frames per second.
    EXPECT_NEAR(facts->frameRate, 30, 0.5);
    ASSERT_TRUE(waitFor([&] {
        const auto library = decodeLibrary(test::readFile(RecordingsStore::defaultLibraryFile()));
        // A library that can't be decoded yet counts as not ready and is read again on the next
        // poll.
        return library && library->size() == 1u && library->front().filePath == kept.front().absoluteFilePath();
    })) << "the take is not in the recordings library";
    EXPECT_EQ(app.state(), QProcess::Running);
}
