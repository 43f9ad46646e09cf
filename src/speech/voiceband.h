#pragma once

#include <cstddef>
#include <cstdint>

namespace lisorel {

// How much of a voice's sound lies above the telephone band, from its 16 kHz
// samples: a reader heard through a narrow-band microphone (a headset's
// hands-free link, a telephone line) has next to nothing above 4 kHz, and the
// acoustic model's features of such a voice are far from a full-band one's.
class VoiceBand {
public:
    static constexpr double sampleRate = 16000.0;
    // A share of the sound's energy above 5 kHz under which the voice is
    // narrow-band. Over the first 0.3 s of speech, espeak-ng's French has
    // 3.7e-3 as made and 1.8e-6 through a 300-3400 Hz band sampled at 8 kHz;
    // the fr-CA speaker's prompts (Debian's asterisk sounds) at least 4.8e-5
    // as made, at most 6e-7 through the band.
    static constexpr double narrowShare = 1e-5;

    // Sound is counted by 10 ms blocks, those under -60 dB of full scale (a
    // pause, a line's silence) left out.
    void add(const std::int16_t* samples, std::size_t count);

    // How much sound was heard.
    double seconds() const { return double(m_samples) / sampleRate; }
    // The share of the energy heard above 5 kHz (0 before any sound).
    double highShare() const { return m_total > 0 ? m_high / m_total : 0.0; }
    bool narrow() const { return m_total > 0 && highShare() < narrowShare; }

private:
    // An eighth-order Butterworth high-pass at 5 kHz, as four biquads: the
    // telephone band's loud 3 kHz comes through it 35 dB down.
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double operator()(double x);
    };
    static Biquad highPass(double q);
    Biquad m_stages[4] = {highPass(0.50979558), highPass(0.60134489), highPass(0.89997622), highPass(2.56291545)};
    static constexpr std::size_t blockSamples = 160;
    double m_high = 0;
    double m_total = 0;
    std::size_t m_samples = 0;
    double m_blockHigh = 0;
    double m_blockTotal = 0;
    std::size_t m_blockSamples = 0;
};

} // namespace lisorel
