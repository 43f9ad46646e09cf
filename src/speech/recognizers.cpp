#include "speech/recognizers.h"

#include "speech/pocketsphinxengine.h"
#include "speech/pulseaudioinput.h"
#include "speech/speechmodels.h"
#include "speech/sphinxdecoder.h"
#include "speech/voskengine.h"

#include <QCoreApplication>

namespace lisorel {

namespace {

// One engine of each kind for the whole application, kept from one reading to
// the next: the model a reading prepared serves the next reading of the same
// text, and a reading screen that closes never waits for its engine. It is
// made again when the models it was made from change. Main thread.
class KeptEngine {
public:
    using Make = std::function<std::shared_ptr<SpeechEngine>(SpeechError* why)>;

    std::shared_ptr<SpeechEngine> get(const QString& models, const Make& make, SpeechError* why)
    {
        if (m_engine && m_models == models)
            return m_engine;
        static const bool atQuit = [] {
            // The engines go when the application quits, and their threads end then.
            if (QCoreApplication::instance())
                qAddPostRoutine([] {
                    pocketSphinx().m_engine.reset();
                    vosk().m_engine.reset();
                    EngineThread::finishAll();
                });
            return true;
        }();
        (void)atQuit;
        m_engine = make(why);
        m_models = m_engine ? models : QString();
        return m_engine;
    }

    static KeptEngine& pocketSphinx()
    {
        static KeptEngine kept;
        return kept;
    }
    static KeptEngine& vosk()
    {
        static KeptEngine kept;
        return kept;
    }

private:
    QString m_models;
    std::shared_ptr<SpeechEngine> m_engine;
};

} // namespace

std::unique_ptr<OnDeviceSpeechRecognizer> makeOnDeviceRecognizer(Services services, QObject* parent)
{
    Defaults* defaults = &services.defaults;
    return std::make_unique<OnDeviceSpeechRecognizer>(
        services,
        [defaults](SpeechError* why) {
            const QString models = speechmodels::modelFolder(*defaults, speechmodels::pocketSphinxModelKey,
                                                             QStringLiteral("pocketsphinx"))
                                   + u'\n' + englishAcousticModel();
            return KeptEngine::pocketSphinx().get(
                models, [defaults](SpeechError* e) { return PocketSphinxEngine::make(*defaults, e); }, why);
        },
        PulseAudioInput::factory(), parent);
}

std::unique_ptr<SpeechAnalyzerRecognizer> makeAnalyzerRecognizer(Services services, QObject* parent)
{
    Defaults* defaults = &services.defaults;
    return std::make_unique<SpeechAnalyzerRecognizer>(
        services,
        [defaults](SpeechError* why) {
            const QString models = speechmodels::voskLibraryCandidates(*defaults).join(u'\n') + u'\n'
                                   + speechmodels::modelFolder(*defaults, speechmodels::voskModelKey,
                                                               QStringLiteral("vosk"));
            return KeptEngine::vosk().get(
                models, [defaults](SpeechError* e) { return VoskEngine::make(*defaults, e); }, why);
        },
        PulseAudioInput::factory(), parent);
}

bool analyzerAvailable(const Defaults& defaults) { return VoskEngine::assetsInstalled(defaults); }

} // namespace lisorel
