#pragma once

#include "script/attributedtext.h"
#include "script/scriptword.h"

#include <QColor>
#include <QMap>
#include <QString>

#include <array>
#include <vector>

namespace lisorel {

// The coloured copy of a script shown on the reading screen, and the recognition
// of speaker lines ("MARIE :", "(Jean) …", "Paul — …", a name alone in capitals).
// Stateless: every function depends on its arguments only.
struct TextColoring {
    struct Options {
        // Extra thickness of bold text: 0 (or less) none, 1 to 5 an outline of
        // that many percent of the point size; above 5 acts as 5.
        int boldWeight = 0;
        // "#rrggbb" given to bold text; empty for none.
        QString boldTint;
        // Keep the vivid colours the author gave to parts of the text.
        bool keepTextColors = false;
        // Colour speaker lines and embolden speaker labels.
        bool speakerColors = true;
        // The reading background is dark: use the dark palette.
        bool darkBackground = true;
        // A colour ("#rrggbb") chosen for a speaker, keyed by the lower-case name.
        QMap<QString, QString> speakerOwn;

        bool operator==(const Options&) const = default;
    };

    // One line of a text: the characters between two line breaks (LF, VT, FF, CR,
    // CR LF, U+0085, U+2028, U+2029), without the break, and the words inside it.
    // The colouring and the engine's speakers both cut lines this way, so the
    // colours on screen and the speaker of each word always agree.
    struct Line {
        int start = 0;     // UTF-16 offset of its first character
        int end = 0;       // just before its line break (or the end of the text)
        int firstWord = 0; // index of its first word in the word list
        int wordCount = 0;
    };

    struct Detection {
        std::vector<QString> speakers;  // names as first written, in order of appearance
        std::vector<int> lineSpeaker;   // speaker index per line, -1 for none
        std::vector<int> labelLength;   // words of the line that form its label
    };

    struct WordSpeakers {
        std::vector<QString> speakers;
        std::vector<int> wordSpeaker;   // speaker index per word, -1 for none
        std::vector<bool> wordIsLabel;  // the word belongs to a speaker label
    };

    // Speaker palettes, chosen by speaker index modulo 6.
    static const std::array<QString, 6>& lightPalette();
    static const std::array<QString, 6>& darkPalette();

    // A coloured copy of `text` for reading on a background of the given kind.
    // Every outline in it has an explicit colour (the glyph's, unless it had one).
    // `words` may be passed when the caller has them already (the tokens of
    // text.string()); otherwise the text is tokenized here.
    static AttributedText apply(const AttributedText& text, const QColor& base, const Options& options,
                                const std::vector<ScriptWord>* words = nullptr);

    // The speaker of every word, recognised as apply recognises speaker lines.
    static WordSpeakers wordSpeakers(const QString& text, const std::vector<ScriptWord>& words);

    // Speaker recognition on lines given as their first words (at most five are used).
    static Detection detectSpeakers(const std::vector<std::vector<QString>>& lines);

    // The lines of `text` with their words (tokens of that same text).
    static std::vector<Line> lines(const QString& text, const std::vector<ScriptWord>& words);

    static QColor speakerColor(int index, bool dark);
    // "#rrggbb" (lower case) of the colour in sRGB.
    static QString hexString(const QColor& color);
    // "#" and six hexadecimal digits; anything unreadable gives black. Opaque.
    static QColor colorFromHex(const QString& text);
    // Saturated enough and neither too dark nor too light to be an author's colour.
    static bool isVivid(const QColor& color);
    // A speaker name as a key: canonical composition, lower case.
    static QString speakerKey(const QString& name);
};

} // namespace lisorel
