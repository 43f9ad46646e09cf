/*
 * Runs one document's reading from its appearance on screen to its removal. Appearing loads the
 * text into the engine, opens a journal and connects the signals that tie engine, session and
 * store together; disappearing undoes this in an order that keeps the engine's last signals from
 * the room and the store. While shown, changed reading settings flow from the engine into the
 * stored script, and a peer's edit flows from the store into the engine and the displayed text.
 * Input arrives through perform and the drag and pointer methods, which pass it to the engine,
 * open a sheet or emit a signal for the window.
 */
#include "reading/readingscreen.h"

#include "engine/freedmemory.h"
#include "journal/sessionjournal.h"
#include "reading/readinggeometry.h"
#include "reading/readingtexts.h"
#include "script/rtf.h"
#include "script/sharedscript.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/recognizers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSysInfo>

#include <limits>

namespace lisorel {

namespace {
// A share of the screen height, as in dragReadingLine: on a screen 1000 high one step moves the
// line by 30.
constexpr double kLineRatioStep = 0.03;
constexpr double kSpeedStep = 10;
constexpr int kFontStep = 8;
constexpr double kColumnStep = 100;

QString operatingSystemVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}
} // namespace

ReadingScreen::ReadingScreen(Services services, ScriptStore& store, SharedSession& session, ScriptDocument document,
                             QObject* parent)
    : ReadingScreen(services, store, session, std::move(document), Collaborators{}, parent)
{
}

ReadingScreen::ReadingScreen(Services services, ScriptStore& store, SharedSession& session, ScriptDocument document,
                             Collaborators collaborators, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_store(store),
      m_session(session),
      m_document(std::move(document)),
      m_collaborators(std::move(collaborators)),
      m_engine(std::make_unique<PrompterEngine>(services, m_collaborators.engine)),
      m_attributedText(std::make_shared<const AttributedText>())
{
    // A reference into the member, so the defaults filled in below stay with the screen. Only
    // empty members are filled, which leaves a caller's own factories in place.
    SpeechRecognizers& recognizers = m_collaborators.recognizers;
    if (!recognizers.onDevice)
        recognizers.onDevice = [services] { return makeOnDeviceRecognizer(services); };
    if (!recognizers.analyzer)
        recognizers.analyzer = [services] { return makeAnalyzerRecognizer(services); };
    if (!recognizers.analyzerAvailable) {
        // The lambda keeps this pointer, so the Defaults object must outlive the screen.
        Defaults* defaults = &services.defaults;
        recognizers.analyzerAvailable = [defaults] { return analyzerAvailable(*defaults); };
    }
    // The switch is set here and by the session (a refusal): the bar follows either.
    connect(&m_session, &SharedSession::temoinWantedChanged, this, &ReadingScreen::temoinOnChanged);
    // The side panel takes its room from the column's.
    const PrompterSettings& settings = m_engine->settings();
    // Either panel changes the width left for the text without the viewport changing, so
    // setViewportSize alone would leave the engine with an old column room.
    for (auto changed : {&PrompterSettings::showMinimapChanged, &PrompterSettings::showBigTimerChanged})
        connect(&settings, changed, this, &ReadingScreen::updateColumnRoom);
}

ReadingScreen::~ReadingScreen()
{
    // Has to come before the resets below, because disappear still uses the recogniser and closes
    // the journal with the engine's last word.
    if (m_shown)
        disappear();
    // The recogniser goes before the engine it feeds.
    m_speechService.reset();
    m_replacedService.reset();
}

// --- Lifecycle ------------------------------------------------------------------------

std::optional<ScriptDocument> ReadingScreen::storedCopy() const { return m_store.script(m_document.id); }

// The order matters: the journal's opening data is read from the loaded engine, and the session
// must hold the script before wireSession asks whether the room reads the same one. The journal is
// set before the engine starts.
void ReadingScreen::appear()
{
    m_shown = true;
    m_afterAppear.clear();
    // The stored copy carries the reading settings written back last time.
    loadDocument(storedCopy().value_or(m_document));
    // Reading a large text leaves much freed on this thread's heap, which the
    // text's layout, made on the pool thread, cannot use.
    if (m_attributedText->length() >= PrompterTextController::kLaidOutInStepsFrom)
        returnFreedMemory();
    wireSession();
    startJournal();
    m_engine->startEngine();
    prepareSpeechOnceShown();
    // Connected after the load, so that on a fresh appearance the settings the load puts into the
    // engine are not taken for changes by the reader.
    installReactions();
    // The catch-up comes once the screen is up, on the next turn of the main queue.
    QPointer<ReadingScreen> self(this);
    // The QPointer covers a screen destroyed before the turn comes, and the check of m_shown one
    // that was taken off.
    m_afterAppear.push_back(m_services.scheduler.singleShot(0, [self] {
        if (self && self->m_shown)
            self->catchUpWithRoom();
    }));
}

void ReadingScreen::disappear()
{
    // The last word is read while the engine still runs the document; afterwards the engine lets
    // go of the journal, so nothing from the steps below is written to a closed one.
    if (const auto& journal = m_engine->journal())
        journal->close(QJsonObject{{QStringLiteral("lastWord"), m_engine->matchedWordIndex()}});
    m_engine->setJournal(nullptr);
    disconnect(m_speechOnceShown);
    // Session links and reactions go before the engine stops. Otherwise signals emitted while
    // stopping could be broadcast to the room as the reader's doing, or written back as settings.
    unwireSession();
    removeReactions();
    m_afterAppear.clear();
    // Stopped but not destroyed: the recogniser stays with the screen for another appearance.
    if (m_speechService)
        m_speechService->stop();
    m_engine->stopEngine();
    // Nothing of a reading-line drag waits: the index is written now.
    if (m_indexWrite.isPending()) {
        // Without the cancel the delayed write would still come and save the index a second time.
        m_indexWrite.cancel();
        writeIndex();
    }
    m_shown = false;
}

void ReadingScreen::setAttributedText(AttributedText text)
{
    // A new object replaces the old one instead of changing it, so whoever still holds the
    // previous text keeps it intact.
    m_attributedText = std::make_shared<const AttributedText>(std::move(text));
    emit attributedTextChanged();
}

void ReadingScreen::loadDocument(const ScriptDocument& record)
{
    // The engine is given the plain string of this same text, so both must come from one record,
    // the text first.
    setAttributedText(attributedFromRTF(record.rtfData));
    m_engine->load(record, m_attributedText->string());
    noteTakeParticipants();
    // Every appearance passes here, and these links are not removed by disappear. The unique flag
    // keeps a second appearance from running the slots twice; it needs member functions as slots
    // and would not work with lambdas.
    for (auto changed : {&SharedSession::displayNameChanged, &SharedSession::stateChanged,
                         &SharedSession::membersChanged, &SharedSession::myIDChanged})
        connect(&m_session, changed, this, &ReadingScreen::noteTakeParticipants, Qt::UniqueConnection);
    connect(m_engine.get(), &PrompterEngine::recordingChanged, this, &ReadingScreen::recordingChanged,
            Qt::UniqueConnection);
    pushLocalScript(record);
}

void ReadingScreen::pushLocalScript(const ScriptDocument& record)
{
    const QString doc = record.shareDoc ? *record.shareDoc : uuidText(record.id);
    // Text and RTF come from what is on screen, not from the record, which gives only the title
    // and the id. The two can therefore not differ even when the record is older than the text.
    m_session.setLocalScript(m_attributedText->string(), record.title, doc,
                             QString::fromUtf8(rtfData(*m_attributedText)), false);
}

// Needs a loaded document: word count, sizes and speed are taken from the engine as they stand
// now, and the hash from the displayed text.
void ReadingScreen::startJournal()
{
    const AlignmentConfig& config = m_engine->alignmentConfig();
    const PrompterSettings& settings = m_engine->settings();
    const QJsonObject meta{
        {QStringLiteral("engine"), QStringLiteral("apple")},
        {QStringLiteral("words"), int(m_engine->words().size())},
        {QStringLiteral("fontSize"), m_engine->fontSize()},
        {QStringLiteral("colWidth"), m_engine->colWidth()},
        {QStringLiteral("speed"), m_engine->speed()},
        {QStringLiteral("catchUp"), QJsonArray{kCatchUpRawValue.valueOf(settings.catchUpForward()),
                                               kCatchUpRawValue.valueOf(settings.catchUpBackward())}},
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("tolerance"), qint64(config.matchTolerance)},
                     {QStringLiteral("lookAhead"), qint64(config.lookAhead)},
                     {QStringLiteral("lookBehind"), qint64(config.lookBehind)},
                     {QStringLiteral("extended"), qint64(config.extendedLookBehind)},
                     {QStringLiteral("wide"), config.wideSearchEnabled},
                     {QStringLiteral("coast"), config.autoAdvanceEnabled},
                     {QStringLiteral("coastWords"), qint64(config.autoAdvanceMaxWords)},
                     {QStringLiteral("vocabulary"), config.useScriptVocabulary}}},
        {QStringLiteral("scriptHash"), scriptHash(m_attributedText->string())},
        {QStringLiteral("shared"), sessionConnected()},
        {QStringLiteral("os"), operatingSystemVersion()},
    };
    auto journal = std::make_shared<SessionJournal>(meta, m_services, m_collaborators.journalFolder);
    // The words themselves go in only when the journal may share text; otherwise its opening data
    // describes the script by a hash and a word count.
    if (journal->sharesText())
        journal->setScript(m_engine->wordTexts());
    m_engine->setJournal(std::move(journal));
}

// --- Reactions while shown -------------------------------------------------------------

void ReadingScreen::installReactions()
{
    // Makes a repeated call harmless: several reactions are lambdas, which Qt cannot connect
    // uniquely, so a second set would run beside the first.
    removeReactions();
    PrompterEngine* engine = m_engine.get();
    for (auto changed : {&PrompterEngine::speedChanged, &PrompterEngine::fontSizeChanged,
                         &PrompterEngine::colWidthChanged, &PrompterEngine::cursorRatioChanged})
        m_reactions.append(connect(engine, changed, this, &ReadingScreen::persistReadingSettings));
    // The change is logged even with the voice never used. The recogniser is made on first need,
    // so there may be none to switch yet.
    m_reactions.append(connect(&m_session, &SharedSession::inCallChanged, this, [this] {
        const bool call = m_session.inCall();
        m_engine->log(QStringLiteral("call"), {call ? 1 : 0});
        if (m_speechService)
            m_speechService->setVoiceProcessing(call);
    }));
    m_reactions.append(connect(engine, &PrompterEngine::localManualPosition, this, &ReadingScreen::placeReader));
    m_reactions.append(connect(&m_session, &SharedSession::temoinTaken, this,
                               [this](const QString& refusal) { m_engine->showToast(refusal); }));
    // A témoin that could not be sent in the end is told where the reader looks.
    m_reactions.append(connect(&m_session, &SharedSession::temoinStatusChanged, this, [this] {
        const auto status = m_session.temoinStatus();
        if (status && status->startsWith(QStringLiteral("⚠︎")))
            m_engine->showToast(*status);
    }));
    // The store reports edits of whichever document a peer changed; those with another id are
    // passed over here.
    m_reactions.append(connect(&m_store, &ScriptStore::remoteEditChanged, this, [this] {
        const auto& edit = m_store.remoteEdit();
        if (edit && edit->docID == m_document.id)
            applyRemoteEdit(*edit);
    }));
}

void ReadingScreen::removeReactions()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_reactions))
        disconnect(connection);
    m_reactions.clear();
}

// Updates the stored script at once but delays the index write. A drag of the reading line comes
// through here at each change of the ratio, and the list follows it while the file is written
// after the drag settles.
void ReadingScreen::persistReadingSettings()
{
    // A copy is edited and handed back whole through setScripts, so the store's own list is never
    // changed behind its back.
    std::vector<ScriptDocument> scripts = m_store.scripts();
    auto record = std::find_if(scripts.begin(), scripts.end(),
                               [this](const ScriptDocument& script) { return script.id == m_document.id; });
    // A document that is no longer in the store is left out, not added again.
    if (record == scripts.end())
        return;
    const PrompterEngine& e = *m_engine;
    // Stops a signal that brings no new value from replacing the list and putting off the pending
    // index write.
    if (record->speed == e.speed() && record->fontSize == e.fontSize() && record->columnWidth == e.colWidth()
        && record->cursorRatio == e.cursorRatio())
        return;
    record->speed = e.speed();
    record->fontSize = e.fontSize();
    record->columnWidth = e.colWidth();
    record->cursorRatio = e.cursorRatio();
    m_store.setScripts(std::move(scripts));
    m_indexWrite.schedule(m_services.scheduler, ScriptStore::kSaveDelay, [this] { writeIndex(); });
}

void ReadingScreen::writeIndex() { m_store.saveIndex(); }

void ReadingScreen::applyRemoteEdit(const ScriptStore::RemoteEdit& edit)
{
    // The engine compares its present text with the new one, so it must get the edit first; the
    // result says which range to mark and what place the toast names.
    const TextChange change = m_engine->textDidChange(edit.text.string());
    // Set before setAttributedText, whose signal makes the view take the new text: the mark must
    // already be waiting then.
    if (change.changedRange)
        m_engine->textController().setPendingChangeMark(change.changedRange);
    setAttributedText(edit.text);
    // The stored copy is preferred because its title or shareDoc may have changed since this
    // screen was made; m_document is const and keeps the values of that time.
    pushLocalScript(storedCopy().value_or(m_document));
    m_engine->showToast(remoteEditToast(edit.who, change.where));
}

// --- View state --------------------------------------------------------------------------

void ReadingScreen::setHudHeight(double height)
{
    if (assignChanged(m_hudHeight, height))
        emit hudHeightChanged();
    // Passed on even when the height is unchanged; only the signal above depends on a change.
    m_engine->setBottomInset(height);
}

void ReadingScreen::setViewportSize(double width, double height)
{
    m_engine->setViewportWidth(width);
    m_engine->setViewportHeight(height);
    updateColumnRoom();
}

void ReadingScreen::updateColumnRoom()
{
    const PrompterSettings& settings = m_engine->settings();
    const double width = m_engine->viewportWidth();
    const double inset = ReadingLayout::panelInset(settings.showMinimap(), settings.showBigTimer());
    // Until the viewport has a width, infinity stands for no limit, so the column width is not
    // squeezed to nothing before the first layout.
    m_engine->setColumnRoom(width > 0 ? ReadingLayout::lineWidth(width, inset)
                                      : std::numeric_limits<double>::infinity());
}

// --- Actions ---------------------------------------------------------------------------------

void ReadingScreen::exit() { emit exitRequested(); }

void ReadingScreen::perform(ReadingAction action)
{
    PrompterEngine& e = *m_engine;
    using A = ReadingAction;
    // No default label, so a compiler that warns about unhandled enum values can point to a new
    // action without a case.
    switch (action) {
    case A::TogglePlay:
        e.togglePlay();
        break;
    case A::JumpToStart:
        e.jumpToStart();
        break;
    case A::JumpToEnd:
        e.jumpToEnd();
        break;
    case A::SlowDown:
        e.adjustSpeed(-kSpeedStep);
        break;
    case A::SpeedUp:
        e.adjustSpeed(kSpeedStep);
        break;
    case A::SmallerText:
        e.adjustFontSize(-kFontStep);
        break;
    case A::LargerText:
        e.adjustFontSize(kFontStep);
        break;
    case A::NarrowerColumn:
        e.adjustColumnWidth(-kColumnStep);
        break;
    case A::WiderColumn:
        e.adjustColumnWidth(kColumnStep);
        break;
    case A::LineRatioUp:
        // A larger ratio is a line further along the screen height: from 0.22 one step asks for
        // 0.25.
        e.setReadingLine(e.cursorRatio() + kLineRatioStep);
        break;
    case A::LineRatioDown:
        e.setReadingLine(e.cursorRatio() - kLineRatioStep);
        break;
    case A::ToggleVoice:
        // False marks the change as this reader's own; changes that come from the room pass true.
        toggleVoice(false);
        break;
    case A::ToggleHighlight:
        toggleHighlight();
        break;
    case A::ToggleHeardWords:
        e.toggleHeardWords();
        break;
    case A::ToggleReadingLine:
        e.toggleReadingLine();
        break;
    case A::ToggleCamera:
        e.toggleCameraVignette();
        break;
    case A::ToggleTemoin:
        toggleTemoin();
        break;
    case A::ToggleRecording:
        toggleRecording();
        break;
    case A::OpenColours:
        setActiveSheet(PrompterSheet::Theme);
        break;
    case A::CycleTheme:
        e.cycleTheme();
        break;
    case A::ToggleMinimap:
        e.toggleMinimap();
        break;
    case A::ToggleBigTimer:
        e.toggleBigTimer();
        break;
    case A::ToggleFullScreen:
        // The window's state is not the screen's to change, so full screen, help and exit leave
        // here as signals.
        emit fullScreenToggleRequested();
        break;
    case A::LeaveFullScreen:
        emit fullScreenLeaveRequested();
        break;
    case A::CycleHudMode:
        e.cycleHudMode();
        break;
    case A::OpenSession:
        setActiveSheet(PrompterSheet::Session);
        break;
    case A::OpenSettings:
        setActiveSheet(PrompterSheet::Settings);
        break;
    case A::OpenHelp:
        emit helpRequested();
        break;
    case A::Exit:
        exit();
        break;
    }
}

QString ReadingScreen::timeSummary() const
{
    return m_engine->timeSummaryText();
}

void ReadingScreen::chooseSpeaker(const QString& value)
{
    m_engine->settings().setMeSpeaker(value);
    m_engine->showToast(speakerChoiceToast(value, m_engine->speakers()));
}

void ReadingScreen::dragReadingLine(double dy, double screenHeight)
{
    // The first move of a drag fixes the ratio it starts from. As dy counts from that start and
    // not from the previous move, adding it to the current ratio would count the same distance
    // again and again.
    if (!m_draggingCursor) {
        setDraggingCursor(true);
        m_dragStartCursorRatio = m_engine->cursorRatio();
    }
    // Guards the division when the screen has no height yet. With a start of 0.22, a dy of 90 on a
    // height of 900 asks for 0.32.
    if (screenHeight > 0)
        m_engine->setReadingLine(m_dragStartCursorRatio + dy / screenHeight);
}

void ReadingScreen::endReadingLineDrag() { setDraggingCursor(false); }

void ReadingScreen::dragText(double dy)
{
    // beginDrag is called once per drag, before the first dragChanged, and the flag stays set
    // until endTextDrag.
    if (!m_draggingContent) {
        setDraggingContent(true);
        m_engine->beginDrag();
    }
    m_engine->dragChanged(dy);
}

void ReadingScreen::endTextDrag()
{
    setDraggingContent(false);
    m_engine->endDrag();
}

void ReadingScreen::pointerMoved(double yFromBottom)
{
    PrompterEngine& e = *m_engine;
    // Hovering counts only for a hidden bar that is peeking, with a margin of 8 above it: a bar
    // 100 high is hovered below 108. The peek is read before peekHud runs, so the move that calls
    // the bar up is judged by the state before it.
    e.setHudHovered(e.settings().hudMode() == HudMode::Hidden && e.hudPeek() && yFromBottom < m_hudHeight + 8);
    // The zone that calls the bar up is fixed and does not depend on the bar's height.
    if (yFromBottom < 160)
        e.peekHud();
}

} // namespace lisorel
