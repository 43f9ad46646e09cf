// Every test executable starts here: private HOME and XDG folders, so that no
// test reads or writes the user's files, then a QApplication and GoogleTest.
#include "support/testsupport.h"

#include "base/defaults.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
QTemporaryDir* g_home = nullptr;
}

QString lisorel::test::homeFolder() { return g_home->path(); }

int main(int argc, char** argv)
{
    // A death test's child runs this again and dies without cleaning up: its
    // home goes inside the parent's, which removes both.
    QTemporaryDir home(qEnvironmentVariable("LISOREL_TEST_HOME_ROOT", QDir::tempPath())
                       + QStringLiteral("/lisorel-test-XXXXXX"));
    g_home = &home;
    const QByteArray root = home.path().toUtf8();
    qputenv("LISOREL_TEST_HOME_ROOT", root);
    // GStreamer's plugin registry is the build's, shared by its test processes:
    // in each private home Qt Multimedia's thread wrote it after the home had
    // gone, which left a folder in the temporary folder at each test.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", LISOREL_TEST_BUILD_DIR "/gst-registry.bin");
    for (const char* sub : {"data", "config", "cache", "runtime"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));

    lisorel::MemoryDefaults defaults;
    lisorel::Defaults::setShared(&defaults);

    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
