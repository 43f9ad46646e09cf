// The reading screen's control of the speech recogniser: which one, how it is
// set up, its start with the fallback, and its failures.
#include "reading/readingscreen.h"

#include "journal/sessionjournal.h"
#include "script/scriptword.h"
#include "speech/audioprobe.h"
#include "speech/ondevicespeechrecognizer.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace lisorel {

namespace {
// As long as a warning toast stays.
constexpr double kRoomVoiceFailureSeconds = 8.0;
} // namespace

std::unique_ptr<OnDeviceSpeechRecognizer> ReadingScreen::makeOnDevice()
{
    return m_collaborators.recognizers.onDevice();
}

void ReadingScreen::toggleVoice(bool fromRemote)
{
    m_voiceAskedByRoom = fromRemote;
    m_roomVoiceFailure.cancel();
    m_engine->toggleVoice();
    if (m_engine->voiceOn())
        startSpeech();
    else
        stopSpeech();
    const auto snapshot = m_engine->timedSyncSnapshot();
    // A change the room asked for is not sent back to it.
    if (!fromRemote)
        voiceModeBroadcast(snapshot ? std::optional(snapshot->pos) : std::nullopt,
                           snapshot ? std::optional(snapshot->wps) : std::nullopt);
}

void ReadingScreen::toggleHighlight()
{
    if (m_engine->voiceOn()) {
        m_engine->toggleHighlight();
        return;
    }
    // With the voice off, C turns on both the coloured word and the voice.
    if (!m_engine->highlightOn())
        m_engine->toggleHighlight();
    toggleVoice(false);
}

void ReadingScreen::stopSpeech()
{
    if (m_speechService)
        m_speechService->stop();
}

SpeechRecognitionService& ReadingScreen::recognizer()
{
    if (!m_speechService) {
        if (m_collaborators.recognizers.analyzerAvailable()) {
            m_speechService = m_collaborators.recognizers.analyzer();
            m_onDevice = nullptr;
        }
        if (!m_speechService) {
            auto onDevice = makeOnDevice();
            m_onDevice = onDevice.get();
            m_speechService = std::move(onDevice);
        }
    }
    if (m_onDevice) {
        m_onDevice->contextualStrings =
            m_engine->alignmentConfig().useScriptVocabulary ? m_engine->scriptVocabulary() : QStringList();
        // PocketSphinx builds its language model from the script being read.
        m_onDevice->scriptText = m_engine->sourceText();
    }
    return *m_speechService;
}

void ReadingScreen::prepareSpeech()
{
    // The model is built in the background as the screen opens, so that the
    // first V listens at once; the recogniser keeps it while the text stays.
    recognizer().prepare();
}

void ReadingScreen::prepareSpeechOnceShown()
{
    const bool inSteps = m_attributedText && m_attributedText->length() >= PrompterTextController::kLaidOutInStepsFrom;
    if (!inSteps) {
        prepareSpeech();
        return;
    }
    // The layout and the model are both made in the background from the whole
    // text; one after the other, the memory each needs for a while is not
    // needed at the same time. The screen's view asks for the layout as it
    // appears: once a new text is shown, or a turn later if none is on its way.
    disconnect(m_speechOnceShown);
    const PrompterTextController& text = m_engine->textController();
    const auto prepareUnlessLayingOut = [this] {
        if (!m_shown || m_engine->textController().isPreparing())
            return;
        disconnect(m_speechOnceShown);
        // A voice started meanwhile has had its model made.
        if (!m_engine->voiceOn())
            prepareSpeech();
    };
    m_speechOnceShown = connect(&text, &PrompterTextController::layoutChanged, this,
                                [this, prepareUnlessLayingOut, shownBefore = text.textVersion()] {
                                    if (m_engine->textController().textVersion() > shownBefore)
                                        prepareUnlessLayingOut();
                                });
    m_afterAppear.push_back(
        m_services.scheduler.singleShot(0, [self = QPointer<ReadingScreen>(this), prepareUnlessLayingOut] {
            if (self && self->m_speechOnceShown)
                prepareUnlessLayingOut();
        }));
}

void ReadingScreen::startSpeech()
{
    SpeechRecognitionService& service = recognizer();
    configureSpeechService(service);
    m_voiceOnToast = m_engine->toastMessage();
    m_engine->voiceListening();
    startRecognizer(service, false);
}

void ReadingScreen::configureSpeechService(SpeechRecognitionService& service)
{
    service.setVoiceProcessing(inCall());
    QPointer<ReadingScreen> self(this);
    service.setOnFailure([self](const SpeechError& error) {
        if (self)
            self->handleSpeechError(error);
    });
    service.probe().report = [self](const QVariantList& items) {
        if (self)
            self->logAudio(items);
    };
}

void ReadingScreen::placeReader(int word)
{
    const std::vector<ScriptWord>& words = m_engine->words();
    if (!m_onDevice || !m_engine->voiceOn() || words.empty())
        return;
    m_onDevice->placeReader(words[std::size_t(std::clamp(word, 0, int(words.size()) - 1))].start);
}

void ReadingScreen::startRecognizer(SpeechRecognitionService& service, bool isFallback)
{
    QPointer<ReadingScreen> self(this);
    const bool onDevice = m_onDevice == &service || isFallback;
    if (onDevice)
        placeReader(m_engine->matchedWordIndex());
    service.start(
        [self](const QString& text) {
            if (self)
                self->m_engine->handleHeard(text);
        },
        [self, onDevice](std::optional<SpeechError> error) {
            if (!self)
                return;
            if (!error) {
                self->m_engine->voiceListening();
                return;
            }
            if (onDevice)
                self->handleSpeechError(*error);
            else
                // The analyzer's own failure is neither shown nor logged.
                self->fallBackToOnDevice();
        });
}

void ReadingScreen::fallBackToOnDevice()
{
    auto onDevice = makeOnDevice();
    m_onDevice = onDevice.get();
    // The analyzer is still inside its own callback: it is kept until the screen goes.
    m_replacedService = std::move(m_speechService);
    m_speechService = std::move(onDevice);
    configureSpeechService(*m_speechService);
    m_onDevice->contextualStrings = {};
    m_onDevice->scriptText = m_engine->sourceText();
    startRecognizer(*m_speechService, true);
}

void ReadingScreen::handleSpeechError(const SpeechError& error)
{
    // The toast that said the text follows the voice is no longer true: the
    // error is what the reader sees.
    if (m_voiceOnToast)
        m_engine->withdrawToast(*m_voiceOnToast);
    // What turning the voice off does, without its toast: the journal, the
    // target, the coloured word and the recogniser hear of it. The room does
    // not: a microphone that fails here says nothing of the others' voice, and
    // telling them would turn theirs off each time they turn it on.
    m_engine->voiceFailed(error.description);
    stopSpeech();
    // Started for the room, the voice failed without this reader asking: the
    // failure is told, then goes, as this reader may read on without a
    // microphone for as long as the room's voice lasts.
    if (m_voiceAskedByRoom) {
        const QString shown = *m_engine->voiceStatusText();
        m_roomVoiceFailure.schedule(m_services.scheduler, kRoomVoiceFailureSeconds, [this, shown] {
            if (m_engine->voiceStatusText() == shown)
                clearVoiceFailure();
        });
    }
}

void ReadingScreen::clearVoiceFailure()
{
    m_roomVoiceFailure.cancel();
    m_engine->clearVoiceFailure();
}

void ReadingScreen::logAudio(const QVariantList& items)
{
    QJsonArray args{inCall() ? 1 : 0};
    for (const QVariant& item : items)
        args.append(QJsonValue::fromVariant(item));
    m_engine->log(QStringLiteral("audio"), args);
}

} // namespace lisorel
