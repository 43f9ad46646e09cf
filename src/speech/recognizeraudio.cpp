/*
 * Runs one microphone capture at a time. A start first tears down the capture before it, then
 * takes an input from the factory, taps it, observes it and starts it. Buffers go to the probe and
 * then to the sink, and teardown takes the same pieces apart again.
 */
#include "speech/recognizeraudio.h"

namespace lisorel {

void enableVoiceProcessing(AudioInput& input, AudioProbe& probe)
{
    if (auto refusal = input.enableVoiceProcessing())
        probe.send({QStringLiteral("vpFail"), firstCharacters(*refusal)});
    else
        probe.send({QStringLiteral("vp"), qint64(1)});
}

std::optional<SpeechError> RecognizerAudio::start(const AudioInputFactory& inputs, bool voiceProcessing, Sink sink,
                                                  std::function<void()> onConfigurationChange)
{
    // Never two captures at once: whatever ran before is gone by now.
    teardown();
    auto input = inputs ? inputs() : nullptr;
    if (!input)
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);
    m_input = input;
    if (voiceProcessing)
        enableVoiceProcessing(*input, m_probe);

    const AudioFormat format = input->inputFormat();
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(format.sampleRate > 0) || format.channelCount == 0)
        return SpeechError::of(SpeechServiceError::microphoneUnavailable);

    input->removeTap();
    AudioProbe* probe = &m_probe;
    input->installTap([probe, sink = std::move(sink)](const AudioBufferPtr& buffer) {
        probe->feed(*buffer);
        sink(buffer);
    });
    input->setConfigurationObserver([probe, onConfigurationChange = std::move(onConfigurationChange)] {
        probe->send({QStringLiteral("config")});
        onConfigurationChange();
    });
    if (auto failed = input->start())
        return failed;
    // The probe starts last, so a start that fails leaves it as teardown() left it, stopped.
    m_probe.start(input, format);
    return std::nullopt;
}

void RecognizerAudio::teardown()
{
    // The observer goes before the input stops, so a configuration change during the stop no
    // longer reaches the callback.
    if (m_input)
        m_input->setConfigurationObserver({});
    m_probe.stop();
    if (m_input) {
        if (m_input->isRunning())
            m_input->stop();
        m_input->removeTap();
        m_input.reset();
    }
}

} // namespace lisorel
