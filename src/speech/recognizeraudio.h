#pragma once

#include "speech/audioinput.h"
#include "speech/audioprobe.h"

#include <functional>
#include <memory>
#include <optional>

namespace lisorel {

// The audio side of a recogniser: a new input for every audio start, its tap
// (the probe first, then the recogniser's sink, on the capture thread), its
// configuration observer, and its teardown. Main thread.
class RecognizerAudio {
public:
    using Sink = std::function<void(const AudioBufferPtr& buffer)>;

    explicit RecognizerAudio(AudioProbe& probe) : m_probe(probe) {}
    ~RecognizerAudio() { teardown(); }

    // Makes a new input (voice processing first, when asked), taps it, observes
    // it and starts it: microphoneUnavailable without a device, else the input's
    // own start error. On failure what was made stays until teardown().
    // A configuration change reports "config", then calls `onConfigurationChange`.
    std::optional<SpeechError> start(const AudioInputFactory& inputs, bool voiceProcessing, Sink sink,
                                     std::function<void()> onConfigurationChange);
    void teardown();

private:
    AudioProbe& m_probe;
    std::shared_ptr<AudioInput> m_input;
};

// Puts a freshly made input into voice-processing mode, reporting "vp" or "vpFail".
void enableVoiceProcessing(AudioInput& input, AudioProbe& probe);

} // namespace lisorel
