#pragma once

#include "alignment/alignmentconfig.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/observable.h"
#include "base/scheduler.h"
#include "engine/enginetypes.h"
#include "engine/wordgeometry.h"
#include "engine/textgeometry.h"
#include "script/scriptdocument.h"
#include "script/scriptword.h"
#include "script/textcoloring.h"

#include <QColor>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lisorel {

class AlignmentEngine;
class CameraPreviewModel;
class DisplayAwakeHold;
class DisplaySleepInhibitor;
class FrameClock;
class PrompterTextController;
class SessionJournal;

// Lower-cased speaker name to "#rrggbb".
using SpeakerColorMap = QMap<QString, QString>;

// What an edit of the text read did: the words it changed (none when only the
// formatting changed) and where they lie relative to the reader.
struct TextChange {
    std::optional<TextRange> changedRange;
    QString where; // "au-dessus", "en dessous", "ici" or "mise en forme"
    bool operator==(const TextChange&) const = default;
};

// Where the user's next own line starts and its first words.
struct OwnLine {
    int firstWord = 0;
    QString preview;
    bool operator==(const OwnLine&) const = default;
};

// The model behind one reading screen: the text and its words, the scroll
// position and what moves it frame by frame, the display settings, the toasts
// and peeks, and the hooks through which the screen wires it to a shared
// session. Lives on the main thread; every property notifies only on a real
// change (a NaN always counts), and the persisted ones write their
// "prompter.*" key on every assignment.
class PrompterEngine : public QObject {
    Q_OBJECT
public:
    // What the engine runs on. Null members take the process's shared services.
    struct Services {
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        Defaults* defaults = nullptr;
        std::function<std::unique_ptr<FrameClock>()> makeFrameClock;
        std::function<std::unique_ptr<CameraPreviewModel>()> makeCamera;
        // Replaces the text controller's layout in the word geometry (tests).
        const TextGeometry* geometry = nullptr;
        DisplaySleepInhibitor* displaySleep = nullptr;
    };

    explicit PrompterEngine(QObject* parent = nullptr);
    explicit PrompterEngine(Services services, QObject* parent = nullptr);
    ~PrompterEngine() override;

    PrompterEngine(const PrompterEngine&) = delete;
    PrompterEngine& operator=(const PrompterEngine&) = delete;

    // Constants of the engine's life.
    static constexpr double holdDelay = 1.2;
    static constexpr double remoteFollowTimeout = 4.0;
    static constexpr double relayoutHold = 0.35;
    const ScrollEngine& scrollEngine() const { return m_scrollEngine; }

    // Owned collaborators.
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
    // Recording hooks, installed when the script is loaded.
    std::function<QString()> recordingPerson;
    std::function<QStringList()> recordingOthers;
    std::function<std::optional<QString>()> recordingTemoinURL;
    std::function<void(bool recording)> onRecordingChanged;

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
    TextRange nsRange(int wordIndex) const;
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

    // --- Display settings --------------------------------------------------

    // (background, text) of the current theme.
    std::pair<QColor, QColor> themeColors() const;
    TextColoring::Options coloringOptions() const;
    void setSpeakerColor(const QString& name, const std::optional<QString>& hex);
    std::optional<OwnLine> nextOwnLine() const;
    std::optional<QString> matchedWordText() const;
    double timedWordsPerSecond() const;

    // A colour stored as three sRGB numbers; none unless it is exactly that.
    static std::optional<QColor> loadStoredColor(const Defaults& defaults, const QString& key);
    void storeColor(const QColor& color, const QString& key);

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

    // --- Voice following (frame part) -----------------------------------------

    // Holds or coasts the voice target; a no-op while voice following is off.
    void updateVoiceHold(double dt, double now);

    // --- Properties ---------------------------------------------------------

    // Reading position and movement.
    double speed() const { return m_speed; }
    void setSpeed(double value)
    {
        if (assignChanged(m_speed, value))
            emit speedChanged();
    }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double value)
    {
        if (assignChanged(m_fontSize, value))
            emit fontSizeChanged();
    }
    double colWidth() const { return m_colWidth; }
    void setColWidth(double value)
    {
        if (assignChanged(m_colWidth, value))
            emit colWidthChanged();
    }
    double cursorRatio() const { return m_cursorRatio; }
    void setCursorRatio(double value)
    {
        if (assignChanged(m_cursorRatio, value))
            emit cursorRatioChanged();
    }
    double offset() const { return m_offset; }
    void setOffset(double value)
    {
        if (assignChanged(m_offset, value))
            emit offsetChanged();
    }
    const std::optional<double>& targetOffset() const { return m_targetOffset; }
    void setTargetOffset(const std::optional<double>& value)
    {
        if (assignChanged(m_targetOffset, value))
            emit targetOffsetChanged();
    }
    bool running() const { return m_running; }
    void setRunning(bool value);
    bool manualScrolling() const { return m_manualScrolling; }
    void setManualScrolling(bool value)
    {
        if (assignChanged(m_manualScrolling, value))
            emit manualScrollingChanged();
    }
    double elapsed() const { return m_elapsed; }
    void setElapsed(double value)
    {
        if (assignChanged(m_elapsed, value))
            emit elapsedChanged();
    }
    double runDistance() const { return m_runDistance; }
    void setRunDistance(double value)
    {
        if (assignChanged(m_runDistance, value))
            emit runDistanceChanged();
    }
    double contentHeight() const { return m_contentHeight; }
    void setContentHeight(double value)
    {
        if (assignChanged(m_contentHeight, value))
            emit contentHeightChanged();
    }
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double value)
    {
        if (assignChanged(m_viewportHeight, value))
            emit viewportHeightChanged();
    }
    double viewportWidth() const { return m_viewportWidth; }
    void setViewportWidth(double value)
    {
        if (assignChanged(m_viewportWidth, value))
            emit viewportWidthChanged();
    }
    double bottomInset() const { return m_bottomInset; }
    void setBottomInset(double value)
    {
        if (assignChanged(m_bottomInset, value))
            emit bottomInsetChanged();
    }
    double dragStartOffset() const { return m_dragStartOffset; }
    void setDragStartOffset(double value)
    {
        if (assignChanged(m_dragStartOffset, value))
            emit dragStartOffsetChanged();
    }
    const std::optional<RelayoutAnchor>& relayoutAnchor() const { return m_relayoutAnchor; }
    void setRelayoutAnchor(const std::optional<RelayoutAnchor>& value)
    {
        if (assignChanged(m_relayoutAnchor, value))
            emit relayoutAnchorChanged();
    }
    CatchUpSpeed catchUpForward() const { return m_catchUpForward; }
    void setCatchUpForward(CatchUpSpeed value);
    CatchUpSpeed catchUpBackward() const { return m_catchUpBackward; }
    void setCatchUpBackward(CatchUpSpeed value);

    // Script text.
    const QString& scriptTitle() const { return m_scriptTitle; }
    void setScriptTitle(const QString& value)
    {
        if (assignChanged(m_scriptTitle, value))
            emit scriptTitleChanged();
    }
    const QString& sourceText() const { return m_sourceText; }
    void setSourceText(const QString& value)
    {
        if (assignChanged(m_sourceText, value))
            emit sourceTextChanged();
    }
    const std::vector<ScriptWord>& words() const { return m_words; }
    void setWords(const std::vector<ScriptWord>& value)
    {
        if (assignChanged(m_words, value))
            emit wordsChanged();
    }
    const QStringList& wordTexts() const { return m_wordTexts; }
    void setWordTexts(const QStringList& value)
    {
        if (assignChanged(m_wordTexts, value))
            emit wordTextsChanged();
    }
    const std::vector<QString>& speakers() const { return m_speakers; }
    void setSpeakers(const std::vector<QString>& value)
    {
        if (assignChanged(m_speakers, value))
            emit speakersChanged();
    }
    const std::vector<int>& wordSpeaker() const { return m_wordSpeaker; }
    void setWordSpeaker(const std::vector<int>& value)
    {
        if (assignChanged(m_wordSpeaker, value))
            emit wordSpeakerChanged();
    }
    const std::vector<bool>& wordIsLabel() const { return m_wordIsLabel; }
    void setWordIsLabel(const std::vector<bool>& value)
    {
        if (assignChanged(m_wordIsLabel, value))
            emit wordIsLabelChanged();
    }
    const QString& meSpeaker() const { return m_meSpeaker; }
    void setMeSpeaker(const QString& value);
    const std::vector<MinimapLine>& minimapLines() const { return m_minimapLines; }
    void setMinimapLines(const std::vector<MinimapLine>& value)
    {
        if (assignChanged(m_minimapLines, value))
            emit minimapLinesChanged();
    }
    int minimapVersion() const { return m_minimapVersion; }
    void setMinimapVersion(int value)
    {
        if (assignChanged(m_minimapVersion, value))
            emit minimapVersionChanged();
    }
    const std::optional<MinimapKey>& minimapKey() const { return m_minimapKey; }
    void setMinimapKey(const std::optional<MinimapKey>& value)
    {
        if (assignChanged(m_minimapKey, value))
            emit minimapKeyChanged();
    }

    // Voice following.
    bool voiceOn() const { return m_voiceOn; }
    void setVoiceOn(bool value)
    {
        if (assignChanged(m_voiceOn, value))
            emit voiceOnChanged();
    }
    bool highlightOn() const { return m_highlightOn; }
    void setHighlightOn(bool value)
    {
        if (assignChanged(m_highlightOn, value))
            emit highlightOnChanged();
    }
    const std::optional<QString>& voiceStatusText() const { return m_voiceStatusText; }
    void setVoiceStatusText(const std::optional<QString>& value)
    {
        if (assignChanged(m_voiceStatusText, value))
            emit voiceStatusTextChanged();
    }
    bool voiceStatusIsError() const { return m_voiceStatusIsError; }
    void setVoiceStatusIsError(bool value)
    {
        if (assignChanged(m_voiceStatusIsError, value))
            emit voiceStatusIsErrorChanged();
    }
    int matchedWordIndex() const { return m_matchedWordIndex; }
    void setMatchedWordIndex(int value)
    {
        if (assignChanged(m_matchedWordIndex, value))
            emit matchedWordIndexChanged();
    }
    const QStringList& lastHeardWords() const { return m_lastHeardWords; }
    void setLastHeardWords(const QStringList& value)
    {
        if (assignChanged(m_lastHeardWords, value))
            emit lastHeardWordsChanged();
    }
    const QString& heardPreview() const { return m_heardPreview; }
    void setHeardPreview(const QString& value)
    {
        if (assignChanged(m_heardPreview, value))
            emit heardPreviewChanged();
    }
    bool showHeardWords() const { return m_showHeardWords; }
    void setShowHeardWords(bool value)
    {
        if (assignChanged(m_showHeardWords, value))
            emit showHeardWordsChanged();
    }
    const std::optional<QStringList>& staleHeardWords() const { return m_staleHeardWords; }
    void setStaleHeardWords(const std::optional<QStringList>& value)
    {
        if (assignChanged(m_staleHeardWords, value))
            emit staleHeardWordsChanged();
    }
    double voiceStartTime() const { return m_voiceStartTime; }
    void setVoiceStartTime(double value)
    {
        if (assignChanged(m_voiceStartTime, value))
            emit voiceStartTimeChanged();
    }
    double voiceFastUntil() const { return m_voiceFastUntil; }
    void setVoiceFastUntil(double value)
    {
        if (assignChanged(m_voiceFastUntil, value))
            emit voiceFastUntilChanged();
    }
    double lastSpeechTime() const { return m_lastSpeechTime; }
    void setLastSpeechTime(double value)
    {
        if (assignChanged(m_lastSpeechTime, value))
            emit lastSpeechTimeChanged();
    }
    double lastAcceptTime() const { return m_lastAcceptTime; }
    void setLastAcceptTime(double value)
    {
        if (assignChanged(m_lastAcceptTime, value))
            emit lastAcceptTimeChanged();
    }
    const std::optional<PaceSample>& paceSample() const { return m_paceSample; }
    void setPaceSample(const std::optional<PaceSample>& value)
    {
        if (assignChanged(m_paceSample, value))
            emit paceSampleChanged();
    }
    double wordsPerSecond() const { return m_wordsPerSecond; }
    void setWordsPerSecond(double value)
    {
        if (assignChanged(m_wordsPerSecond, value))
            emit wordsPerSecondChanged();
    }
    double coastedWords() const { return m_coastedWords; }
    void setCoastedWords(double value)
    {
        if (assignChanged(m_coastedWords, value))
            emit coastedWordsChanged();
    }
    int lastCoastIndex() const { return m_lastCoastIndex; }
    void setLastCoastIndex(int value)
    {
        if (assignChanged(m_lastCoastIndex, value))
            emit lastCoastIndexChanged();
    }
    double lastEvidenceTime() const { return m_lastEvidenceTime; }
    void setLastEvidenceTime(double value)
    {
        if (assignChanged(m_lastEvidenceTime, value))
            emit lastEvidenceTimeChanged();
    }
    bool voiceHolding() const { return m_voiceHolding; }
    void setVoiceHolding(bool value)
    {
        if (assignChanged(m_voiceHolding, value))
            emit voiceHoldingChanged();
    }

    // Display settings, bar, toasts and camera vignette.
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool value);
    PrompterThemePreset themePreset() const { return m_themePreset; }
    void setThemePreset(PrompterThemePreset value);
    const QColor& customTextColor() const { return m_customTextColor; }
    void setCustomTextColor(const QColor& value);
    const QColor& customBackgroundColor() const { return m_customBackgroundColor; }
    void setCustomBackgroundColor(const QColor& value);
    int boldWeight() const { return m_boldWeight; }
    void setBoldWeight(int value);
    const QString& boldTint() const { return m_boldTint; }
    void setBoldTint(const QString& value);
    bool keepTextColors() const { return m_keepTextColors; }
    void setKeepTextColors(bool value);
    bool speakerColors() const { return m_speakerColors; }
    void setSpeakerColors(bool value);
    const SpeakerColorMap& speakerOwn() const { return m_speakerOwn; }
    void setSpeakerOwn(const SpeakerColorMap& value);
    bool hideCursorLine() const { return m_hideCursorLine; }
    void setHideCursorLine(bool value);
    bool cursorLinePeek() const { return m_cursorLinePeek; }
    void setCursorLinePeek(bool value)
    {
        if (assignChanged(m_cursorLinePeek, value))
            emit cursorLinePeekChanged();
    }
    bool showMinimap() const { return m_showMinimap; }
    void setShowMinimap(bool value)
    {
        if (assignChanged(m_showMinimap, value))
            emit showMinimapChanged();
    }
    bool showBigTimer() const { return m_showBigTimer; }
    void setShowBigTimer(bool value)
    {
        if (assignChanged(m_showBigTimer, value))
            emit showBigTimerChanged();
    }
    bool showCamera() const { return m_showCamera; }
    void setShowCamera(bool value)
    {
        if (assignChanged(m_showCamera, value))
            emit showCameraChanged();
    }
    int cameraSizeIndex() const { return m_cameraSizeIndex; }
    void setCameraSizeIndex(int value)
    {
        if (assignChanged(m_cameraSizeIndex, value))
            emit cameraSizeIndexChanged();
    }
    const QSizeF& cameraOffset() const { return m_cameraOffset; }
    void setCameraOffset(const QSizeF& value)
    {
        const bool changed = !sameSize(m_cameraOffset, value);
        m_cameraOffset = value;
        if (changed)
            emit cameraOffsetChanged();
    }
    const std::optional<QSizeF>& cameraDragOrigin() const { return m_cameraDragOrigin; }
    void setCameraDragOrigin(const std::optional<QSizeF>& value)
    {
        const bool changed = m_cameraDragOrigin.has_value() != value.has_value()
            || (value && !sameSize(*m_cameraDragOrigin, *value));
        m_cameraDragOrigin = value;
        if (changed)
            emit cameraDragOriginChanged();
    }
    HudMode hudMode() const { return m_hudMode; }
    void setHudMode(HudMode value);
    bool hudPeek() const { return m_hudPeek; }
    void setHudPeek(bool value)
    {
        if (assignChanged(m_hudPeek, value))
            emit hudPeekChanged();
    }
    bool hudHovered() const { return m_hudHovered; }
    void setHudHovered(bool value);
    const std::optional<QString>& toastMessage() const { return m_toastMessage; }
    void setToastMessage(const std::optional<QString>& value)
    {
        if (assignChanged(m_toastMessage, value))
            emit toastMessageChanged();
    }

    // Shared session.
    bool remoteFollow() const { return m_remoteFollow; }
    void setRemoteFollow(bool value)
    {
        if (assignChanged(m_remoteFollow, value))
            emit remoteFollowChanged();
    }
    double lastRemoteFollowTime() const { return m_lastRemoteFollowTime; }
    void setLastRemoteFollowTime(double value)
    {
        if (assignChanged(m_lastRemoteFollowTime, value))
            emit lastRemoteFollowTimeChanged();
    }
    const std::optional<TimedAnchor>& timedAnchor() const { return m_timedAnchor; }
    void setTimedAnchor(const std::optional<TimedAnchor>& value)
    {
        if (assignChanged(m_timedAnchor, value))
            emit timedAnchorChanged();
    }
    const std::optional<TimedBase>& timedBase() const { return m_timedBase; }
    void setTimedBase(const std::optional<TimedBase>& value)
    {
        if (assignChanged(m_timedBase, value))
            emit timedBaseChanged();
    }
    const std::optional<double>& timedVelocity() const { return m_timedVelocity; }
    void setTimedVelocity(const std::optional<double>& value)
    {
        if (assignChanged(m_timedVelocity, value))
            emit timedVelocityChanged();
    }
    double lastSyncLog() const { return m_lastSyncLog; }
    void setLastSyncLog(double value)
    {
        if (assignChanged(m_lastSyncLog, value))
            emit lastSyncLogChanged();
    }

    // Recording.
    RecordingQuality recordingQuality() const { return m_recordingQuality; }
    void setRecordingQuality(RecordingQuality value);
    bool recordingPending() const { return m_recordingPending; }
    void setRecordingPending(bool value)
    {
        if (assignChanged(m_recordingPending, value))
            emit recordingPendingChanged();
    }
    const std::optional<PendingTake>& pendingTake() const { return m_pendingTake; }
    void setPendingTake(const std::optional<PendingTake>& value)
    {
        if (assignChanged(m_pendingTake, value))
            emit pendingTakeChanged();
    }
    const std::vector<std::array<double, 2>>& recordingTrack() const { return m_recordingTrack; }
    void setRecordingTrack(const std::vector<std::array<double, 2>>& value)
    {
        if (assignChanged(m_recordingTrack, value))
            emit recordingTrackChanged();
    }
    const std::optional<int>& countdownValue() const { return m_countdownValue; }
    void setCountdownValue(const std::optional<int>& value)
    {
        if (assignChanged(m_countdownValue, value))
            emit countdownValueChanged();
    }
    bool preparing() const { return m_preparing; }
    void setPreparing(bool value)
    {
        if (assignChanged(m_preparing, value))
            emit preparingChanged();
    }
    bool withoutRecording() const { return m_withoutRecording; }
    void setWithoutRecording(bool value)
    {
        if (assignChanged(m_withoutRecording, value))
            emit withoutRecordingChanged();
    }
    bool withoutRecordingActive() const { return m_withoutRecordingActive; }
    void setWithoutRecordingActive(bool value)
    {
        if (assignChanged(m_withoutRecordingActive, value))
            emit withoutRecordingActiveChanged();
    }

signals:
    // Reading position and movement.
    void speedChanged();
    void fontSizeChanged();
    void colWidthChanged();
    void cursorRatioChanged();
    void offsetChanged();
    void targetOffsetChanged();
    void runningChanged();
    void manualScrollingChanged();
    void elapsedChanged();
    void runDistanceChanged();
    void contentHeightChanged();
    void viewportHeightChanged();
    void viewportWidthChanged();
    void bottomInsetChanged();
    void dragStartOffsetChanged();
    void relayoutAnchorChanged();
    void catchUpForwardChanged();
    void catchUpBackwardChanged();
    // Script text.
    void scriptTitleChanged();
    void sourceTextChanged();
    void wordsChanged();
    void wordTextsChanged();
    void speakersChanged();
    void wordSpeakerChanged();
    void wordIsLabelChanged();
    void meSpeakerChanged();
    void minimapLinesChanged();
    void minimapVersionChanged();
    void minimapKeyChanged();
    // Voice following.
    void voiceOnChanged();
    void highlightOnChanged();
    void voiceStatusTextChanged();
    void voiceStatusIsErrorChanged();
    void matchedWordIndexChanged();
    void lastHeardWordsChanged();
    void heardPreviewChanged();
    void showHeardWordsChanged();
    void staleHeardWordsChanged();
    void voiceStartTimeChanged();
    void voiceFastUntilChanged();
    void lastSpeechTimeChanged();
    void lastAcceptTimeChanged();
    void paceSampleChanged();
    void wordsPerSecondChanged();
    void coastedWordsChanged();
    void lastCoastIndexChanged();
    void lastEvidenceTimeChanged();
    void voiceHoldingChanged();
    // Display settings, bar, toasts and camera vignette.
    void mirroredChanged();
    void themePresetChanged();
    void customTextColorChanged();
    void customBackgroundColorChanged();
    void boldWeightChanged();
    void boldTintChanged();
    void keepTextColorsChanged();
    void speakerColorsChanged();
    void speakerOwnChanged();
    void hideCursorLineChanged();
    void cursorLinePeekChanged();
    void showMinimapChanged();
    void showBigTimerChanged();
    void showCameraChanged();
    void cameraSizeIndexChanged();
    void cameraOffsetChanged();
    void cameraDragOriginChanged();
    void hudModeChanged();
    void hudPeekChanged();
    void hudHoveredChanged();
    void toastMessageChanged();
    // Shared session.
    void remoteFollowChanged();
    void lastRemoteFollowTimeChanged();
    void timedAnchorChanged();
    void timedBaseChanged();
    void timedVelocityChanged();
    void lastSyncLogChanged();
    // Recording.
    void recordingQualityChanged();
    void recordingPendingChanged();
    void pendingTakeChanged();
    void recordingTrackChanged();
    void countdownValueChanged();
    void preparingChanged();
    void withoutRecordingChanged();
    void withoutRecordingActiveChanged();

    void alignmentConfigChanged();

private:
    // Sizes compare exactly, as numbers do (QSizeF's own equality is fuzzy); a NaN differs.
    static bool sameSize(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }
    void readSettings();
    // The text, its words and their speakers.
    void setText(const QString& text);
    void persist(const QString& key, const QJsonValue& value);
    double now() const;
    void measureContentHeight();
    void finishRecording();
    void frameTimed(double dt, double now);
    void frameGeneral(double dt, double now);
    // Maps a word position through the last edit (s, oe, ne).
    static double mapThroughEdit(double x, int s, int oe, int ne);

    Clock& m_clock;
    Scheduler& m_scheduler;
    Defaults& m_defaults;
    std::function<std::unique_ptr<FrameClock>()> m_makeFrameClock;
    const ScrollEngine m_scrollEngine;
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

    double m_speed{50};
    double m_fontSize{64};
    double m_colWidth{700};
    double m_cursorRatio{0.22};
    double m_offset{0};
    std::optional<double> m_targetOffset;
    bool m_running{false};
    bool m_manualScrolling{false};
    double m_elapsed{0};
    double m_runDistance{0};
    double m_contentHeight{0};
    double m_viewportHeight{800};
    double m_viewportWidth{0};
    double m_bottomInset{0};
    double m_dragStartOffset{0};
    std::optional<RelayoutAnchor> m_relayoutAnchor;
    CatchUpSpeed m_catchUpForward{CatchUpSpeed::Fast};
    CatchUpSpeed m_catchUpBackward{CatchUpSpeed::Normal};
    QString m_scriptTitle;
    QString m_sourceText;
    std::vector<ScriptWord> m_words;
    QStringList m_wordTexts;
    std::vector<QString> m_speakers;
    std::vector<int> m_wordSpeaker;
    std::vector<bool> m_wordIsLabel;
    QString m_meSpeaker;
    std::vector<MinimapLine> m_minimapLines;
    int m_minimapVersion{0};
    std::optional<MinimapKey> m_minimapKey;
    bool m_voiceOn{false};
    bool m_highlightOn{false};
    std::optional<QString> m_voiceStatusText;
    bool m_voiceStatusIsError{false};
    int m_matchedWordIndex{0};
    QStringList m_lastHeardWords;
    QString m_heardPreview;
    bool m_showHeardWords{true};
    std::optional<QStringList> m_staleHeardWords;
    double m_voiceStartTime{0};
    double m_voiceFastUntil{0};
    double m_lastSpeechTime{0};
    double m_lastAcceptTime{0};
    std::optional<PaceSample> m_paceSample;
    double m_wordsPerSecond{2.3};
    double m_coastedWords{0};
    int m_lastCoastIndex{-1};
    double m_lastEvidenceTime{0};
    bool m_voiceHolding{false};
    bool m_mirrored{false};
    PrompterThemePreset m_themePreset{PrompterThemePreset::Dark};
    QColor m_customTextColor{0, 255, 255};
    QColor m_customBackgroundColor{255, 255, 255};
    int m_boldWeight{0};
    QString m_boldTint;
    bool m_keepTextColors{false};
    bool m_speakerColors{true};
    SpeakerColorMap m_speakerOwn;
    bool m_hideCursorLine{false};
    bool m_cursorLinePeek{false};
    bool m_showMinimap{true};
    bool m_showBigTimer{true};
    bool m_showCamera{false};
    int m_cameraSizeIndex{0};
    QSizeF m_cameraOffset{0, 0};
    std::optional<QSizeF> m_cameraDragOrigin;
    HudMode m_hudMode{HudMode::Small};
    bool m_hudPeek{false};
    bool m_hudHovered{false};
    std::optional<QString> m_toastMessage;
    bool m_remoteFollow{false};
    double m_lastRemoteFollowTime{0};
    std::optional<TimedAnchor> m_timedAnchor;
    std::optional<TimedBase> m_timedBase;
    std::optional<double> m_timedVelocity;
    double m_lastSyncLog{0};
    RecordingQuality m_recordingQuality{RecordingQuality::Maximum};
    bool m_recordingPending{false};
    std::optional<PendingTake> m_pendingTake;
    std::vector<std::array<double, 2>> m_recordingTrack;
    std::optional<int> m_countdownValue;
    bool m_preparing{false};
    bool m_withoutRecording{false};
    bool m_withoutRecordingActive{false};
};

} // namespace lisorel
