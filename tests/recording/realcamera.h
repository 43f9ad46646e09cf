#pragma once

#include "support/freezewatchdog.h"
#include "support/silentmicrophone.h"
#include "support/testcamera.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// How long a test waits for the camera, the recorder or ffprobe: generous,
// CI is loaded.
constexpr int kRealCameraWaitMs = 30000;

// The test camera and a microphone that hears a silent room on a private sound
// server, made once per test process before Qt Multimedia starts; and a
// watchdog that fails the test when the main thread freezes.
class RealCameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_camera = std::make_unique<TestCamera>();
        s_sound = std::make_unique<PulseServer>();
        s_soundError = startWithSilentMicrophone(*s_sound);
    }
    static void TearDownTestSuite()
    {
        s_sound.reset();
        s_camera.reset();
    }
    void SetUp() override { ASSERT_EQ(s_soundError.toStdString(), "") << "a take needs a microphone"; }

    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kRealCameraWaitMs); }

    static TestCamera& camera() { return *s_camera; }
    // Stops the microphone giving sound (its source suspended), or lets it go on.
    static bool silenceMicrophone(bool silent)
    {
        return s_sound
            ->pactl({QStringLiteral("suspend-source"), QStringLiteral("microphone"),
                     silent ? QStringLiteral("1") : QStringLiteral("0")})
            .has_value();
    }

    FreezeWatchdog watchdog;

private:
    static inline std::unique_ptr<TestCamera> s_camera;
    static inline std::unique_ptr<PulseServer> s_sound;
    static inline QString s_soundError;
};

} // namespace lisorel::test
