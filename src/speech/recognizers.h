#pragma once

#include "base/services.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/speechanalyzerrecognizer.h"

#include <memory>

namespace lisorel {

// The recognisers as the reading screen makes them: the microphone through Qt
// Multimedia, PocketSphinx for the on-device recogniser and Vosk for the
// analyzer, both finding their models through services.defaults.
std::unique_ptr<OnDeviceSpeechRecognizer> makeOnDeviceRecognizer(Services services, QObject* parent = nullptr);
std::unique_ptr<SpeechAnalyzerRecognizer> makeAnalyzerRecognizer(Services services, QObject* parent = nullptr);

// Whether the analyzer can be chosen: the Vosk library and a French model are
// installed. When it cannot, or its start fails, the on-device recogniser serves.
bool analyzerAvailable(const Defaults& defaults);

} // namespace lisorel
