#pragma once

#include "base/enumtext.h"
#include "base/scheduler.h"
#include "base/services.h"
#include "engine/observableproperty.h"
#include "engine/prompterengine.h"
#include "engine/promptertextcontroller.h"
#include "reading/readingaction.h"
#include "script/scriptdocument.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"
#include "speech/speecherror.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class OnDeviceSpeechRecognizer;
class SpeechRecognitionService;

// The sheets the reading screen shows over itself.
enum class PrompterSheet { Theme, Settings, Session, Help };

inline constexpr auto kPrompterSheetText = enumTable<PrompterSheet, QStringView>(
    {{PrompterSheet::Theme, u"theme"}, {PrompterSheet::Settings, u"settings"}, {PrompterSheet::Session, u"session"},
     {PrompterSheet::Help, u"help"}});

// How the reading screen makes its recognisers; an empty member takes the real one.
struct SpeechRecognizers {
    std::function<std::unique_ptr<OnDeviceSpeechRecognizer>()> onDevice;
    std::function<std::unique_ptr<SpeechRecognitionService>()> analyzer;
    // The analyzer's engine and model are installed.
    std::function<bool()> analyzerAvailable;
};

// The reading screen of one document: owns its reading engine and its
// recogniser, opens and closes the reading's journal, writes the reading
// settings back to the stored script, takes peers' edits, and carries out what
// the reader asks by key, button or pointer. The widgets show it and forward
// input to it. Main thread only.
class ReadingScreen : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        PrompterEngine::Collaborators engine;
        SpeechRecognizers recognizers;
        // Where journals are written; empty: the journal folder.
        QString journalFolder;
    };

    ReadingScreen(Services services, ScriptStore& store, SharedSession& session, ScriptDocument document,
                  QObject* parent = nullptr);
    ReadingScreen(Services services, ScriptStore& store, SharedSession& session, ScriptDocument document,
                  Collaborators collaborators, QObject* parent = nullptr);
    ~ReadingScreen() override;

    ReadingScreen(const ReadingScreen&) = delete;
    ReadingScreen& operator=(const ReadingScreen&) = delete;

    PrompterEngine& engine() { return *m_engine; }
    SharedSession& session() { return m_session; }
    const PrompterEngine& engine() const { return *m_engine; }
    const ScriptDocument& document() const { return m_document; }
    // The text on screen; a new object for every new text.
    const PrompterTextController::Text& attributedText() const { return m_attributedText; }

    // --- Lifecycle -----------------------------------------------------------
    // Put on screen: loads the stored copy, opens the journal, starts the engine;
    // the catch-up with the room follows on the next turn of the main queue.
    void appear();
    // Taken off screen: closes the journal, stops the recogniser and the engine.
    void disappear();
    bool isShown() const { return m_shown; }

    // --- What the reader asks --------------------------------------------------
    void perform(ReadingAction action);
    void exit();
    // V: switches voice following; `fromRemote` for a change the room asked for.
    void toggleVoice(bool fromRemote = false);
    // C: the coloured word, and with the voice off the voice mode too.
    void toggleHighlight();
    // R: a take here, or for everyone in a shared session.
    void toggleRecording();
    // The toolbar's Témoin switch: the session's wish to film the call's témoin.
    void toggleTemoin();
    // The speaker picker: `value` is a lower-case name, or empty for none.
    void chooseSpeaker(const QString& value);

    // --- What the bar shows besides the engine ------------------------------------
    QString timeSummary() const;
    // The wish to film the call's témoin (the session's temoinWanted).
    bool temoinOn() const { return m_session.temoinWanted(); }
    bool sessionConnected() const;
    Services services() const { return m_services; }

    // The reading-line drag: the line follows the pointer by `dy` of `screenHeight`.
    void dragReadingLine(double dy, double screenHeight);
    void endReadingLineDrag();
    // The text drag: `dy` since the press, positive downwards.
    void dragText(double dy);
    void endTextDrag();
    // The pointer moved `yFromBottom` above the bottom edge of the window.
    void pointerMoved(double yFromBottom);

    // --- Shared session ------------------------------------------------------------
    // In a room that reads the same script as this screen.
    bool isRoomInSync() const;

    // --- Speech ------------------------------------------------------------------
    SpeechRecognitionService* speechService() const { return m_speechService.get(); }
    void handleSpeechError(const SpeechError& error);
    void logAudio(const QVariantList& items);

    // --- View state ----------------------------------------------------------------
    LISOREL_PROPERTY(std::optional<PrompterSheet>, activeSheet, ActiveSheet)
    LISOREL_PROPERTY(bool, draggingCursor, DraggingCursor, false)
    LISOREL_PROPERTY(bool, draggingContent, DraggingContent, false)
    // Height of the bottom bar; the engine keeps the same as its bottom inset.
    LISOREL_PROPERTY_WITHOUT_SETTER(double, hudHeight, HudHeight, 0)
    void setHudHeight(double height);
    // The size of the screen, which the engine follows, and the room it leaves
    // the text column.
    void setViewportSize(double width, double height);

signals:
    void attributedTextChanged();
    void temoinOnChanged();
    // What the window around the screen does for it.
    void exitRequested();
    void fullScreenToggleRequested();
    void fullScreenLeaveRequested();
    void helpRequested();

private:
    // The record of the store with this document's id, if any.
    std::optional<ScriptDocument> storedCopy() const;
    void loadDocument(const ScriptDocument& record);
    void pushLocalScript(const ScriptDocument& record);
    void startJournal();
    void installReactions();
    void removeReactions();
    void persistReadingSettings();
    // What the side panel leaves of the viewport's width, for the engine.
    void updateColumnRoom();
    void writeIndex();
    void applyRemoteEdit(const ScriptStore::RemoteEdit& edit);

    // Between the engine and the shared session.
    // Tells the engine who a take is of, as the room now stands.
    void noteTakeParticipants();
    // Tells the engine whether the room reads in step with this screen.
    void noteRoomSync();
    void wireSession();
    void unwireSession();
    void catchUpWithRoom();
    void broadcastPlayback(bool running, std::optional<double> pos, std::optional<double> wps);
    void voiceModeBroadcast(std::optional<double> pos, std::optional<double> wps);
    void writeRoomMoment(bool running, std::optional<double> pos, std::optional<double> wps,
                         std::optional<bool> voice);
    void sendPlayback(bool running, std::optional<double> pos, std::optional<double> wps, std::optional<bool> voice);
    void applyRemoteVoiceMode(bool on);
    void answerRecordPrepare(const QString& prep);
    void recordingChanged(bool recording);
    void setAttributedText(AttributedText text);

    // Speech control.
    // The recogniser of this screen, chosen on first need, set to hear the script.
    SpeechRecognitionService& recognizer();
    void prepareSpeech();
    // The same once the text is shown, for a text laid out in steps.
    void prepareSpeechOnceShown();
    void startSpeech();
    void configureSpeechService(SpeechRecognitionService& service);
    void startRecognizer(SpeechRecognitionService& service, bool isFallback);
    void stopSpeech();
    // The voice's error status goes (a failure the room's voice made here).
    void clearVoiceFailure();
    void fallBackToOnDevice();
    // The on-device recogniser looks for the reader from `word`, where the
    // line is as the voice starts or where the hand put it.
    void placeReader(int word);
    std::unique_ptr<OnDeviceSpeechRecognizer> makeOnDevice();
    bool inCall() const;

    Services m_services;
    ScriptStore& m_store;
    SharedSession& m_session;
    const ScriptDocument m_document;
    Collaborators m_collaborators;
    std::unique_ptr<PrompterEngine> m_engine;
    PrompterTextController::Text m_attributedText;

    std::unique_ptr<SpeechRecognitionService> m_speechService;
    // The same recogniser when it is the on-device one, which takes the script.
    OnDeviceSpeechRecognizer* m_onDevice = nullptr;
    // An analyzer that failed to start and was replaced by the on-device recogniser.
    std::unique_ptr<SpeechRecognitionService> m_replacedService;
    // The toast that announced the voice mode at the last start.
    std::optional<QString> m_voiceOnToast;
    // The last start of the voice came from the room's: a failure of this
    // microphone is then shown as long as a warning, and goes with the room's voice.
    bool m_voiceAskedByRoom = false;
    WorkItem m_roomVoiceFailure;

    bool m_shown = false;
    double m_dragStartCursorRatio = 0.22;
    QList<QMetaObject::Connection> m_reactions;
    // While shown: the session's events for this screen, and its place among
    // the shown screens.
    QList<QMetaObject::Connection> m_sessionLinks;
    SharedSession::ScreenRegistration m_shownScreen;
    // Turns of the main queue after appearing; a new appearance drops the old ones.
    std::vector<Timer> m_afterAppear;
    // Waits for a text laid out in steps to be shown before the model is made.
    QMetaObject::Connection m_speechOnceShown;
    // A reading-line drag changes the settings at every pointer move: the
    // index waits for the store's save delay after the last one.
    WorkItem m_indexWrite;
};

} // namespace lisorel
