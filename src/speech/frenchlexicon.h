#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lisorel {

// French pronunciations written in the phone set of the en-us acoustic model, made
// from espeak-ng's French reading of each word (its IPA output).
namespace frenchlexicon {

// The phones of one espeak-ng transcription: phonemes separated by '_', words by
// spaces, stress and length marks ignored ("b_ɔ̃_ʒ_ˈu_ʁ" → B AO N ZH UW R).
QStringList phonesFromIpa(const QString& ipa);
// Whether a phone of the en-us model is a vowel.
bool isVowel(const QString& phone);

// The pronunciations a dictionary lists for `word` read as `ipa`: the plain
// reading first, then the variants a reader often says (a nasal vowel without its
// consonant, a dropped final schwa, schwas between consonants dropped, a final
// liquid after a consonant swallowed, the liaison consonant before a vowel). No
// duplicates.
std::vector<QStringList> pronunciations(const QString& word, const QString& ipa);

// espeak-ng's French IPA of every word, in order (one run of the program, fed on
// standard input). Nothing, with the reason in `error`, when espeak-ng cannot be
// run or answers with another number of lines, or once `cancelled` says so
// (espeak-ng is then stopped at once).
std::optional<QStringList> espeakIpa(const QStringList& words, QString* error = nullptr,
                                     const std::function<bool()>& cancelled = {});

// Whether espeak-ng can be found.
bool espeakAvailable();

// A PocketSphinx dictionary of the words: "word PH PH", then "word(2) ..." for
// each variant. Words whose reading gives no phone are left out.
QByteArray dictionary(const QStringList& words, const QStringList& ipa);

} // namespace frenchlexicon

} // namespace lisorel
