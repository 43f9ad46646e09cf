#pragma once

#include "base/services.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/speechanalyzerrecognizer.h"

#include <memory>

namespace lisorel {

// The recognisers as the reading screen makes them: the sound server's
// microphone, PocketSphinx for the on-device recogniser and Vosk for the
// analyzer, both finding their models through services.defaults. Every
// recogniser of a kind shares one engine for the application's life, so that a
// model prepared for one reading is still there for the next.
std::unique_ptr<OnDeviceSpeechRecognizer> makeOnDeviceRecognizer(Services services, QObject* parent = nullptr);
std::unique_ptr<SpeechAnalyzerRecognizer> makeAnalyzerRecognizer(Services services, QObject* parent = nullptr);

// Whether the analyzer can be chosen: the Vosk library and a French model are
// installed. When it cannot, or its start fails, the on-device recogniser serves.
bool analyzerAvailable(const Defaults& defaults);

} // namespace lisorel
