#include "libraryfixture.h"

using namespace lisorel;
using namespace lisorel::test;

namespace {

QJsonObject minimalEntry()
{
    return QJsonObject{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                       {"kind", "mine"},
                       {"title", "Mon discours"},
                       {"date", 0},
                       {"others", QJsonArray()}};
}

QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

} // namespace

TEST(RecordingFile, AnEntryIsWrittenWithItsMembersAndReadBackTheSame)
{
    Recording r = ownTake(QStringLiteral("Mon discours"), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    r.temoinID = QStringLiteral("0123456789abcdef0123456789abcdef");
    r.temoinOwner = QStringLiteral("secret-owner-token");
    r.expiresAt = QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC);
    r.notes = QJsonArray{QJsonObject{{"t", 1.5}, {"kind", "coupe"}, {"extra", QJsonArray{1, "x"}}}};
    r.bookmark = QByteArray("\x00\x01bookmark\xff", 11);

    const QJsonObject o = recordingToJson(r);
    EXPECT_EQ(o.value("id").toString(), r.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(o.value("kind").toString(), QStringLiteral("mine"));
    EXPECT_EQ(o.value("date").toDouble(), 86400.0);
    EXPECT_EQ(o.value("expiresAt").toDouble(), -86400.0);
    EXPECT_EQ(o.value("bytes").toInteger(), 1'560'000'000);
    EXPECT_EQ(o.value("track"), QJsonValue(QJsonArray{QJsonArray{0.5, 0}, QJsonArray{1.25, 2}}));
    EXPECT_EQ(o.value("bookmark").toString(), QString::fromLatin1(r.bookmark->toBase64()));
    EXPECT_FALSE(o.contains("temoinOwner")); // never in the file
    EXPECT_EQ(o.keys().size(), 16);

    const auto back = recordingFromJson(o);
    ASSERT_TRUE(back);
    Recording expected = r;
    expected.temoinOwner.reset();
    EXPECT_EQ(*back, expected);
    // The notes come back as they were read, byte for byte.
    EXPECT_EQ(QJsonDocument(back->notes.value()).toJson(), QJsonDocument(*r.notes).toJson());
}

TEST(RecordingFile, AbsentFieldsHaveNoMember)
{
    Recording r;
    r.id = QUuid::createUuid();
    r.kind = Recording::Kind::Received;
    r.date = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject o = recordingToJson(r);
    EXPECT_EQ(o.keys(), (QStringList{"date", "id", "kind", "others", "title"}));
    EXPECT_EQ(o.value("date").toDouble(), 0.0);
    EXPECT_EQ(o.value("kind").toString(), QStringLiteral("received"));
}

TEST(RecordingFile, OneBadEntryMakesTheWholeFileUnreadable)
{
    const QJsonObject good = minimalEntry();
    struct Case {
        const char* what;
        QJsonObject entry;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"minimal entry", good, true},
        {"lower-case id", with(good, "id", "0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {"null optional member reads as absent", with(good, "take", QJsonValue::Null), true},
        {"unknown member", with(good, "colour", "blue"), true},
        {"no others", with(good, "others", QJsonValue::Undefined), false},
        {"null others", with(good, "others", QJsonValue::Null), false},
        {"kind shared", with(good, "kind", "shared"), false},
        {"id with braces", with(good, "id", "{0f8fad5b-d9cb-469f-a165-70867728950e}"), false},
        {"id not a uuid", with(good, "id", "take-1"), false},
        {"title a number", with(good, "title", 3), false},
        {"date a text", with(good, "date", "2025-03-14"), false},
        {"take with a fraction", with(good, "take", 2.5), false},
        {"bytes a text", with(good, "bytes", "12"), false},
        {"others holding a number", with(good, "others", QJsonArray{"Léo", 3}), false},
        {"track entry not an array", with(good, "track", QJsonArray{1, 2}), false},
        {"track holding a text", with(good, "track", QJsonArray{QJsonArray{1, "a"}}), false},
        {"notes not an array", with(good, "notes", QJsonObject()), false},
        {"bookmark not base64", with(good, "bookmark", "%%%"), false},
    };
    for (const auto& c : cases) {
        const QJsonArray file{good, c.entry};
        const auto decoded = decodeLibrary(QJsonDocument(file).toJson());
        EXPECT_EQ(decoded.has_value(), c.readable) << c.what;
    }
    EXPECT_FALSE(decodeLibrary("{}"));
    EXPECT_FALSE(decodeLibrary("[{"));
    EXPECT_EQ(decodeLibrary("[]").value().size(), 0u);
}

TEST(RecordingFile, TrackEntriesThatAreNotPairsAreDropped)
{
    const auto decoded = decodeLibrary(QJsonDocument(QJsonArray{with(
        minimalEntry(), "track", QJsonArray{QJsonArray{1}, QJsonArray{2, 3}, QJsonArray{4, 5, 6}})}).toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->front().track, (std::vector<std::array<double, 2>>{{2, 3}}));
}

TEST(RecordingFile, TheFileHoldsTheLastThreeHundredEntries)
{
    std::vector<Recording> list;
    for (int i = 0; i < 301; ++i)
        list.push_back(ownTake(QString::number(i), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)));
    const auto decoded = decodeLibrary(encodeLibrary(list));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 300u);
    EXPECT_EQ(decoded->front().title, QStringLiteral("1"));
    EXPECT_EQ(decoded->back().title, QStringLiteral("300"));
}
