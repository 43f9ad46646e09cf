#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace lisorel::test {

// The camera of support/gstcamera: GStreamer, and so Qt Multimedia, lists it
// as the computer's one camera. Make it before the first use of Qt Multimedia
// in the process (GStreamer reads its plugin path once); the process's
// children see it too. Targets that use it call lisorel_use_test_camera().
class TestCamera {
public:
    // `caps`: the formats it offers, as GStreamer caps separated by ";"
    // ("video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"); empty:
    // 640×480, 1280×720 and 1920×1080 in YUY2 at 30 frames a second.
    explicit TestCamera(const QByteArray& caps = {})
    {
        QByteArray path = LISOREL_TEST_CAMERA_DIR;
        if (!qEnvironmentVariableIsEmpty("GST_PLUGIN_PATH"))
            path += ':' + qgetenv("GST_PLUGIN_PATH");
        qputenv("GST_PLUGIN_PATH", path);
        qputenv("LISOREL_TEST_CAMERA_CAPS", caps);
        qputenv("LISOREL_TEST_CAMERA_UNPLUGGED", QFile::encodeName(switchFile()));
    }
    ~TestCamera() { plugBack(); }
    TestCamera(const TestCamera&) = delete;
    TestCamera& operator=(const TestCamera&) = delete;

    // Pulls the camera out, as a USB cable is: a running camera stops with a
    // read error and the device leaves GStreamer's list (within 50 ms).
    void unplug() const
    {
        QFile file(switchFile());
        file.open(QIODevice::WriteOnly);
    }
    // Puts it back: it is listed again and can be started anew.
    void plugBack() const { QFile::remove(switchFile()); }

private:
    QString switchFile() const { return m_dir.filePath(QStringLiteral("unplugged")); }

    QTemporaryDir m_dir;
};

} // namespace lisorel::test
