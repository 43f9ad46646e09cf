#include "libraryfixture.h"
#include "recording/ui/recordingssection.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

using namespace lisorel;
using namespace lisorel::test;

TEST_F(LibraryFixture, TheSectionListsTheLibraryNewestFirstAndOnlyTellsWhichRowWasClicked)
{
    RecordingsSection section(*store, QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
    section.resize(300, 600);
    section.show();
    EXPECT_TRUE(section.emptyText()->isVisible());
    EXPECT_FALSE(section.list()->isVisible());
    EXPECT_FALSE(section.addLinkButton()->isVisible()); // until témoins can be added

    const QDateTime now = services.clock.now();
    Recording older = ownTake("Plus ancienne", now.addSecs(-60));
    Recording newer = ownTake("", now);
    newer.take.reset();
    store->setItems({older, newer});
    EXPECT_FALSE(section.emptyText()->isVisible());
    ASSERT_TRUE(section.list()->isVisible());
    ASSERT_EQ(section.model().rowCount(), 2);
    EXPECT_EQ(section.model().rows()[0].title, QStringLiteral("Sans titre"));
    EXPECT_EQ(section.model().rows()[1].title, QStringLiteral("Plus ancienne · prise 1"));

    QSignalSpy opened(&section, &RecordingsSection::opened);
    const QRect second = section.list()->visualRect(section.model().index(1));
    QTest::mouseClick(section.list()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUuid(), older.id);
    EXPECT_EQ(store->items(), (std::vector<Recording>{older, newer}));
    EXPECT_FALSE(QFile::exists(file())); // nothing saved
}
