#include "windowfixture.h"

#include "derush/ui/cutbar.h"
#include "derush/ui/noteslist.h"
#include "derush/ui/readtextpanel.h"
#include "support/accessibility.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVideoFrame>
#include <QVideoSink>

using namespace lisorel;
using namespace lisorel::test;
using Kind = DerushNote::Kind;

TEST_F(DerushWindowTest, EveryVisibleControlHasAnAccessibleName)
{
    DerushWindow& window = open();
    EXPECT_EQ(unnamedControls(&window).join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(DerushWindowTest, RealPlayerLengthAndExactClickOnTheCutBar)
{
    entry().notes = DerushNotes{makeNote(Kind::coupe, 2, 4, "<b>trop</b> long")};
    DerushWindow& w = open();

    // The picture shown, by its time in the movie: frame times count from the
    // first frame's, which is watched for from the start so that none is missed.
    auto* view = find<QGraphicsView>("videoView");
    ASSERT_TRUE(view && view->items().size() == 1);
    auto* item = static_cast<QGraphicsVideoItem*>(view->items().front());
    std::optional<double> firstFrame;
    double frame = -1;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged, w.player(), [&](const QVideoFrame& f) {
        if (f.isValid() && f.startTime() >= 0) {
            if (!firstFrame)
                firstFrame = f.startTime() / 1e6;
            frame = f.startTime() / 1e6 - *firstFrame;
        }
    });
    ASSERT_TRUE(waitForMovie());
    EXPECT_NEAR(w.model().duration(), 20.0, 0.1);
    ASSERT_TRUE(w.cutBar()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.has_value(); }, 15000)) << "the paused movie shows its first picture";

    QTest::qWait(500); // a seek in the very moment the paused movie settles shows no picture
    const double halfWidth = w.cutBar()->width() / 2.0;
    QTest::mouseClick(w.cutBar(), Qt::LeftButton, {}, QPoint(int(halfWidth), w.cutBar()->height() / 2));
    const double expected = std::floor(halfWidth) / w.cutBar()->width() * w.model().duration();
    EXPECT_NEAR(w.model().now(), expected, 1e-9);
    EXPECT_NEAR(expected, 10.0, 0.04);
    auto landsOn = [&](double t) {
        return QTest::qWaitFor([&] { return std::abs(frame - t) <= 0.04; }, 5000);
    };
    EXPECT_TRUE(landsOn(expected)) << frame;
    EXPECT_NEAR(w.player()->position(), expected, 0.04);
    // Away from a key frame too (the movie has one every 10 s).
    w.model().scrub(13.52);
    EXPECT_TRUE(landsOn(13.52)) << frame;
    EXPECT_NEAR(w.player()->position(), 13.52, 0.04);
    EXPECT_FALSE(w.model().isPlaying());
    // A time far past the end (a note time read from a file) takes the player to the end.
    w.model().scrub(9.3e15);
    EXPECT_NEAR(w.player()->position(), w.model().duration(), 0.04);

    // The passage's tooltip shows the note as written, never as markup.
    const QPoint overPassage(int(w.cutBar()->width() * 3 / 20.0), w.cutBar()->height() / 2);
    QHelpEvent help(QEvent::ToolTip, overPassage, w.cutBar()->mapToGlobal(overPassage));
    QApplication::sendEvent(w.cutBar(), &help);
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    EXPECT_TRUE(tip.toPlainText().endsWith(" : <b>trop</b> long")) << tip.toPlainText().toStdString();
    QToolTip::hideText();
}

TEST_F(DerushWindowTest, ReviewCutSkipsThePassageOnce)
{
    entry().notes = DerushNotes{makeNote(Kind::coupe, 10, 15)};
    DerushWindow& w = open();
    ASSERT_TRUE(waitForMovie());
    // Playing from 12 s first: a late read of that old time must not set off the jump.
    w.model().scrub(12);
    w.model().togglePlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().now() > 12.3; }, 15000));

    std::vector<double> times;
    QObject::connect(&w.model(), &DerushViewModel::nowChanged, w.player(), [&] { times.push_back(w.model().now()); });
    NoteRow* row = w.notesColumn()->list()->rows().front();
    auto* review = row->findChild<QPushButton*>("reviewCut");
    ASSERT_TRUE(review && review->isVisible());
    QTest::mouseClick(review, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().now() > 16; }, 15000));

    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 7.0);
    const auto jump = std::find_if(times.begin(), times.end(), [](double t) { return t >= 15; });
    ASSERT_NE(jump, times.end());
    ASSERT_NE(jump, times.begin());
    EXPECT_EQ(*jump, 15.0);
    // The last time heard before the passage: the first tick at its start
    // jumps, however late a loaded machine makes that tick.
    EXPECT_GE(*std::prev(jump), 9.95);
    EXPECT_LT(*std::prev(jump), 11.0);
    EXPECT_TRUE(std::is_sorted(times.begin(), jump)) << "time went back before the passage";
    EXPECT_TRUE(std::is_sorted(jump, times.end())) << "time went back after the passage";
    EXPECT_FALSE(w.model().preview());
}

TEST_F(DerushWindowTest, TypingDuringPlaybackKeepsFocusAndIsSaved)
{
    entry().notes = DerushNotes{makeNote(Kind::note, 3)};
    DerushWindow& w = openOnStore();
    ASSERT_TRUE(waitForMovie());
    NoteRow* row = w.notesColumn()->list()->rows().front();
    QPlainTextEdit* field = row->textField();
    w.model().togglePlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().now() > 0.2; }, 5000));
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    const double started = w.model().now();
    const QString typed = QStringLiteral("bonjour");
    for (QChar c : typed) {
        QTest::keyClick(field, c.toLatin1());
        QTest::qWait(2000 / int(typed.size()));
    }
    EXPECT_TRUE(w.model().isPlaying());
    EXPECT_GT(w.model().now(), started + 0.5); // the list followed the playback meanwhile
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->textCursor().position(), typed.size());
    EXPECT_EQ(w.notesColumn()->list()->rows().front(), row); // the same row, never rebuilt
    // The library file holds the text.
    store->flush();
    const QJsonArray notes =
        QJsonDocument::fromJson(readFile(libraryFile())).array().at(0).toObject().value("notes").toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).toObject().value("text").toString(), typed);
}

TEST_F(DerushWindowTest, KeysOfTheWindow)
{
    DerushWindow& w = open();
    ASSERT_TRUE(waitForMovie());
    auto* area = find<QWidget>("playerArea");
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Space);
    EXPECT_TRUE(w.model().isPlaying());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(w.model().isPlaying());

    // A cut and a form open together: Escape closes the form first, then the cut.
    QTest::mouseClick(find<QPushButton>("kind_coupe"), Qt::LeftButton);
    EXPECT_EQ(find<QPushButton>("kind_coupe")->text(), QStringLiteral("✂︎ Fin de coupe"));
    EXPECT_TRUE(find<QWidget>("cutBanner")->isVisible());
    QTest::mouseClick(find<QPushButton>("kind_note"), Qt::LeftButton);
    auto* editor = find<QPlainTextEdit>("pendingEditor");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    // Space in a text field types a space; it never plays.
    QTest::keyClicks(editor, "ok ");
    EXPECT_FALSE(w.model().isPlaying());
    EXPECT_EQ(w.model().pendingText(), "ok ");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(w.model().pending());
    EXPECT_TRUE(w.model().cutStart());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.model().cutStart());
    EXPECT_FALSE(find<QWidget>("cutBanner")->isVisible());

    // Ctrl+Return adds the note being written.
    QTest::mouseClick(find<QPushButton>("kind_debut"), Qt::LeftButton);
    QTest::keyClicks(find<QPlainTextEdit>("pendingEditor"), "ici");
    QTest::keyClick(find<QPlainTextEdit>("pendingEditor"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(w.model().pending());
    ASSERT_TRUE(entry().notes);
    EXPECT_EQ(entry().notes->front().text, "ici");
    EXPECT_EQ(entry().notes->front().kind, Kind::debut);
}

TEST_F(DerushWindowTest, NotesListFollowsInPlace)
{
    DerushNotes notes;
    for (int i = 0; i < 6; ++i)
        notes.push_back(makeNote(i % 2 ? Kind::coupe : Kind::note, 2.0 * i + 1, i % 2 ? std::optional(2.0 * i + 2) : std::nullopt));
    entry().notes = notes;
    DerushWindow& w = open();
    NotesList* list = w.notesColumn()->list();
    const QList<NoteRow*> rows = list->rows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(find<QLabel>("notesCount")->text(), "(6)");

    w.model().scrub(4);
    EXPECT_EQ(list->rows(), rows);
    EXPECT_GT(rows[1]->fill().alphaF(), rows[5]->fill().alphaF()); // 3 s is current at 4 s
    // A moved cut start re-orders the rows; the widgets stay the same.
    w.model().scrub(11.5);
    const QUuid moved = notes[5].id; // 11 → 12
    w.model().setCutStart(notes[3].id, 8); // not after now: nothing
    w.model().setCutStart(moved, 12);
    EXPECT_EQ(entry().notes->at(5).t, 11.5);
    w.model().scrub(0.5);
    w.model().setCutStart(moved, 12);
    EXPECT_EQ(list->rows().front()->noteID(), moved);
    const QList<NoteRow*> reordered = list->rows();
    EXPECT_EQ(QSet<NoteRow*>(reordered.begin(), reordered.end()), QSet<NoteRow*>(rows.begin(), rows.end()));

    // Filtered out rows hide; deleted ones go; the count is all notes.
    auto* kindFilter = find<QComboBox>("kindFilter");
    kindFilter->setCurrentIndex(1);
    emit kindFilter->activated(1);
    EXPECT_EQ(list->rows().size(), 3);
    QTest::mouseClick(list->rows().front()->findChild<QToolButton*>("noteDelete"), Qt::LeftButton);
    EXPECT_EQ(list->rows().size(), 2);
    EXPECT_EQ(find<QLabel>("notesCount")->text(), "(5)");
    EXPECT_FALSE(find<QLabel>("notesHint")->isVisible());

    // The save warning shows while the last save failed.
    library.failing = true;
    w.model().setText(notes[0].id, "x");
    EXPECT_TRUE(find<QLabel>("saveWarning")->isVisible());
    library.failing = false;
    w.model().setText(notes[0].id, "xy");
    EXPECT_FALSE(find<QLabel>("saveWarning")->isVisible());
}

TEST_F(DerushWindowTest, TheWheelScrollsTheNotesAndChangesNoStatus)
{
    DerushNotes notes;
    for (int i = 0; i < 20; ++i)
        notes.push_back(makeNote(Kind::note, i + 0.5));
    entry().notes = notes;
    DerushWindow& w = open();
    QScrollBar* bar = find<QScrollArea>("notesScroll")->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 10000));
    auto* status = w.notesColumn()->list()->rows().front()->findChild<QComboBox*>("noteStatus");
    const int before = status->currentIndex();

    wheelOver(status);
    EXPECT_EQ(status->currentIndex(), before);
    EXPECT_EQ(entry().notes->front().status, notes.front().status);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(DerushWindowTest, ReadTextFollowsThePlayback)
{
    QStringList sentences;
    TimeTrack track;
    for (int i = 0; i < 60; ++i) {
        sentences << QStringLiteral("Phrase numéro %1 du texte lu.").arg(i);
        track.push_back({0.25 * i, qsizetype(6 * i)});
    }
    entry().text = sentences.join(' ');
    entry().track = track;
    DerushWindow& w = open();
    ReadTextPanel* panel = w.readTextPanel();
    ASSERT_TRUE(panel->isVisible());
    const auto rows = panel->rows();
    ASSERT_EQ(rows.size(), 60u);
    // The sentences are laid out in a list taller than the panel.
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 10000));

    w.model().scrub(10.1); // sentence 40
    EXPECT_TRUE(rows[40]->isLit());
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](SentenceRow* r) { return r->isLit(); }), 1);
    const int centre = rows[40]->y() + rows[40]->height() / 2 - panel->scrollArea()->viewport()->height() / 2;
    EXPECT_EQ(panel->scrollTarget(), std::min(centre, panel->scrollArea()->verticalScrollBar()->maximum()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->scrollArea()->verticalScrollBar()->value() == panel->scrollTarget(); }, 10000));

    // Following off: the light moves, the list stays.
    find<QCheckBox>("followVideo")->setChecked(false);
    const int kept = panel->scrollArea()->verticalScrollBar()->value();
    w.model().scrub(2);
    EXPECT_TRUE(rows[8]->isLit());
    EXPECT_EQ(panel->scrollTarget(), kept); // no scroll set off
    EXPECT_EQ(panel->scrollArea()->verticalScrollBar()->value(), kept);
    EXPECT_EQ(panel->rows(), rows); // built once

    // A click on a sentence plays from one second before it.
    find<QCheckBox>("followVideo")->setChecked(true);
    QTest::mouseClick(rows[20], Qt::LeftButton);
    EXPECT_EQ(w.model().now(), 4.0);
    EXPECT_TRUE(w.model().isPlaying());
}

TEST_F(DerushWindowTest, MissingMovieGoneTakeAndExport)
{
    library.movies.clear();
    entry().text.reset();
    DerushWindow& w = open();
    EXPECT_FALSE(w.readTextPanel()->isVisible()); // two columns without text
    ASSERT_TRUE(find<QWidget>("missingVideo")->isVisible());
    EXPECT_FALSE(find<QWidget>("kindButtons")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("exportButton")->isEnabled());
    EXPECT_TRUE(find<QLabel>("notesHint")->isVisible());

    dialogs.movieAnswer = testMovie();
    QTest::mouseClick(find<QPushButton>("relinkButton"), Qt::LeftButton);
    EXPECT_TRUE(w.model().hasPlayer());
    EXPECT_TRUE(find<QWidget>("videoView")->isVisible());
    EXPECT_TRUE(find<QWidget>("kindButtons")->isEnabled());

    // Export through the menu, to a place that cannot be written: an alert.
    entry().notes = DerushNotes{makeNote(Kind::note, 1, std::nullopt, "a")};
    emit library.entriesChanged();
    auto* exportButton = find<QToolButton>("exportButton");
    ASSERT_TRUE(exportButton->isEnabled());
    TempFolder folder;
    dialogs.exportAnswer = folder.file("nulle-part/notes.csv");
    const QList<QAction*> actions = exportButton->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Validés seulement"));
    actions[1]->trigger();
    EXPECT_EQ(dialogs.proposedNames.back(), QStringLiteral("Mon discours — notes.csv"));
    EXPECT_EQ(dialogs.folders.back(), QFileInfo(testMovie()).absolutePath());
    ASSERT_EQ(dialogs.alerts.size(), 1);
    dialogs.exportAnswer = folder.file("notes.csv");
    actions[1]->trigger();
    EXPECT_TRUE(readFile(folder.file("notes.csv")).startsWith("\xEF\xBB\xBF\"Temps (s)\""));

    // The take leaves the library: the gone text, the player paused.
    w.model().togglePlayback();
    library.setEntries({});
    EXPECT_TRUE(find<QLabel>("goneText")->isVisible());
    EXPECT_FALSE(w.model().isPlaying());
}
