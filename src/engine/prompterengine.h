#pragma once

#include "alignment/alignmentconfig.h"
#include "base/services.h"
#include "engine/enginetypes.h"
#include "engine/finishedtake.h"
#include "engine/observableproperty.h"
#include "engine/opentakes.h"
#include "engine/promptersettings.h"
#include "engine/textgeometry.h"
#include "engine/voicefollower.h"
#include "engine/wordgeometry.h"
#include "script/scriptdocument.h"
#include "script/scriptword.h"
#include "script/textcomparison.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class CameraPreviewModel;
class DisplayAwakeHold;
class DisplaySleepInhibitor;
class FrameClock;
class PrompterTextController;
class SaveDialogs;
class SessionJournal;

// What an edit of the text read did: the words it changed (none when only the
// formatting changed) and where they lie relative to the reader.
struct TextChange {
    std::optional<TextRange> changedRange;
    EditPlace where = EditPlace::Formatting;
    bool operator==(const TextChange&) const = default;
};

// Where the user's next own line starts and its first words.
struct OwnLine {
    int firstWord = 0;
    QString preview;
    bool operator==(const OwnLine&) const = default;
};

// The state of one reading screen and the rules that move its text past the
// reading line, frame by frame. Lives on the main thread; every property
// notifies only on a real change (a NaN always counts).
class PrompterEngine : public QObject {
    Q_OBJECT
public:
    // The engine's own seams; each one left empty takes the real one.
    struct Collaborators {
        // A frame clock for each start, paced by the screen `window` is on (none
        // before the reading window is known) (default: the display-paced clock
        // on the services' clock).
        std::function<std::unique_ptr<FrameClock>(QWindow* window)> makeFrameClock;
        // The camera (default: none, every take fails with a message).
        std::function<std::unique_ptr<CameraPreviewModel>()> makeCamera;
        // What the word geometry measures (default: the text controller's layout).
        const TextGeometry* geometry = nullptr;
        // The display-sleep inhibitor (default: the process's).
        DisplaySleepInhibitor* displaySleep = nullptr;
        // The save dialogue of a finished take (default, without windows: the movie
        // is kept in the movies folder under its suggested name, numbered when taken).
        std::shared_ptr<SaveDialogs> saveDialogs;
        // Where a take saved after its engine went is kept, since no reading screen
        // is left to show its card (default: only the movie stays, on disk).
        std::function<void(const FinishedTake&)> keepOrphanTake;
        // The process's takes not over yet, which a quit waits for (default:
        // this engine's own list, which nobody waits for).
        OpenTakes* openTakes = nullptr;
    };

    // Reads the display settings from the services' defaults.
    explicit PrompterEngine(Services services, QObject* parent = nullptr);
    PrompterEngine(Services services, Collaborators collaborators, QObject* parent = nullptr);
    ~PrompterEngine() override;

    PrompterEngine(const PrompterEngine&) = delete;
    PrompterEngine& operator=(const PrompterEngine&) = delete;

    // Constants of the engine's life.
    static constexpr double remoteFollowTimeout = 4.0;
    static constexpr double relayoutHold = 0.35;
    const ScrollEngine& scrollEngine() const { return m_scrollEngine; }

    // Owned collaborators.
    PrompterSettings& settings() { return m_settings; }
    const PrompterSettings& settings() const { return m_settings; }
    PrompterTextController& textController() { return *m_textController; }
    const PrompterTextController& textController() const { return *m_textController; }
    const VoiceFollower& voiceFollower() const { return m_follower; }
    CameraPreviewModel& camera() { return *m_camera; }
    FrameClock* frameClock() const { return m_frameClock.get(); }
    bool holdsDisplayAwake() const;
    const AlignmentConfig& alignmentConfig() const { return m_alignmentConfig; }

    // The journal of the reading; entries are dropped while none is installed.
    void setJournal(std::shared_ptr<SessionJournal> journal) { m_journal = std::move(journal); }
    const std::shared_ptr<SessionJournal>& journal() const { return m_journal; }
    void log(const QString& kind, const QJsonArray& args = {});

    // --- Lifecycle -------------------------------------------------------

    // Takes the document's title and reading settings and the words of its plain text.
    void load(const ScriptDocument& document, const QString& text);
    // A new text while reading: keeps the reader on the same word and tells
    // which words changed and where they lie.
    TextChange textDidChange(const QString& text);
    void applyAlignmentConfig(const AlignmentConfig& config);
    void startEngine();
    void stopEngine();
    // The window the reading is shown in: each start's frame clock keeps pace
    // with the screen that window is on, and follows it to another screen.
    void setFrameWindow(QWindow* window) { m_frameWindow = window; }

    // One display frame: dt seconds since the previous one, now the media time.
    void tick(double dt, double now);

    // --- Word geometry ----------------------------------------------------

    WordGeometry geometry() const { return WordGeometry(*m_words, m_geometry, m_fontSize); }
    // The UTF-16 range of one word in the source text.
    TextRange wordRange(int wordIndex) const;
    std::optional<double> wordTop(int wordIndex) const { return geometry().top(wordIndex); }
    int wordIndex(std::optional<double> y = std::nullopt) const;
    std::optional<LineSpan> lineSpan(int wordIndex) const { return geometry().lineSpan(wordIndex); }
    double fractionalWord(double y) const { return geometry().fractionalWord(y); }
    double offsetForWord(double position) const { return geometry().offsetForWord(position, m_offset); }
    double pixelsPerWord(int wordIndex, int window) const { return geometry().pixelsPerWord(wordIndex, window); }
    // Holds the reading position for the next relayout (font size, column width).
    void anchorReadingPosition();
    void applyRelayoutAnchor(double now);
    void rebuildMinimap();

    // The frame loop's own bookkeeping, read-only.
    const std::optional<RelayoutAnchor>& relayoutAnchor() const { return m_relayoutAnchor; }
    const std::optional<MinimapKey>& minimapKey() const { return m_minimapKey; }
    // Raised by one at each rebuild of the minimap's lines.
    int minimapVersion() const { return m_minimapVersion; }
    const std::optional<TimedBase>& timedBase() const { return m_timedBase; }
    const std::optional<double>& timedVelocity() const { return m_timedVelocity; }
    double lastRemoteFollowTime() const { return m_lastRemoteFollowTime; }

    // --- Display ----------------------------------------------------------

    std::optional<OwnLine> nextOwnLine() const;
    std::optional<QString> matchedWordText() const;
    double timedWordsPerSecond() const;

    // --- Toasts, peeks and bar ----------------------------------------------

    void showToast(const QString& text);
    // Takes `text` down before its time when it is still the toast shown.
    void withdrawToast(const QString& text);
    void peekReadingLine();
    void peekHud();
    void cycleHudMode();
    void toggleMinimap();
    void toggleBigTimer();
    void toggleCameraVignette();
    void toggleHeardWords();
    void toggleReadingLine();
    void cycleTheme();

    // --- Voice following ------------------------------------------------------

    // A partial transcript from the recogniser: the whole text heard so far.
    void handleHeard(const QString& text);
    // The reading pace after an accepted word.
    void updatePace(int index);
    void toggleVoice();
    void toggleHighlight();
    // The recogniser listens.
    void voiceListening();
    // The recogniser failed (`description`, for the reader): the status shows it
    // and voice following stops without a toast; the journal, the target and the
    // coloured word hear of it.
    void voiceFailed(const QString& description);
    // The status of a failed voice goes (nothing when the voice did not fail).
    void clearVoiceFailure();
    // The script's longer words, longest first, to help the recogniser.
    QStringList scriptVocabulary() const;
    const VoiceTracking& voiceTracking() const { return m_follower.tracking(); }

    // --- Manual moves and reading adjustments ----------------------------------

    // A move by hand pauses fixed-speed scrolling (and a shared playback).
    void pauseForManualMove();
    // Tells the journal and the session the word now at the reading line.
    void noteManualPosition();
    // Manual scrolling lasts until 0.8 s after the last move.
    void scheduleManualScrollEnd();
    void seekFromMinimap(double y, bool ended);
    void scrollBy(double delta);
    void beginDrag();
    // translation: points the pointer moved down since the drag began.
    void dragChanged(double translation);
    void endDrag();
    void jumpToStart();
    void jumpToEnd();
    void togglePlay();
    void adjustSpeed(double delta);
    // Only the sign of `step` counts.
    void adjustFontSize(int step);
    void adjustColumnWidth(double delta);
    // The column's width as the reader sees it: their own, within the room the
    // screen leaves it (and at least one point).
    double shownColumnWidth() const { return std::max(1.0, std::min(m_colWidth, m_columnRoom)); }
    // The new ratio itself, clamped to 0.08 … 0.6.
    void setReadingLine(double ratio);
    // Points a second actually read, once there is something to measure.
    std::optional<double> measuredPace() const;
    double remainingSeconds() const;
    QString timeSummaryText() const;

    // --- Remote following and shared playback -----------------------------------

    // A peer's reading position (a word index of this text; any other number,
    // as a peer may send, is ignored).
    void followRemoteWord(qint64 word);
    // A peer's play or pause; values a peer could send wrong are checked first.
    void applyRemotePlayback(const PlaybackSync& sync);
    // Re-anchors local timed scrolling when it is shared; what to tell the peers.
    std::optional<PlaybackPosition> timedSyncSnapshot();
    // The reading screen leaves the session: shared timed scrolling, following,
    // countdown and a prepared camera go.
    void teardownSync();

    // --- Takes ---------------------------------------------------------------------

    // R: starts a take, or stops the one being filmed.
    void toggleRecording();
    // Ends this engine's take at once without questions (its window closes): a
    // start is called off; a take being filmed, stopped or saved is kept in the
    // movies folder under its suggested name.
    void keepTake();
    // Shared takes: gets the camera ready (done gets none, or the camera's message).
    void prepareSharedRecording(std::function<void(std::optional<QString> error)> done);
    void prepareWithoutCamera();
    void cancelPreparedRecording(const QString& reason);
    void startCountdown(int seconds);
    // The room stops its take: whatever stage this computer is at ends, a take
    // being filmed or starting included.
    void stopSharedRecording();
    // This computer is out of the room: its part in the room's take ends (a
    // preparation, a countdown, a camera-less participation), while a take being
    // filmed goes on until R stops it.
    void leaveSharedRecording();
    // A prepared camera is let go after this long without a start.
    static constexpr double preparedHoldTimeout = 60;

    // --- Camera vignette ---------------------------------------------------------

    double cameraWidth() const;
    // How far the vignette is drawn from its resting corner (never right or below it).
    QSizeF clampedCameraOffset() const;
    // The drag's whole translation since it began.
    void dragCamera(double dx, double dy);
    void endCameraDrag();
    void cycleCameraSize();

    // --- Properties ---------------------------------------------------------
    // Read-only ones change only through the operations above. The reading
    // screen sets the view's size and what it knows of the room.

    // Reading position and movement.
    LISOREL_READONLY_PROPERTY(double, speed, Speed, 50)
    LISOREL_READONLY_PROPERTY(double, fontSize, FontSize, 64)
    LISOREL_READONLY_PROPERTY(double, colWidth, ColWidth, 700)
    LISOREL_READONLY_PROPERTY(double, cursorRatio, CursorRatio, 0.22)
    // The content y drawn at the reading line.
    LISOREL_READONLY_PROPERTY(double, offset, Offset, 0)
    // Where voice or remote following wants the offset to go.
    LISOREL_READONLY_PROPERTY(std::optional<double>, targetOffset, TargetOffset)
    // Read-only: its private setter logs every change as "play".
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, running, Running, false)
    LISOREL_READONLY_PROPERTY(bool, manualScrolling, ManualScrolling, false)
    LISOREL_READONLY_PROPERTY(double, elapsed, Elapsed, 0)
    LISOREL_READONLY_PROPERTY(double, runDistance, RunDistance, 0)
    LISOREL_READONLY_PROPERTY(double, contentHeight, ContentHeight, 0)
    LISOREL_PROPERTY(double, viewportHeight, ViewportHeight, 800)
    LISOREL_PROPERTY(double, viewportWidth, ViewportWidth, 0)
    // The width the screen leaves the text column (what the side panel leaves
    // of the viewport); none known: no limit.
    LISOREL_PROPERTY(double, columnRoom, ColumnRoom, std::numeric_limits<double>::infinity())
    LISOREL_PROPERTY(double, bottomInset, BottomInset, 0)

    // Script text.
    LISOREL_READONLY_PROPERTY(QString, scriptTitle, ScriptTitle)
    LISOREL_READONLY_PROPERTY(QString, sourceText, SourceText)
    // The words of the source text, shared with the text controller, which
    // colours the same text with them.
    const std::vector<ScriptWord>& words() const { return *m_words; }
Q_SIGNALS:
    void wordsChanged();

private:
    std::shared_ptr<const std::vector<ScriptWord>> m_words = std::make_shared<const std::vector<ScriptWord>>();

public:
    // The texts of the words, in order (made on each call).
    QStringList wordTexts() const;
    LISOREL_READONLY_PROPERTY(std::vector<QString>, speakers, Speakers)
    LISOREL_READONLY_PROPERTY(std::vector<int>, wordSpeaker, WordSpeaker)
    LISOREL_READONLY_PROPERTY(std::vector<bool>, wordIsLabel, WordIsLabel)
    LISOREL_READONLY_PROPERTY(std::vector<MinimapLine>, minimapLines, MinimapLines)

    // Voice following.
    LISOREL_READONLY_PROPERTY(bool, voiceOn, VoiceOn, false)
    LISOREL_READONLY_PROPERTY(bool, highlightOn, HighlightOn, false)
    LISOREL_READONLY_PROPERTY(std::optional<QString>, voiceStatusText, VoiceStatusText)
    LISOREL_READONLY_PROPERTY(bool, voiceStatusIsError, VoiceStatusIsError, false)
    LISOREL_READONLY_PROPERTY(int, matchedWordIndex, MatchedWordIndex, 0)
    // The last words heard, for the bar.
    LISOREL_READONLY_PROPERTY(QString, heardPreview, HeardPreview)
    // The estimated reading pace, words a second.
    LISOREL_READONLY_PROPERTY(double, wordsPerSecond, WordsPerSecond, 2.3)
    // The reader speaks but nothing matches: the text waits.
    LISOREL_READONLY_PROPERTY(bool, voiceHolding, VoiceHolding, false)

    // Bar, toasts and camera vignette.
    LISOREL_READONLY_PROPERTY(bool, cursorLinePeek, CursorLinePeek, false)
    LISOREL_READONLY_PROPERTY(std::optional<QSizeF>, cameraDragOrigin, CameraDragOrigin)
    LISOREL_READONLY_PROPERTY(bool, hudPeek, HudPeek, false)
    // Entering the bar keeps a peek shown; leaving it starts the peek's end.
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, hudHovered, HudHovered, false)
    void setHudHovered(bool value);
    LISOREL_READONLY_PROPERTY(std::optional<QString>, toastMessage, ToastMessage)

    // Shared session.
    // The room reads this script in step with this screen: timed scrolling is
    // shared (set by the reading screen as the room changes).
    LISOREL_PROPERTY(bool, syncsTimedScrolling, SyncsTimedScrolling, false)
    LISOREL_READONLY_PROPERTY(bool, remoteFollow, RemoteFollow, false)
    LISOREL_READONLY_PROPERTY(std::optional<TimedAnchor>, timedAnchor, TimedAnchor)

    // Recording.
    LISOREL_READONLY_PROPERTY(bool, recordingPending, RecordingPending, false)
    // A take is being stopped and saved: further stops and starts wait for it.
    LISOREL_READONLY_PROPERTY(bool, recordingStopping, RecordingStopping, false)
    LISOREL_READONLY_PROPERTY(std::optional<PendingTake>, pendingTake, PendingTake)
    // Who a take is of (set by the reading screen as the room changes).
    LISOREL_PROPERTY(TakeParticipants, takeParticipants, TakeParticipants)
    LISOREL_READONLY_PROPERTY(ReadingTrack, recordingTrack, RecordingTrack)
    LISOREL_READONLY_PROPERTY(std::optional<int>, countdownValue, CountdownValue)
    LISOREL_READONLY_PROPERTY(bool, preparing, Preparing, false)
    LISOREL_READONLY_PROPERTY(bool, withoutRecording, WithoutRecording, false)
    LISOREL_READONLY_PROPERTY(bool, withoutRecordingActive, WithoutRecordingActive, false)

signals:
    void alignmentConfigChanged();
    // For the room: the word voice following accepted, and its hits.
    void localVoicePosition(int word, int hits);
    // For the room: the word at the reading line after a move by hand.
    void localManualPosition(int word);
    // For the room: a play or pause here (with the position and pace when timed
    // scrolling is shared).
    void playbackToggled(bool running, std::optional<double> pos, std::optional<double> wps);
    // A take started or ended on this machine.
    void recordingChanged(bool recording);
    // A take of this engine was saved where it stays (once a take).
    void takeFinished(const FinishedTake& take);

private:
    // Tests put the bookkeeping in states that no operation reaches yet.
    friend struct PrompterEngineTestAccess;

    class TakeFinish;
    struct Attempt;

    // Every change is logged as "play".
    void setRunning(bool value);
    // The text, its words and their speakers.
    void setText(const QString& text);
    double now() const;
    void measureContentHeight();
    double clampOffset(double offset) const { return std::clamp(offset, 0.0, std::max(m_contentHeight, 0.0)); }
    // The offset that puts word i's successor just under the reading line; none without layout.
    std::optional<double> followTarget(int word) const;
    void putAlignerOn(int word);
    // The screen as voice following sees it.
    FollowedView followedView() const;
    // Takes the follower's pace and hold into the properties.
    void takeFollowerPace();
    // Every frame: the follower's hold and coasting.
    void updateVoiceHold(double dt, double now);
    // Puts the reading position and the aligner on the word at the offset.
    void syncAlignmentToReadingLine();
    // Starts voice following afresh: the words heard so far are ignored and the
    // aligner is locked for a few accepts.
    void resetVoiceTracking();
    void highlight(std::optional<int> word);
    void pauseUnlessFollowing();
    void resyncVoiceAfterMove();
    void manualMoveTo(double offset);
    void startRecording(RecordingQuality quality);
    // Stops the take being filmed and saves it; `report`: the engine hears how it ends.
    // `problem`: why the take's movie ended by itself, for the reader.
    void finishRecording(bool report = true, std::optional<QString> problem = std::nullopt);
    void sampleTrack();
    void cancelPendingStart();
    void releasePreparedCamera();
    void finishCountdown();
    void frameTimed(double dt, double now);
    // The offset a shared timed playback heads for at this word position.
    double timedTarget(double position) const;
    void frameGeneral(double dt, double now);

    Services m_services;
    std::function<std::unique_ptr<FrameClock>(QWindow* window)> m_makeFrameClock;
    QPointer<QWindow> m_frameWindow;
    const ScrollEngine m_scrollEngine;
    PrompterSettings m_settings;
    std::unique_ptr<PrompterTextController> m_textController;
    const TextGeometry* m_geometry = nullptr;
    VoiceFollower m_follower;
    // Shared with the work that finishes a take, which may outlive the engine.
    std::shared_ptr<CameraPreviewModel> m_camera;
    std::shared_ptr<SaveDialogs> m_saveDialogs;
    std::function<void(const FinishedTake&)> m_keepOrphanTake;
    std::unique_ptr<OpenTakes> m_ownTakes;
    OpenTakes* m_openTakes = nullptr;
    // The take being filmed; its finish takes it over.
    std::shared_ptr<OpenTakes::Take> m_take;
    // The last take this engine opened, in whatever stage it is.
    std::weak_ptr<OpenTakes::Take> m_openTake;
    std::unique_ptr<FrameClock> m_frameClock;
    DisplaySleepInhibitor& m_displaySleep;
    std::unique_ptr<DisplayAwakeHold> m_displayHold;
    std::shared_ptr<SessionJournal> m_journal;
    AlignmentConfig m_alignmentConfig;

    WorkItem m_toastWorkItem;
    WorkItem m_cursorPeekWorkItem;
    WorkItem m_hudPeekWorkItem;
    WorkItem m_manualScrollWorkItem;
    Timer m_recordingStart;
    std::shared_ptr<Attempt> m_startAttempt;
    std::shared_ptr<Attempt> m_prepareAttempt;
    Timer m_trackSampling;
    double m_trackStart = 0;
    Timer m_countdown;
    int m_countdownLeft = 0;
    Timer m_preparedHoldExpiry;

    // Frame-to-frame bookkeeping: nothing observes it.
    std::optional<RelayoutAnchor> m_relayoutAnchor;
    std::optional<MinimapKey> m_minimapKey;
    int m_minimapVersion = 0;
    std::optional<TimedBase> m_timedBase;
    std::optional<double> m_timedVelocity;
    double m_lastSyncLog = 0;
    double m_lastRemoteFollowTime = 0;
    double m_dragStartOffset = 0;
};

} // namespace lisorel
