/*
 * Checks that the defaults file keeps its values and their types when another object opens it,
 * starts empty when its content is not JSON, and tells observers of assignments and removals.
 */
#include "base/defaults.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace lisorel;

TEST(Defaults, KeepsTypesAcrossProcesses)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("defaults.json"));
    {
        // The first object is gone before the second opens the file, so the values can only come
        // from the disk.
        FileDefaults d(path);
        d.setValue(QStringLiteral("prompter.speed"), 62.5);
        d.setValue(QStringLiteral("prompter.showMinimap"), true);
        d.setValue(QStringLiteral("session.name"), QStringLiteral("Léa"));
    }
    FileDefaults again(path);
    EXPECT_EQ(again.number(QStringLiteral("prompter.speed")), 62.5);
    EXPECT_EQ(again.boolean(QStringLiteral("prompter.showMinimap")), true);
    EXPECT_EQ(again.string(QStringLiteral("session.name")), QStringLiteral("Léa"));
    // A wrongly typed read is told apart from a missing key.
    EXPECT_FALSE(again.boolean(QStringLiteral("prompter.speed")).has_value());
    EXPECT_TRUE(again.contains(QStringLiteral("prompter.speed")));
    // The second argument is what a missing key reads as.
    EXPECT_EQ(again.number(QStringLiteral("absent"), 7.0), 7.0);
}

TEST(Defaults, UnreadableFileStartsEmptyAndObserversHearEveryAssignment)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("defaults.json"));
    test::writeFile(path, "{not json");
    FileDefaults d(path);
    EXPECT_FALSE(d.contains(QStringLiteral("x")));
    std::vector<QString> heard;
    const int id = d.addObserver([&](const QString& key) { heard.push_back(key); });
    d.setValue(QStringLiteral("call.temoin"), true);
    d.setValue(QStringLiteral("call.temoin"), true);
    d.remove(QStringLiteral("call.temoin"));
    d.removeObserver(id);
    d.setValue(QStringLiteral("call.temoin"), false);
    // Two assignments, the second with an equal value, and one removal make three; the last
    // assignment comes after the observer was removed.
    EXPECT_EQ(heard.size(), 3u);
}
