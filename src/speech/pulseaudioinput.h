#pragma once

#include "speech/audioinput.h"
#include "speech/mainthreadpost.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lisorel {

// The microphone: the sound server's default source (PulseAudio, or PipeWire's
// PulseAudio service), recorded over a connection of the input's own in the
// source's own format, converted to planar float and cut into
// tapBufferFrames-frame buffers on the connection's thread. Since every input
// connects anew, a sound server that restarted is found again by the next one.
// Losing the server or the stream, a source that comes or goes, and a new
// default source are configuration changes.
class PulseAudioInput final : public QObject, public AudioInput {
public:
    struct Source {
        QByteArray name;
        QString description;
        AudioFormat format;
        int sampleFormat = 0; // the server's sample format code
        std::vector<int> channelPositions; // the server's position code of each channel
    };

    // How long starting a recording waits for the sound server.
    static constexpr std::chrono::milliseconds kServerWait{5000};
    // The start's error when the server does not answer within kServerWait.
    static QString serverSilentText();

    explicit PulseAudioInput(QObject* parent = nullptr);
    ~PulseAudioInput() override;

    static AudioInputFactory factory();
    // The source a new input would record now: the server's default one, else
    // the first that is not a sink's monitor; none without a server or a source.
    static std::optional<Source> defaultSource();
    // The source chosen at creation.
    const std::optional<Source>& source() const { return m_source; }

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
    struct Connection;
    void deliver(const AudioBufferPtr& buffer);
    void configurationChanged();

    std::optional<Source> m_source;
    std::unique_ptr<Connection> m_connection;
    std::function<void()> m_observer;
    std::mutex m_tapMutex;
    Tap m_tap;
    std::atomic<bool> m_running{false};
    MainThreadPost m_post{this};
};

} // namespace lisorel
