/*
 * Takes a recogniser from a start request to running audio and keeps that audio running. A start
 * passes through permission, engine, preparation and the subclass's `listen`, and gives up
 * silently once m_startGeneration has moved on. Configuration changes, voice-processing switches
 * and failed restarts all meet in scheduleRestart(), whose work item runs restartNow().
 */
#include "speech/recognizerbase.h"

namespace lisorel {

RecognizerBase::RecognizerBase(Services services, SpeechEngineFactory engines, AudioInputFactory inputs,
                               QObject* parent)
    : QObject(parent),
      m_services(services),
      m_engines(std::move(engines)),
      m_inputs(std::move(inputs)),
      m_probe(new AudioProbe(services, this)),
      m_audio(*m_probe)
{
}

bool RecognizerBase::ensureEngine(SpeechError* why)
{
    // A factory that fails leaves m_engine null, so the next call tries again; once made, the
    // engine is reused.
    if (!m_engine)
        m_engine = m_engines ? m_engines(why) : nullptr;
    return bool(m_engine);
}

void RecognizerBase::prepare()
{
    SpeechError why = SpeechError::of(SpeechServiceError::recognizerUnavailable);
    if (ensureEngine(&why))
        m_engine->prepare(vocabulary(), [](std::optional<SpeechError>) {});
}

void RecognizerBase::beginStart(StartDone done, std::function<std::optional<SpeechError>()> listen)
{
    if (isListening()) {
        if (done)
            done(std::nullopt);
        return;
    }
    // Each step below compares its captured number with the member: if start 4 is still waiting
    // when stop() raises the count to 5, start 4 ends there without calling `done`.
    const quint64 generation = ++m_startGeneration;
    requestSpeechAuthorization(this, [this, generation, done, listen](std::optional<SpeechError> refused) {
        if (generation != m_startGeneration)
            return;
        if (refused)
            return failStart(*refused, done);
        SpeechError why = SpeechError::of(SpeechServiceError::recognizerUnavailable);
        if (!ensureEngine(&why))
            return failStart(why, done);
        auto post = m_post.handle();
        m_engine->prepare(vocabulary(), [this, post, generation, done, listen](std::optional<SpeechError> error) {
            // The result is posted rather than handled inside the engine's callback, so the
            // generation has to be checked again when it arrives.
            post([this, generation, done, listen, error] {
                if (generation != m_startGeneration)
                    return;
                if (error)
                    return failStart(*error, done);
                if (auto failed = listen())
                    return failStart(*failed, done);
                if (done)
                    done(std::nullopt);
            });
        });
    });
}

void RecognizerBase::setVoiceProcessing(bool on)
{
    if (on == m_voiceProcessing)
        return;
    m_voiceProcessing = on;
    // Only the flag changes here; startAudio() reads it when the restart runs, so switching on and
    // off quickly ends with the latest value.
    m_post([this] { scheduleRestart(voiceProcessingRestartDelay); });
}

void RecognizerBase::scheduleRestart(double delay)
{
    if (!restartsAllowed())
        return;
    m_pendingRestart.schedule(m_services.scheduler, delay, [this] { restartNow(); });
}

void RecognizerBase::restartNow()
{
    // Asked again because listening may have ended between scheduling and now.
    if (!restartsAllowed())
        return;
    m_pendingRestart.cancel();
    if (auto failed = restartAudioSide()) {
        m_probe->send({QStringLiteral("startFail"), firstCharacters(failed->description)});
        scheduleRestart(errorRestartDelay);
    }
}

std::optional<SpeechError> RecognizerBase::startAudio(RecognizerAudio::Sink sink)
{
    return m_audio.start(m_inputs, m_voiceProcessing, std::move(sink),
                         [this] { scheduleRestart(configurationRestartDelay); });
}

} // namespace lisorel
