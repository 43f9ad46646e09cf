/*
 * Reduces audio buffers to their first channel at one rate, copying when the rate already fits and
 * resampling otherwise, with MonoFeed letting through untouched the mono buffers whose rate needs
 * no change.
 */
#include "speech/monofeed.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

// 1024 frames from 44100 to 48000 Hz: 1114 + 32 = 1146.
int ChannelConverter::outputCapacity(int frames, double rate) const
{
    return int(std::trunc(double(frames) * m_targetRate / rate)) + 32;
}

AudioBufferPtr ChannelConverter::convert(const AudioBuffer& input)
{
    const double rate = input.format.sampleRate;
    if (!input.hasFloatData || input.format.channelCount < 1 || !(rate > 0) || input.frames < 0
        || input.samples.size() < std::size_t(input.frames))
        return nullptr;
    const int frames = input.frames;
    if (rate == m_targetRate) {
        auto mono = AudioBuffer::make(AudioFormat{rate, 1}, frames);
        std::copy_n(input.channel(0), frames, mono->channel(0));
        return mono;
    }
    // The rate is noted even when no valid converter could be made, so a rate that fails is not
    // tried again at each buffer.
    if (!m_source || *m_source != rate) {
        m_converter = std::make_unique<Resampler>(rate, m_targetRate);
        if (!m_converter->isValid())
            m_converter.reset();
        m_source = rate;
    }
    if (!m_converter)
        return nullptr;
    const int capacity = outputCapacity(frames, rate);
    auto out = AudioBuffer::make(AudioFormat{m_targetRate, 1}, capacity);
    const long written =
        m_converter->process(input.channel(0), std::size_t(frames), out->channel(0), std::size_t(capacity));
    if (written < 0)
        return nullptr;
    // The buffer was made at full capacity; cut it to the frames really written.
    out->frames = int(written);
    out->samples.resize(std::size_t(written));
    return out;
}

AudioBufferPtr MonoFeed::convert(const AudioBufferPtr& input)
{
    if (!input)
        return nullptr;
    const double rate = input->format.sampleRate;
    if (input->format.channelCount == 1 && (rate == 48000.0 || rate == 44100.0 || rate == 16000.0))
        return input;
    return m_channel.convert(*input);
}

} // namespace lisorel
