#pragma once

#include "speech/audioinput.h"
#include "speech/mainthreadpost.h"

#include <QAudioDevice>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class QMediaDevices;

namespace lisorel {

// The microphone through Qt Multimedia: the sound server's default source (by
// id, since Qt takes the first one listed), captured on a thread of its own in
// the device's preferred format, converted to planar float and cut into
// tapBufferFrames-frame buffers. A device list change or a capture that stops
// with an error is a configuration change.
class QtAudioInput final : public QObject, public AudioInput {
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    static AudioInputFactory factory();
    // The device chosen at creation (null when there is none).
    const QAudioDevice& device() const { return m_device; }
    // The device the system uses by default, or a null device.
    static QAudioDevice defaultDevice();

    std::optional<QString> enableVoiceProcessing() override;
    AudioFormat inputFormat() override;
    void installTap(Tap tap) override;
    void removeTap() override;
    std::optional<SpeechError> start() override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }
    void setConfigurationObserver(std::function<void()> observer) override;
    QString defaultInputDeviceName() const override;

private:
    class Capture;
    friend class Capture;
    void deliver(const AudioBufferPtr& buffer);
    void configurationChanged();
    void checkDevices();
    static QList<QByteArray> inputIds();

    QAudioDevice m_device;
    QMediaDevices* m_devices;
    QList<QByteArray> m_knownInputs;
    QTimer m_devicePoll;
    std::function<void()> m_observer;
    std::mutex m_tapMutex;
    Tap m_tap;
    std::atomic<bool> m_running{false};
    QThread m_thread;
    Capture* m_capture = nullptr;
    MainThreadPost m_post{this};
};

} // namespace lisorel
