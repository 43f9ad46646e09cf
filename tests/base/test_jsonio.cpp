/*
 * Checks the JSON writer and reader against each other and against Qt's own parser. What the
 * writer makes is compared byte by byte for strings and numbers, then read back by the reader,
 * which must also reach the end of the input. The last two tests give the reader text written by
 * hand: malformed input that must not pass for a whole value, and an object walked step by step as
 * a caller would.
 */
#include "base/jsonio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lisorel;

namespace {

// Runs `write` on a fresh writer and returns the bytes. The inner block ends the writer's life
// before they are returned, so anything it does on destruction is included.
QByteArray written(const std::function<void(JsonWriter&)>& write)
{
    QByteArray out;
    {
        JsonWriter writer(out);
        write(writer);
    }
    return out;
}

} // namespace

TEST(JsonWriter, StringsEscapeWhatJsonRequiresAndReadBackTheSame)
{
    struct Case {
        QString text;
        QByteArray json;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), R"("plain")"},
        {QString(), R"("")"},
        {QStringLiteral("a\"b"), R"("a\"b")"},
        {QStringLiteral("back\\slash"), R"("back\\slash")"},
        {QStringLiteral("line\nnext\ttab\rcr\b\f"), R"("line\nnext\ttab\rcr\b\f")"},
        {QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {QStringLiteral("é ✓ 😀"), "\"" + QStringLiteral("é ✓ 😀").toUtf8() + "\""},
        // Past the eight bytes looked at together, and at each place within them.
        {QStringLiteral("abcdefghijklmnop\"qrstuvwxyz"), R"("abcdefghijklmnop\"qrstuvwxyz")"},
        {QStringLiteral("abcdefg\n"), R"("abcdefg\n")"},
        {QStringLiteral("abcdefgh\\"), R"("abcdefgh\\")"},
        {QStringLiteral("/ stays"), R"("/ stays")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray json = written([&](JsonWriter& w) { w.string(c.text); });
        EXPECT_EQ(json, c.json);
        JsonReader reader(json);
        EXPECT_EQ(reader.string(), std::optional<QString>(c.text));
        EXPECT_TRUE(reader.atEnd());
        // Qt reads it the same.
        EXPECT_EQ(QJsonDocument::fromJson("[" + json + "]").array().at(0).toString(), c.text);
    }
}

TEST(JsonWriter, NumbersAreShortReadBackExactlyAndNotFiniteOnesAreNull)
{
    struct Case {
        double value;
        QByteArray json;
    };
    // Whole numbers carry no decimal point, even at 2 to the 53rd (9007199254740992), up to which
    // a double holds every integer. A third needs 16 digits to read back as the same double. JSON
    // has no way to write NaN or the infinities, hence null.
    const Case cases[] = {
        {0, "0"},
        {42, "42"},
        {-7, "-7"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-1.25, "-1.25"},
        {123.456, "123.456"},
        {0.000001, "0.000001"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {1e300, "1e+300"},
        {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const QByteArray json = written([&](JsonWriter& w) { w.number(c.value); });
        EXPECT_EQ(json, c.json);
        // Null does not read as a number, so only finite values make the way back.
        if (!std::isfinite(c.value))
            continue;
        JsonReader reader(json);
        // Kept in a variable because reading moves the reader on: a second call would start after
        // the number.
        const auto read = reader.number();
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.value);
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(JsonWriter, AnyValueReadsBackAsQtHasIt)
{
    const QJsonObject object{
        {QStringLiteral("name"), QStringLiteral("Léa \"la\" première")},
        {QStringLiteral("list"), QJsonArray{1, 2.5, true, false, QJsonValue(QJsonValue::Null), QJsonArray{}}},
        {QStringLiteral("inner"), QJsonObject{{QStringLiteral("x"), -3}, {QStringLiteral("empty"), QJsonObject{}}}},
    };
    const QByteArray json = written([&](JsonWriter& w) { w.value(object); });
    // The objects are compared, not their text, so the order of the keys plays no part.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), object);
    JsonReader reader(json);
    const auto read = reader.value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toObject(), object);
    EXPECT_TRUE(reader.atEnd());
}

TEST(JsonReader, WhatIsNotJsonDoesNotRead)
{
    // The brackets match, so this is valid JSON; it is refused for its depth of 100 alone.
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    for (const QByteArray& bad :
         {QByteArray("[1,]"), QByteArray(R"({"a":1,})"), QByteArray("[1 2]"), QByteArray(R"({"a" 1})"),
          QByteArray(R"({a:1})"), QByteArray(R"("abc)"), QByteArray(R"("a\x")"), QByteArray(R"("a\u12G4")"),
          QByteArray("tru"), QByteArray("nul"), QByteArray("NaN"), QByteArray("Infinity"), QByteArray("-"),
          QByteArray("1e999"), QByteArray("'a'"), QByteArray(""), QByteArray("1 2"), deep}) {
        SCOPED_TRACE(bad.toStdString());
        JsonReader reader(bad);
        const auto value = reader.value();
        // Both conditions count: for "1 2" a reader may well give 1, but it is then not at the
        // end.
        EXPECT_FALSE(value && reader.atEnd());
    }
}

TEST(JsonReader, ObjectsAndArraysAreWalkedMemberByMember)
{
    // Each nextMember or nextElement leaves the reader at a value, which must be read before the
    // next call. The `first` flag tells whether a comma is due, so every level needs its own.
    JsonReader reader(QByteArray(R"( { "a" : [ 1 ,[2,3] ] , "b" : null , "c":"é\u00e9\ud83d\ude00" } )"));
    ASSERT_TRUE(reader.consume('{'));
    bool first = true;
    QString key;
    ASSERT_TRUE(reader.nextMember(first, key));
    EXPECT_EQ(key, QStringLiteral("a"));
    ASSERT_TRUE(reader.consume('['));
    bool firstElement = true;
    ASSERT_TRUE(reader.nextElement(firstElement));
    EXPECT_EQ(reader.number(), 1.0);
    ASSERT_TRUE(reader.nextElement(firstElement));
    // A pair written tight, as our files write it, right where it starts.
    double x = 0, y = 0;
    // The pair is taken whole, brackets included, so the next call meets the end of the outer
    // array.
    EXPECT_TRUE(reader.tightPair(x, y));
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 3.0);
    // False here also means the closing bracket was taken, as the next member is read straight
    // after.
    EXPECT_FALSE(reader.nextElement(firstElement));
    ASSERT_TRUE(reader.nextMember(first, key));
    EXPECT_EQ(key, QStringLiteral("b"));
    EXPECT_TRUE(reader.consumeNull());
    ASSERT_TRUE(reader.nextMember(first, key));
    EXPECT_EQ(key, QStringLiteral("c"));
    EXPECT_EQ(reader.string(), std::optional<QString>(QStringLiteral("éé😀")));
    EXPECT_FALSE(reader.nextMember(first, key));
    // nextMember gives false at the end of an object as well as on an error; failed() tells the
    // two apart.
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.atEnd());
}
