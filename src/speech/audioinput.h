#pragma once

#include "speech/audiobuffer.h"
#include "speech/speecherror.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lisorel {

// The audio side of one listening run: the microphone, its format and a tap that
// receives its buffers. The recognisers make a new one for every run, so a
// changed device or voice-processing setting applies. Made, started and stopped
// on the main thread; the tap runs on the capture thread.
class AudioInput {
public:
    using Tap = std::function<void(const AudioBufferPtr& buffer)>;

    virtual ~AudioInput() = default;

    // Puts the microphone into voice-processing mode (echo reduction during a
    // call); the reason, when it cannot.
    virtual std::optional<QString> enableVoiceProcessing() = 0;
    // The format the device delivers; a rate or channel count of 0 when there is
    // no device.
    virtual AudioFormat inputFormat() = 0;
    // Buffers of tapBufferFrames frames in inputFormat(), on the capture thread.
    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    virtual std::optional<SpeechError> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called on the main thread when the device configuration changes (a device
    // appears or vanishes, the capture stops with an error). Empty to remove.
    virtual void setConfigurationObserver(std::function<void()> observer) = 0;
    // The name of the system's default input device, "?" when it cannot be read.
    virtual QString defaultInputDeviceName() const = 0;
};

using AudioInputFactory = std::function<std::shared_ptr<AudioInput>()>;

} // namespace lisorel
