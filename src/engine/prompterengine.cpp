#include "engine/prompterengine.h"

#include "engine/camerapreviewmodel.h"
#include "engine/displaysleep.h"
#include "engine/frameclock.h"
#include "engine/promptertextcontroller.h"
#include "engine/qtframeclock.h"
#include "journal/sessionjournal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lisorel {

PrompterEngine::PrompterEngine(Services services, QObject* parent) : PrompterEngine(services, Collaborators{}, parent) {}

PrompterEngine::PrompterEngine(Services services, Collaborators collaborators, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_makeFrameClock(std::move(collaborators.makeFrameClock)),
      m_settings(services.defaults),
      m_saveDialogs(std::move(collaborators.saveDialogs)),
      m_keepOrphanTake(std::move(collaborators.keepOrphanTake)),
      m_ownTakes(collaborators.openTakes ? nullptr : std::make_unique<OpenTakes>()),
      m_openTakes(collaborators.openTakes ? collaborators.openTakes : m_ownTakes.get()),
      m_displaySleep(collaborators.displaySleep ? *collaborators.displaySleep : DisplaySleepInhibitor::shared()),
      m_alignmentConfig(AlignmentConfig::load(services.defaults))
{
    m_textController = std::make_unique<PrompterTextController>(m_services);
    m_geometry = collaborators.geometry ? collaborators.geometry : m_textController.get();
    m_follower.setConfig(m_alignmentConfig);
    m_camera = collaborators.makeCamera ? std::shared_ptr<CameraPreviewModel>(collaborators.makeCamera())
                                        : std::make_shared<NoCameraPreviewModel>();
    // A take whose movie ended by itself is finished at once and its reader told why.
    connect(m_camera.get(), &CameraPreviewModel::recordingEndedEarly, this,
            [this](const QString& problem) { finishRecording(true, problem); });
    if (!m_makeFrameClock) {
        Clock* clock = &m_services.clock;
        m_makeFrameClock = [clock](QWindow* window) { return std::make_unique<QtFrameClock>(window, *clock); };
    }
}

PrompterEngine::~PrompterEngine()
{
    if (m_frameClock)
        m_frameClock->stop();
    // Whatever the camera still does for this screen ends without it; a take
    // being filmed is still stopped and saved.
    cancelPendingStart();
    releasePreparedCamera();
    m_trackSampling.cancel();
    finishRecording(false);
}

double PrompterEngine::now() const { return m_services.clock.mediaTime(); }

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

// --- Loading and editing --------------------------------------------------------

namespace {

// Where a word position of the old text lies in the new one, once old[start,
// oldEnd) became new[start, newEnd): the reader inside the replaced words goes
// back to the first of them, fraction dropped, so that they read the new words
// from their start (a caret, mapThroughChange, goes to their end instead).
double mapReadingPosition(double x, const EditRange& edit)
{
    const double word = std::floor(x);
    if (word < edit.start)
        return x;
    if (word >= edit.oldEnd)
        return x + (edit.newEnd - edit.oldEnd);
    return edit.start;
}

} // namespace

QStringList PrompterEngine::wordTexts() const
{
    QStringList texts;
    texts.reserve(qsizetype(m_words->size()));
    for (const ScriptWord& word : *m_words)
        texts.push_back(word.text);
    return texts;
}

void PrompterEngine::setText(const QString& text)
{
    setSourceText(text);
    // A copy of the words found keeps no more room than they take (they were
    // found one by one), and they stay as long as the text.
    const std::vector<ScriptWord> found = ScriptWord::tokenize(text);
    auto words = std::make_shared<const std::vector<ScriptWord>>(found);
    TextColoring::WordSpeakers speakers = TextColoring::wordSpeakers(text, *words);
    const bool changed = *words != *m_words;
    m_words = std::move(words);
    m_textController->setSourceWords(text, m_words);
    if (changed)
        emit wordsChanged();
    setSpeakers(speakers.speakers);
    setWordSpeaker(speakers.wordSpeaker);
    setWordIsLabel(speakers.wordIsLabel);
}

void PrompterEngine::load(const ScriptDocument& stored, const QString& text)
{
    const ScriptDocument document = stored.withSettingsInRange();
    setScriptTitle(document.title);
    setSpeed(document.speed);
    setFontSize(document.fontSize);
    setColWidth(document.columnWidth);
    setCursorRatio(document.cursorRatio);

    setText(text);

    m_follower.load(*m_words, m_alignmentConfig.clamped());

    m_relayoutAnchor.reset(); // it held a place in the text before
    setOffset(0);
    setTargetOffset(std::nullopt);
    setMatchedWordIndex(0);
    setElapsed(0);
    setRunDistance(0);
}

TextChange PrompterEngine::textDidChange(const QString& text)
{
    const double position = m_relayoutAnchor ? m_relayoutAnchor->position : fractionalWord(m_offset);
    // What the reader sees until the new text is laid out and shown.
    const bool waiting = m_relayoutAnchor && m_relayoutAnchor->shownBefore;
    const std::optional<int> shownBefore = waiting ? m_relayoutAnchor->shownBefore
                                                   : std::optional<int>(m_geometry ? m_geometry->textVersion() : 0);
    const double heldOffset = waiting ? m_relayoutAnchor->heldOffset : m_offset;
    const QStringList oldTexts = wordTexts();

    setText(text);

    const EditRange edit = wordDiff(oldTexts, wordTexts());
    const int s = edit.start, oe = edit.oldEnd, ne = edit.newEnd;
    const auto map = [&](double x) { return mapReadingPosition(x, edit); };
    const int count = int(m_words->size());

    const int matched = int(map(m_matchedWordIndex));
    m_follower.reload(*m_words, std::clamp(matched, 0, std::max(count - 1, 0)));
    setMatchedWordIndex(count > 0 ? std::min(matched, count - 1) : 0);

    if (m_timedAnchor) {
        TimedAnchor anchor = *m_timedAnchor;
        anchor.pos = map(anchor.pos);
        setTimedAnchor(anchor);
    }

    const double mapped = map(position);
    m_relayoutAnchor = RelayoutAnchor{mapped, now() + relayoutHold, shownBefore, heldOffset};

    TextChange change;
    if ((s != ne || oe != s) && count > 0) {
        const int first = std::min(s, count - 1);
        const int last = std::max(std::min(ne, count), first + 1) - 1;
        const int start = (*m_words)[std::size_t(first)].start;
        change.changedRange = TextRange{start, (*m_words)[std::size_t(last)].end - start};
        const int r = int(std::trunc(mapped));
        if (ne < r - 3)
            change.where = EditPlace::Above;
        else if (r + 25 < s)
            change.where = EditPlace::Below;
        else
            change.where = EditPlace::Here;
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
    m_follower.setConfig(clamped.clamped());
    clamped.save(m_services.defaults);
}

// --- Start and stop ---------------------------------------------------------------

void PrompterEngine::startEngine()
{
    // One hold per running engine: a second start replaces the first hold.
    m_displayHold = std::make_unique<DisplayAwakeHold>(m_displaySleep);
    if (m_frameClock)
        m_frameClock->stop();
    m_frameClock = m_makeFrameClock(m_frameWindow);
    if (m_frameClock) {
        QPointer<PrompterEngine> self(this);
        m_frameClock->start([self](double dt, double now) {
            if (self)
                self->tick(dt, now);
        });
    }
    showToast(QStringLiteral("Espace pour démarrer le défilement"));
    m_settings.setHudMode(HudMode::Big);
}

void PrompterEngine::stopEngine()
{
    // A start still under way is called off (the camera stops as soon as it
    // answers), a prepared camera let go, and a take being filmed finished.
    cancelPendingStart();
    setPreparing(false);
    releasePreparedCamera();
    finishRecording();
    if (m_frameClock) {
        m_frameClock->stop();
        m_frameClock.reset();
    }
    m_displayHold.reset();
    setRunning(false);
}

} // namespace lisorel
