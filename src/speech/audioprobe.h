#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "speech/audiobuffer.h"
#include "speech/mainthreadpost.h"
#include "speech/speecherror.h"

#include <QVariantList>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lisorel {

class AudioInput;

// Counts and measures the microphone tap's buffers and hands lists of report
// items to whoever listens (the reading screen writes them into the journal).
// A report is a text tag followed by integers, reals, texts or a list of reals:
// "start", "level", "error", "config", "vp", "vpFail", "startFail". Every report
// reaches `report` on the main thread, a turn of the event loop after it was
// sent. Lives on the main thread; feed() runs on the capture thread.
class AudioProbe final : public QObject {
public:
    using Report = QVariantList;

    explicit AudioProbe(Services services, QObject* parent = nullptr);
    ~AudioProbe() override;

    // Where reports go; unset, they are dropped.
    std::function<void(const Report&)> report;

    // Every tap buffer, before the recogniser sees it (any thread).
    void feed(const AudioBuffer& buffer);
    // Right after an audio input started (any thread): "start", and the 5 s
    // "level" timer (re)started.
    void start(const std::shared_ptr<AudioInput>& input, AudioFormat format);
    // The audio side is torn down: the timer stops; the counters carry over.
    void stop();
    void reportError(const SpeechError& error);
    // Posts a report to the main thread.
    void send(Report items);
    // The level timer's work: "level" with what was fed since the last one.
    void tick();

    bool isProbing() const { return m_timer.isActive(); }

    // dBFS of a peak: −120 for 0 (or less), else 20·log10 rounded half away from zero.
    static double levelDb(double peak);
    static constexpr double levelInterval = 5.0;
    static constexpr int maxChannels = 9;

private:
    Services m_services;
    std::mutex m_lock;
    qint64 m_buffers = 0;
    float m_peak = 0;
    std::vector<float> m_channelPeaks;
    Timer m_timer;
    std::weak_ptr<AudioInput> m_input;
    MainThreadPost m_post{this};
};

} // namespace lisorel
