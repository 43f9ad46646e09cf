#pragma once

#include "script/scriptword.h"

#include <optional>
#include <vector>

namespace lisorel {

class TextGeometry;

// The line that holds a word: its first word, the first word of the next line,
// its top and the next line's top.
struct LineSpan {
    int first = 0;
    int next = 0;
    double top = 0;
    double nextTop = 0;
    bool operator==(const LineSpan&) const = default;
};

// Conversions between word positions and content y over the laid-out text.
// A light view built on the fly; it never copies the words or the layout.
class WordGeometry {
public:
    WordGeometry(const std::vector<ScriptWord>& words, const TextGeometry* layout, double fontSize)
        : m_words(words), m_layout(layout), m_fontSize(fontSize) {}

    int count() const { return int(m_words.size()); }
    // Top of word i; none without layout or outside the words.
    std::optional<double> top(int i) const;
    // The word whose line top is nearest to y (ties to the later one).
    int wordIndex(double y) const;
    // The last word whose top is at or above y (0 when none is).
    int lastWordAtOrAbove(double y) const;
    std::optional<LineSpan> lineSpan(int i) const;
    // Fractional word position shown at the reading line when offset = y.
    double fractionalWord(double y) const;
    // The offset that brings position p to the reading line; `current` when p's line is unknown.
    double offsetForWord(double p, double current) const;
    // Average points of text height per word over a window of n words around i.
    double pixelsPerWord(int i, int n) const;
    // The reading line runs this many font sizes below the top of the line being
    // read: about one line's height, so the line read sits just above the marker
    // instead of being crossed by it.
    static constexpr double readingLineDropInFontSizes = 1.25;
    // Distance from a line's top to the reading line.
    double readingLineDrop() const { return readingLineDropInFontSizes * m_fontSize; }
    // The offset that brings word i's line to the reading line; none where top(i) is.
    std::optional<double> readingOffset(int i) const;
    // The word whose line is at the reading line when offset = y.
    int readingWord(double y) const { return wordIndex(y - readingLineDrop()); }

private:
    const std::vector<ScriptWord>& m_words;
    const TextGeometry* m_layout;
    double m_fontSize;
};

} // namespace lisorel
