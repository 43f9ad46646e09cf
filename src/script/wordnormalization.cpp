/*
 * Turns words into a comparable form and grades how closely a heard word matches a script word.
 * wordSimilarity on strings splits both with graphemes, then tries exact match, shared beginning,
 * character masks and finally the edit distance table, so the cheap tests spare the costly one. It
 * doesn't call normalizeWord, so a caller that wants case and punctuation ignored must normalize
 * both words first. The functions share no state and work from their arguments alone.
 */
#include "script/wordnormalization.h"

#include <QHash>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace lisorel {

namespace {

// Expects lower-cased input: an upper-case letter is rejected just like punctuation. The gap
// between the two Latin-1 ranges leaves out 0xF7, the division sign.
bool keeps(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'\'' || c == U'-' || c == 0x2019
        || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

// Does the text need the grapheme finder, or is every code unit its own character?
bool isSimple(QStringView word)
{
    for (QChar c : word) {
        // Combining marks begin at 0x0300, so a base letter followed by one is left to the finder.
        const char16_t u = c.unicode();
        // Latin-1 and general punctuation never combine with a neighbour, except CR LF.
        if (u == u'\r' || u >= 0x0300)
            return false;
    }
    return true;
}

} // namespace

QString normalizeWord(const QString& word)
{
    // Latin-1 text (with ’) is lower-cased by hand: every script word and every
    // heard word comes through here, and most are plain French.
    QString out(word.size(), Qt::Uninitialized);
    // One unit at most is written for each unit read, so the buffer of word.size() units cannot
    // overflow.
    char16_t* write = reinterpret_cast<char16_t*>(out.data());
    qsizetype length = 0;
    bool latin1 = true;
    for (QChar ch : word) {
        char16_t u = ch.unicode();
        // A character above Latin-1 can still lower-case to a kept one, as Ÿ (0x178) does to ÿ
        // (0xFF), so the whole word is started again with toLower.
        if (u >= 0x100 && u != 0x2019) {
            latin1 = false;
            break;
        }
        // Upper and lower case lie 0x20 apart here: É (0xC9) becomes é (0xE9). 0xD7 is the
        // multiplication sign, not a letter.
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            u += 0x20;
        if (keeps(u))
            write[length++] = u == 0x2019 ? u'\'' : u;
    }
    if (latin1) {
        // The units past length were never initialized and must not be returned.
        out.truncate(length);
        return out;
    }

    const QString lower = word.toLower();
    out.clear();
    out.reserve(lower.size());
    for (char32_t c : lower.toUcs4()) {
        if (!keeps(c))
            continue;
        // Narrowing to 16 bits loses nothing, since keeps accepts no value above 0x2019.
        out.append(c == 0x2019 ? QChar(u'\'') : QChar(char16_t(c)));
    }
    return out;
}

GraphemeArray graphemes(QStringView word)
{
    GraphemeArray out;
    if (isSimple(word)) {
        out.reserve(word.size());
        for (QChar c : word)
            out.push_back(c.unicode());
        return out;
    }
    const QString text = word.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest as one cluster
        // keeps the loop moving to its end.
        if (end <= start)
            end = text.size();
        // Composing first makes e followed by U+0301 the single code point 0xE9, the same element
        // the simple path gives for é.
        const QString cluster = text.mid(start, end - start).normalized(QString::NormalizationForm_C);
        const QList<uint> scalars = cluster.toUcs4();
        // Code points end at 0x10FFFF, so a hash with its top bit set never equals one. The fixed
        // seed 0 gives a cluster the same element in every call.
        if (scalars.size() == 1)
            out.push_back(char32_t(scalars.front()));
        else
            out.push_back(char32_t(0x80000000u | (qHash(cluster, 0) & 0x7fffffffu)));
        start = end;
    }
    return out;
}

namespace {

// The empty cases come before the length test: an empty word against five characters gives 5, not
// 9.
int editDistance(GraphemeView a, GraphemeView b)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    const long diff = long(a.size()) - long(b.size());
    if (diff > 2 || diff < -2)
        return 9;
    const size_t width = b.size() + 1;
    // Two rows of the table are enough, and 65 columns hold a second word of up to 64 characters
    // without touching the heap.
    std::array<int, 2 * 65> small{};
    std::vector<int> large;
    int* prev = small.data();
    int* cur = small.data() + 65;
    if (width > 65) {
        large.assign(2 * width, 0);
        prev = large.data();
        cur = large.data() + width;
    }
    for (size_t j = 0; j < width; ++j)
        prev[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (size_t j = 1; j < width; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three choices are dropping a character of a, inserting one of b, and replacing
            // or keeping one. For chat and chut only the third letter costs, so the result is 1.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        std::swap(prev, cur);
    }
    // The swap ending each round leaves the last finished row in prev, not cur.
    return prev[b.size()];
}

// std::popcount becomes a library call without a target flag for the instruction.
inline int bitCount(std::uint64_t x)
{
    // Sums neighbouring bits into pairs, then groups of four, then bytes; the multiplication adds
    // the bytes into the top one. For binary 1011 the first step gives 01 10, that is 1 + 2 = 3.
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((x * 0x0101010101010101ull) >> 56);
}

GraphemeView view(const GraphemeArray& word)
{
    return GraphemeView(word.data(), word.size());
}

} // namespace

int editDistance(const GraphemeArray& a, const GraphemeArray& b)
{
    return editDistance(view(a), view(b));
}

std::uint64_t characterMask(GraphemeView word)
{
    std::uint64_t mask = 0;
    for (char32_t c : word) {
        // Other characters share bits 26 to 63: é (233) gives 233 % 38 = 5, so bit 31. Sharing a
        // bit can hide a difference but never invent one.
        const unsigned bit = (c >= U'a' && c <= U'z') ? unsigned(c - U'a') : 26 + unsigned(c % 38);
        mask |= std::uint64_t(1) << bit;
    }
    return mask;
}

double wordSimilarity(GraphemeView heard, GraphemeView script, std::uint64_t heardMask, std::uint64_t scriptMask)
{
    if (heard.empty() || script.empty())
        return 0;
    if (heard == script)
        return 1.0;
    const size_t n = std::min(heard.size(), script.size());
    size_t p = 0;
    while (p < n && heard[p] == script[p])
        ++p;
    // The shorter word may differ in its last character only: parle and parlent share 5 of 5,
    // chante and chanta 5 of 6.
    if (p >= 3 && p + 1 >= n)
        return 0.9;
    if (heard.size() < 3 || script.size() < 3)
        return 0;
    // Every character one word has and the other lacks costs at least one edit.
    const int missing = std::max(bitCount(heardMask & ~scriptMask), bitCount(scriptMask & ~heardMask));
    const int worthy = heard.size() >= 5 ? 2 : 1;
    // The larger side is used, not the sum, because one replacement can account for a missing
    // character on each side. worthy is the largest distance that still earns a grade, so this
    // exit changes no result.
    if (missing > worthy)
        return 0;
    const int d = editDistance(heard, script);
    if (d <= 1)
        return 0.7;
    // This is where the order matters: two edits between a heard word of five characters and a
    // script word of four can earn 0.5, but not the other way round.
    if (d == 2 && heard.size() >= 5)
        return 0.5;
    return 0;
}

double wordSimilarity(const GraphemeArray& heard, const GraphemeArray& script)
{
    return wordSimilarity(view(heard), view(script), characterMask(view(heard)), characterMask(view(script)));
}

double wordSimilarity(const QString& heard, const QString& script)
{
    if (heard.isEmpty() || script.isEmpty())
        return 0;
    if (heard == script
        || heard.normalized(QString::NormalizationForm_C) == script.normalized(QString::NormalizationForm_C))
        return 1.0;
    return wordSimilarity(graphemes(heard), graphemes(script));
}

} // namespace lisorel
