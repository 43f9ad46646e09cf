/*
 * Checks the sidebar section that lists the library: what it shows when empty and when filled, the
 * order and titles of its rows, and the signal it sends when a row is opened. The section reads
 * the store and leaves it untouched; opening is reported as the entry's id. The second test
 * repeats this for mouse and keyboard under both desktop click settings, where one gesture must
 * give exactly one signal.
 */
#include "libraryfixture.h"
#include "recording/ui/recordingssection.h"

#include <QLabel>
#include <QListView>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <functional>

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
    // Without title and take number the row falls back to "Sans titre" and has no "prise" suffix,
    // unlike the other row.
    newer.take.reset();
    // The older entry is put first, so the newest-first order can only come from the section.
    store->setItems({older, newer});
    EXPECT_FALSE(section.emptyText()->isVisible());
    ASSERT_TRUE(section.list()->isVisible());
    ASSERT_EQ(section.model().rowCount(), 2);
    EXPECT_EQ(section.model().rows()[0].title, QStringLiteral("Sans titre"));
    EXPECT_EQ(section.model().rows()[1].title, QStringLiteral("Plus ancienne · prise 1"));

    QSignalSpy opened(&section, &RecordingsSection::opened);
    // Row 1 is the older entry although it is at index 0 in the store; a mix-up of the two
    // positions would report the wrong id.
    const QRect second = section.list()->visualRect(section.model().index(1));
    QTest::mouseClick(section.list()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUuid(), older.id);
    // Sorting is for display only and must not reorder the store.
    EXPECT_EQ(store->items(), (std::vector<Recording>{older, newer}));
    EXPECT_FALSE(QFile::exists(file())); // nothing saved
}

namespace {

// The desktop's choice between opening items with one click or with two.
class ClickSetting : public QProxyStyle {
public:
    explicit ClickSetting(bool singleClick) : m_singleClick(singleClick) {}
    // Answers the one hint that decides whether a single click activates an item, and leaves the
    // others to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ItemView_ActivateItemOnSingleClick)
            return m_singleClick;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    bool m_singleClick;
};

} // namespace

TEST_F(LibraryFixture, OneGestureOnARowOpensOneSheetWhateverTheClickSetting)
{
    const Recording take = ownTake("Prise", services.clock.now());
    store->setItems({take});
    for (const bool singleClick : {true, false}) {
        SCOPED_TRACE(singleClick ? "single click opens" : "double click opens");
        RecordingsSection section(*store, QLocale(QLocale::French, QLocale::France), QTimeZone::utc());
        ClickSetting style(singleClick);
        // setStyle does not take ownership, so the style must outlive its use by the list.
        section.list()->setStyle(&style);
        section.resize(300, 600);
        section.show();
        QSignalSpy opened(&section, &RecordingsSection::opened);
        const QPoint row = section.list()->visualRect(section.model().index(0)).center();

        const std::function<void()> gestures[] = {
            [&] { QTest::mouseClick(section.list()->viewport(), Qt::LeftButton, {}, row); },
            [&] {
                // As a desktop delivers a double click: the second press comes twice.
                QWidget* viewport = section.list()->viewport();
                // After a complete click come a press, the double click and a release. A section
                // that reacted to clicks as well as to activation would open the sheet twice.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, row);
                QTest::mousePress(viewport, Qt::LeftButton, {}, row);
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, row);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, row);
            },
            [&] {
                // Return acts on the current row of the focused list, so both have to be set
                // first.
                section.list()->setFocus();
                section.list()->setCurrentIndex(section.model().index(0));
                QTest::keyClick(section.list(), Qt::Key_Return);
            },
        };
        for (const auto& gesture : gestures) {
            // Each gesture starts from zero, so signals cannot add up across gestures.
            opened.clear();
            gesture();
            ASSERT_EQ(opened.count(), 1);
            EXPECT_EQ(opened.at(0).at(0).toUuid(), take.id);
        }
        // The list gets its usual style back here, because the local style is destroyed before the
        // section.
        section.list()->setStyle(nullptr);
    }
}
