#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>
#include <vector>

namespace lisorel {

// A word as user-perceived characters: one element per grapheme cluster. A
// cluster of one code point is that code point; a longer cluster is a hash of its
// composed form with the top bit set, so canonically equivalent clusters compare equal.
using GraphemeArray = std::vector<char32_t>;
using GraphemeView = std::u32string_view;

// Lower-cases, keeps a–z, 0–9, ' - ’ and the Latin-1 letters à–ö, ø–ÿ, drops
// everything else, then writes ’ as '.
QString normalizeWord(const QString& word);

GraphemeArray graphemes(QStringView word);

// Levenshtein distance, or 9 ("far apart") when the lengths differ by more than 2.
int editDistance(const GraphemeArray& a, const GraphemeArray& b);

// Grade of a heard word against a script word: 0, 0.5, 0.7, 0.9 or 1.0.
// Not symmetric: the heard word comes first.
double wordSimilarity(const QString& heard, const QString& script);
// The same on words already split into characters (no allocation).
double wordSimilarity(const GraphemeArray& heard, const GraphemeArray& script);

// One bit per letter a–z, the other characters folded onto the remaining bits:
// the number of bits one word has and the other lacks is a lower bound of their
// edit distance, which lets most unrelated pairs skip the distance table.
std::uint64_t characterMask(GraphemeView word);
// wordSimilarity with each word's characterMask computed beforehand.
double wordSimilarity(GraphemeView heard, GraphemeView script, std::uint64_t heardMask, std::uint64_t scriptMask);

} // namespace lisorel
