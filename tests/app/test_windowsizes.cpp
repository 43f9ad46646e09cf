/*
 * Checks that a window size is remembered at once but stored only after a delay, that a stored
 * size is read back only when valid, and that a size is cut down to the screen. Time moves only
 * when the test advances the scheduler, so the stored value can be looked at before and after the
 * delay.
 */
#include "app/windowsizes.h"
#include "support/testservices.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lisorel;

TEST(WindowSizes, ASizeIsWrittenOnceTheDragEndsAndOnlyAValidOneIsReadBack)
{
    test::TestServices services;
    {
        WindowSizes sizes(services);
        sizes.remember("main", QSize(900, 600));
        sizes.remember("main", QSize(950, 640));
        EXPECT_EQ(sizes.lastSize("main"), QSize(950, 640));
        EXPECT_FALSE(services.defaults.contains(WindowSizes::sizeKey("main")));
        services.scheduler.advance(WindowSizes::kWriteDelay);
        EXPECT_EQ(services.defaults.object("window.main.size"), (QJsonObject{{"width", 950}, {"height", 640}}));
        // One still waiting is written when the windows go (the quit).
        sizes.remember("derush", QSize(1000, 700));
    }
    // A fresh object must take the size from the defaults, and the clock has not moved since it
    // was remembered, so the write came from the destructor.
    EXPECT_EQ(WindowSizes(services).lastSize("derush"), QSize(1000, 700));

    const struct {
        QJsonValue stored;
        std::optional<QSize> read;
    } cases[] = {
        {QJsonObject{{"width", 1200}, {"height", 800}}, QSize(1200, 800)},
        {QJsonObject{{"width", 10}, {"height", 800}}, std::nullopt},
        {QJsonObject{{"width", "1200"}, {"height", 800}}, std::nullopt},
        {QJsonObject{{"width", 1e9}, {"height", 800}}, std::nullopt},
        {QJsonValue(42), std::nullopt},
    };
    for (const auto& c : cases) {
        services.defaults.setValue(WindowSizes::sizeKey("temoin"), c.stored);
        EXPECT_EQ(WindowSizes(services).lastSize("temoin"), c.read) << c.stored.toVariant().toString().toStdString();
    }
}

TEST(WindowSizes, AWindowIsNoLargerThanTheScreenLessItsFrame)
{
    const QRect laptop(0, 0, 1366, 768);
    // Width and height are limited separately: 1100 fits and stays, 750 is cut.
    EXPECT_EQ(WindowSizes::fitted(QSize(1100, 750), laptop), QSize(1100, 768 - WindowSizes::kFrameAllowance.height()));
    EXPECT_EQ(WindowSizes::fitted(QSize(800, 600), laptop), QSize(800, 600));
    EXPECT_EQ(WindowSizes::fitted(QSize(1650, 1124), QRect(0, 0, 1600, 1000)),
              QSize(1600, 1000) - WindowSizes::kFrameAllowance);
    // A null rectangle leaves the size alone, where subtracting the frame from it would leave no
    // room.
    EXPECT_EQ(WindowSizes::fitted(QSize(1100, 750), QRect()), QSize(1100, 750));
}
