/*
 * Runs window tests on a real DerushWindow playing a real movie, with the dialogs faked. SetUp
 * puts one take in the in-memory library; a test adjusts it through entry(), then opens the window
 * on that library or on a store written to a temporary folder. Both ways go through show(), which
 * must run before find() or waitForMovie(), since these read the window. TearDown destroys the
 * window ahead of the store.
 */
#pragma once

#include "derush/ui/derushwindow.h"
#include "derush/ui/qtderushplayer.h"
#include "derushfakes.h"
#include "derushsamples.h"

#include "recording/credentialstore.h"
#include "recording/recordingslibrary.h"
#include "recording/recordingsstore.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// The 20 s test movie (25 frames per second, a tone), made once per run.
inline QString testMovie()
{
    // The static keeps the first result for the whole process, an empty path included, so a failed
    // ffmpeg run is not tried again by later tests.
    static const QString path = [] {
        const QString file = homeFolder() + QStringLiteral("/fix.mov");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=20:size=320x240:rate=25",
                      "-f", "lavfi", "-i", "sine=duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                      "aac", file});
        ffmpeg.waitForFinished(60000);
        return ffmpeg.exitCode() == 0 ? file : QString();
    }();
    return path;
}

// One take with a text and a track in a memory library, open in its window.
class DerushWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // movie.
        ASSERT_FALSE(testMovie().isEmpty()) << "ffmpeg could not make the test movie";
        DerushEntry entry;
        entry.id = id;
        entry.title = QStringLiteral("Mon discours");
        entry.take = 2;
        entry.text = QStringLiteral("Bonjour à tous. Voici la suite du texte. Et encore une phrase. Puis la fin.");
        // Each point pairs a time in seconds with a word index: {4, 3} puts word 3, "Voici"
        // counting from zero, at 4 s.
        entry.track = {{1, 0}, {4, 3}, {8, 6}, {12, 9}, {16, 11}};
        library.entries.push_back(entry);
        library.movies[id] = testMovie();
    }

    DerushWindow& open() { return show(std::make_unique<DerushWindow>(Services::process(), library, id, options())); }
    // The same take in the real recordings library and its file.
    DerushWindow& openOnStore()
    {
        // The take is copied here, so set entry() up before this call: later changes to it do not
        // reach the store.
        const DerushEntry& e = library.entries.front();
        Recording take;
        take.id = e.id;
        take.title = e.title;
        take.take = e.take;
        take.date = QDateTime::currentDateTimeUtc();
        take.filePath = library.movies[id];
        take.text = e.text;
        std::vector<std::array<double, 2>> track;
        for (const TrackPoint& p : e.track)
            track.push_back({p.time, double(p.word)});
        take.track = track;
        take.notes = e.notes;
        store = std::make_unique<RecordingsStore>(Services::process(), libraryFile(), credentials);
        store->setItems({take});
        store->save();
        return show(std::make_unique<DerushWindow>(Services::process(), std::make_unique<RecordingsLibrary>(*store), id, options()));
    }
    QString libraryFile() const { return folder.file(QStringLiteral("enregistrements.json")); }
    DerushWindowOptions options()
    {
        DerushWindowOptions o;
        o.dialogs = &dialogs;
        return o;
    }
    DerushWindow& show(std::unique_ptr<DerushWindow> made)
    {
        window = std::move(made);
        window->resize(1100, 720);
        window->show();
        // ASSERT_TRUE returns void and would not compile in a function returning a reference,
        // hence EXPECT_TRUE.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        return *window;
    }
    // Waits until the movie's length is known.
    bool waitForMovie()
    {
        // The duration stays at zero until the player reports it; false means 10 s went by without
        // one.
        return QTest::qWaitFor([&] { return window->model().duration() > 0; }, 10000);
    }
    template <class W>
    W* find(const char* name) const
    {
        // Null when no child has both this type and this object name.
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    DerushEntry& entry() { return library.entries.front(); }
    void TearDown() override
    {
        window.reset(); // before the store it reviews
        store.reset();
    }

    FakeLibrary library;
    FakeDialogs dialogs;
    TempFolder folder;
    MemoryCredentialStore credentials;
    std::unique_ptr<RecordingsStore> store;
    QUuid id = QUuid::createUuid();
    std::unique_ptr<DerushWindow> window;
};

} // namespace lisorel::test
