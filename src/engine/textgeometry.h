#pragma once

#include <optional>
#include <vector>

namespace lisorel {

// A UTF-16 range of the plain text.
struct TextRange {
    int start = 0;
    int length = 0;
    int end() const { return start + length; }
    bool operator==(const TextRange&) const = default;
};

// The box of one laid-out line of the reading text, in content coordinates.
struct MinimapLine {
    double y = 0;
    double height = 0;
    double x = 0;
    double width = 0;
    bool operator==(const MinimapLine&) const = default;
};

// What the reading engine asks of the laid-out reading text. Positions are
// UTF-16 offsets into the plain text shown; y grows downwards from the top of
// the text.
class TextGeometry {
public:
    virtual ~TextGeometry() = default;
    // Top of the glyphs of [start, start + length); none when nothing is laid
    // out, the range is empty or lies outside the text.
    virtual std::optional<double> yPosition(int start, int length) const = 0;
    // Every line that holds visible text, in order (empty lines are left out).
    virtual std::vector<MinimapLine> lineFragments() const = 0;
    // Height of the laid-out text; 0 while no text is laid out.
    virtual double usedHeight() const = 0;
    // Raised by one each time a new text is laid out; 0 before the first.
    virtual int textVersion() const = 0;
};

} // namespace lisorel
