/*
 * Takes recordings through the JSON library file in both directions and checks what the writer
 * produces and what the reader accepts or refuses. Single entries pass through encoded and decoded
 * as JSON objects, whole files through encodeLibrary and decodeLibrary as bytes. Refusal tests
 * start from something readable and spoil one spot, so a failure points at that spot. A member of
 * the wrong type costs the whole file, while a track entry of the wrong length is merely dropped.
 * Where a second write must not differ from the first, bytes are compared instead of values.
 */
#include "libraryfixture.h"
#include "base/jsonio.h"

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Five members are enough for an entry to be read. Date 0 stands for 2001-01-01 00:00 UTC, because
// dates are stored as seconds counted from that moment.
QJsonObject minimalEntry()
{
    return QJsonObject{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                       {"kind", "mine"},
                       {"title", "Mon discours"},
                       {"date", 0},
                       {"others", QJsonArray()}};
}

// The object is taken by value, so the caller's entry stays as it was and can serve the next case.
// Undefined removes the member, whereas Null is inserted as a JSON null; the cases need both,
// since a missing member and a null one are tested apart.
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
    // One day after the start of 2001, so the stored date must be 86400. The expiry below lies one
    // day before it and must come out as -86400: dates ahead of the reference are legal and
    // negative.
    Recording r = ownTake(QStringLiteral("Mon discours"), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    r.temoinID = QStringLiteral("0123456789abcdef0123456789abcdef");
    r.temoinServer = QStringLiteral("https://relais.example.org:8443");
    r.temoinOwner = QStringLiteral("secret-owner-token");
    r.expiresAt = QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC);
    r.notes = reviewNotes(1);
    // The length is passed because the first byte is zero, where a plain C string would end.
    r.bookmark = QByteArray("\x00\x01bookmark\xff", 11);

    const QJsonObject o = encoded(r);
    // Ids are written in upper case without braces, which is not what QUuid prints by default.
    EXPECT_EQ(o.value("id").toString(), r.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(o.value("kind").toString(), QStringLiteral("mine"));
    EXPECT_EQ(o.value("date").toDouble(), 86400.0);
    EXPECT_EQ(o.value("expiresAt").toDouble(), -86400.0);
    EXPECT_EQ(o.value("bytes").toInteger(), 1'560'000'000);
    EXPECT_EQ(o.value("track"), QJsonValue(QJsonArray{QJsonArray{0.5, 0}, QJsonArray{1.25, 2}}));
    EXPECT_EQ(o.value("bookmark").toString(), QString::fromLatin1(r.bookmark->toBase64()));
    EXPECT_EQ(o.value("temoinServer").toString(), QStringLiteral("https://relais.example.org:8443"));
    EXPECT_FALSE(o.contains("temoinOwner")); // never in the file
    // The total catches a member that was added or lost without being named in the checks above.
    EXPECT_EQ(o.keys().size(), 17);

    const auto back = decoded(o);
    ASSERT_TRUE(back);
    Recording expected = r;
    // The owner token never reaches the JSON, so the entry read back must equal the original
    // without it.
    expected.temoinOwner.reset();
    EXPECT_EQ(*back, expected);
    // Once read, the file is written again byte for byte, notes included.
    const QByteArray file = encodeLibrary({*back});
    // Comparing bytes also covers member order and number formatting, which a comparison of
    // decoded entries would miss.
    EXPECT_EQ(encodeLibrary(decodeLibrary(file).value()), file);
}

TEST(RecordingFile, TextsAndNumbersSurviveTheFileWhateverTheyHold)
{
    const QStringList texts = {
        QString(),
        QStringLiteral("« Mon discours » — prise 2"),
        QStringLiteral("quote \" and backslash \\ and slash /"),
        QStringLiteral("line\nbreak\ttab\r\b\f"),
        QString(QChar(0x01)) + QChar(0x1f) + QStringLiteral("control"),
        QStringLiteral("emoji 🎬🎞 and ümlauts"),
    };
    // Very small and very large values force exponents. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so the literal already is 9007199254740992 and that value has to come
    // back.
    const std::vector<double> numbers = {0, -0.5, 1e-7, 123456789.125, 1e300, -86400, 9007199254740993.0};
    for (const QString& text : texts) {
        // The 250 milliseconds check that the fraction of a second survives; a quarter is exact in
        // binary, so equality is a fair test.
        Recording r = ownTake(text, QDateTime(QDate(2025, 3, 14), QTime(10, 5, 7, 250), Qt::UTC));
        r.text = text;
        r.others = {text, text};
        r.track = ReadingTrack();
        for (const double n : numbers)
            r.track->push_back({n, -n});
        const QByteArray file = encodeLibrary({r});
        // What Qt's own reader makes of it agrees with ours.
        const QJsonObject o = QJsonDocument::fromJson(file).array().at(0).toObject();
        EXPECT_EQ(o.value("title").toString(), text);
        // Index 3 is the fourth number of the list; its .125 is an exact binary fraction.
        EXPECT_EQ(o.value("track").toArray().at(3).toArray().at(0).toDouble(), 123456789.125);
        const auto back = decodeLibrary(file);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(back->front(), r) << text.toStdString();
    }
    // Escapes our writer never makes still read.
    const auto escaped = decoded(with(minimalEntry(), "title", QJsonValue()));
    const QByteArray unicode = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"mine","title":"\u00e9\ud83c\udfac\/",)"
                               R"("date":1e2,"others":[ ]} ])";
    const auto library = decodeLibrary(unicode);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->front().title, QStringLiteral("é🎬/"));
    EXPECT_EQ(library->front().date, QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40), Qt::UTC));
    // A default QJsonValue is null, so the title is present but holds no text, and that is refused
    // as well.
    EXPECT_FALSE(escaped); // no title: unreadable
}

TEST(RecordingFile, AbsentFieldsHaveNoMember)
{
    // Optional fields left unset must not appear, not even as null. The title is empty here and is
    // written all the same.
    Recording r;
    r.id = QUuid::createUuid();
    r.kind = Recording::Kind::Received;
    r.date = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject o = encoded(r);
    // QJsonObject hands out its keys sorted, so this list is alphabetical and says nothing about
    // the order in the file.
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
    // Optional members may be null and unknown ones are ignored, but a known member of the wrong
    // type is refused. Ids may be in either case, yet not in braces, and take must be a whole
    // number.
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
        // The good entry comes first, so a refusal also shows that entries already read are not
        // handed out.
        const QJsonArray file{good, c.entry};
        const auto library = decodeLibrary(QJsonDocument(file).toJson());
        EXPECT_EQ(library.has_value(), c.readable) << c.what;
    }
    // The top level has to be a complete array. An empty one is a valid library without entries,
    // not an error.
    EXPECT_FALSE(decodeLibrary("{}"));
    EXPECT_FALSE(decodeLibrary("[{"));
    EXPECT_EQ(decodeLibrary("[]").value().size(), 0u);
}

TEST(RecordingFile, TrackEntriesThatAreNotPairsAreDropped)
{
    // Arrays of one and three numbers vanish and [2, 3] remains. This is milder than a text inside
    // a track, which makes the file unreadable.
    const auto library = decodeLibrary(QJsonDocument(QJsonArray{with(
        minimalEntry(), "track", QJsonArray{QJsonArray{1}, QJsonArray{2, 3}, QJsonArray{4, 5, 6}})}).toJson());
    ASSERT_TRUE(library);
    EXPECT_EQ(library->front().track, (ReadingTrack{{2, 3}}));
}

TEST(RecordingFile, TheFileHoldsTheLastThreeHundredEntries)
{
    // 301 entries are one more than the file holds. The cut is made at the front of the list, so
    // "0" goes and "1" to "300" stay.
    std::vector<Recording> list;
    for (int i = 0; i < 301; ++i)
        list.push_back(ownTake(QString::number(i), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)));
    const auto library = decodeLibrary(encodeLibrary(list));
    ASSERT_TRUE(library);
    ASSERT_EQ(library->size(), 300u);
    EXPECT_EQ(library->front().title, QStringLiteral("1"));
    EXPECT_EQ(library->back().title, QStringLiteral("300"));
}

TEST(RecordingFile, TheEncoderWritesAgainOnlyWhatChangedAndAlwaysTheCurrentEntries)
{
    const QDateTime date(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC);
    std::vector<Recording> list{ownTake("A", date), ownTake("B", date), ownTake("C", date)};
    // One encoder serves all the calls below. Whatever it keeps from an earlier call must not
    // show, so its output is compared with a fresh encodeLibrary each time.
    LibraryEncoder encoder;
    EXPECT_EQ(encoder.encode(list), encodeLibrary(list));
    // The list goes from A, B, C to B with notes, C, and a second B titled "B again". Positions
    // shift and two different entries share an id, so neither position nor id alone tells whether
    // an entry's earlier bytes still hold.
    list[1].notes = reviewNotes(1);
    list.erase(list.begin());
    list.push_back(list.front()); // the same id twice
    list.back().title = "B again";
    EXPECT_EQ(encoder.encode(list), encodeLibrary(list));
    EXPECT_EQ(encoder.encode(list), encodeLibrary(list));
    EXPECT_EQ(decodeLibrary(encoder.encode(list)).value(), list);
}

TEST(RecordingFile, NotesAreWrittenAndReadAsTheirOwnCodecDoes)
{
    DerushNotes notes = reviewNotes(2);
    notes[0].t2 = 7.25;
    notes[0].text = QStringLiteral("« couper » \"ici\"\n");
    notes[0].status = DerushNote::Status::valide;
    notes[1].t.reset();
    notes[1].kind = DerushNote::Kind::generale;
    notes[1].at = QDateTime(QDate(2000, 6, 1), QTime(8, 0, 0, 125), Qt::UTC);
    Recording r = ownTake("A", QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC));
    r.notes = notes;
    // Receives the notes as notesToJson and JsonWriter produce them, the reference for the bytes
    // the library writer must embed.
    QByteArray viaCodec;
    {
        JsonWriter out(viaCodec);
        out.value(notesToJson(notes));
    }
    // The closing brackets in the pattern require notes to be the last member of this entry.
    EXPECT_TRUE(encodeLibrary({r}).contains("\"notes\":" + viaCodec + "}]"));

    const QJsonObject good = notesToJson(reviewNotes(1)).at(0).toObject();
    // Builds a one-note array from the good note with one member replaced, or removed when the
    // value is undefined.
    const auto withNote = [&](const QString& key, const QJsonValue& value) {
        QJsonObject note = good;
        if (value.isUndefined())
            note.remove(key);
        else
            note.insert(key, value);
        return QJsonArray{note};
    };
    // No expected results are listed: notesFromJson decides each case, and the library reader has
    // to agree with it. A change of the rules in one of the two readers alone therefore fails
    // here.
    const std::vector<std::pair<const char*, QJsonValue>> cases = {
        {"a good note", QJsonArray{good}},
        {"no notes", QJsonArray()},
        {"null t", withNote("t", QJsonValue::Null)},
        {"no t", withNote("t", QJsonValue::Undefined)},
        {"t2 a text", withNote("t2", "1")},
        {"unknown member", withNote("colour", QJsonObject{{"a", 1}})},
        {"no id", withNote("id", QJsonValue::Undefined)},
        {"id with braces", withNote("id", "{0f8fad5b-d9cb-469f-a165-70867728950e}")},
        {"lower-case id", withNote("id", "0f8fad5b-d9cb-469f-a165-70867728950e")},
        {"unknown kind", withNote("kind", "pause")},
        {"unknown status", withNote("status", "ok")},
        {"text a number", withNote("text", 3)},
        {"null text", withNote("text", QJsonValue::Null)},
        {"at a text", withNote("at", "hier")},
        {"no at", withNote("at", QJsonValue::Undefined)},
        {"a note that is no object", QJsonArray{good, 3}},
    };
    for (const auto& [what, value] : cases) {
        QJsonObject entry = encoded(ownTake("B", QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC)));
        entry.insert("notes", value);
        const auto back = decoded(entry);
        const auto expected = notesFromJson(value);
        ASSERT_EQ(back.has_value(), expected.has_value()) << what;
        // When both refuse the notes there is nothing left to compare.
        if (back) {
            EXPECT_EQ(back->notes, expected) << what;
        }
    }
}

TEST(RecordingFile, AFullLibraryReadsAsASmallOneDoes)
{
    // Large enough to be read on several threads.
    std::vector<Recording> list;
    for (int i = 0; i < 80; ++i) {
        Recording r = ownTake(QString::number(i), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i));
        // The text imitates the border between two entries, brackets and escaped quote included. A
        // reader that splits the file by searching for such bytes without tracking strings would
        // cut in the wrong place.
        r.text = QString(20'000, QLatin1Char('a')) + QStringLiteral(R"(,{"id":"] } [ { \",)");
        r.notes = reviewNotes(3);
        list.push_back(r);
    }
    const QByteArray file = encodeLibrary(list);
    // 80 texts of 20,000 characters give at least 1.6 million bytes. The check keeps the test
    // meaningful if the entries ever shrink.
    ASSERT_GT(file.size(), 1'000'000);
    EXPECT_EQ(decodeLibrary(file), list);

    // Members of other writers that look like the start of an entry.
    QByteArray nested = file;
    // Here the lookalikes are real objects, nested in an unknown member. They must be skipped as
    // part of their entry and not be counted as entries.
    nested.replace(R"("kind":"mine")", R"("extra":[0,{"id":"x"},{"id":"y"}],"kind":"mine")");
    EXPECT_EQ(decodeLibrary(nested), list);

    // One spot lies at the end and one just past the half, so that errors in different stretches
    // of the file are covered. The 13 replaced below is the length of "kind":"mine" with its
    // quotes.
    const qsizetype last = file.lastIndexOf(R"("kind":"mine")");
    const qsizetype middle = file.indexOf(R"("kind":"mine")", file.size() / 2);
    const std::vector<std::pair<const char*, QByteArray>> unreadable = {
        {"an unknown kind at the end", QByteArray(file).replace(last, 13, R"("kind":"shared")")},
        {"an unknown kind in the middle", QByteArray(file).replace(middle, 13, R"("kind":"shared")")},
        {"bytes after the array", file + "x"},
        {"cut short", file.left(file.size() - 10)},
        {"a comma too many", QByteArray(file).insert(middle - 1, ",")},
    };
    // One flaw anywhere must refuse the whole file, even when all other stretches read well.
    for (const auto& [what, bytes] : unreadable)
        EXPECT_FALSE(decodeLibrary(bytes)) << what;
}
