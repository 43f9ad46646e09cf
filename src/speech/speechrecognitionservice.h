#pragma once

#include "speech/speecherror.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lisorel {

class AudioProbe;


// What a recogniser offers the reading screen, which keeps one for its lifetime
// and starts and stops it again and again.
class SpeechRecognitionService {
public:
    // Receives recognised text, on the main thread.
    using HeardText = std::function<void(const QString& text)>;
    // Called on the main thread once listening runs (no error) or the start
    // failed. A start that stop() or a newer start cancelled never calls it.
    using StartDone = std::function<void(std::optional<SpeechError> error)>;
    using Failure = std::function<void(const SpeechError& error)>;

    virtual ~SpeechRecognitionService() = default;

    // Prepares the recogniser and starts listening; afterwards `onText` receives
    // text again and again. A start while listening completes at once.
    virtual void start(HeardText onText, StartDone done) = 0;
    // Loads in the background what the next start needs (the model for what
    // the recogniser is set to hear), so that it then listens at once. Nothing
    // is told: a failure shows at the start.
    virtual void prepare() = 0;
    // Stops listening, cancels pending restarts and releases the microphone; the
    // callbacks stay installed.
    virtual void stop() = 0;
    virtual AudioProbe& probe() = 0;
    virtual bool voiceProcessing() const = 0;
    // A different value restarts the audio side 0.1 s later; it applies from the
    // next audio start.
    virtual void setVoiceProcessing(bool on) = 0;
    // Called when listening has ended for good while the voice mode is on.
    virtual const Failure& onFailure() const = 0;
    virtual void setOnFailure(Failure onFailure) = 0;
    virtual bool isListening() const = 0;
};

// The permission sequence before listening. The desktop has no permission
// system for the microphone or recognition, so it always grants; the answer
// still comes a turn of the event loop later, like a real request's.
void requestSpeechAuthorization(QObject* context, std::function<void(std::optional<SpeechError>)> done);

} // namespace lisorel
