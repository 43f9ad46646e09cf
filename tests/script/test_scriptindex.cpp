/*
 * Exercises the script index codec in both directions. A table of byte strings goes through
 * decodeScriptIndex, and each outcome is compared on three levels: whether the bytes are a JSON
 * array at all, how many entries decode, and whether none was dropped. A second test sends two
 * documents through encodeScriptIndex and back, one with awkward text and one with unusable
 * numbers and dates. Together they fix the rule that a bad entry costs itself and not its
 * neighbours, and that a bad value does not stop a write.
 */
#include "script/scriptindex.h"

#include "base/dates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace lisorel;

namespace {

const char* const kID = "6F1C2B7A-0D2E-4C1B-9A51-2E3F4A5B6C7D";

// One entry of our own writer, with `change` applied to its members.
QByteArray indexWith(const std::function<void(QJsonObject&)>& change)
{
    // The settings differ from a new document's 50, 64, 700 and 0.22, so a member that was skipped
    // and left at its default would not pass for one that was read.
    QJsonObject entry{{"id", kID}, {"title", "Météo"}, {"createdAt", 700000000}, {"modifiedAt", 700000100},
                      {"speed", 60},  {"fontSize", 72},     {"columnWidth", 800},      {"cursorRatio", 0.3}};
    change(entry);
    return QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact);
}

struct Reading {
    const char* name;
    QByteArray bytes;
    bool reads;       // a JSON array at all
    size_t records;   // entries that decode
    // Not compared when `reads` is false, because the loop moves on before it gets there.
    bool complete;    // every entry decoded
    // Runs on the first decoded record. The empty default lets rows that yield no record leave it
    // out.
    std::function<void(const ScriptDocument&)> check = [](const ScriptDocument&) {};
};

} // namespace

TEST(ScriptIndex, WhatEachIndexFileReadsAs)
{
    const auto keep = [](QJsonObject&) {};
    // The last row joins two arrays by hand: the first loses both brackets and the second just its
    // opening one, giving [good, {"id":3}, good]. Three entries go in, two decode, and `complete`
    // is false.
    const std::vector<Reading> cases = {
        {"an empty list", "[]", true, 0, true},
        {"not a list", "{}", false, 0, true},
        {"not JSON", "[{\"id\":", false, 0, true},
        {"an entry of our writer", indexWith(keep), true, 1, true,
         [](const ScriptDocument& d) {
             EXPECT_EQ(uuidText(d.id), kID);
             EXPECT_EQ(d.title, QStringLiteral("Météo"));
             EXPECT_EQ(secondsSince2001(d.modifiedAt), 700000100);
             EXPECT_EQ(d.speed, 60);
             EXPECT_EQ(d.cursorRatio, 0.3);
             EXPECT_FALSE(d.sharedFrom);
         }},
        {"without a title", indexWith([](QJsonObject& o) { o.remove("title"); }), true, 0, false},
        {"a setting as text", indexWith([](QJsonObject& o) { o["speed"] = "60"; }), true, 0, false},
        {"a date missing", indexWith([](QJsonObject& o) { o.remove("createdAt"); }), true, 0, false},
        {"an id that is none", indexWith([](QJsonObject& o) { o["id"] = "6F1C2B7A"; }), true, 0, false},
        {"an id in lower case and braces",
         indexWith([](QJsonObject& o) { o["id"] = QStringLiteral("{%1}").arg(QString::fromLatin1(kID).toLower()); }),
         true, 1, true, [](const ScriptDocument& d) { EXPECT_EQ(uuidText(d.id), kID); }},
        {"settings out of range are brought in",
         indexWith([](QJsonObject& o) {
             o["speed"] = 1000;
             o["fontSize"] = 1;
         }),
         true, 1, true,
         [](const ScriptDocument& d) {
             // 1000 comes back as the top of the speed range and 1 as the bottom of the font
             // range. The entry still counts as complete, unlike one whose setting has the wrong
             // type.
             EXPECT_EQ(d.speed, kSpeedRange.highest);
             EXPECT_EQ(d.fontSize, kFontSizeRange.lowest);
         }},
        {"a sharing member null is none", indexWith([](QJsonObject& o) { o["sharedFrom"] = QJsonValue(); }), true, 1,
         true, [](const ScriptDocument& d) { EXPECT_FALSE(d.sharedFrom); }},
        {"a sharing member of another kind", indexWith([](QJsonObject& o) { o["shareDoc"] = 3; }), true, 0, false},
        {"one bad entry among good ones", "[" + indexWith(keep).mid(1).chopped(1) + ",{\"id\":3}," +
             indexWith([](QJsonObject& o) { o["id"] = "00000000-0000-4000-8000-000000000001"; }).mid(1),
         true, 2, false},
    };
    for (const Reading& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = decodeScriptIndex(c.bytes);
        // An ASSERT leaves the whole test, so the rows after a failing one are not run. The trace
        // above names the row.
        ASSERT_EQ(reading.has_value(), c.reads);
        if (!reading)
            continue;
        EXPECT_EQ(reading->records.size(), c.records);
        // idTexts runs parallel to records, so a dropped entry must leave no text behind or the
        // two would go out of step.
        EXPECT_EQ(reading->idTexts.size(), c.records);
        EXPECT_EQ(reading->complete, c.complete);
        if (!reading->records.empty())
            c.check(reading->records.front());
    }
}

TEST(ScriptIndex, WhatIsWrittenReadsBackAndBadValuesNeverStopTheWrite)
{
    // The title mixes what JSON has to escape (quotes, a backslash, a line break, a tab, a control
    // character) with accents and guillemets that go through as UTF-8.
    ScriptDocument shared = ScriptDocument::make(QStringLiteral("« Dis \"bonjour\" »\n\t\x01fin\\"),
                                                 dateFromSecondsSince2001(700000000));
    shared.sharedFrom = QStringLiteral("Zoé");
    shared.shareDoc = QStringLiteral("doc-1");
    shared.speed = 42.5;
    ScriptDocument odd = ScriptDocument::make(QStringLiteral("Sans date"), QDateTime());
    // JSON has no notation for NaN or infinity, and Qt writes them as null, which is why the
    // encoder must replace them first.
    odd.speed = std::numeric_limits<double>::quiet_NaN();
    odd.fontSize = std::numeric_limits<double>::infinity();

    // The second argument is the present time in seconds since 2001, used for dates that are not
    // set.
    const QByteArray bytes = encodeScriptIndex({shared, odd}, 750000000);
    const auto reading = decodeScriptIndex(bytes);
    ASSERT_TRUE(reading) << bytes.toStdString();
    ASSERT_EQ(reading->records.size(), 2u);
    EXPECT_TRUE(reading->complete);
    EXPECT_EQ(reading->records[0], shared);
    EXPECT_EQ(reading->idTexts[0], uuidText(shared.id));

    // A setting that is no number is written as its default, a date not set as now.
    const ScriptDocument& back = reading->records[1];
    const ScriptDocument defaults;
    EXPECT_EQ(back.speed, defaults.speed);
    EXPECT_EQ(back.fontSize, defaults.fontSize);
    EXPECT_EQ(secondsSince2001(back.createdAt), 750000000);
    EXPECT_EQ(secondsSince2001(back.modifiedAt), 750000000);
    EXPECT_FALSE(back.sharedFrom);
    EXPECT_FALSE(bytes.contains("null"));
    // Two documents but one key: an absent sharing member is left out, not written empty.
    EXPECT_EQ(bytes.count("sharedFrom"), 1);

    EXPECT_EQ(encodeScriptIndex({}, 0), "[]");
}
