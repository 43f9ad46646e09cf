/*
 * Measures the microphone buffers on the capture thread and reports the result from a timer on the
 * main thread. feed() adds to the counters under m_lock and tick() takes and clears them under the
 * same lock, so each buffer counts in one report only. The timer is set and cancelled through
 * m_post, which keeps it on the main thread whichever thread calls start().
 */
#include "speech/audioprobe.h"

#include "speech/audioinput.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

AudioProbe::AudioProbe(Services services, QObject* parent) : QObject(parent), m_services(services) {}

AudioProbe::~AudioProbe() = default;

double AudioProbe::levelDb(double peak)
{
    // Written as a negation so that NaN also gives -120. A peak of 0.5 gives -6.02, rounded to -6.
    if (!(peak > 0))
        return -120.0;
    return std::round(20.0 * std::log10(peak));
}

void AudioProbe::feed(const AudioBuffer& buffer)
{
    // The samples are scanned before the lock is taken, so tick() never waits for more than the
    // short merge below.
    float framePeak = 0;
    float channels[maxChannels];
    int channelCount = 0;
    if (buffer.hasFloatData) {
        for (int c = 0; c < buffer.format.channelCount; ++c) {
            const float* samples = buffer.channel(c);
            float peak = 0;
            for (int i = 0; i < buffer.frames; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
            framePeak = std::max(framePeak, peak);
            // Channels past maxChannels still count in the overall peak but get no entry of their
            // own.
            if (c < maxChannels)
                channels[channelCount++] = peak;
        }
    }
    std::lock_guard guard(m_lock);
    ++m_buffers;
    m_peak = std::max(m_peak, framePeak);
    // A changed channel count, or the empty list tick() leaves behind, starts the channel peaks
    // afresh.
    if (int(m_channelPeaks.size()) != channelCount) {
        m_channelPeaks.assign(channels, channels + channelCount);
    } else {
        for (int c = 0; c < channelCount; ++c)
            m_channelPeaks[std::size_t(c)] = std::max(m_channelPeaks[std::size_t(c)], channels[c]);
    }
}

void AudioProbe::start(const std::shared_ptr<AudioInput>& input, AudioFormat format)
{
    {
        std::lock_guard guard(m_lock);
        m_input = input;
    }
    const QString device = input ? input->defaultInputDeviceName() : QStringLiteral("?");
    send({QStringLiteral("start"), qint64(format.sampleRate), qint64(format.channelCount), device});
    m_post([this] { m_timer = m_services.scheduler.repeating(levelInterval, [this] { tick(); }); });
}

void AudioProbe::stop()
{
    m_post([this] { m_timer.cancel(); });
}

void AudioProbe::reportError(const SpeechError& error)
{
    send({QStringLiteral("error"), error.domain, qint64(error.code), firstCharacters(error.description)});
}

void AudioProbe::send(Report items)
{
    m_post([this, items = std::move(items)] {
        if (report)
            report(items);
    });
}

void AudioProbe::tick()
{
    qint64 buffers;
    float peak;
    std::vector<float> channelPeaks;
    std::shared_ptr<AudioInput> input;
    {
        std::lock_guard guard(m_lock);
        buffers = m_buffers;
        peak = m_peak;
        channelPeaks.swap(m_channelPeaks);
        m_buffers = 0;
        m_peak = 0;
        input = m_input.lock();
    }
    Report items{QStringLiteral("level"), buffers, levelDb(peak), qint64(input && input->isRunning() ? 1 : 0)};
    // With a single channel the list would only repeat the overall peak.
    if (channelPeaks.size() >= 2) {
        QVariantList levels;
        for (float p : channelPeaks)
            levels.append(levelDb(p));
        items.append(QVariant(levels));
    }
    send(std::move(items));
}

} // namespace lisorel
