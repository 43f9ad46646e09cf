#include "speech/recognizers.h"

#include "speech/pocketsphinxengine.h"
#include "speech/qtaudioinput.h"
#include "speech/voskengine.h"

namespace lisorel {

std::unique_ptr<OnDeviceSpeechRecognizer> makeOnDeviceRecognizer(Services services, QObject* parent)
{
    Defaults* defaults = &services.defaults;
    return std::make_unique<OnDeviceSpeechRecognizer>(
        services, [defaults](SpeechError* why) { return PocketSphinxEngine::make(*defaults, why); },
        QtAudioInput::factory(), parent);
}

std::unique_ptr<SpeechAnalyzerRecognizer> makeAnalyzerRecognizer(Services services, QObject* parent)
{
    Defaults* defaults = &services.defaults;
    return std::make_unique<SpeechAnalyzerRecognizer>(
        services, [defaults](SpeechError* why) { return VoskEngine::make(*defaults, why); }, QtAudioInput::factory(),
        parent);
}

bool analyzerAvailable(const Defaults& defaults) { return VoskEngine::assetsInstalled(defaults); }

} // namespace lisorel
