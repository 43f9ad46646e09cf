/*
 * Checks how a word is reduced to a comparable form, how far apart two words are, and which grade
 * a pair gets. The normalization is also run against a second statement of its rule, written out
 * here, and the two must agree character by character. The distance works on lists of graphemes;
 * the similarity is asked both on plain strings and on graphemes and must give the same grade
 * either way.
 */
#include "script/wordnormalization.h"

#include <QList>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}

TEST(NormalizeWord, Table)
{
    // A character that is not kept vanishes without a substitute, and the result can be empty. œ
    // is U+0153, past Latin-1, so cœur gives cur. Nothing is composed first: e followed by a
    // combining accent gives e, not é.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"L’été,", "l'été"}, {"Aujourd’hui", "aujourd'hui"}, {"ÉTÉ", "été"}, {"—", ""}, {"...", ""},
        {"2024.", "2024"}, {"cœur", "cur"}, {"peut-être", "peut-être"}, {"e\xCC\x81", "e"}, {"«Bonjour»", "bonjour"},
        {"÷x", "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalizeWord(u(in)), u(out)) << in;
}

// Every Latin-1 character, and ’, alone and between letters: the same as
// lower-casing the whole text and keeping the listed characters.
TEST(NormalizeWord, Latin1AsTheGeneralRule)
{
    auto expected = [](const QString& word) {
        QString out;
        for (char32_t c : word.toLower().toUcs4()) {
            // The gap at 0xF7 leaves out ÷, which sits among the accented letters. ß, at 0xDF,
            // falls just below the range and is dropped too.
            const bool kept = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'\'' || c == U'-'
                || c == 0x2019 || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
            if (kept)
                out.append(c == 0x2019 ? QChar(u'\'') : QChar(char16_t(c)));
        }
        return out;
    };
    std::vector<char16_t> units(0x100);
    for (char16_t u = 0; u < 0x100; ++u)
        units[u] = u;
    units.push_back(0x2019);
    units.push_back(0x0178); // Ÿ lower-cases into Latin-1
    // U+0130 lies outside Latin-1, but its lower-case form starts with a plain i, which has to be
    // kept.
    units.push_back(0x0130);
    for (char16_t u : units) {
        const QString word = QStringLiteral("A") + QChar(u) + QStringLiteral("b");
        EXPECT_EQ(normalizeWord(word), expected(word)) << int(u);
        EXPECT_EQ(normalizeWord(QString(QChar(u))), expected(QString(QChar(u)))) << int(u);
    }
}

TEST(EditDistance, Table)
{
    auto d = [](const char* a, const char* b) { return editDistance(graphemes(u(a)), graphemes(u(b))); };
    EXPECT_EQ(d("abc", ""), 3);
    EXPECT_EQ(d("", "ab"), 2);
    EXPECT_EQ(d("chat", "chats"), 1);
    // With one side empty the distance is the other side's length, 3 for abc above. Between two
    // non-empty words a length gap of three gives 9, so the result is not always a count of edits.
    EXPECT_EQ(d("a", "abcd"), 9);
    EXPECT_EQ(d("bateau", "gâteau"), 2);
}

TEST(WordSimilarity, Table)
{
    // The number of edits alone does not fix the grade. One edit gives 0.9 for lait and laid,
    // which share three first letters, 0.7 for maison and raison, and 0.0 for le and la. Two edits
    // give 0.5 for plains and plein but 0.0 for the shorter pain and plein. A decomposed é equals
    // a composed one here, unlike in normalizeWord.
    const std::vector<std::tuple<const char*, const char*, double>> cases = {
        {"un", "un", 1.0},         {"chat", "chats", 0.9},   {"pour", "pourtant", 0.9}, {"bato", "bateau", 0.9},
        {"lait", "laid", 0.9},     {"mere", "mère", 0.7},    {"maison", "raison", 0.7}, {"bateau", "gâteau", 0.5},
        {"mer", "mère", 0.0},      {"le", "la", 0.0},        {"", "la", 0.0},           {"pain", "plein", 0.0},
        {"plains", "plein", 0.5},  {"e\xCC\x81t\xC3\xA9", "été", 1.0},
    };
    for (const auto& [heard, script, grade] : cases) {
        EXPECT_EQ(wordSimilarity(u(heard), u(script)), grade) << heard << " / " << script;
        EXPECT_EQ(wordSimilarity(graphemes(u(heard)), graphemes(u(script))), grade) << heard << " / " << script;
    }
}
