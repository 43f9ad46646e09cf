/*
 * Drives the review of one recorded take: it follows a movie player, captures notes and cuts at
 * the player's time, and sends edits back to the recordings library. State comes in through
 * reload, which copies the entry, its text and its time-sorted notes from the library and signals
 * what differs. Time comes in through handleTick while a timer runs, or at once through the
 * seeking methods, and both end in setNow, which also works out the sentence being read. Note
 * edits do not touch m_sortedNotes; they go to the library, and the list changes when reload runs
 * again. The small setters compare before they store, so a signal means a real change.
 */
#include "derush/derushviewmodel.h"

#include "base/atomicfile.h"
#include "derush/timetexts.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

// A note counts as current from 3 s before its time until just after it.
constexpr double kCurrentBefore = 3.0;
// With the time at 10 s, isCurrent accepts notes from just after 7 s up to 10.05 s.
constexpr double kCurrentAfter = 0.05;
// The cut preview jumps once playback is this close to the passage.
constexpr double kPreviewLead = 0.05;
// How far before a moment, a passage and a sentence playback starts again.
constexpr double kMomentLead = 2.0;
constexpr double kCutLead = 3.0;
constexpr double kSentenceLead = 1.0;

// The heading name of a kind: its label as a note without end time.
QString kindHeading(DerushNote::Kind kind)
{
    DerushNote note;
    note.kind = kind;
    return note.label();
}

} // namespace

// The library and the dialogs are held by reference, so both must outlive this object. The first
// reload runs before anything can be connected to the signals, so a view has to read the getters
// once for its starting state.
DerushViewModel::DerushViewModel(Services services, DerushLibrary& library, QUuid recordingID,
                                 DerushPlayerFactory makePlayer, DerushDialogs& dialogs, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_library(library)
    , m_id(recordingID)
    , m_makePlayer(std::move(makePlayer))
    , m_dialogs(dialogs)
{
    m_saveFailed = m_library.lastSaveFailed();
    reload();
    connect(&m_library, &DerushLibrary::entriesChanged, this, &DerushViewModel::reload);
    connect(&m_library, &DerushLibrary::saveOutcomeChanged, this, [this] {
        if (m_saveFailed != m_library.lastSaveFailed()) {
            m_saveFailed = m_library.lastSaveFailed();
            emit saveFailedChanged();
        }
    });
}

// The tick's callback captures this, so it is cancelled, and the player paused, before the members
// go.
DerushViewModel::~DerushViewModel() { teardownPlayer(); }

// --- The entry ---------------------------------------------------------------

void DerushViewModel::reload()
{
    std::optional<DerushEntry> entry = m_library.entry(m_id);
    const bool wasPresent = m_entry.has_value();
    // The entry counts as changed when it appears, goes, or gets another title or take; a change
    // of text is added below.
    bool entryChanged = wasPresent != entry.has_value();
    if (entry && m_entry)
        entryChanged = entry->title != m_entry->title || entry->take != m_entry->take;

    const QString text = entry ? entry->text.value_or(QString()) : QString();
    // The conditional yields a temporary copy that the reference keeps alive to the end of the
    // function, so it stays valid after entry is moved from.
    const TimeTrack& track = entry ? entry->track : TimeTrack();
    // Without a current text, a track alone changes nothing, since words are needed to look
    // anything up. Keeping the old object when text and track are equal spares cutting the text
    // into words again on each library change.
    const bool textChanged = m_text ? (text != m_text->text() || track != m_text->track()) : !text.isEmpty();
    if (textChanged) {
        m_text = text.isEmpty() ? nullptr : std::make_shared<const DerushText>(text, track);
        entryChanged = true;
    }

    DerushNotes notes = entry ? entry->notes.value_or(DerushNotes()) : DerushNotes();
    // Sorted before the comparison, so that a mere difference in stored order between notes at
    // different times does not count as a change.
    sortNotesByTime(notes);
    const bool notesDiffer = notes != m_sortedNotes;
    m_sortedNotes = std::move(notes);
    m_entry = std::move(entry);

    // The entry, the text and the notes have all been replaced by now, so a slot of any of these
    // signals sees them in step.
    if (entryChanged)
        emit recordingChanged();
    // The rows quote the text, so a new text makes the list stale even when the notes are equal.
    if (notesDiffer || textChanged)
        emit notesChanged();
    // Sentence ids belong to one text. With playback paused the time does not move, so setNow
    // would not refresh the id.
    if (textChanged)
        updateCurrentSentence();
    // The review's layout goes and comes with its entry, and with it the player.
    if (wasPresent && !m_entry)
        stopFollowingPlayer();
    else if (!wasPresent && m_entry && m_layoutShown)
        makePlayer();
}

QString DerushViewModel::headerTitle() const
{
    if (!m_entry)
        return {};
    QString title = QStringLiteral("Dérushage — ")
        + (m_entry->title.isEmpty() ? QStringLiteral("Sans titre") : m_entry->title);
    if (m_entry->take)
        title += QStringLiteral(", prise ") + QString::number(*m_entry->take);
    return title;
}

DerushNotes DerushViewModel::cutPassages() const
{
    DerushNotes passages;
    std::copy_if(m_sortedNotes.begin(), m_sortedNotes.end(), std::back_inserter(passages),
                 [](const DerushNote& note) { return note.isCutPassage(); });
    return passages;
}

// --- Player --------------------------------------------------------------------

void DerushViewModel::setupPlayer()
{
    m_layoutShown = true;
    makePlayer();
}

void DerushViewModel::makePlayer()
{
    // May be called repeatedly: a player already made is kept, and the timer is started only when
    // it is not running. A missing entry, a movie that is not found or a factory that returns null
    // leaves things as they are, to be tried again at the next call.
    if (!m_entry)
        return;
    if (!m_player) {
        const std::optional<QString> movie = m_library.movieFile(m_id);
        if (!movie)
            return;
        m_player = m_makePlayer(*movie);
        if (!m_player)
            return;
        emit playerChanged();
    }
    if (!m_tick.isActive())
        m_tick = m_services.scheduler.repeating(kTickInterval, [this] { handleTick(); });
}

void DerushViewModel::teardownPlayer()
{
    // Cleared so that reload does not start the player again if the entry comes back while the
    // layout is hidden.
    m_layoutShown = false;
    stopFollowingPlayer();
}

void DerushViewModel::stopFollowingPlayer()
{
    // The player is kept, only paused, so a later makePlayer just restarts the timer. The playing
    // state is updated here because no tick will come to do it.
    m_tick.cancel();
    if (m_player) {
        m_player->pause();
        updatePlaying();
    }
}

void DerushViewModel::handleTick()
{
    if (!m_player)
        return;
    const double position = m_player->position();
    // A position that is not a number would differ from itself in setNow and signal a change at
    // each tick, so it becomes 0.
    setNow(std::isfinite(position) ? position : 0.0);
    const double length = m_player->duration();
    // An unknown or zero length leaves the last known one in place.
    if (std::isfinite(length) && length > 0)
        setDuration(length);
    updatePlaying();
    // For a passage from 12 to 15 s the jump happens on a tick between 11.95 and 15 s, and only
    // during playback, so a paused player can rest inside the passage.
    if (m_preview && m_player->isPlaying() && m_now >= m_preview->from - kPreviewLead && m_now < m_preview->to) {
        // Copied first because setPreview empties m_preview. The preview is cleared before the
        // seek, so the jump happens once.
        const double to = m_preview->to;
        setPreview(std::nullopt);
        exactSeek(to);
        setNow(std::max(to, 0.0));
    }
}

void DerushViewModel::relinkVideo()
{
    const std::optional<QString> movie = m_dialogs.chooseMovie();
    if (!movie)
        return;
    m_library.relocate(m_id, *movie);
    // Reloads directly so that m_entry matches the library before makePlayer; if the library's
    // signal has already done it, this finds no difference and emits nothing.
    reload();
    if (m_entry)
        makePlayer();
}

void DerushViewModel::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
    updatePlaying();
}

void DerushViewModel::scrub(double t)
{
    exactSeek(t);
    // The same lower bound as in exactSeek, so the time shown and the player agree without waiting
    // for the next tick.
    setNow(std::max(t, 0.0));
}

void DerushViewModel::exactSeek(double t)
{
    if (m_player)
        m_player->seek(std::max(t, 0.0));
}

void DerushViewModel::seekAndPlay(double s)
{
    // A target before the start becomes 0: reviewing a moment at 1.2 s asks for -0.8 s and plays
    // from 0. Without a player the time still moves, but nothing plays.
    exactSeek(s);
    setNow(std::max(s, 0.0));
    if (m_player) {
        m_player->play();
        updatePlaying();
    }
}

void DerushViewModel::setNow(double t)
{
    if (t == m_now)
        return;
    m_now = t;
    emit nowChanged();
    updateCurrentSentence();
}

void DerushViewModel::setDuration(double d)
{
    if (d == m_duration)
        return;
    m_duration = d;
    emit durationChanged();
}

void DerushViewModel::updatePlaying()
{
    // m_playing is the state last signalled, while isPlaying asks the player. Called at each tick,
    // this also notices a player that stopped by itself.
    const bool playing = isPlaying();
    if (playing != m_playing) {
        m_playing = playing;
        emit playingChanged();
    }
}

void DerushViewModel::updateCurrentSentence()
{
    const std::optional<int> id = m_text ? m_text->sentenceIdAt(m_now) : std::nullopt;
    if (id != m_currentSentence) {
        m_currentSentence = id;
        emit currentSentenceChanged(id);
    }
}

// --- Cut bar ---------------------------------------------------------------------

double DerushViewModel::barFraction(double s) const
{
    // Until a length is known each time lies at 0, which also avoids dividing by zero. At 120 s
    // long, 30 s gives 0.25, and a time past the end gives 1.
    if (!(m_duration > 0))
        return 0;
    return std::clamp(s / m_duration, 0.0, 1.0);
}

bool DerushViewModel::showsCutBar() const
{
    if (!(m_duration > 0))
        return false;
    // A cut just opened shows the bar too, before any passage has been noted.
    return m_cutStart
        || std::any_of(m_sortedNotes.begin(), m_sortedNotes.end(), [](const DerushNote& n) { return n.isCutPassage(); });
}

void DerushViewModel::clickCutBar(double fraction)
{
    // Unlike scrub, a click on the bar disarms the cut preview.
    setPreview(std::nullopt);
    const double t = fraction * m_duration;
    exactSeek(t);
    setNow(std::max(t, 0.0));
}

// --- Capture -----------------------------------------------------------------------

void DerushViewModel::setPreview(std::optional<Preview> preview)
{
    if (preview == m_preview)
        return;
    m_preview = preview;
    emit previewChanged();
}

void DerushViewModel::setCapture(std::optional<double> cutStart, std::optional<Pending> pending)
{
    // The cut start and the form change together under one signal; callers pass the current value
    // of the one they want to keep.
    if (cutStart == m_cutStart && pending == m_pending)
        return;
    m_cutStart = cutStart;
    m_pending = pending;
    emit captureChanged();
}

void DerushViewModel::setPendingText(const QString& text)
{
    if (text == m_pendingText)
        return;
    m_pendingText = text;
    emit pendingTextChanged();
}

void DerushViewModel::pressKind(DerushNote::Kind kind)
{
    if (kind == DerushNote::Kind::coupe) {
        toggleCut();
        return;
    }
    // A general remark has no time, so playback goes on; the other kinds pause the movie while the
    // note is written.
    if (kind != DerushNote::Kind::generale && m_player) {
        m_player->pause();
        updatePlaying();
    }
    // The time is fixed at the press, so moving in the movie while typing does not shift the note.
    const Pending pending = kind == DerushNote::Kind::generale ? Pending{kind, std::nullopt, std::nullopt}
                                                               : Pending{kind, m_now, std::nullopt};
    // A form already open is replaced; a new form starts empty even when it is the same.
    setPendingText(QString());
    setCapture(m_cutStart, pending);
}

void DerushViewModel::toggleCut()
{
    // The first press marks the start and lets playback run on; an armed preview is dropped so
    // that it does not jump while the cut is being marked.
    if (!m_cutStart) {
        setCapture(m_now, m_pending);
        setPreview(std::nullopt);
        return;
    }
    // The second press may come after seeking backwards, so the two ends are put in order: a start
    // at 12 s and a press at 9.5 s give a cut from 9.5 to 12 s.
    const double a = std::min(m_now, *m_cutStart);
    const double b = std::max(m_now, *m_cutStart);
    // A cut that is too short, such as 12 to 12.1 s, is dropped without a form, and a form already
    // open stays.
    if (b - a < kShortestCut) {
        setCapture(std::nullopt, m_pending);
        return;
    }
    if (m_player) {
        m_player->pause();
        updatePlaying();
    }
    // Emptied before setCapture, so a view that reacts to the new form does not find the previous
    // text.
    setPendingText(QString());
    setCapture(std::nullopt, Pending{DerushNote::Kind::coupe, a, b});
}

void DerushViewModel::cancelCut() { setCapture(std::nullopt, m_pending); }

// The typed text stays in m_pendingText; pressKind and toggleCut empty it when they open the next
// form.
void DerushViewModel::cancelPending() { setCapture(m_cutStart, std::nullopt); }

bool DerushViewModel::cancelOnEscape()
{
    // One Escape cancels one thing, so with a form and a cut both open it takes two. False tells
    // the caller that there was nothing to cancel.
    if (m_pending) {
        cancelPending();
        return true;
    }
    if (m_cutStart) {
        cancelCut();
        return true;
    }
    return false;
}

void DerushViewModel::addPendingNote()
{
    if (!m_pending)
        return;
    // A note with a time may be empty, as the time alone says something; a general remark needs
    // text. The trimming is only for this test, and the text is stored as typed.
    if (!m_pending->t && trimCharacters(m_pendingText, u" \t").isEmpty())
        return;
    DerushNote note;
    note.id = QUuid::createUuid();
    if (m_pending->t)
        note.t = roundToHundredths(*m_pending->t);
    if (m_pending->t2)
        note.t2 = roundToHundredths(*m_pending->t2);
    note.kind = m_pending->kind;
    note.text = m_pendingText;
    note.status = DerushNote::Status::discuter;
    note.at = m_services.clock.now();
    m_library.changeNotes(m_id, [&](std::optional<DerushNotes>& notes) {
        // A take without notes has no list yet, so the first note creates it.
        if (!notes)
            notes.emplace();
        notes->push_back(note);
    });
    // Closes the form but keeps a cut that was opened meanwhile.
    setCapture(m_cutStart, std::nullopt);
}

QString DerushViewModel::pendingHeading() const
{
    if (!m_pending)
        return {};
    if (!m_pending->t)
        return kindHeading(m_pending->kind);
    if (!m_pending->t2)
        return clockText(m_pending->t) + QStringLiteral(" · ") + kindHeading(m_pending->kind);
    // A passing note with both ends lets timeText write the range as it does for a stored passage.
    DerushNote passage;
    passage.kind = DerushNote::Kind::coupe;
    passage.t = m_pending->t;
    passage.t2 = m_pending->t2;
    return timeText(passage) + QStringLiteral(" · Passage à couper");
}

QString DerushViewModel::pendingPlaceholder() const
{
    if (!m_pending)
        return {};
    if (!m_pending->t)
        return QStringLiteral("Ta remarque d'ensemble");
    if (!m_pending->t2)
        return QStringLiteral("Ce que tu veux noter (facultatif)");
    return QStringLiteral("Pourquoi couper (facultatif)");
}

// --- Filters and export ----------------------------------------------------------

void DerushViewModel::setKindFilter(std::optional<DerushNote::Kind> kind)
{
    if (kind == m_kindFilter)
        return;
    m_kindFilter = kind;
    emit filtersChanged();
}

void DerushViewModel::setStatusFilter(std::optional<DerushNote::Status> status)
{
    if (status == m_statusFilter)
        return;
    m_statusFilter = status;
    emit filtersChanged();
}

void DerushViewModel::setOnlyValid(bool on)
{
    if (on == m_onlyValid)
        return;
    m_onlyValid = on;
    emit filtersChanged();
}

bool DerushViewModel::matchesFilters(const DerushNote& note) const
{
    // The filter on debut also lets fin through, but the filter on fin shows fin alone.
    if (m_kindFilter && note.kind != *m_kindFilter
        && !(*m_kindFilter == DerushNote::Kind::debut && note.kind == DerushNote::Kind::fin))
        return false;
    return !m_statusFilter || note.status == *m_statusFilter;
}

DerushNotes DerushViewModel::filteredNotes() const
{
    DerushNotes notes;
    std::copy_if(m_sortedNotes.begin(), m_sortedNotes.end(), std::back_inserter(notes),
                 [this](const DerushNote& note) { return matchesFilters(note); });
    return notes;
}

void DerushViewModel::exportNotes(ExportFormat format)
{
    if (!m_entry)
        return;
    // Works on a copy, since notes may be erased from it. The kind and status filters of the list
    // play no part here; only m_onlyValid narrows the export, to the notes marked valide or fait.
    DerushNotes notes = m_sortedNotes;
    if (m_onlyValid)
        std::erase_if(notes, [](const DerushNote& note) {
            return note.status != DerushNote::Status::valide && note.status != DerushNote::Status::fait;
        });
    const QString title = m_entry->title.isEmpty() ? QStringLiteral("Dérushage") : m_entry->title;
    // The content is built in memory before the dialog opens, so cancelling the dialog leaves no
    // file behind.
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    writeExport(content, format, notes, title, ReadTextLookups::of(m_text));
    content.close();

    QString folder;
    if (const std::optional<QString> movie = m_library.movieFile(m_id))
        folder = QFileInfo(*movie).absolutePath();
    const std::optional<QString> path = m_dialogs.chooseExportFile(exportFileName(m_entry->title, format), folder);
    if (!path)
        return;
    QString error;
    if (!writeFileAtomically(*path, content.data(), &error, FileAccess::Usual))
        m_dialogs.alert(QStringLiteral("Export impossible"), QStringLiteral("Le fichier n'a pas pu être écrit : ") + error);
}

// --- Notes list --------------------------------------------------------------------

bool DerushViewModel::isCurrent(const DerushNote& note) const
{
    // A note without a time is never current. One at 10 s becomes current at 9.95 s and stays so
    // until just before 13 s.
    return note.t && m_now - kCurrentBefore < *note.t && *note.t <= m_now + kCurrentAfter;
}

// The start can move to the current time only while that lies before the passage's end;
// canSetCutEnd is the mirror case.
bool DerushViewModel::canSetCutStart(const DerushNote& note) const { return note.t2 && m_now < *note.t2; }

bool DerushViewModel::canSetCutEnd(const DerushNote& note) const { return note.t && *note.t < m_now; }

QString DerushViewModel::rowQuotation(const DerushNote& note) const
{
    if (!m_text || !note.t)
        return {};
    if (note.isCutPassage()) {
        const QString range = m_text->rangeReadText(*note.t, *note.t2);
        if (!range.isEmpty())
            return QStringLiteral("coupé : « ") + range + QStringLiteral(" »");
    }
    // Also reached by a passage during which no words were read: it then quotes the sentence at
    // its start.
    const QString sentence = m_text->sentenceText(*note.t);
    return sentence.isEmpty() ? QString() : QStringLiteral("« ") + sentence + QStringLiteral(" »");
}

void DerushViewModel::reviewMoment(double t)
{
    // Disarmed first, or playback could still jump over a passage reviewed earlier.
    setPreview(std::nullopt);
    seekAndPlay(t - kMomentLead);
}

void DerushViewModel::reviewCut(double t, double t2)
{
    // Armed before playback starts. For a passage from 12 to 15 s the movie plays from 9 s, and
    // handleTick skips to 15 s when it reaches the cut.
    setPreview(Preview{t, t2});
    seekAndPlay(t - kCutLead);
}

void DerushViewModel::setCutStart(const QUuid& noteID, double t2)
{
    // Tested again here because the time may have moved since canSetCutStart was asked; the start
    // must stay before the end t2.
    if (t2 > m_now) {
        const double t = roundToHundredths(m_now);
        updateNote(noteID, [t](DerushNote& note) { note.t = t; });
    }
}

void DerushViewModel::setCutEnd(const QUuid& noteID, double t)
{
    if (m_now > t) {
        const double t2 = roundToHundredths(m_now);
        updateNote(noteID, [t2](DerushNote& note) { note.t2 = t2; });
    }
}

void DerushViewModel::editNotes(const std::function<void(DerushNotes&)>& change)
{
    m_library.changeNotes(m_id, [&](std::optional<DerushNotes>& notes) {
        // Without a list there is nothing to edit, and none is created, unlike in addPendingNote.
        if (notes)
            change(*notes);
    });
}

void DerushViewModel::updateNote(const QUuid& noteID, const std::function<void(DerushNote&)>& change)
{
    editNotes([&](DerushNotes& notes) {
        // Notes are found by id, not by position, because the library's order may differ from the
        // sorted one. An id that is gone changes no note.
        const auto it = std::find_if(notes.begin(), notes.end(), [&](const DerushNote& n) { return n.id == noteID; });
        if (it != notes.end())
            change(*it);
    });
}

void DerushViewModel::setStatus(const QUuid& noteID, DerushNote::Status status)
{
    updateNote(noteID, [status](DerushNote& note) { note.status = status; });
}

void DerushViewModel::setText(const QUuid& noteID, const QString& text)
{
    updateNote(noteID, [&text](DerushNote& note) { note.text = text; });
}

void DerushViewModel::deleteNote(const QUuid& noteID)
{
    editNotes([&](DerushNotes& notes) { std::erase_if(notes, [&](const DerushNote& n) { return n.id == noteID; }); });
}

// --- Read-text panel ---------------------------------------------------------------

void DerushViewModel::setFollow(bool on)
{
    if (on == m_follow)
        return;
    m_follow = on;
    emit followChanged();
}

void DerushViewModel::seekToSentence(int sentenceID)
{
    // The id serves as the index into sentences, so one that does not fit the current text is
    // ignored.
    if (!m_text || sentenceID < 0 || sentenceID >= int(m_text->sentences().size()))
        return;
    // A sentence whose first word the track never reaches has no time, and the player stays where
    // it is. One reached at 42.5 s plays from 41.5 s.
    const std::optional<double> t = m_text->time(m_text->sentences()[size_t(sentenceID)].firstWord);
    if (!t)
        return;
    seekAndPlay(*t - kSentenceLead);
}

QString DerushViewModel::pointReadText(double t) const { return m_text ? m_text->sentenceText(t) : QString(); }

QString DerushViewModel::rangeReadText(double t, double t2) const
{
    return m_text ? m_text->rangeReadText(t, t2) : QString();
}

} // namespace lisorel
