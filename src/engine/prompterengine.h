#pragma once

#include "alignment/alignmentconfig.h"
#include "base/services.h"
#include "engine/enginetypes.h"
#include "engine/finishedtake.h"
#include "engine/observableproperty.h"
#include "engine/promptersettings.h"
#include "engine/textgeometry.h"
#include "engine/wordgeometry.h"
#include "script/scriptdocument.h"
#include "script/scriptword.h"
#include "script/textcomparison.h"

#include <QJsonArray>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class AlignmentEngine;
class CameraPreviewModel;
class DisplayAwakeHold;
class DisplaySleepInhibitor;
class FrameClock;
class PrompterTextController;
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
        // A frame clock for each start (default: the display-paced clock on the services' clock).
        std::function<std::unique_ptr<FrameClock>()> makeFrameClock;
        // The camera (default: none, every take fails with a message).
        std::function<std::unique_ptr<CameraPreviewModel>()> makeCamera;
        // What the word geometry measures (default: the text controller's layout).
        const TextGeometry* geometry = nullptr;
        // The display-sleep inhibitor (default: the process's).
        DisplaySleepInhibitor* displaySleep = nullptr;
    };

    // Reads the display settings from the services' defaults.
    explicit PrompterEngine(Services services, QObject* parent = nullptr);
    PrompterEngine(Services services, Collaborators collaborators, QObject* parent = nullptr);
    ~PrompterEngine() override;

    PrompterEngine(const PrompterEngine&) = delete;
    PrompterEngine& operator=(const PrompterEngine&) = delete;

    // Constants of the engine's life.
    static constexpr double holdDelay = 1.2;
    static constexpr double remoteFollowTimeout = 4.0;
    static constexpr double relayoutHold = 0.35;
    const ScrollEngine& scrollEngine() const { return m_scrollEngine; }

    // Owned collaborators.
    PrompterSettings& settings() { return m_settings; }
    const PrompterSettings& settings() const { return m_settings; }
    PrompterTextController& textController() { return *m_textController; }
    const PrompterTextController& textController() const { return *m_textController; }
    AlignmentEngine& alignmentEngine() { return *m_alignmentEngine; }
    CameraPreviewModel& camera() { return *m_camera; }
    FrameClock* frameClock() const { return m_frameClock.get(); }
    bool holdsDisplayAwake() const;
    const AlignmentConfig& alignmentConfig() const { return m_alignmentConfig; }

    // The journal of the reading; entries are dropped while none is installed.
    void setJournal(std::shared_ptr<SessionJournal> journal) { m_journal = std::move(journal); }
    const std::shared_ptr<SessionJournal>& journal() const { return m_journal; }
    void log(const QString& kind, const QJsonArray& args = {});

    // Session hooks, installed by the reading screen.
    std::function<bool()> syncsTimedScrolling = [] { return false; };
    std::function<void(int word, int hits)> onLocalVoicePosition;
    std::function<void(int word)> onLocalManualPosition;
    std::function<void(bool running, std::optional<double> pos, std::optional<double> wps)> onPlaybackToggled;
    // Questions asked when a take is made, installed when the script is loaded.
    std::function<QString()> recordingPerson;
    std::function<QStringList()> recordingOthers;
    std::function<std::optional<QString>()> recordingTemoinURL;

    // --- Lifecycle -------------------------------------------------------

    // Takes the document's title and reading settings and the words of its plain text.
    void load(const ScriptDocument& document, const QString& text);
    // A new text while reading: keeps the reader on the same word and tells
    // which words changed and where they lie.
    TextChange textDidChange(const QString& text);
    void applyAlignmentConfig(const AlignmentConfig& config);
    void startEngine();
    void stopEngine();

    // One display frame: dt seconds since the previous one, now the media time.
    void tick(double dt, double now);

    // --- Word geometry ----------------------------------------------------

    WordGeometry geometry() const { return WordGeometry(m_words, m_geometry, m_fontSize); }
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
    void peekReadingLine();
    void peekHud();
    void cycleHudMode();
    void toggleMinimap();
    void toggleBigTimer();
    void toggleCameraVignette();
    void toggleHeardWords();
    void toggleReadingLine();
    void cycleTheme();
    bool toastPending() const { return m_toastWorkItem.isPending(); }
    bool hudPeekPending() const { return m_hudPeekWorkItem.isPending(); }
    bool cursorPeekPending() const { return m_cursorPeekWorkItem.isPending(); }

    // --- Voice following ------------------------------------------------------

    // Holds or coasts the voice target; a no-op while voice following is off.
    void updateVoiceHold(double dt, double now);
    const VoiceTracking& voiceTracking() const { return m_voice; }

    // --- Properties ---------------------------------------------------------

    // Reading position and movement.
    LISOREL_PROPERTY(double, speed, Speed, 50)
    LISOREL_PROPERTY(double, fontSize, FontSize, 64)
    LISOREL_PROPERTY(double, colWidth, ColWidth, 700)
    LISOREL_PROPERTY(double, cursorRatio, CursorRatio, 0.22)
    // The content y drawn at the reading line.
    LISOREL_PROPERTY(double, offset, Offset, 0)
    // Where voice or remote following wants the offset to go.
    LISOREL_PROPERTY(std::optional<double>, targetOffset, TargetOffset)
    // Every change is logged as "play".
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, running, Running, false)
    void setRunning(bool value);
    LISOREL_PROPERTY(bool, manualScrolling, ManualScrolling, false)
    LISOREL_PROPERTY(double, elapsed, Elapsed, 0)
    LISOREL_PROPERTY(double, runDistance, RunDistance, 0)
    LISOREL_PROPERTY(double, contentHeight, ContentHeight, 0)
    LISOREL_PROPERTY(double, viewportHeight, ViewportHeight, 800)
    LISOREL_PROPERTY(double, viewportWidth, ViewportWidth, 0)
    LISOREL_PROPERTY(double, bottomInset, BottomInset, 0)

    // Script text.
    LISOREL_PROPERTY(QString, scriptTitle, ScriptTitle)
    LISOREL_PROPERTY(QString, sourceText, SourceText)
    LISOREL_PROPERTY(std::vector<ScriptWord>, words, Words)
    LISOREL_PROPERTY(QStringList, wordTexts, WordTexts)
    LISOREL_PROPERTY(std::vector<QString>, speakers, Speakers)
    LISOREL_PROPERTY(std::vector<int>, wordSpeaker, WordSpeaker)
    LISOREL_PROPERTY(std::vector<bool>, wordIsLabel, WordIsLabel)
    LISOREL_PROPERTY(std::vector<MinimapLine>, minimapLines, MinimapLines)

    // Voice following.
    LISOREL_PROPERTY(bool, voiceOn, VoiceOn, false)
    LISOREL_PROPERTY(bool, highlightOn, HighlightOn, false)
    LISOREL_PROPERTY(std::optional<QString>, voiceStatusText, VoiceStatusText)
    LISOREL_PROPERTY(bool, voiceStatusIsError, VoiceStatusIsError, false)
    LISOREL_PROPERTY(int, matchedWordIndex, MatchedWordIndex, 0)
    // The last words heard, for the bar.
    LISOREL_PROPERTY(QString, heardPreview, HeardPreview)
    // The estimated reading pace, words a second.
    LISOREL_PROPERTY(double, wordsPerSecond, WordsPerSecond, 2.3)
    // The reader speaks but nothing matches: the text waits.
    LISOREL_PROPERTY(bool, voiceHolding, VoiceHolding, false)

    // Bar, toasts and camera vignette.
    LISOREL_PROPERTY(bool, cursorLinePeek, CursorLinePeek, false)
    LISOREL_PROPERTY(std::optional<QSizeF>, cameraDragOrigin, CameraDragOrigin)
    LISOREL_PROPERTY(bool, hudPeek, HudPeek, false)
    // Entering the bar keeps a peek shown; leaving it starts the peek's end.
    LISOREL_PROPERTY_WITHOUT_SETTER(bool, hudHovered, HudHovered, false)
    void setHudHovered(bool value);
    LISOREL_PROPERTY(std::optional<QString>, toastMessage, ToastMessage)

    // Shared session.
    LISOREL_PROPERTY(bool, remoteFollow, RemoteFollow, false)
    LISOREL_PROPERTY(std::optional<TimedAnchor>, timedAnchor, TimedAnchor)

    // Recording.
    LISOREL_PROPERTY(bool, recordingPending, RecordingPending, false)
    LISOREL_PROPERTY(std::optional<PendingTake>, pendingTake, PendingTake)
    LISOREL_PROPERTY(ReadingTrack, recordingTrack, RecordingTrack)
    // The last take saved, shown on a card until the card closes (which sets none).
    LISOREL_PROPERTY(std::optional<FinishedTake>, finishedTake, FinishedTake)
    LISOREL_PROPERTY(std::optional<int>, countdownValue, CountdownValue)
    LISOREL_PROPERTY(bool, preparing, Preparing, false)
    LISOREL_PROPERTY(bool, withoutRecording, WithoutRecording, false)
    LISOREL_PROPERTY(bool, withoutRecordingActive, WithoutRecordingActive, false)

signals:
    void alignmentConfigChanged();
    // A take started or ended on this machine.
    void recordingChanged(bool recording);

private:
    // Tests put the bookkeeping in states that no operation reaches yet.
    friend struct PrompterEngineTestAccess;

    // The text, its words and their speakers.
    void setText(const QString& text);
    double now() const;
    void measureContentHeight();
    void finishRecording();
    void frameTimed(double dt, double now);
    void frameGeneral(double dt, double now);

    Services m_services;
    std::function<std::unique_ptr<FrameClock>()> m_makeFrameClock;
    const ScrollEngine m_scrollEngine;
    PrompterSettings m_settings;
    std::unique_ptr<PrompterTextController> m_textController;
    const TextGeometry* m_geometry = nullptr;
    std::unique_ptr<AlignmentEngine> m_alignmentEngine;
    std::unique_ptr<CameraPreviewModel> m_camera;
    std::unique_ptr<FrameClock> m_frameClock;
    DisplaySleepInhibitor& m_displaySleep;
    std::unique_ptr<DisplayAwakeHold> m_displayHold;
    std::shared_ptr<SessionJournal> m_journal;
    AlignmentConfig m_alignmentConfig;

    WorkItem m_toastWorkItem;
    WorkItem m_cursorPeekWorkItem;
    WorkItem m_hudPeekWorkItem;
    WorkItem m_manualScrollWorkItem;
    Timer m_recordingFinish;

    VoiceTracking m_voice;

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
