#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "derush/derushdialogs.h"
#include "derush/derushlibrary.h"
#include "derush/derushnote.h"
#include "derush/derushplayer.h"
#include "derush/derushtext.h"
#include "derush/exports.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace lisorel {

// The review of one take of the recordings library: its player, the time that
// follows it, note capture, the cut preview, filters, note edits and exports.
// Notes are never kept here: they are read from the library on each change and
// every edit goes back to it at once.
class DerushViewModel : public QObject {
    Q_OBJECT
public:
    // The note being written in the form.
    struct Pending {
        DerushNote::Kind kind = DerushNote::Kind::note;
        std::optional<double> t;
        std::optional<double> t2;
        bool operator==(const Pending&) const = default;
    };
    struct Preview {
        double from = 0;
        double to = 0;
        bool operator==(const Preview&) const = default;
    };

    // How often the time follows the player.
    static constexpr double kTickInterval = 0.1;
    // Shortest cut that opens a form.
    static constexpr double kShortestCut = 0.2;

    DerushViewModel(Services services, DerushLibrary& library, QUuid recordingID, DerushPlayerFactory makePlayer,
                    DerushDialogs& dialogs, QObject* parent = nullptr);
    ~DerushViewModel() override;

    QUuid recordingID() const { return m_id; }

    // --- The entry under review ----------------------------------------------
    bool hasRecording() const { return m_entry.has_value(); }
    const std::optional<DerushEntry>& recording() const { return m_entry; }
    // "Dérushage — <title>, prise N".
    QString headerTitle() const;
    // The take's text, once per change of text or track; none without a text.
    const std::shared_ptr<const DerushText>& derushText() const { return m_text; }
    const DerushNotes& sortedNotes() const { return m_sortedNotes; }
    // The cut passages of sortedNotes, in order.
    DerushNotes cutPassages() const;
    bool lastSaveFailed() const { return m_saveFailed; }

    // --- Player ----------------------------------------------------------------
    // The review's layout is shown: the player is made (when the movie is
    // found) and followed, also when the entry comes back to the library later.
    void setupPlayer();
    // The layout goes away: the player pauses and is no longer followed.
    void teardownPlayer();
    // One look at the player: time, length, cut-preview jump.
    void handleTick();
    // Asks for the moved movie, points the entry at it and makes the player.
    void relinkVideo();
    bool hasPlayer() const { return m_player != nullptr; }
    DerushPlayer* player() const { return m_player.get(); }
    bool isPlaying() const { return m_player && m_player->isPlaying(); }
    void togglePlayback();
    // The transport slider: an exact seek that leaves an armed preview.
    void scrub(double t);
    double now() const { return m_now; }
    double duration() const { return m_duration; }

    // --- Cut bar ---------------------------------------------------------------
    // Where time s lies on the bar, 0 … 1.
    double barFraction(double s) const;
    bool showsCutBar() const;
    // A click at `fraction` (0 … 1) of the bar's width.
    void clickCutBar(double fraction);

    // --- Capture ---------------------------------------------------------------
    std::optional<double> cutStart() const { return m_cutStart; }
    const std::optional<Pending>& pending() const { return m_pending; }
    const QString& pendingText() const { return m_pendingText; }
    void setPendingText(const QString& text);
    const std::optional<Preview>& preview() const { return m_preview; }
    void pressKind(DerushNote::Kind kind);
    void toggleCut();
    void cancelCut();
    void cancelPending();
    void addPendingNote();
    // The form's heading and placeholder.
    QString pendingHeading() const;
    QString pendingPlaceholder() const;
    // Escape: the form first, then an open cut.
    bool cancelOnEscape();

    // --- Filters and export ----------------------------------------------------
    std::optional<DerushNote::Kind> kindFilter() const { return m_kindFilter; }
    std::optional<DerushNote::Status> statusFilter() const { return m_statusFilter; }
    void setKindFilter(std::optional<DerushNote::Kind> kind);
    void setStatusFilter(std::optional<DerushNote::Status> status);
    bool onlyValid() const { return m_onlyValid; }
    void setOnlyValid(bool on);
    bool matchesFilters(const DerushNote& note) const;
    DerushNotes filteredNotes() const;
    // Builds the file, asks where to write it, writes it; a failed write is told.
    void exportNotes(ExportFormat format);

    // --- Notes list ------------------------------------------------------------
    bool isCurrent(const DerushNote& note) const;
    bool canSetCutStart(const DerushNote& note) const;
    bool canSetCutEnd(const DerushNote& note) const;
    // The row's quotation of what was read; empty when none.
    QString rowQuotation(const DerushNote& note) const;
    void reviewMoment(double t);
    void reviewCut(double t, double t2);
    void setCutStart(const QUuid& noteID, double t2);
    void setCutEnd(const QUuid& noteID, double t);
    void setStatus(const QUuid& noteID, DerushNote::Status status);
    void setText(const QUuid& noteID, const QString& text);
    void updateNote(const QUuid& noteID, const std::function<void(DerushNote&)>& change);
    void deleteNote(const QUuid& noteID);

    // --- Read-text panel -------------------------------------------------------
    bool follow() const { return m_follow; }
    void setFollow(bool on);
    std::optional<int> currentSentenceID() const { return m_currentSentence; }
    void seekToSentence(int sentenceID);
    QString pointReadText(double t) const;
    QString rangeReadText(double t, double t2) const;

signals:
    void recordingChanged(); // present or gone, title, text
    void notesChanged();
    void saveFailedChanged();
    void playerChanged();
    void playingChanged();
    void nowChanged();
    void durationChanged();
    void captureChanged(); // cutStart, pending
    void pendingTextChanged();
    void previewChanged();
    void filtersChanged();
    void followChanged();
    // The sentence being read changed; the panel scrolls to it while following.
    void currentSentenceChanged(std::optional<int> id);

private:
    void reload();
    void setNow(double t);
    void setDuration(double d);
    void setPreview(std::optional<Preview> preview);
    void setCapture(std::optional<double> cutStart, std::optional<Pending> pending);
    void seekAndPlay(double s);
    void exactSeek(double t);
    void editNotes(const std::function<void(DerushNotes&)>& change);
    void updateCurrentSentence();
    void updatePlaying();
    void makePlayer();
    void stopFollowingPlayer();

    Services m_services;
    DerushLibrary& m_library;
    QUuid m_id;
    DerushPlayerFactory m_makePlayer;
    DerushDialogs& m_dialogs;

    std::optional<DerushEntry> m_entry;
    std::shared_ptr<const DerushText> m_text;
    DerushNotes m_sortedNotes;
    bool m_saveFailed = false;

    std::unique_ptr<DerushPlayer> m_player;
    Timer m_tick;
    double m_now = 0;
    double m_duration = 0;
    std::optional<double> m_cutStart;
    std::optional<Pending> m_pending;
    QString m_pendingText;
    std::optional<Preview> m_preview;
    std::optional<DerushNote::Kind> m_kindFilter;
    std::optional<DerushNote::Status> m_statusFilter;
    bool m_onlyValid = false;
    bool m_follow = true;
    std::optional<int> m_currentSentence;
    bool m_playing = false;
    bool m_layoutShown = false;
};

} // namespace lisorel
