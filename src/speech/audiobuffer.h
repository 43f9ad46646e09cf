#pragma once

#include <memory>
#include <vector>

namespace lisorel {

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool operator==(const AudioFormat&) const = default;
};

// One buffer of the microphone tap, as planar 32-bit float samples (full scale
// ±1.0). A buffer without float data (hasFloatData false) carries no samples.
struct AudioBuffer {
    AudioFormat format;
    int frames = 0;
    bool hasFloatData = true;
    std::vector<float> samples; // channel c at [c × frames, (c + 1) × frames)

    static std::shared_ptr<AudioBuffer> make(AudioFormat format, int frames);

    const float* channel(int c) const { return samples.data() + std::size_t(c) * std::size_t(frames); }
    float* channel(int c) { return samples.data() + std::size_t(c) * std::size_t(frames); }
};

using AudioBufferPtr = std::shared_ptr<const AudioBuffer>;

// The tap's buffer length in frames.
constexpr int tapBufferFrames = 4096;

inline std::shared_ptr<AudioBuffer> AudioBuffer::make(AudioFormat format, int frames)
{
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = format;
    buffer->frames = frames > 0 ? frames : 0;
    buffer->samples.assign(std::size_t(buffer->frames) * std::size_t(format.channelCount > 0 ? format.channelCount : 0),
                           0.0f);
    return buffer;
}

} // namespace lisorel
