#pragma once

#include <cstddef>

struct soxr;

namespace lisorel {

// A streaming sample-rate converter of one mono float channel (libsoxr). It is
// never flushed: the filter state carries over from one call to the next, so a
// stream cut into buffers comes out as if converted whole, a few milliseconds late.
class Resampler {
public:
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool isValid() const { return m_soxr != nullptr; }
    double inputRate() const { return m_inputRate; }
    double outputRate() const { return m_outputRate; }

    // Converts `count` input samples into at most `capacity` output samples;
    // returns how many were written, or −1 on error.
    long process(const float* input, std::size_t count, float* output, std::size_t capacity);

private:
    soxr* m_soxr = nullptr;
    double m_inputRate;
    double m_outputRate;
};

} // namespace lisorel
