#include "alignment/alignmentconfig.h"

#include "base/defaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace lisorel;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

AlignmentConfig with(std::function<void(AlignmentConfig&)> change)
{
    AlignmentConfig config;
    change(config);
    return config;
}

} // namespace

TEST(AlignmentConfig, DefaultsOfTheTable)
{
    const AlignmentConfig& d = AlignmentConfig::defaults();
    EXPECT_EQ(d.lookBehind, 25);
    EXPECT_EQ(d.lookAhead, 40);
    EXPECT_FALSE(d.wideSearchEnabled);
    EXPECT_EQ(d.missesBeforeWideSearch, 4);
    EXPECT_EQ(d.wideSearchMinConsecutive, 4);
    EXPECT_EQ(d.maxTrustedJump, 8);
    EXPECT_EQ(d.minConsecutiveForBigJump, 3);
    EXPECT_EQ(d.extendedLookBehind, 150);
    EXPECT_EQ(d.minHitsForConfirmedJump, 3);
    EXPECT_FALSE(d.useScriptVocabulary);
    EXPECT_EQ(d.matchTolerance, 2);
    EXPECT_TRUE(d.autoAdvanceEnabled);
    EXPECT_EQ(d.autoAdvanceMaxWords, 10);
    EXPECT_EQ(d, d.clamped());
    EXPECT_NE(d, with([](AlignmentConfig& c) { c.autoAdvanceEnabled = false; }));
}

TEST(AlignmentConfig, ClampsEveryIntegerToItsRange)
{
    const AlignmentConfig low = with([](AlignmentConfig& c) {
        c.lookBehind = c.lookAhead = c.missesBeforeWideSearch = c.wideSearchMinConsecutive = -1000;
        c.maxTrustedJump = c.minConsecutiveForBigJump = c.extendedLookBehind = -1000;
        c.minHitsForConfirmedJump = c.matchTolerance = c.autoAdvanceMaxWords = -1000;
        c.wideSearchEnabled = c.useScriptVocabulary = true;
        c.autoAdvanceEnabled = false;
    }).clamped();
    const AlignmentConfig high = with([](AlignmentConfig& c) {
        c.lookBehind = c.lookAhead = c.missesBeforeWideSearch = c.wideSearchMinConsecutive = 100000;
        c.maxTrustedJump = c.minConsecutiveForBigJump = c.extendedLookBehind = 100000;
        c.minHitsForConfirmedJump = c.matchTolerance = c.autoAdvanceMaxWords = 100000;
    }).clamped();
    struct Row {
        const char* field;
        std::int64_t AlignmentConfig::*member;
        std::int64_t lower, upper;
    };
    const Row rows[] = {
        {"lookBehind", &AlignmentConfig::lookBehind, 5, 60},
        {"lookAhead", &AlignmentConfig::lookAhead, 10, 150},
        {"missesBeforeWideSearch", &AlignmentConfig::missesBeforeWideSearch, 1, 100000},
        {"wideSearchMinConsecutive", &AlignmentConfig::wideSearchMinConsecutive, 1, 100000},
        {"maxTrustedJump", &AlignmentConfig::maxTrustedJump, 0, 100000},
        {"minConsecutiveForBigJump", &AlignmentConfig::minConsecutiveForBigJump, 1, 100000},
        {"extendedLookBehind", &AlignmentConfig::extendedLookBehind, 30, 400},
        {"minHitsForConfirmedJump", &AlignmentConfig::minHitsForConfirmedJump, 2, 100000},
        {"matchTolerance", &AlignmentConfig::matchTolerance, 0, 2},
        {"autoAdvanceMaxWords", &AlignmentConfig::autoAdvanceMaxWords, 3, 30},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(low.*row.member, row.lower) << row.field;
        EXPECT_EQ(high.*row.member, row.upper) << row.field;
    }
    // Booleans pass through untouched.
    EXPECT_TRUE(low.wideSearchEnabled);
    EXPECT_TRUE(low.useScriptVocabulary);
    EXPECT_FALSE(low.autoAdvanceEnabled);
}

TEST(AlignmentConfig, JsonRoundTripWritesAllThirteenKeys)
{
    const AlignmentConfig config = with([](AlignmentConfig& c) {
        c.lookBehind = 7;
        c.wideSearchEnabled = true;
        c.matchTolerance = 0;
        c.autoAdvanceEnabled = false;
        c.extendedLookBehind = 399;
    });
    const QJsonObject json = config.toJson();
    EXPECT_EQ(json.size(), 13);
    EXPECT_TRUE(json.value("wideSearchEnabled").isBool());
    EXPECT_EQ(json.value("lookBehind").toInteger(), 7);
    EXPECT_EQ(AlignmentConfig::fromJson(json), config);
    // Decoding keeps values out of range; loading clamps them.
    EXPECT_EQ(AlignmentConfig::fromJson(object(R"({"lookBehind": 100})"))->lookBehind, 100);
}

TEST(AlignmentConfig, LoadFromStoredEntry)
{
    const AlignmentConfig d = AlignmentConfig::defaults();
    struct Row {
        const char* name;
        std::optional<QJsonValue> stored; // none: no entry at all
        AlignmentConfig expected;
    };
    const Row rows[] = {
        {"no entry", std::nullopt, d},
        {"empty object", object("{}"), d},
        {"out of range", object(R"({"lookBehind": 100, "matchTolerance": -1, "minHitsForConfirmedJump": 1,
                                    "autoAdvanceMaxWords": 50, "extendedLookBehind": 10})"),
         with([](AlignmentConfig& c) {
             c.lookBehind = 60;
             c.matchTolerance = 0;
             c.minHitsForConfirmedJump = 2;
             c.autoAdvanceMaxWords = 30;
             c.extendedLookBehind = 30;
         })},
        {"missing Booleans take their defaults", object(R"({"lookAhead": 12})"),
         with([](AlignmentConfig& c) { c.lookAhead = 12; })},
        {"null is a missing key, unknown keys ignored", object(R"({"lookAhead": null, "other": "x", "wideSearchEnabled": true})"),
         with([](AlignmentConfig& c) { c.wideSearchEnabled = true; })},
        {"string for a number fails the whole entry", object(R"({"lookAhead": "50", "lookBehind": 30})"), d},
        {"number for a Boolean", object(R"({"autoAdvanceEnabled": 0, "lookBehind": 30})"), d},
        {"Boolean for a number", object(R"({"maxTrustedJump": true})"), d},
        {"fraction for an integer", object(R"({"lookAhead": 50.5})"), d},
        {"integer beyond 64 bits", object(R"({"lookAhead": 1e30})"), d},
        {"entry that is not an object", QJsonValue(QStringLiteral("pas du JSON")), d},
        {"entry that is an array", QJsonValue(QJsonArray{1, 2}), d},
    };
    for (const Row& row : rows) {
        MemoryDefaults store;
        if (row.stored)
            store.setValue(AlignmentConfig::defaultsKey, *row.stored);
        EXPECT_EQ(AlignmentConfig::load(store), row.expected) << row.name;
    }
}

TEST(AlignmentConfig, SaveStoresTheClampedObjectUnderItsKey)
{
    MemoryDefaults store;
    with([](AlignmentConfig& c) {
        c.lookAhead = 500;
        c.useScriptVocabulary = true;
    }).save(store);
    const std::optional<QJsonObject> stored = store.object("alignmentConfig.v1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("lookAhead").toInteger(), 150);
    EXPECT_EQ(stored->value("useScriptVocabulary").toBool(), true);
    EXPECT_EQ(AlignmentConfig::load(store).lookAhead, 150);
}

TEST(AlignmentConfig, SimilarityThresholdFollowsTheTolerance)
{
    const std::pair<std::int64_t, double> rows[] = {{-3, 0.9}, {0, 0.9}, {1, 0.7}, {2, 0.5}, {7, 0.5}};
    for (const auto& [tolerance, threshold] : rows)
        EXPECT_EQ(with([t = tolerance](AlignmentConfig& c) { c.matchTolerance = t; }).similarityThreshold(), threshold)
            << tolerance;
}
