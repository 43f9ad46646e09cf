// Where the phones a reader was heard saying fit in the whole script.
#include "speech/phonematcher.h"

#include "speech/readinggrammar.h"

#include <gtest/gtest.h>

namespace lisorel {
namespace {

// A script of 80 positions of 4 phones each, drawn at random from the en-us set.
struct Script {
    std::vector<QStringList> phones;
    quint32 seed = 7;
    QString next()
    {
        seed = seed * 1664525u + 1013904223u;
        const QStringList& all = ReadingGrammar::garbagePhones();
        return all[qsizetype((seed >> 8) % quint32(all.size()))];
    }
    Script()
    {
        for (int p = 0; p < 80; ++p) {
            QStringList word;
            for (int i = 0; i < 4; ++i)
                word << next();
            phones.push_back(word);
        }
    }
    // The phones of positions [from, to], every fifth one misheard as another,
    // with a silence and a filler between words now and then.
    QStringList heard(int from, int to)
    {
        QStringList out{QStringLiteral("SIL")};
        int n = 0;
        for (int p = from; p <= to; ++p) {
            for (const QString& phone : phones[std::size_t(p)])
                out << (++n % 5 == 0 ? next() : phone);
            if (p % 3 == 0)
                out << QStringLiteral("SIL") << QStringLiteral("+NSN+");
        }
        return out;
    }
};

TEST(PhoneMatcher, AStretchOfTheScriptFitsWhereItEnds)
{
    Script script;
    const PhoneMatcher matcher(script.phones);
    const auto fit = matcher.fit(script.heard(20, 29));
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->position, 29);
    EXPECT_GE(fit->score, PhoneMatcher::Settings().minScore);
    EXPECT_GE(fit->score - fit->elsewhere, PhoneMatcher::Settings().margin);

    // Too few phones say nothing; phones from nowhere in the script fit nowhere well.
    EXPECT_FALSE(matcher.fit(script.heard(20, 21)));
    Script other;
    other.seed = 99;
    QStringList noise;
    for (int i = 0; i < 40; ++i)
        noise << other.next();
    const auto none = matcher.fit(noise);
    ASSERT_TRUE(none);
    EXPECT_LT(none->score, PhoneMatcher::Settings().minScore);
}

TEST(PhoneMatcher, TheReaderIsFoundOnceFitsInARowLeadOn)
{
    Script script;
    struct Case {
        const char* what;
        std::vector<int> ends; // the last position heard at each check
        std::optional<int> found;
    };
    const Case cases[] = {
        {"reading on", {25, 27, 29}, 29},
        {"too few checks", {25, 27}, std::nullopt},
        {"standing still is reading on", {25, 25, 26}, 26},
        {"one fit far back breaks the run", {25, 27, 10}, std::nullopt},
        {"one too far on", {25, 27, 50}, std::nullopt},
        {"the run starts again after a break", {25, 10, 12, 14}, 14},
    };
    for (const Case& c : cases) {
        PhoneMatcher matcher(script.phones);
        std::optional<int> found;
        for (int end : c.ends)
            found = matcher.found(script.heard(end - 9, end));
        EXPECT_EQ(found, c.found) << c.what;
    }
    // forget() starts the run again.
    PhoneMatcher matcher(script.phones);
    matcher.found(script.heard(16, 25));
    matcher.found(script.heard(18, 27));
    matcher.forget();
    EXPECT_FALSE(matcher.found(script.heard(20, 29)));
}

} // namespace
} // namespace lisorel
