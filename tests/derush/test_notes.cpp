/*
 * Checks the note itself: its labels, the raw values that name its kind and status, its JSON form
 * and its order in a list. Notes are written with toJson and read back with fromJson, singly and
 * as a list, and must compare equal afterwards. Reading is strict, as a missing or mistyped
 * required member refuses the note, and one refused note refuses the whole list. The last test
 * fixes the sort order, including the place of notes without a time.
 */
#include "derush/derushnote.h"
#include "derushsamples.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::makeNote;
using lisorel::test::u8;
using Kind = DerushNote::Kind;
using Status = DerushNote::Status;

TEST(DerushNote, LabelsAndRawValues)
{
    struct Case {
        Kind kind;
        std::optional<double> t, t2;
        const char* label;
        const char* raw;
    };
    // A coupe is a passage only when it has both times; with either one missing it is a single
    // point. An observation keeps its label whether or not it has an end.
    const Case cases[] = {
        {Kind::coupe, 12.5, 15, "Passage à couper", "coupe"},
        {Kind::coupe, 12.5, std::nullopt, "Point de coupe", "coupe"},
        {Kind::coupe, std::nullopt, 15, "Point de coupe", "coupe"},
        {Kind::note, 1, 2, "Observation", "note"},
        {Kind::debut, 1, std::nullopt, "Début", "debut"},
        {Kind::fin, 1, std::nullopt, "Fin", "fin"},
        {Kind::generale, std::nullopt, std::nullopt, "Commentaire", "generale"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeNote(c.kind, c.t, c.t2).label(), u8(c.label)) << c.label;
        // Raw values are what the JSON form stores, so changing one would make notes already saved
        // unreadable. Both directions are checked.
        EXPECT_EQ(DerushNote::rawValue(c.kind), u8(c.raw));
        EXPECT_EQ(DerushNote::kindFromRawValue(u8(c.raw)), c.kind);
    }
    QStringList statuses, raws;
    for (Status s : DerushNote::allStatuses) {
        statuses << DerushNote::statusLabel(s);
        raws << DerushNote::rawValue(s);
        EXPECT_EQ(DerushNote::statusFromRawValue(DerushNote::rawValue(s)), s);
    }
    // The order of allStatuses is fixed here too, not only its contents.
    EXPECT_EQ(statuses, (QStringList{u8("À discuter"), u8("Validé"), u8("Refusé"), u8("Fait")}));
    EXPECT_EQ(raws, (QStringList{"discuter", "valide", "refuse", "fait"}));
    EXPECT_EQ(DerushNote::allKinds.size(), 5u);
    EXPECT_EQ(DerushNote::allKinds.front(), Kind::coupe);
    EXPECT_EQ(DerushNote::allKinds.back(), Kind::generale);
}

TEST(DerushNote, JsonFormRoundTrips)
{
    DerushNote cut = makeNote(Kind::coupe, 65.34, 70.84, "trop \"long\"\nvraiment", Status::valide);
    // One day after the start of 2001 in UTC, the moment from which the JSON form counts seconds,
    // hence the 86400 below.
    cut.at = QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC);
    const QJsonObject json = cut.toJson();
    // The id is written in upper case and without braces, though reading also accepts lower case.
    EXPECT_EQ(json.value("id").toString(), cut.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("t").toDouble(), 65.34);
    EXPECT_EQ(json.value("t2").toDouble(), 70.84);
    EXPECT_EQ(json.value("kind").toString(), "coupe");
    EXPECT_EQ(json.value("status").toString(), "valide");
    EXPECT_EQ(json.value("at").toDouble(), 86400.0);
    // id, kind, t, t2, text, status and at, so a member added to the form must be counted here.
    EXPECT_EQ(json.size(), 7);
    EXPECT_EQ(DerushNote::fromJson(json), cut);

    // A comment has no time members at all, and reads back without them.
    const DerushNote comment = makeNote(Kind::generale, std::nullopt, std::nullopt, "bien", Status::fait);
    const QJsonObject commentJson = comment.toJson();
    EXPECT_FALSE(commentJson.contains("t"));
    EXPECT_FALSE(commentJson.contains("t2"));
    const auto back = DerushNote::fromJson(commentJson);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->t);
    EXPECT_FALSE(back->t2);
    EXPECT_EQ(*back, comment);

    // Through the file's bytes too, as a list.
    const DerushNotes notes{cut, comment};
    const QByteArray bytes = QJsonDocument(notesToJson(notes)).toJson(QJsonDocument::Compact);
    // notesFromJson gives an optional, so a list that could not be read would compare unequal as
    // well.
    EXPECT_EQ(notesFromJson(QJsonDocument::fromJson(bytes).array()), notes);
}

TEST(DerushNote, ReadingAcceptsOrRefuses)
{
    // Left without its closing brace so that the cases can append members to it.
    const char* good = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"note","text":"","status":"fait","at":-3.5)";
    struct Case {
        std::string json;
        bool readable;
    };
    // Each refused case differs from a readable note in one respect: a time given as a string, an
    // unknown status or kind, a missing text or date, an id in braces or malformed, or a text that
    // is a number.
    const Case cases[] = {
        {std::string(good) + "}", true},
        {std::string(good) + R"(,"t":1.5,"t2":null,"autre":[1]})", true}, // unknown members, null as absent
        {R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"fin","text":"x","status":"valide","at":0})", true},
        {std::string(good) + R"(,"t":"1.5"})", false},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"note","text":"","status":"ok","at":0})", false},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"autre","text":"","status":"fait","at":0})", false},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"note","status":"fait","at":0})", false},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"note","text":"","status":"fait"})", false},
        {R"({"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","kind":"note","text":"","status":"fait","at":0})", false},
        {R"({"id":"pas-un-id","kind":"note","text":"","status":"fait","at":0})", false},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"note","text":3,"status":"fait","at":0})", false},
    };
    for (const Case& c : cases) {
        // A case must be well-formed JSON even when it is meant to be refused: text that does not
        // parse becomes an empty object, which is refused for another reason than the one under
        // test.
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(c.json)).object();
        EXPECT_EQ(DerushNote::fromJson(object).has_value(), c.readable) << c.json;
        // One unreadable note makes the whole list unreadable.
        QJsonArray list{makeNote(Kind::note, 1).toJson(), object};
        EXPECT_EQ(notesFromJson(list).has_value(), c.readable) << c.json;
    }
    // Something other than an array is refused, not read as an empty list.
    EXPECT_FALSE(notesFromJson(QJsonValue(QJsonObject())));
}

TEST(DerushNote, SortByTimeIsStable)
{
    // Notes without a time sort as if theirs lay between -2 and -0.5: after "f" but before "e" and
    // the note at 0. Ties keep their stored order, so "a" stays before "c" and "b" before "d".
    DerushNotes notes{makeNote(Kind::generale, std::nullopt, std::nullopt, "a"), makeNote(Kind::note, 3),
                      makeNote(Kind::note, 1, std::nullopt, "b"), makeNote(Kind::generale, std::nullopt, std::nullopt, "c"),
                      makeNote(Kind::note, 1, std::nullopt, "d"), makeNote(Kind::note, -0.5, std::nullopt, "e"),
                      makeNote(Kind::note, -2, std::nullopt, "f"), makeNote(Kind::note, 0, std::nullopt, "g")};
    const DerushNotes original = notes;
    sortNotesByTime(notes);
    QStringList order;
    for (const DerushNote& n : notes)
        order << (n.text.isEmpty() ? QString::number(*n.t) : n.text);
    EXPECT_EQ(order, (QStringList{"f", "a", "c", "e", "g", "b", "d", "3"}));
    // Sorting a sorted list must change nothing, so "a" is still second, right after "f".
    sortNotesByTime(notes);
    EXPECT_EQ(notes[1], original[0]);
}
