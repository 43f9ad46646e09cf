/*
 * Stands in for the movie player, the recordings library and the dialogs, so that tests run
 * without media, disk or windows. The player works out its position from the manual clock, so it
 * moves only when a test advances the time. The library announces its changes with the signals of
 * its base class and counts its saves, and the dialogs give prepared answers. The public fields
 * are there for tests to set beforehand or read afterwards.
 */
#pragma once

#include "derush/derushdialogs.h"
#include "derush/derushlibrary.h"
#include "derush/derushplayer.h"
#include "support/manualtime.h"

#include <QStringList>

#include <vector>

namespace lisorel::test {

// A movie player whose time runs on the manual clock while it plays.
class FakePlayer final : public DerushPlayer {
public:
    explicit FakePlayer(ManualClock& clock, double duration = 60) : m_clock(clock), m_duration(duration) {}

    void play() override
    {
        // Playing twice changes nothing. The position is taken while still stopped, since with the
        // flag already set it would add the time since an old start.
        if (!m_playing) {
            m_base = position();
            m_since = m_clock.mediaTime();
            m_playing = true;
        }
    }
    void pause() override
    {
        // Read before the flag is cleared, or the time played since the start would be lost.
        m_base = position();
        m_playing = false;
    }
    bool isPlaying() const override { return m_playing; }
    double position() const override
    {
        if (m_reported)
            return *m_reported;
        const double t = m_base + (m_playing ? m_clock.mediaTime() - m_since : 0.0);
        // Stops at the duration: started at 50 of 60 and played for 20 seconds, it gives 60, and
        // isPlaying stays true.
        return std::min(t, m_duration);
    }
    double duration() const override { return m_duration; }
    void seek(double seconds) override
    {
        seeks.push_back(seconds);
        m_base = seconds;
        // Counting starts again from the new place: after a seek to 10 while playing, five seconds
        // later gives 15.
        m_since = m_clock.mediaTime();
    }

    void setDuration(double d) { m_duration = d; }
    // Makes position() report this value (a player's odd answer) until cleared.
    void report(std::optional<double> position) { m_reported = position; }

    std::vector<double> seeks;

private:
    // Held by reference, so the clock must outlive the player.
    ManualClock& m_clock;
    double m_duration;
    double m_base = 0;
    double m_since = 0;
    bool m_playing = false;
    std::optional<double> m_reported;
};

// The recordings library in memory: entries, movie files, saves counted.
class FakeLibrary final : public DerushLibrary {
public:
    std::optional<DerushEntry> entry(const QUuid& id) const override
    {
        for (const DerushEntry& e : entries)
            if (e.id == id)
                return e;
        return std::nullopt;
    }
    bool changeNotes(const QUuid& id, const std::function<void(std::optional<DerushNotes>&)>& change) override
    {
        for (DerushEntry& e : entries) {
            if (e.id != id)
                continue;
            // The function gets the entry's own notes and may set or clear them. The change is
            // announced first and saved next; true means the entry was found, even if the save
            // failed.
            change(e.notes);
            emit entriesChanged();
            save();
            return true;
        }
        return false;
    }
    std::optional<QString> movieFile(const QUuid& id) override
    {
        const auto it = movies.find(id);
        return it == movies.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void relocate(const QUuid& id, const QString& path) override
    {
        for (const DerushEntry& e : entries)
            if (e.id == id) {
                // The path is noted even when `findable` is false, but then movieFile keeps its
                // earlier answer. An unknown id does nothing.
                relocated << path;
                if (findable)
                    movies[id] = path;
                emit entriesChanged();
                save();
                return;
            }
    }
    bool lastSaveFailed() const override { return m_failed; }

    void save()
    {
        ++saves;
        // Nothing is recorded as notes both for an empty library and for a first entry without
        // any.
        savedNotes.push_back(entries.empty() ? std::nullopt : entries.front().notes);
        // `failing` takes effect at the next save: until then lastSaveFailed tells how the
        // previous one went.
        m_failed = failing;
        emit saveOutcomeChanged();
    }
    void setEntries(std::vector<DerushEntry> list)
    {
        // Replaces the whole list and announces it without counting a save.
        entries = std::move(list);
        emit entriesChanged();
    }

    std::vector<DerushEntry> entries;
    std::map<QUuid, QString> movies;
    QStringList relocated;
    bool findable = true; // relocated files can be found
    bool failing = false; // saves fail
    int saves = 0;
    std::vector<std::optional<DerushNotes>> savedNotes; // the first entry's notes at each save

private:
    bool m_failed = false;
};

// Dialog answers given in advance; what was asked is kept.
class FakeDialogs final : public DerushDialogs {
public:
    std::optional<QString> chooseMovie() override
    {
        ++movieQuestions;
        return movieAnswer;
    }
    std::optional<QString> chooseExportFile(const QString& proposedName, const QString& folder) override
    {
        proposedNames << proposedName;
        folders << folder;
        return exportAnswer;
    }
    void alert(const QString& title, const QString& message) override { alerts << title + QStringLiteral(" | ") + message; }

    // Left unset, an answer is nullopt: no file was chosen.
    std::optional<QString> movieAnswer;
    std::optional<QString> exportAnswer;
    int movieQuestions = 0;
    QStringList proposedNames, folders, alerts;
};

} // namespace lisorel::test
