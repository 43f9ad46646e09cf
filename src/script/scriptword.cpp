#include "script/scriptword.h"

#include "script/wordnormalization.h"

#include <QTextBoundaryFinder>

namespace lisorel {

namespace {

// True when this unit is a grapheme cluster of its own whatever surrounds it (apart
// from CR LF, both white space anyway): Latin, Latin-1 and the general punctuation
// and currency blocks, without the joiners.
bool standsAlone(char16_t u)
{
    if (u < 0x0300)
        return true;
    if (u >= 0x2000 && u <= 0x206F)
        return u != 0x200C && u != 0x200D;
    return u >= 0x20A0 && u <= 0x20C0;
}

// White space of grapheme class Control: always a cluster of its own (CR LF aside,
// white space either way), so the text can be cut there into independent lines.
bool isControlWhiteSpace(char16_t u) { return (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029; }

// Calls word(start, end) for every maximal run of clusters of [from, to) whose first
// code point is not white space; the range holds no control white space.
template <class F>
void forEachWordOfLine(const QString& text, qsizetype from, qsizetype to, F& word)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    bool simple = true;
    for (qsizetype i = from; i < to && simple; ++i)
        simple = standsAlone(units[i]);
    if (simple) {
        qsizetype i = from;
        while (i < to) {
            while (i < to && ScriptWord::isWhiteSpace(units[i]))
                ++i;
            if (i == to)
                break;
            const qsizetype start = i;
            while (i < to && !ScriptWord::isWhiteSpace(units[i]))
                ++i;
            word(start, i);
        }
        return;
    }
    const QString line = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    const qsizetype n = line.size();
    qsizetype clusterStart = 0;
    qsizetype wordStart = -1;
    while (clusterStart < n) {
        qsizetype clusterEnd = finder.toNextBoundary();
        if (clusterEnd <= clusterStart || clusterEnd > n)
            clusterEnd = n;
        const bool white = ScriptWord::isWhiteSpace(line.at(clusterStart).unicode());
        if (white && wordStart >= 0) {
            word(from + wordStart, from + clusterStart);
            wordStart = -1;
        } else if (!white && wordStart < 0) {
            wordStart = clusterStart;
        }
        clusterStart = clusterEnd;
    }
    if (wordStart >= 0)
        word(from + wordStart, to);
}

// Lines without combining marks, joiners or surrogates take the fast path; the
// others go through the grapheme finder.
template <class F>
void forEachWord(const QString& text, F word)
{
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isControlWhiteSpace(units[i]))
            continue;
        if (i > lineStart)
            forEachWordOfLine(text, lineStart, i, word);
        lineStart = i + 1;
    }
}

} // namespace

bool ScriptWord::isWhiteSpace(char16_t u)
{
    if (u <= 0x20)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    if (u < 0x85)
        return false;
    switch (u) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

std::vector<ScriptWord> ScriptWord::tokenize(const QString& text)
{
    std::vector<ScriptWord> words;
    words.reserve(size_t(text.size() / 6));
    forEachWord(text, [&](qsizetype start, qsizetype end) {
        QString w = text.mid(start, end - start);
        QString normalized = normalizeWord(w);
        words.push_back(ScriptWord{int(start), int(end), std::move(w), std::move(normalized)});
    });
    return words;
}

qsizetype ScriptWord::count(const QString& text)
{
    qsizetype n = 0;
    forEachWord(text, [&](qsizetype, qsizetype) { ++n; });
    return n;
}

} // namespace lisorel
