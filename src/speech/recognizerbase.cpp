#include "speech/recognizerbase.h"

namespace lisorel {

RecognizerBase::RecognizerBase(Services services, AudioInputFactory inputs, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_inputs(std::move(inputs)),
      m_probe(new AudioProbe(services, this)),
      m_audio(*m_probe)
{
}

void RecognizerBase::setVoiceProcessing(bool on)
{
    if (on == m_voiceProcessing)
        return;
    m_voiceProcessing = on;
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
