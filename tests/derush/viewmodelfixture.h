#pragma once

#include "derush/derushviewmodel.h"
#include "derushfakes.h"
#include "derushsamples.h"

#include "support/testservices.h"

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// One take in a memory library, reviewed by a view model over a fake player.
class DerushModelTest : public ::testing::Test {
protected:
    DerushModelTest()
    {
        DerushEntry entry;
        entry.id = id;
        entry.title = QStringLiteral("Mon discours");
        entry.take = 3;
        library.entries.push_back(entry);
        library.movies[id] = QStringLiteral("/films/prise.mov");
    }

    // Makes the model and shows its layout (the player is made when the movie is found).
    DerushViewModel& open()
    {
        model = std::make_unique<DerushViewModel>(
            services.services(), library, id,
            [this](const QString& path) {
                moviesOpened << path;
                auto made = std::make_unique<FakePlayer>(services.clock, movieLength);
                player = made.get();
                return made;
            },
            dialogs);
        model->setupPlayer();
        return *model;
    }

    DerushEntry& entry() { return library.entries.front(); }
    // Ticks until the player has reported its length.
    void tick(double seconds = DerushViewModel::kTickInterval) { services.scheduler.advance(seconds); }
    void setNotes(DerushNotes notes)
    {
        entry().notes = std::move(notes);
        emit library.entriesChanged();
    }
    // Puts the playback at t (paused) and lets a tick read it.
    void at(double t)
    {
        model->scrub(t);
        tick();
    }

    TestServices services;
    FakeLibrary library;
    FakeDialogs dialogs;
    QUuid id = QUuid::createUuid();
    double movieLength = 60;
    QStringList moviesOpened;
    FakePlayer* player = nullptr;
    std::unique_ptr<DerushViewModel> model;
};

} // namespace lisorel::test
