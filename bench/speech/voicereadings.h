#pragma once

// Readings of a script as a reader gives them, with when each word is said:
// French by espeak-ng (its own word timings) and a real human voice from
// Debian's asterisk-core-sounds-fr-g722 (word timings from a forced alignment
// of the transcript). Each reading reads its paragraphs in order, reads one
// of them twice, skips one and says an aside that is not in the script.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lisorel::bench {

// One word as said: its index among the script's words (−1 in the aside),
// when it starts and ends, in seconds from the start of the audio, and the word
// as the recogniser writes it.
struct SpokenWord {
    int index = -1;
    double start = 0;
    double end = 0;
    QString text;
};

struct Reading {
    QString name;
    QString script;                // the text on the reading screen
    std::vector<float> audio;      // mono, at `rate`
    static constexpr double rate = 48000;
    std::vector<SpokenWord> words; // in the order said
    // Positions in `words`: the first word of the paragraph read again, the
    // first word after the skipped paragraph, and the aside's first and last.
    std::size_t repeatStart = 0;
    std::size_t skipResume = 0;
    std::size_t asideFirst = 0;
    std::size_t asideLast = 0;
    // Each paragraph as read: positions in `words` of its first and last word.
    std::vector<std::pair<std::size_t, std::size_t>> passages;

    double seconds() const { return double(audio.size()) / rate; }
};

// The two halves of each set: settings are chosen on one, reported on the other.
enum class Half { Choice, Measure };

// espeak-ng's reading of bench/speech/lecture-<half>.txt in `voice` (a voice
// name, with "+variant" as espeak-ng takes it), with the half's aside or
// `aside`; why not, in `error`.
std::optional<Reading> espeakReading(Half half, QString* error, const QString& voice = QStringLiteral("fr"),
                                     const QString& aside = QString());
// More asides than the readings' own (bench/speech/apartes.txt), one a line.
QStringList moreAsides();
// The human reading of the half's prompts (bench/speech/prompts.txt).
std::optional<Reading> humanReading(Half half, QString* error);

// What stands between the reader's mouth and the recogniser.
enum class Channel {
    Wide,   // the reading as made
    Narrow, // a telephone band: 300-3400 Hz, sampled at 8 kHz
    Noise,  // a room's pink noise 20 dB under the speech
    Reverb, // a reverberant room (sox's reverb 50 50 100)
};
QString channelName(Channel channel);
// The reading through `channel` (sox), at the same rate and word times.
std::optional<Reading> throughChannel(const Reading& reading, Channel channel, QString* error);

// The mean of the cepstra of the speech in a reading (the frames that the
// decoder's voice-activity detector passes on), as PocketSphinx's front end
// with the en-us acoustic model's settings computes them; empty on failure.
std::vector<float> speechCepstralMean(const Reading& reading);

// How far a forced alignment of the espeak-ng reading is from espeak-ng's own
// word ends (mean and largest, seconds): the error of the human set's timings.
struct AlignmentCheck {
    double meanError = 0;
    double largestError = 0;
    int words = 0;
};
AlignmentCheck checkForcedAlignment(const Reading& espeak);

} // namespace lisorel::bench
