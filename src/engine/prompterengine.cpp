#include "engine/prompterengine.h"

#include "alignment/alignmentengine.h"
#include "engine/camerapreviewmodel.h"
#include "engine/displaysleep.h"
#include "engine/frameclock.h"
#include "engine/qtframeclock.h"
#include "journal/sessionjournal.h"
#include "engine/promptertextcontroller.h"
#include "script/textcomparison.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

const QString kMirrored = QStringLiteral("prompter.mirrored");
const QString kThemePreset = QStringLiteral("prompter.themePreset");
const QString kCustomText = QStringLiteral("prompter.customText");
const QString kCustomBackground = QStringLiteral("prompter.customBackground");
const QString kBoldWeight = QStringLiteral("prompter.boldWeight");
const QString kBoldTint = QStringLiteral("prompter.boldTint");
const QString kKeepTextColors = QStringLiteral("prompter.keepTextColors");
const QString kSpeakerColors = QStringLiteral("prompter.speakerColors");
const QString kSpeakerOwn = QStringLiteral("prompter.speakerOwn");
const QString kHideCursorLine = QStringLiteral("prompter.hideCursorLine");
const QString kMeSpeaker = QStringLiteral("prompter.meSpeaker");
const QString kShowMinimap = QStringLiteral("prompter.showMinimap");
const QString kShowBigTimer = QStringLiteral("prompter.showBigTimer");
const QString kShowCamera = QStringLiteral("prompter.showCamera");
const QString kCameraSize = QStringLiteral("prompter.cameraSize");
const QString kCameraDX = QStringLiteral("prompter.cameraDX");
const QString kCameraDY = QStringLiteral("prompter.cameraDY");
const QString kHudMode = QStringLiteral("prompter.hudMode");
const QString kCatchUpForward = QStringLiteral("prompter.catchUpForward");
const QString kCatchUpBackward = QStringLiteral("prompter.catchUpBackward");
const QString kShowHeard = QStringLiteral("prompter.showHeard");
const QString kRecQuality = QStringLiteral("prompter.recQuality");

// The store's own Boolean reading: numbers count by being non-zero, texts
// "true"/"yes" or a non-zero integer; anything else (a missing key included) is false.
bool platformBoolean(const Defaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        return text == QStringLiteral("true") || text == QStringLiteral("yes") || text.toInt() != 0;
    }
    return false;
}

std::optional<int> integerSetting(const Defaults& defaults, const QString& key)
{
    const std::optional<double> number = defaults.number(key);
    if (!number || !std::isfinite(*number) || std::abs(*number) > 1e9)
        return std::nullopt;
    return int(std::trunc(*number));
}

SpeakerColorMap speakerMapSetting(const Defaults& defaults, const QString& key)
{
    SpeakerColorMap map;
    const std::optional<QJsonObject> object = defaults.object(key);
    if (!object)
        return map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString())
            return {};
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

PrompterEngine::PrompterEngine(QObject* parent) : PrompterEngine(Services{}, parent) {}

PrompterEngine::PrompterEngine(Services services, QObject* parent)
    : QObject(parent),
      m_clock(services.clock ? *services.clock : SystemClock::shared()),
      m_scheduler(services.scheduler ? *services.scheduler : static_cast<Scheduler&>(QtScheduler::shared())),
      m_defaults(services.defaults ? *services.defaults : Defaults::shared()),
      m_makeFrameClock(std::move(services.makeFrameClock)),
      m_scrollEngine{350, 30, 150, 3},
      m_displaySleep(services.displaySleep ? *services.displaySleep : DisplaySleepInhibitor::shared())
{
    readSettings();
    m_textController = std::make_unique<PrompterTextController>(m_scheduler);
    m_geometry = services.geometry ? services.geometry : m_textController.get();
    m_alignmentEngine = std::make_unique<AlignmentEngine>();
    m_camera = services.makeCamera ? services.makeCamera() : std::make_unique<NoCameraPreviewModel>();
    if (!m_makeFrameClock) {
        Clock* clock = &m_clock;
        m_makeFrameClock = [clock] { return std::make_unique<QtFrameClock>(nullptr, *clock); };
    }
}

PrompterEngine::~PrompterEngine()
{
    if (m_frameClock)
        m_frameClock->stop();
}

void PrompterEngine::readSettings()
{
    const Defaults& d = m_defaults;
    m_mirrored = platformBoolean(d, kMirrored);
    m_themePreset = themeFromRaw(d.string(kThemePreset));
    m_customTextColor = loadStoredColor(d, kCustomText).value_or(QColor(0, 255, 255));
    m_customBackgroundColor = loadStoredColor(d, kCustomBackground).value_or(QColor(255, 255, 255));
    m_boldWeight = integerSetting(d, kBoldWeight).value_or(0);
    m_boldTint = d.string(kBoldTint, QString());
    m_keepTextColors = d.boolean(kKeepTextColors, false);
    m_speakerColors = d.boolean(kSpeakerColors, true);
    m_speakerOwn = speakerMapSetting(d, kSpeakerOwn);
    m_hideCursorLine = platformBoolean(d, kHideCursorLine);
    m_meSpeaker = d.string(kMeSpeaker, QString());
    m_showMinimap = d.boolean(kShowMinimap, true);
    m_showBigTimer = d.boolean(kShowBigTimer, true);
    m_showCamera = d.boolean(kShowCamera, false);
    // A negative size is never written; it reads as the smallest.
    m_cameraSizeIndex = std::clamp(integerSetting(d, kCameraSize).value_or(0), 0, 3);
    const double dx = d.number(kCameraDX, 0);
    const double dy = d.number(kCameraDY, 0);
    m_cameraOffset = QSizeF(std::isfinite(dx) ? dx : 0, std::isfinite(dy) ? dy : 0);
    m_hudMode = hudModeFromText(d.string(kHudMode));
    m_catchUpForward = catchUpSpeedFromRaw(d.number(kCatchUpForward, -1)).value_or(CatchUpSpeed::Fast);
    m_catchUpBackward = catchUpSpeedFromRaw(d.number(kCatchUpBackward, -1)).value_or(CatchUpSpeed::Normal);
    m_showHeardWords = d.boolean(kShowHeard, true);
    m_recordingQuality = recordingQualityFromText(d.string(kRecQuality));
    m_alignmentConfig = AlignmentConfig::load(d);
}

double PrompterEngine::now() const { return m_clock.mediaTime(); }

void PrompterEngine::persist(const QString& key, const QJsonValue& value) { m_defaults.setValue(key, value); }

void PrompterEngine::log(const QString& kind, const QJsonArray& args)
{
    if (m_journal)
        m_journal->log(kind, args);
}

bool PrompterEngine::holdsDisplayAwake() const { return m_displayHold && m_displayHold->isHeld(); }

// --- Setters with side effects -------------------------------------------------

void PrompterEngine::setRunning(bool value)
{
    if (!assignChanged(m_running, value))
        return;
    log(QStringLiteral("play"), {value ? 1 : 0});
    emit runningChanged();
}

void PrompterEngine::setHudHovered(bool value)
{
    const bool old = m_hudHovered;
    if (assignChanged(m_hudHovered, value))
        emit hudHoveredChanged();
    // Entering the bar keeps it shown; leaving it starts the countdown.
    if (value || old)
        peekHud();
}

// Persisted properties write their key on every assignment, changed or not.
#define LISOREL_PERSISTED_SETTER(Setter, Type, member, signal, key, json) \
    void PrompterEngine::Setter(Type value)                               \
    {                                                                     \
        const bool changed = assignChanged(member, value);                \
        persist(key, json);                                               \
        if (changed)                                                      \
            emit signal();                                                \
    }

LISOREL_PERSISTED_SETTER(setCatchUpForward, CatchUpSpeed, m_catchUpForward, catchUpForwardChanged, kCatchUpForward,
                         catchUpRawValue(value))
LISOREL_PERSISTED_SETTER(setCatchUpBackward, CatchUpSpeed, m_catchUpBackward, catchUpBackwardChanged,
                         kCatchUpBackward, catchUpRawValue(value))
LISOREL_PERSISTED_SETTER(setMeSpeaker, const QString&, m_meSpeaker, meSpeakerChanged, kMeSpeaker, value)
LISOREL_PERSISTED_SETTER(setMirrored, bool, m_mirrored, mirroredChanged, kMirrored, value)
LISOREL_PERSISTED_SETTER(setThemePreset, PrompterThemePreset, m_themePreset, themePresetChanged, kThemePreset,
                         themeRawValue(value))
LISOREL_PERSISTED_SETTER(setBoldWeight, int, m_boldWeight, boldWeightChanged, kBoldWeight, value)
LISOREL_PERSISTED_SETTER(setBoldTint, const QString&, m_boldTint, boldTintChanged, kBoldTint, value)
LISOREL_PERSISTED_SETTER(setKeepTextColors, bool, m_keepTextColors, keepTextColorsChanged, kKeepTextColors, value)
LISOREL_PERSISTED_SETTER(setSpeakerColors, bool, m_speakerColors, speakerColorsChanged, kSpeakerColors, value)
LISOREL_PERSISTED_SETTER(setHideCursorLine, bool, m_hideCursorLine, hideCursorLineChanged, kHideCursorLine, value)
LISOREL_PERSISTED_SETTER(setHudMode, HudMode, m_hudMode, hudModeChanged, kHudMode, hudModeText(value))
LISOREL_PERSISTED_SETTER(setRecordingQuality, RecordingQuality, m_recordingQuality, recordingQualityChanged,
                         kRecQuality, recordingQualityText(value))

#undef LISOREL_PERSISTED_SETTER

void PrompterEngine::setSpeakerOwn(const SpeakerColorMap& value)
{
    const bool changed = assignChanged(m_speakerOwn, value);
    QJsonObject object;
    for (auto it = m_speakerOwn.begin(); it != m_speakerOwn.end(); ++it)
        object.insert(it.key(), it.value());
    persist(kSpeakerOwn, object);
    if (changed)
        emit speakerOwnChanged();
}

void PrompterEngine::setCustomTextColor(const QColor& value)
{
    const bool changed = assignChanged(m_customTextColor, value);
    storeColor(value, kCustomText);
    if (changed)
        emit customTextColorChanged();
}

void PrompterEngine::setCustomBackgroundColor(const QColor& value)
{
    const bool changed = assignChanged(m_customBackgroundColor, value);
    storeColor(value, kCustomBackground);
    if (changed)
        emit customBackgroundColorChanged();
}

std::optional<QColor> PrompterEngine::loadStoredColor(const Defaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() != 3)
        return std::nullopt;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        if (!array[i].isDouble())
            return std::nullopt;
        const double v = array[i].toDouble();
        c[i] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}

void PrompterEngine::storeColor(const QColor& color, const QString& key)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    persist(key, QJsonArray{rgb.redF(), rgb.greenF(), rgb.blueF()});
}

// --- Loading and editing --------------------------------------------------------

namespace {
QStringList textsOf(const std::vector<ScriptWord>& words)
{
    QStringList texts;
    texts.reserve(qsizetype(words.size()));
    for (const ScriptWord& word : words)
        texts.push_back(word.text);
    return texts;
}
} // namespace

void PrompterEngine::setText(const QString& text)
{
    setSourceText(text);
    std::vector<ScriptWord> words = ScriptWord::tokenize(text);
    TextColoring::WordSpeakers speakers = TextColoring::wordSpeakers(text, words);
    setWordTexts(textsOf(words));
    setWords(words);
    setSpeakers(speakers.speakers);
    setWordSpeaker(speakers.wordSpeaker);
    setWordIsLabel(speakers.wordIsLabel);
}

void PrompterEngine::load(const ScriptDocument& document, const QString& text)
{
    setScriptTitle(document.title);
    setSpeed(document.speed);
    setFontSize(document.fontSize);
    setColWidth(document.columnWidth);
    setCursorRatio(document.cursorRatio);

    setText(text);

    m_alignmentEngine->config = m_alignmentConfig.clamped();
    m_alignmentEngine->load(m_words);

    setLastHeardWords({});
    setStaleHeardWords(std::nullopt);

    setOffset(0);
    setTargetOffset(std::nullopt);
    setMatchedWordIndex(0);
    setElapsed(0);
    setRunDistance(0);
}

double PrompterEngine::mapThroughEdit(double x, int s, int oe, int ne)
{
    const double e = std::floor(x);
    if (e < s)
        return x;
    if (e >= oe)
        return x + (ne - oe);
    return s;
}

TextChange PrompterEngine::textDidChange(const QString& text)
{
    const double position = m_relayoutAnchor ? m_relayoutAnchor->position : fractionalWord(m_offset);
    const QStringList oldTexts = m_wordTexts;

    setText(text);

    const EditRange edit = wordDiff(oldTexts, m_wordTexts);
    const int s = edit.start, oe = edit.oldEnd, ne = edit.newEnd;
    const auto map = [&](double x) { return mapThroughEdit(x, s, oe, ne); };
    const int count = int(m_words.size());

    const int matched = int(map(m_matchedWordIndex));
    m_alignmentEngine->load(m_words);
    m_alignmentEngine->resynchronize(std::clamp(matched, 0, std::max(count - 1, 0)));
    setMatchedWordIndex(count > 0 ? std::min(matched, count - 1) : 0);

    setStaleHeardWords(m_lastHeardWords);

    if (m_timedAnchor) {
        TimedAnchor anchor = *m_timedAnchor;
        anchor.pos = map(anchor.pos);
        setTimedAnchor(anchor);
    }

    const double mapped = map(position);
    setRelayoutAnchor(RelayoutAnchor{mapped, now() + relayoutHold});

    TextChange change;
    if ((s != ne || oe != s) && count > 0) {
        const int first = std::min(s, count - 1);
        const int last = std::max(std::min(ne, count), first + 1) - 1;
        const int start = m_words[std::size_t(first)].start;
        change.changedRange = TextRange{start, m_words[std::size_t(last)].end - start};
        const int r = int(std::trunc(mapped));
        if (ne < r - 3)
            change.where = QStringLiteral("au-dessus");
        else if (r + 25 < s)
            change.where = QStringLiteral("en dessous");
        else
            change.where = QStringLiteral("ici");
    } else {
        change.where = QStringLiteral("mise en forme");
    }
    return change;
}

void PrompterEngine::applyAlignmentConfig(const AlignmentConfig& config)
{
    const AlignmentConfig clamped = config.clamped();
    const bool changed = !(clamped == m_alignmentConfig);
    m_alignmentConfig = clamped;
    if (changed)
        emit alignmentConfigChanged();
    m_alignmentEngine->config = clamped.clamped();
    clamped.save(m_defaults);
}

// --- Start and stop ---------------------------------------------------------------

void PrompterEngine::startEngine()
{
    // One hold per running engine: a second start replaces the first hold.
    m_displayHold = std::make_unique<DisplayAwakeHold>(m_displaySleep);
    if (m_frameClock)
        m_frameClock->stop();
    m_frameClock = m_makeFrameClock();
    if (m_frameClock) {
        QPointer<PrompterEngine> self(this);
        m_frameClock->start([self](double dt, double now) {
            if (self)
                self->tick(dt, now);
        });
    }
    showToast(QStringLiteral("Espace pour démarrer le défilement"));
    setHudMode(HudMode::Big);
}

void PrompterEngine::stopEngine()
{
    if (m_camera->isRecording()) {
        QPointer<PrompterEngine> self(this);
        m_recordingFinish = m_scheduler.singleShot(0, [self] {
            if (self)
                self->finishRecording();
        });
    }
    if (m_frameClock) {
        m_frameClock->stop();
        m_frameClock.reset();
    }
    m_displayHold.reset();
    setRunning(false);
}

void PrompterEngine::finishRecording()
{
    // The full take flow (naming, saving, the card) builds on this stop.
    if (!m_camera->isRecording())
        return;
    QPointer<PrompterEngine> self(this);
    m_camera->stopRecording([self](std::optional<QString>) {
        if (!self)
            return;
        self->setPendingTake(std::nullopt);
        if (self->onRecordingChanged)
            self->onRecordingChanged(false);
    });
}

} // namespace lisorel
