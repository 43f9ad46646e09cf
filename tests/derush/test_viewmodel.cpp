#include "viewmodelfixture.h"

#include "derush/timetexts.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace lisorel;
using namespace lisorel::test;
using Kind = DerushNote::Kind;
using Status = DerushNote::Status;

using DerushPlayerTest = DerushModelTest;
using DerushCaptureTest = DerushModelTest;
using DerushNotesListTest = DerushModelTest;
using DerushReadTextTest = DerushModelTest;
using DerushExportTest = DerushModelTest;

// --- Window and player -----------------------------------------------------------

TEST_F(DerushPlayerTest, TimeFollowsThePlayerEveryTenthOfASecond)
{
    DerushViewModel& m = open();
    ASSERT_TRUE(m.hasPlayer());
    EXPECT_EQ(moviesOpened, QStringList{"/films/prise.mov"});
    EXPECT_EQ(m.duration(), 0); // until the first tick
    QSignalSpy nowSpy(&m, &DerushViewModel::nowChanged);
    tick();
    EXPECT_EQ(m.duration(), 60);
    EXPECT_EQ(nowSpy.count(), 0); // paused at 0: nothing changes
    m.togglePlayback();
    tick(1.0);
    EXPECT_NEAR(m.now(), 1.0, 1e-9);
    EXPECT_EQ(nowSpy.count(), 10);

    // Odd answers: a time that is not finite reads 0; an unknown length keeps the last one.
    player->report(std::numeric_limits<double>::quiet_NaN());
    player->setDuration(std::numeric_limits<double>::infinity());
    tick();
    EXPECT_EQ(m.now(), 0);
    EXPECT_EQ(m.duration(), 60);
    player->report(std::nullopt);

    // The layout goes away: the player pauses and the ticks stop.
    m.teardownPlayer();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(services.scheduler.pendingCount(), 0);
    EXPECT_TRUE(m.hasPlayer());
    m.setupPlayer();
    EXPECT_EQ(moviesOpened.size(), 1); // the player is kept
    EXPECT_EQ(services.scheduler.pendingCount(), 1);
}

TEST_F(DerushPlayerTest, HeaderAndMissingPieces)
{
    EXPECT_EQ(open().headerTitle(), u8("Dérushage — Mon discours, prise 3"));
    entry().take = 12;
    entry().title.clear();
    emit library.entriesChanged();
    EXPECT_EQ(model->headerTitle(), u8("Dérushage — Sans titre, prise 12"));
    entry().take.reset();
    emit library.entriesChanged();
    EXPECT_EQ(model->headerTitle(), u8("Dérushage — Sans titre"));
    EXPECT_FALSE(model->derushText()); // no text: two columns

    entry().text = QString();
    emit library.entriesChanged();
    EXPECT_FALSE(model->derushText()); // an empty text is no text either
}

TEST_F(DerushPlayerTest, MissingMovieAndRelink)
{
    library.movies.clear();
    DerushViewModel& m = open();
    EXPECT_FALSE(m.hasPlayer());
    EXPECT_TRUE(moviesOpened.isEmpty());
    EXPECT_EQ(services.scheduler.pendingCount(), 0);

    // Cancelled: nothing changes.
    m.relinkVideo();
    EXPECT_EQ(dialogs.movieQuestions, 1);
    EXPECT_TRUE(library.relocated.isEmpty());
    // A file the library still cannot find: the missing view stays.
    library.findable = false;
    dialogs.movieAnswer = QStringLiteral("/ailleurs/perdu.mov");
    m.relinkVideo();
    EXPECT_EQ(library.relocated, QStringList{"/ailleurs/perdu.mov"});
    EXPECT_FALSE(m.hasPlayer());
    // Found: the player is made and followed.
    library.findable = true;
    dialogs.movieAnswer = QStringLiteral("/ailleurs/prise.mov");
    m.relinkVideo();
    EXPECT_TRUE(m.hasPlayer());
    EXPECT_EQ(moviesOpened, QStringList{"/ailleurs/prise.mov"});
    EXPECT_EQ(services.scheduler.pendingCount(), 1);
}

TEST_F(DerushPlayerTest, RecordingLeavingTheLibraryPausesThePlayer)
{
    DerushViewModel& m = open();
    m.togglePlayback();
    tick();
    QSignalSpy gone(&m, &DerushViewModel::recordingChanged);
    const std::vector<DerushEntry> kept = library.entries;
    library.setEntries({});
    EXPECT_FALSE(m.hasRecording());
    EXPECT_EQ(gone.count(), 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(services.scheduler.pendingCount(), 0);
    // Edits and exports do nothing while it is gone.
    m.pressKind(Kind::note);
    m.addPendingNote();
    EXPECT_EQ(library.saves, 0);
    EXPECT_FALSE(m.pending());
    m.exportNotes(ExportFormat::text);
    EXPECT_TRUE(dialogs.proposedNames.isEmpty());
    // Back in the library: the layout and its ticks come back.
    library.setEntries(kept);
    EXPECT_TRUE(m.hasRecording());
    EXPECT_EQ(services.scheduler.pendingCount(), 1);
}

TEST_F(DerushPlayerTest, AnEntryArrivingAfterTheWindowOpenedGetsItsPlayer)
{
    const std::vector<DerushEntry> entries = library.entries;
    library.entries.clear();
    DerushViewModel& m = open();
    EXPECT_FALSE(m.hasRecording());
    EXPECT_FALSE(m.hasPlayer());
    library.setEntries(entries);
    EXPECT_TRUE(m.hasPlayer());
    EXPECT_EQ(services.scheduler.pendingCount(), 1);
    // Once the layout went away, nothing is made any more.
    m.teardownPlayer();
    library.setEntries({});
    library.setEntries(entries);
    EXPECT_EQ(services.scheduler.pendingCount(), 0);
}

TEST_F(DerushPlayerTest, CutPreviewJumpsOncePlaybackReachesThePassage)
{
    DerushViewModel& m = open();
    tick();
    // Armed while paused: no jump until playback runs.
    m.reviewCut(10, 15);
    EXPECT_EQ(player->seeks.back(), 7);
    EXPECT_EQ(m.now(), 7);
    EXPECT_TRUE(player->isPlaying());
    m.togglePlayback();
    at(12);
    EXPECT_TRUE(m.preview());
    // Seeking past the end leaves it armed.
    at(16);
    m.togglePlayback();
    tick(2);
    EXPECT_TRUE(m.preview());
    EXPECT_GT(m.now(), 17.9);

    // 0.06 s before the start: no jump; 0.04 s before: the jump, exactly to the end.
    struct Case {
        double reported;
        bool jumps;
    };
    for (const Case c : {Case{9.94, false}, Case{9.96, true}}) {
        m.reviewCut(10, 15);
        player->report(c.reported);
        tick();
        player->report(std::nullopt);
        EXPECT_EQ(!m.preview(), c.jumps) << c.reported;
        EXPECT_EQ(player->seeks.back(), c.jumps ? 15.0 : 7.0) << c.reported;
        if (c.jumps) {
            EXPECT_EQ(m.now(), 15);
        }
    }

    // Played through: from 7 s, the passage is skipped once, and playback goes on from 15 s.
    m.reviewCut(10, 15);
    tick(2.9);
    EXPECT_TRUE(m.preview());
    EXPECT_NEAR(m.now(), 9.9, 1e-9);
    tick();
    EXPECT_FALSE(m.preview());
    EXPECT_EQ(m.now(), 15);
    tick(1);
    EXPECT_NEAR(m.now(), 16, 1e-6);

    // Starting at 2 s, playback starts from 0.
    m.reviewCut(2, 4);
    EXPECT_EQ(player->seeks.back(), 0);
    EXPECT_EQ(m.now(), 0);
}

TEST_F(DerushPlayerTest, PreviewIsClearedByTheBarByACutAndByAMoment)
{
    DerushViewModel& m = open();
    tick();
    m.reviewCut(10, 15);
    m.scrub(30); // the transport slider keeps it
    EXPECT_TRUE(m.preview());
    m.clickCutBar(0.5);
    EXPECT_FALSE(m.preview());
    EXPECT_EQ(m.now(), 30);
    m.reviewCut(10, 15);
    m.toggleCut();
    EXPECT_FALSE(m.preview());
    m.reviewCut(10, 15);
    m.reviewMoment(42);
    EXPECT_FALSE(m.preview());
    EXPECT_EQ(player->seeks.back(), 40);
    EXPECT_TRUE(player->isPlaying());
    m.reviewMoment(1.5);
    EXPECT_EQ(player->seeks.back(), 0);
    EXPECT_EQ(m.now(), 0);
}

TEST_F(DerushPlayerTest, CutBar)
{
    DerushViewModel& m = open();
    EXPECT_FALSE(m.showsCutBar());
    setNotes({makeNote(Kind::coupe, 10, 20), makeNote(Kind::coupe, 5), makeNote(Kind::note, 1, 2)});
    EXPECT_FALSE(m.showsCutBar()); // no length yet
    tick();
    EXPECT_TRUE(m.showsCutBar());
    EXPECT_EQ(m.cutPassages().size(), 1u);
    EXPECT_EQ(m.barFraction(15), 0.25);
    EXPECT_EQ(m.barFraction(90), 1);
    EXPECT_EQ(m.barFraction(-5), 0);
    m.clickCutBar(0);
    EXPECT_EQ(player->seeks.back(), 0);
    m.clickCutBar(1);
    EXPECT_EQ(player->seeks.back(), 60);
    EXPECT_EQ(m.now(), 60);
    EXPECT_FALSE(player->isPlaying()); // neither started nor stopped

    setNotes({makeNote(Kind::coupe, 5)});
    EXPECT_FALSE(m.showsCutBar());
    m.toggleCut();
    EXPECT_TRUE(m.showsCutBar()); // an open cut shows it too
}

// --- Capture -----------------------------------------------------------------------

TEST_F(DerushCaptureTest, CutsAreMarkedByTwoPresses)
{
    DerushViewModel& m = open();
    tick();
    at(12.34);
    m.togglePlayback();
    m.pressKind(Kind::coupe);
    EXPECT_EQ(m.cutStart(), 12.34);
    EXPECT_TRUE(player->isPlaying()); // playback goes on
    m.togglePlayback();
    at(10.0); // seeking back: a passage marked backwards
    m.pressKind(Kind::coupe);
    EXPECT_FALSE(m.cutStart());
    ASSERT_TRUE(m.pending());
    EXPECT_EQ(*m.pending(), (DerushViewModel::Pending{Kind::coupe, 10.0, 12.34}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(m.pendingHeading(), u8("00:10.0 → 00:12.3 (2,3 s) · Passage à couper"));
    EXPECT_EQ(m.pendingPlaceholder(), u8("Pourquoi couper (facultatif)"));
    m.addPendingNote();
    ASSERT_TRUE(entry().notes);
    ASSERT_EQ(entry().notes->size(), 1u);
    const DerushNote& cut = entry().notes->front();
    EXPECT_EQ(cut.t, 10.0);
    EXPECT_EQ(cut.t2, 12.34);
    EXPECT_EQ(cut.status, Status::discuter);
    EXPECT_EQ(cut.at, services.clock.now());
    EXPECT_EQ(library.saves, 1);

    // Shorter than 0.2 s: dropped, an open form stays.
    m.pressKind(Kind::generale);
    at(20);
    m.pressKind(Kind::coupe);
    at(20.19);
    m.pressKind(Kind::coupe);
    EXPECT_FALSE(m.cutStart());
    EXPECT_EQ(m.pending()->kind, Kind::generale);
    EXPECT_EQ(library.saves, 1);
    // Escape closes the form first, then the open cut.
    m.pressKind(Kind::coupe);
    EXPECT_TRUE(m.cancelOnEscape());
    EXPECT_FALSE(m.pending());
    EXPECT_TRUE(m.cutStart());
    EXPECT_TRUE(m.cancelOnEscape());
    EXPECT_FALSE(m.cutStart());
    EXPECT_FALSE(m.cancelOnEscape());
}

TEST_F(DerushCaptureTest, NotesAreStoredRoundedWithTheirText)
{
    DerushViewModel& m = open();
    tick();
    struct Case {
        Kind kind;
        double now;
        const char* text;
        bool stored;
        std::optional<double> t;
    };
    const Case cases[] = {
        {Kind::note, 0.125, "", true, 0.13}, // empty observation: stored
        {Kind::debut, 12.344, "  début ", true, 12.34},
        {Kind::fin, 1.005, "fin", true, 1.0},
        {Kind::generale, 5, "", false, std::nullopt},
        {Kind::generale, 5, " \t ", false, std::nullopt},
        {Kind::generale, 5, "\n", true, std::nullopt}, // line breaks are not trimmed
    };
    size_t count = 0;
    for (const Case& c : cases) {
        at(c.now);
        m.pressKind(c.kind);
        m.setPendingText(u8(c.text));
        m.addPendingNote();
        EXPECT_EQ(bool(m.pending()), !c.stored) << c.text;
        if (!c.stored) {
            m.cancelPending();
            continue;
        }
        ASSERT_EQ(entry().notes->size(), ++count);
        const DerushNote& note = entry().notes->back();
        EXPECT_EQ(note.kind, c.kind);
        EXPECT_EQ(note.t, c.t);
        EXPECT_FALSE(note.t2);
        EXPECT_EQ(note.text, u8(c.text)); // as typed
        EXPECT_EQ(m.pendingText(), u8(c.text)); // the form's text stays after Ajouter
    }
}

TEST_F(DerushCaptureTest, KindButtonsAndForms)
{
    DerushViewModel& m = open();
    tick();
    m.togglePlayback();
    tick(5);
    m.pressKind(Kind::generale);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(m.pendingHeading(), u8("Commentaire"));
    EXPECT_EQ(m.pendingPlaceholder(), u8("Ta remarque d'ensemble"));
    m.setPendingText("perdu");
    m.pressKind(Kind::debut); // replaces the form and loses its text
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(m.pendingText(), "");
    EXPECT_EQ(m.pendingHeading(), u8("00:05.0 · Début"));
    EXPECT_EQ(m.pendingPlaceholder(), u8("Ce que tu veux noter (facultatif)"));

    // A cut form replaced by an observation; the open cut stays through forms.
    at(8);
    m.pressKind(Kind::coupe);
    at(9);
    m.pressKind(Kind::coupe);
    m.setPendingText("pourquoi");
    m.pressKind(Kind::note);
    EXPECT_EQ(m.pending()->kind, Kind::note);
    EXPECT_EQ(m.pendingText(), "");
    m.pressKind(Kind::coupe);
    m.pressKind(Kind::fin);
    EXPECT_TRUE(m.cutStart());
    EXPECT_EQ(m.pendingHeading(), u8("00:09.0 · Fin"));
    m.cancelPending();
    EXPECT_TRUE(m.cutStart());
    m.cancelCut();
    EXPECT_FALSE(m.cutStart());
    EXPECT_EQ(library.saves, 0);
    EXPECT_FALSE(entry().notes); // no note yet: the list is still absent
}

// --- Filters, notes list -------------------------------------------------------------

TEST_F(DerushNotesListTest, FiltersNarrowTheListOnly)
{
    DerushViewModel& m = open();
    setNotes({makeNote(Kind::debut, 1), makeNote(Kind::fin, 2, std::nullopt, "", Status::valide),
              makeNote(Kind::note, 3), makeNote(Kind::generale, std::nullopt), makeNote(Kind::coupe, 4, 6)});
    auto kinds = [&] {
        QStringList out;
        for (const DerushNote& n : m.filteredNotes())
            out << DerushNote::rawValue(n.kind);
        return out;
    };
    EXPECT_EQ(kinds(), (QStringList{"generale", "debut", "fin", "note", "coupe"}));
    m.setKindFilter(Kind::debut);
    EXPECT_EQ(kinds(), (QStringList{"debut", "fin"}));
    m.setStatusFilter(Status::discuter);
    EXPECT_EQ(kinds(), (QStringList{"debut"}));
    m.setKindFilter(Kind::fin); // only the picker's entries are offered, but fin alone still filters exactly
    EXPECT_TRUE(kinds().isEmpty());
    EXPECT_EQ(m.sortedNotes().size(), 5u); // the count stays all notes
    m.setKindFilter(std::nullopt);
    // Choosing "Refusé" for a note makes it leave the "À discuter" list.
    const QUuid observation = m.sortedNotes()[3].id;
    m.setStatus(observation, Status::refuse);
    EXPECT_EQ(kinds(), (QStringList{"generale", "debut", "coupe"}));
}

TEST_F(DerushNotesListTest, RowsHighlightAndCutButtons)
{
    DerushViewModel& m = open();
    tick();
    const DerushNote at20 = makeNote(Kind::note, 20);
    struct Case {
        double now;
        bool current;
    };
    for (const Case c : {Case{19.94, false}, Case{19.95, true}, Case{22.99, true}, Case{23, false}}) {
        at(c.now);
        EXPECT_EQ(m.isCurrent(at20), c.current) << c.now;
    }
    EXPECT_FALSE(m.isCurrent(makeNote(Kind::generale, std::nullopt)));

    DerushNote cut = makeNote(Kind::coupe, 10, 15);
    setNotes({cut});
    at(12.3456);
    EXPECT_TRUE(m.canSetCutStart(cut));
    m.setCutStart(cut.id, 15);
    EXPECT_EQ(entry().notes->front().t, 12.35);
    at(14.996);
    m.setCutStart(cut.id, 15);
    EXPECT_EQ(entry().notes->front().t, 15.0); // a passage of length 0
    EXPECT_EQ(entry().notes->front().label() + " (" + durationText(0) + ")", u8("Passage à couper (0,0 s)"));
    at(15);
    EXPECT_FALSE(m.canSetCutStart(entry().notes->front()));
    const int saves = library.saves;
    m.setCutStart(cut.id, 15);
    EXPECT_EQ(library.saves, saves); // nothing when the end is not after now

    DerushNote later = makeNote(Kind::coupe, 30, 40);
    setNotes({later});
    at(30);
    EXPECT_FALSE(m.canSetCutEnd(later));
    m.setCutEnd(later.id, 30);
    EXPECT_EQ(entry().notes->front().t2, 40.0);
    at(31.006);
    EXPECT_TRUE(m.canSetCutEnd(later));
    m.setCutEnd(later.id, 30);
    EXPECT_EQ(entry().notes->front().t2, 31.01);
    EXPECT_EQ(entry().notes->front().t, 30.0);
}

TEST_F(DerushNotesListTest, EditsAreSavedAtOnce)
{
    DerushViewModel& m = open();
    const DerushNote a = makeNote(Kind::note, 5, std::nullopt, "ab");
    const DerushNote b = makeNote(Kind::note, 1);
    setNotes({a, b});
    QSignalSpy notesSpy(&m, &DerushViewModel::notesChanged);
    for (const char* text : {"abc", "abcd", "abcde"})
        m.setText(a.id, text);
    EXPECT_EQ(library.saves, 3);
    EXPECT_EQ(library.savedNotes.back()->front().text, "abcde");
    m.setText(a.id, "");
    EXPECT_EQ(entry().notes->front().text, "");
    EXPECT_EQ(notesSpy.count(), 4);
    m.setStatus(a.id, Status::fait);
    EXPECT_EQ(entry().notes->front().status, Status::fait);
    m.deleteNote(b.id);
    EXPECT_EQ(entry().notes->size(), 1u);
    EXPECT_EQ(m.sortedNotes().size(), 1u);
    EXPECT_EQ(library.saves, 6);
    // A note deleted elsewhere: the library is saved unchanged.
    m.setText(b.id, "x");
    EXPECT_EQ(library.saves, 7);
    EXPECT_EQ(entry().notes->size(), 1u);
}

TEST_F(DerushNotesListTest, SaveFailureIsShownUntilTheNextGoodSave)
{
    DerushViewModel& m = open();
    const DerushNote a = makeNote(Kind::note, 5);
    setNotes({a});
    QSignalSpy spy(&m, &DerushViewModel::saveFailedChanged);
    library.failing = true;
    m.setText(a.id, "x");
    EXPECT_TRUE(m.lastSaveFailed());
    m.setText(a.id, "xy");
    EXPECT_EQ(spy.count(), 1);
    library.failing = false;
    m.setStatus(a.id, Status::valide);
    EXPECT_FALSE(m.lastSaveFailed());
    EXPECT_EQ(spy.count(), 2);
}

// --- Read-text panel -------------------------------------------------------------------

TEST_F(DerushReadTextTest, SentencesLightAndSeek)
{
    // Sentences: 0 "Un deux." (words 0-1), 1 "Trois quatre." (2-3), 2 "Cinq six." (4-5), 3 "Sept." (6).
    entry().text = u8("Un deux. Trois quatre. Cinq six. Sept.");
    entry().track = {{0.5, 0}, {10, 1}, {12.4, 2}, {30, 6}};
    DerushViewModel& m = open();
    tick();
    const auto* text = m.derushText().get();
    ASSERT_TRUE(text);
    QSignalSpy current(&m, &DerushViewModel::currentSentenceChanged);
    EXPECT_FALSE(m.currentSentenceID()); // before the first entry
    at(11);
    EXPECT_EQ(m.currentSentenceID(), 0); // between the last word of one and the next: the earlier stays
    at(11.05);
    EXPECT_EQ(current.count(), 1);
    m.seekToSentence(1);
    EXPECT_NEAR(m.now(), 11.4, 1e-9);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(m.currentSentenceID(), 0); // the clicked one lights when playback reaches it
    m.seekToSentence(0);
    EXPECT_EQ(m.now(), 0);
    m.seekToSentence(2); // skipped: the first later word reached, at 30 s
    EXPECT_EQ(m.now(), 29);
    EXPECT_EQ(m.currentSentenceID(), 1);

    // A sentence never reached: nothing.
    entry().track = {{0.5, 0}};
    emit library.entriesChanged();
    EXPECT_NE(m.derushText().get(), text); // built again for the new track
    const double before = m.now();
    const size_t seeks = player->seeks.size();
    m.seekToSentence(3);
    EXPECT_EQ(m.now(), before);
    EXPECT_EQ(player->seeks.size(), seeks);

    // The text is built once per change of text or track, not per note edit.
    text = m.derushText().get();
    setNotes({makeNote(Kind::note, 1)});
    m.setText(entry().notes->front().id, "x");
    EXPECT_EQ(m.derushText().get(), text);
}

TEST_F(DerushReadTextTest, PreviewStaysArmedThroughASentenceClick)
{
    entry().text = u8("Un deux. Trois quatre.");
    entry().track = {{1, 0}, {3, 2}};
    DerushViewModel& m = open();
    tick();
    m.reviewCut(5, 8);
    m.seekToSentence(0);
    EXPECT_TRUE(m.preview());
    tick(5.5);
    EXPECT_FALSE(m.preview());
    EXPECT_GE(m.now(), 8);
}

TEST_F(DerushReadTextTest, RowQuotations)
{
    entry().text = u8("Bonjour à tous. Et puis voilà la suite.");
    entry().track = {{0, 0}, {1, 3}, {2, 5}};
    DerushViewModel& m = open();
    EXPECT_EQ(m.rowQuotation(makeNote(Kind::coupe, 0.5, 2)), u8("coupé : « à tous. Et puis voilà »"));
    EXPECT_EQ(m.rowQuotation(makeNote(Kind::coupe, 0.5)), u8("« Bonjour à tous. »"));
    EXPECT_EQ(m.rowQuotation(makeNote(Kind::coupe, 0.5, -1)), u8("« Bonjour à tous. »")); // empty range: the sentence
    EXPECT_EQ(m.rowQuotation(makeNote(Kind::generale, std::nullopt)), "");
    EXPECT_EQ(m.rowQuotation(makeNote(Kind::note, -1)), "");
    EXPECT_EQ(m.pointReadText(1.5), u8("Et puis voilà la suite."));
    EXPECT_EQ(m.rangeReadText(0.5, 2), u8("à tous. Et puis voilà"));
}

// --- Export ---------------------------------------------------------------------------

TEST_F(DerushExportTest, WritesTheChosenFile)
{
    TempFolder folder;
    library.movies[id] = folder.file("prise.mov");
    DerushViewModel& m = open();
    setNotes({makeNote(Kind::note, 3, std::nullopt, "Bien", Status::valide), makeNote(Kind::note, 1),
              makeNote(Kind::generale, std::nullopt, std::nullopt, "fait", Status::fait)});
    m.setKindFilter(Kind::coupe); // filters never apply to exports

    m.exportNotes(ExportFormat::text); // cancelled: nothing written
    EXPECT_EQ(dialogs.proposedNames, QStringList{u8("Mon discours — notes.txt")});
    EXPECT_EQ(dialogs.folders, QStringList{folder.path()});
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    const QString path = folder.file("notes.txt");
    dialogs.exportAnswer = path;
    const mode_t mask = ::umask(022);
    m.exportNotes(ExportFormat::text);
    ::umask(mask);
    // Made to be handed on: readable as any new file of the user's, not private.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(readFile(path), u8("Dérushage — Mon discours\n\n—  Commentaire [Fait] : fait\n"
                                 "00:01.0  Observation [À discuter]\n00:03.0  Observation [Validé] : Bien\n")
                                  .toUtf8());
    // Again, validated only, to the same file: replaced.
    m.setOnlyValid(true);
    m.exportNotes(ExportFormat::text);
    EXPECT_EQ(readFile(path), u8("Dérushage — Mon discours\n\n—  Commentaire [Fait] : fait\n"
                                 "00:03.0  Observation [Validé] : Bien\n")
                                  .toUtf8());
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // Each format with its extension; an empty title proposes "Dérushage".
    entry().title.clear();
    emit library.entriesChanged();
    dialogs.exportAnswer = folder.file("notes.edl");
    m.exportNotes(ExportFormat::edl);
    EXPECT_EQ(dialogs.proposedNames.back(), u8("Dérushage — notes.edl"));
    EXPECT_TRUE(readFile(folder.file("notes.edl")).startsWith("TITLE: Dérushage\nFCM"));
    m.exportNotes(ExportFormat::csv);
    EXPECT_EQ(dialogs.proposedNames.back(), u8("Dérushage — notes.csv"));

    // No movie: the dialog's own folder.
    library.movies.clear();
    m.exportNotes(ExportFormat::csv);
    EXPECT_EQ(dialogs.folders.back(), "");
}

TEST_F(DerushExportTest, FailedWriteIsTold)
{
    DerushViewModel& m = open();
    TempFolder folder;
    dialogs.exportAnswer = folder.file("absent/notes.txt");
    m.exportNotes(ExportFormat::text);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts.front().startsWith(u8("Export impossible | Le fichier n'a pas pu être écrit : ")));
    EXPECT_GT(dialogs.alerts.front().size(), u8("Export impossible | Le fichier n'a pas pu être écrit : ").size());
}
