#pragma once

#include "speech/audiobuffer.h"
#include "speech/resampler.h"

#include <memory>
#include <optional>

namespace lisorel {

// The first channel of each buffer of a stream, at one target rate (the other
// channels are dropped, not mixed in). The converter is made at the first buffer
// that needs it and again when the input rate changes; its filter state carries
// over between buffers. One thread uses it.
class ChannelConverter {
public:
    explicit ChannelConverter(double targetRate) : m_targetRate(targetRate) {}

    // A new mono buffer at the target rate, or nothing when the input has no
    // float data or cannot be converted.
    AudioBufferPtr convert(const AudioBuffer& input);

    double targetRate() const { return m_targetRate; }
    // The rate the current converter was made for (none before the first resampling).
    std::optional<double> sourceRate() const { return m_source; }
    // Output capacity for N frames at rate R: ⌊N × target / R⌋ + 32.
    int outputCapacity(int frames, double rate) const;

private:
    double m_targetRate;
    std::unique_ptr<Resampler> m_converter;
    std::optional<double> m_source;
};

// Turns a tap buffer into what the on-device recogniser takes: mono float at
// 48000, 44100 or 16000 Hz passes through as it is; any other buffer is reduced
// to its first channel at 48000 Hz. One per audio input start; used on the
// capture thread only.
class MonoFeed {
public:
    static constexpr double targetRate = 48000.0;

    // The input itself, a new buffer, or nothing (the buffer is dropped).
    AudioBufferPtr convert(const AudioBufferPtr& input);
    std::optional<double> sourceRate() const { return m_channel.sourceRate(); }
    static int outputCapacity(int frames, double rate) { return ChannelConverter(targetRate).outputCapacity(frames, rate); }

private:
    ChannelConverter m_channel{targetRate};
};

} // namespace lisorel
