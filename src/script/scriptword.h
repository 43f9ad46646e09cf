#pragma once

#include <QString>

#include <vector>

namespace lisorel {

// One word of a script's plain text: a maximal run of characters that are not
// white space. Ranges are UTF-16 offsets into the exact text that was tokenized.
struct ScriptWord {
    int start = 0; // first UTF-16 unit of the word
    int end = 0;   // just past its last unit
    QString text;
    QString normalized;

    int length() const { return end - start; }
    bool operator==(const ScriptWord&) const = default;

    static std::vector<ScriptWord> tokenize(const QString& text);
    // The number of words tokenize would give, without building them.
    static qsizetype count(const QString& text);
    // Unicode White_Space (all such code points lie in the BMP).
    static bool isWhiteSpace(char16_t unit);
};

} // namespace lisorel
