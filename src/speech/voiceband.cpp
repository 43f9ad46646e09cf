#include "speech/voiceband.h"

#include <cmath>
#include <numbers>

namespace lisorel {

VoiceBand::Biquad VoiceBand::highPass(double q)
{
    // The audio cookbook's high-pass, at 5 kHz.
    const double w = 2.0 * std::numbers::pi * 5000.0 / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return Biquad{(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

double VoiceBand::Biquad::operator()(double x)
{
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void VoiceBand::add(const std::int16_t* samples, std::size_t count)
{
    // -60 dB of full scale, as a block's mean square.
    constexpr double floor = 32767.0 * 32767.0 * 1e-6;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        double h = x;
        for (Biquad& stage : m_stages)
            h = stage(h);
        m_blockTotal += x * x;
        m_blockHigh += h * h;
        if (++m_blockSamples < blockSamples)
            continue;
        if (m_blockTotal / double(blockSamples) >= floor) {
            m_total += m_blockTotal;
            m_high += m_blockHigh;
            m_samples += blockSamples;
        }
        m_blockTotal = m_blockHigh = 0;
        m_blockSamples = 0;
    }
}

} // namespace lisorel
