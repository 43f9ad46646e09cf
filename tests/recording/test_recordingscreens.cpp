// The recordings views in real X windows under Xvfb: each is drawn, saved as
// a picture and checked to hold more than a blank window.
#include "libraryfixture.h"
#include "recording/ui/recordingdetailview.h"
#include "recording/ui/recordingssection.h"
#include "recording/ui/takecardview.h"
#include "support/screens.h"

#include <QGuiApplication>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Shared by an entry and by the announced link, where it follows the # sign.
const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");

// Saves the window's picture and tells how many colours it holds.
int shoot(QWidget& window, const QString& name) { return sampledColours(captureScreen(&window, name)); }

// Adds to the library fixture the actions that the detail view and the take card are given.
class Screens : public LibraryFixture {
protected:
    void SetUp() override
    {
        // On another platform there is no X window to capture. A skip in SetUp keeps the test body
        // from running.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "run under tests/support/xvfb-display";
        actions.windows.canOpen = [](const QString&) { return true; };
        actions.windows.open = [](const QString&, const QString&) {};
    }
    RecordingActions actions;
};

} // namespace

TEST_F(Screens, SectionDetailSheetAndTakeCard)
{
    const QDateTime now = services.clock.now();
    // The movie is really written, so the take's path leads to an existing file when the views are
    // drawn.
    const QString movie = folder.file("Mon discours — 2026-03-02 10h00 — prise 2.mov");
    writeFile(movie, "movie");
    Recording take = ownTake("Mon discours", now);
    take.take = 2;
    take.filePath = movie;
    take.notes = reviewNotes(2);
    Recording withTemoin = ownTake("Répétition générale", now.addSecs(-3600));
    withTemoin.temoinID = kTemoin;
    Recording received;
    received.id = QUuid::createUuid();
    received.kind = Recording::Kind::Received;
    received.title = "Conférence";
    received.date = now.addDays(-2);
    received.person = "Léo";
    received.temoinID = "fedcba9876543210fedcba9876543210";
    // Three different entries: a received one, an own take with a témoin, and an own take with
    // notes and a file.
    store->setItems({withTemoin, received, take});

    QWidget sidebar;
    // The sidebar owns the section as its Qt parent and deletes it, hence the plain new.
    auto* section = new RecordingsSection(*store, QLocale(QLocale::French, QLocale::France), QTimeZone::utc(), &sidebar);
    sidebar.resize(300, 420);
    section->resize(300, 420);
    EXPECT_GT(shoot(sidebar, "section"), 8);

    RecordingDetailView detail(*store, take.id, actions);
    // Locale and time zone are fixed so that the picture does not depend on the machine's
    // settings.
    detail.setDateFormat(QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
    EXPECT_GT(shoot(detail, "detail"), 8);

    FinishedTake finished;
    finished.id = QUuid::createUuid();
    finished.title = "Mon discours";
    finished.take = 2;
    finished.date = now;
    finished.duration = 125;
    finished.file = movie;
    finished.bytes = 154'000'000;
    // Declared before the card, which refers to it, and so destroyed after it.
    FixedTemoinAnnouncements temoins;
    temoins.set(AnnouncedTemoin{"https://lisorel.app/temoin.html#" + kTemoin, "Léo", now}, std::nullopt);
    TakeCardView card(services, finished, *store, temoins, actions);
    card.setDateFormat(QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
    EXPECT_GT(shoot(card, "takecard"), 8);
}
