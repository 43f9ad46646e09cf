/*
 * Works out which speaker each line of a script belongs to and builds a recoloured copy of the
 * text. The text is cut into lines, the first words of each line are matched against four label
 * forms, and a form counts only when enough names use it across the whole text. A line without a
 * label continues the speaker before it. Colouring then combines these line colours with the
 * colour and bold of each run and cuts the text into pieces in one pass. Lines, words and speakers
 * refer to each other by index, so the word list must come from the same text, in order.
 */
#include "script/textcoloring.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lisorel {

namespace {

// --- Characters ---------------------------------------------------------------------

// Calls f(grapheme) for every user-perceived character of `s`.
template <class F>
void forEachGrapheme(QStringView s, F f)
{
    // In ASCII each unit is passed on its own, which avoids the finder. CR LF would count as two
    // here, while the finder keeps it as one.
    const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (qsizetype i = 0; i < s.size(); ++i)
            f(s.mid(i, 1));
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), int(s.size()));
    qsizetype start = 0;
    while (true) {
        // The end of the text is itself a boundary, so the last grapheme is passed on before -1
        // ends the loop.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (next > start)
            f(s.mid(start, next - start));
        start = next;
    }
}

qsizetype graphemeCount(QStringView s)
{
    qsizetype n = 0;
    forEachGrapheme(s, [&](QStringView) { ++n; });
    return n;
}

// A lone surrogate comes back as its own value and an empty view as 0; neither counts as a letter
// or a number.
char32_t firstCodePoint(QStringView g)
{
    if (g.size() >= 2 && g[0].isHighSurrogate() && g[1].isLowSurrogate())
        return QChar::surrogateToUcs4(g[0], g[1]);
    return g.isEmpty() ? 0 : g[0].unicode();
}

// Letters as the Alphabetic property has them, as far as Qt tells: letters and
// letter-like numbers (Roman numerals).
bool isLetter(QStringView g)
{
    const char32_t c = firstCodePoint(g);
    return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter;
}

bool isNumber(QStringView g) { return QChar::isNumber(firstCodePoint(g)); }

// Upper case: unchanged by upper-casing and changed by lower-casing.
bool isUpperCase(QStringView g)
{
    const QString s = g.toString();
    return s.toUpper() == s && s.toLower() != s;
}

// The first grapheme must be a letter; later ones may also be numbers, apostrophes, full stops or
// hyphens. "Jean-Paul2" passes and "2Paul" fails. The walk cannot be stopped early, so once `ok`
// is false the remaining graphemes are skipped.
bool isNameWord(QStringView word)
{
    if (word.isEmpty())
        return false;
    bool ok = true;
    bool first = true;
    forEachGrapheme(word, [&](QStringView g) {
        if (!ok)
            return;
        if (first) {
            ok = isLetter(g);
            first = false;
            return;
        }
        const char32_t c = firstCodePoint(g);
        ok = isLetter(g) || isNumber(g) || c == U'\'' || c == U'\u2019' || c == U'.' || c == U'-';
    });
    return ok;
}

// CR and LF are tested one by one here; lines() joins a CR LF pair into a single break.
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028'
        || c == u'\u2029';
}

// --- Speaker candidates ---------------------------------------------------------------

enum class Form { Colon, Paren, Dash, Caps };
// Must equal the number of Form values, because detectSpeakers() indexes its arrays by form.
constexpr int kFormCount = 4;

struct Candidate {
    QString name;
    // Words the label takes up, separate punctuation included: 2 for "Marie :" but 1 for "Marie:".
    int labelLength = 0;
    Form form = Form::Colon;
};

using Words = std::vector<QString>;

// One to three name words make a name of at most 24 characters starting with a capital.
std::optional<QString> nameFrom(const QStringList& names)
{
    if (names.isEmpty() || names.size() > 3)
        return std::nullopt;
    const QString name = names.join(QLatin1Char(' '));
    // The spaces between the words count towards the 24.
    if (graphemeCount(name) > 24)
        return std::nullopt;
    bool upper = false;
    // The first grapheme alone decides: "Charles de Gaulle" passes, "de Gaulle" does not. Letters
    // of a script without case fail isUpperCase(), so such names are refused in all four forms.
    forEachGrapheme(name, [&, done = false](QStringView g) mutable {
        if (!done)
            upper = isLetter(g) && isUpperCase(g);
        done = true;
    });
    if (!upper)
        return std::nullopt;
    return name;
}

std::optional<Candidate> make(const QStringList& names, int labelLength, Form form)
{
    auto name = nameFrom(names);
    if (!name)
        return std::nullopt;
    return Candidate{*name, labelLength, form};
}

// What a word means to labelUpTo(): one more word of the name, the end of the label, or proof that
// the line has no label of this form.
enum class Step { Name, End, Fail };

// Name words from the line's start up to the word that ends the label, within
// the first four words. `step` classifies a word (and may take a name from it).
template <class StepOf>
std::optional<Candidate> labelUpTo(const Words& w, Form form, StepOf step)
{
    QStringList names;
    // Four words leave room for three name words and a separate colon or dash.
    for (int i = 0; i < std::min<int>(4, int(w.size())); ++i) {
        const QString& word = w[size_t(i)];
        switch (step(word, i, names)) {
        case Step::End:
            // The word that ends the label is counted, so "Jean Paul :" gives i = 2 and a length
            // of 3. A line that starts with the separator has no name and gives no label.
            return names.isEmpty() ? std::nullopt : make(names, i + 1, form);
        case Step::Fail:
            return std::nullopt;
        case Step::Name:
            if (!isNameWord(word))
                return std::nullopt;
            names.append(word);
        }
    }
    return std::nullopt;
}

// "Marie :", "Marie:", "Jean Paul:"
std::optional<Candidate> colonForm(const Words& w)
{
    return labelUpTo(w, Form::Colon, [](const QString& word, int, QStringList& names) {
        if (word == QLatin1String(":"))
            return Step::End;
        if (!word.endsWith(QLatin1Char(':')))
            return Step::Name;
        // On End, labelUpTo() adds no word itself, so the name part before the colon is added
        // here. "Marie::" leaves "Marie:", which is not a name word, and fails.
        const QStringView part = QStringView(word).chopped(1);
        if (!isNameWord(part))
            return Step::Fail;
        names.append(part.toString());
        return Step::End;
    });
}

// "(Marie) …", "[Jean Paul] : …"
std::optional<Candidate> parenForm(const Words& w)
{
    if (w.empty())
        return std::nullopt;
    QChar close;
    if (w[0].startsWith(QLatin1Char('(')))
        close = QLatin1Char(')');
    else if (w[0].startsWith(QLatin1Char('[')))
        close = QLatin1Char(']');
    else
        return std::nullopt;
    QStringList names;
    int closedAt = -1;
    for (int i = 0; i < std::min<int>(3, int(w.size())); ++i) {
        // The opening bracket is dropped from the first word. A bracket standing alone leaves an
        // empty word, which isNameWord() refuses.
        QString word = i == 0 ? w[0].mid(1) : w[size_t(i)];
        if (word.endsWith(QLatin1Char(':')))
            word.chop(1);
        // Must be read before the brackets are removed. "(Marie):" loses its bracket, then its
        // colon, is seen to close, and ends as "Marie".
        const bool closes = word.endsWith(close);
        word.remove(close);
        if (!isNameWord(word))
            return std::nullopt;
        names.append(word);
        if (closes) {
            closedAt = i;
            break;
        }
    }
    if (closedAt < 0)
        return std::nullopt;
    int label = closedAt + 1;
    // A colon standing as its own word after the bracket belongs to the label: "(Marie) : oui"
    // gives 2.
    if (int(w.size()) > label && w[size_t(label)] == QLatin1String(":"))
        ++label;
    if (int(w.size()) <= label)
        return std::nullopt; // a name alone in brackets is a stage direction, not a label
    return make(names, label, Form::Paren);
}

// "Marie — …"
std::optional<Candidate> dashForm(const Words& w)
{
    return labelUpTo(w, Form::Dash, [&w](const QString& word, int i, QStringList&) {
        // The dash has to be a word of its own, so the hyphen in "Jean-Paul" does not end a label.
        if (word != QStringView(u"\u2014") && word != QStringView(u"\u2013") && word != QLatin1String("-"))
            return Step::Name;
        return int(w.size()) > i + 1 ? Step::End : Step::Fail; // something must follow the dash
    });
}

// "MARIE" alone on its line (screenplay style).
std::optional<Candidate> capsForm(const Words& w)
{
    // The word list is cut at five, which is still enough to tell a line of more than three words
    // from a short one.
    if (w.empty() || w.size() > 3)
        return std::nullopt;
    QStringList names;
    for (QString word : w) {
        if (word.endsWith(QLatin1Char(':')) || word.endsWith(QLatin1Char('.')))
            word.chop(1);
        if (!isNameWord(word) || word.toUpper() != word)
            return std::nullopt;
        // Letters without case also survive toUpper() unchanged, so at least one real capital is
        // required.
        bool hasUpper = false;
        forEachGrapheme(word, [&](QStringView g) { hasUpper = hasUpper || isUpperCase(g); });
        if (!hasUpper)
            return std::nullopt;
        names.append(word);
    }
    return make(names, int(w.size()), Form::Caps);
}

// The first form that fits wins, so the order matters. "MARIE:" alone on a line would fit the
// capitals form too, but is taken as a colon label, which has the easier acceptance rule in
// detectSpeakers().
std::optional<Candidate> candidate(const Words& w)
{
    if (auto c = colonForm(w))
        return c;
    if (auto c = parenForm(w))
        return c;
    if (auto c = dashForm(w))
        return c;
    return capsForm(w);
}

// --- Building attributed text ------------------------------------------------------------

struct Piece {
    // Offsets count UTF-16 units in the whole text, so a piece can be cut out with mid().
    int start = 0;
    int length = 0;
    TextAttributes attributes;
};

// The pieces in order, each appended once (equal neighbours merged), in as
// much room as they take: the coloured text stays for as long as it is shown.
AttributedText assemble(const QString& string, std::vector<Piece>&& pieces)
{
    AttributedText text;
    for (const Piece& p : pieces)
        text.appendPiece(string.mid(p.start, p.length), p.attributes);
    text.squeeze();
    return text;
}

const QColor& paletteColor(int index, bool dark)
{
    // The palettes are parsed once, on first use; the returned references point into these static
    // arrays and stay valid.
    static const auto read = [](const std::array<QString, 6>& p) {
        std::array<QColor, 6> c;
        for (size_t i = 0; i < 6; ++i)
            c[i] = TextColoring::colorFromHex(p[i]);
        return c;
    };
    static const std::array<QColor, 6> light = read(TextColoring::lightPalette());
    static const std::array<QColor, 6> darkColors = read(TextColoring::darkPalette());
    // The second modulo brings negative indexes into range: -1 gives -1 + 6 = 5, and 6 gives 0.
    const int i = ((index % 6) + 6) % 6;
    return dark ? darkColors[size_t(i)] : light[size_t(i)];
}

} // namespace

// --- Palettes and colours -------------------------------------------------------------------

const std::array<QString, 6>& TextColoring::lightPalette()
{
    static const std::array<QString, 6> p{"#0062c4", "#b85a00", "#1d7f4b", "#c2256d", "#6b3fb8", "#0b7f86"};
    return p;
}

const std::array<QString, 6>& TextColoring::darkPalette()
{
    static const std::array<QString, 6> p{"#5eb1ff", "#ffb340", "#5fd38d", "#ff7fb6", "#b99cff", "#4fd8d8"};
    return p;
}

QColor TextColoring::speakerColor(int index, bool dark) { return paletteColor(index, dark); }

QColor TextColoring::colorFromHex(const QString& text)
{
    // Only hexadecimal digits count: no sign, prefix or surrounding spaces.
    const QString digits = text.mid(1);
    const bool hex = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    bool ok = false;
    const qulonglong value = hex ? digits.toULongLong(&ok, 16) : 0;
    // Text without digits, with another character among them, or with a value above 64 bits ends
    // as 0, which is black. "#b85a00" splits into 184, 90 and 0.
    const qulonglong v = ok ? value : 0;
    return QColor::fromRgbF(float(((v >> 16) & 0xff) / 255.0), float(((v >> 8) & 0xff) / 255.0),
                            float((v & 0xff) / 255.0), 1.0f);
}

QString TextColoring::hexString(const QColor& color)
{
    // An invalid colour is written as black, matching what colorFromHex() gives for unreadable
    // text.
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    // Components are clamped to 0..1 and rounded to the nearest byte: 0.5 gives 127.5, then 128,
    // written "80".
    auto byte = [](float c) { return c <= 0 ? 0 : int(std::lround(std::min(c, 1.0f) * 255.0)); };
    return QString::asprintf("#%02x%02x%02x", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

// Uses HSL lightness and saturation. "#b85a00" has lightness 0.36 and saturation 1, so it is
// vivid. "#ffcccc" has lightness 0.9 and is too light; "#996666" has saturation 0.2 and is too
// grey.
bool TextColoring::isVivid(const QColor& color)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    const double r = rgb.redF(), g = rgb.greenF(), b = rgb.blueF();
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    // Equal components mean a grey, black or white, which has no saturation.
    if (!(max > min))
        return false;
    const double l = (max + min) / 2;
    if (l < 0.18 || l > 0.88)
        return false;
    const double s = l > 0.5 ? (max - min) / (2 - max - min) : (max - min) / (max + min);
    return s >= 0.3;
}

// Counting, indexing and the lookup of chosen colours go through this key, so "MARIE" and "Marie",
// or an accent stored composed or decomposed, are one speaker.
QString TextColoring::speakerKey(const QString& name) { return name.normalized(QString::NormalizationForm_C).toLower(); }

// --- Speakers -------------------------------------------------------------------------------

TextColoring::Detection TextColoring::detectSpeakers(const std::vector<std::vector<QString>>& lines)
{
    std::vector<std::optional<Candidate>> found;
    found.reserve(lines.size());
    QHash<QString, int> counts[kFormCount];
    for (const auto& line : lines) {
        // A label takes at most four words, as in "[A B C] :", and the bracket and dash forms need
        // one more to see that something follows. That makes five.
        Words first(line.begin(), line.begin() + std::min<size_t>(5, line.size()));
        auto c = candidate(first);
        if (c)
            ++counts[int(c->form)][speakerKey(c->name)];
        found.push_back(std::move(c));
    }
    bool accepted[kFormCount];
    for (int f = 0; f < kFormCount; ++f) {
        // Each form is judged over the whole text and needs two different names. Colon labels need
        // nothing more; the other forms also need a name that occurs twice, so "(Marie) oui" and
        // "(Jean) non" alone are refused until one of them returns.
        const bool repeated = std::any_of(counts[f].cbegin(), counts[f].cend(), [](int n) { return n >= 2; });
        accepted[f] = counts[f].size() >= 2 && (Form(f) == Form::Colon || repeated);
    }

    Detection d;
    d.lineSpeaker.assign(lines.size(), -1);
    d.labelLength.assign(lines.size(), 0);
    QHash<QString, int> indexOf;
    // Lines before the first accepted label stay at -1. Later lines, empty ones included, inherit
    // the last speaker seen.
    int current = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& c = found[i];
        if (c && accepted[int(c->form)]) {
            const QString key = speakerKey(c->name);
            auto it = indexOf.find(key);
            if (it == indexOf.end()) {
                // The size before push_back() is the index the new name will get, so the two
                // statements must stay in this order.
                it = indexOf.insert(key, int(d.speakers.size()));
                d.speakers.push_back(c->name);
            }
            current = *it;
            d.labelLength[i] = c->labelLength;
        }
        d.lineSpeaker[i] = current;
    }
    // An accepted form brings at least two names, so this is reached when no form was accepted.
    // The vectors still hold one entry per line because callers index them by line.
    if (d.speakers.size() < 2)
        return Detection{{}, std::vector<int>(lines.size(), -1), std::vector<int>(lines.size(), 0)};
    return d;
}

std::vector<TextColoring::Line> TextColoring::lines(const QString& text, const std::vector<ScriptWord>& words)
{
    std::vector<Line> out;
    const int n = int(text.size());
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (!isLineBreak(s[i]))
            continue;
        out.push_back(Line{start, i, 0, 0});
        // Skips the LF of a CR LF pair, which would otherwise add an empty line.
        if (s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // The text after the last break is a line even when empty: "" gives one line, and "a\n" gives
    // 0..1 and 2..2.
    out.push_back(Line{start, n, 0, 0});

    // One cursor moves forward through the words for all lines, so the words must be sorted by
    // position. An empty line gets a count of 0.
    size_t w = 0;
    for (Line& line : out) {
        while (w < words.size() && words[w].end <= line.start)
            ++w; // not expected: words never hold a line break
        line.firstWord = int(w);
        while (w < words.size() && words[w].start < line.end)
            ++w;
        line.wordCount = int(w) - line.firstWord;
    }
    return out;
}

namespace {
std::vector<std::vector<QString>> firstWords(const std::vector<TextColoring::Line>& lines,
                                             const std::vector<ScriptWord>& words)
{
    std::vector<std::vector<QString>> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        std::vector<QString> w;
        // The same limit as in detectSpeakers(), which ignores further words.
        const int n = std::min(line.wordCount, 5);
        w.reserve(size_t(n));
        for (int k = 0; k < n; ++k)
            w.push_back(words[size_t(line.firstWord + k)].text);
        out.push_back(std::move(w));
    }
    return out;
}
} // namespace

TextColoring::WordSpeakers TextColoring::wordSpeakers(const QString& text, const std::vector<ScriptWord>& words)
{
    const auto ls = lines(text, words);
    const Detection d = detectSpeakers(firstWords(ls, words));
    WordSpeakers out;
    out.speakers = d.speakers;
    out.wordSpeaker.assign(words.size(), -1);
    out.wordIsLabel.assign(words.size(), false);
    for (size_t i = 0; i < ls.size(); ++i) {
        if (d.lineSpeaker[i] < 0)
            continue;
        for (int k = 0; k < ls[i].wordCount; ++k) {
            out.wordSpeaker[size_t(ls[i].firstWord + k)] = d.lineSpeaker[i];
            // The label stands at the start of its line, so its words are the first labelLength
            // ones; that is 0 on a line without a label.
            out.wordIsLabel[size_t(ls[i].firstWord + k)] = k < d.labelLength[i];
        }
    }
    return out;
}

// --- Colouring --------------------------------------------------------------------------------

AttributedText TextColoring::apply(const AttributedText& text, const QColor& base, const Options& options,
                                   const std::vector<ScriptWord>* givenWords)
{
    if (text.isEmpty())
        return text;

    // Author colours and bold emphasis are decided run by run. A marked run keeps
    // its colour from here on (a kept author colour, a tinted bold run).
    const auto& runs = text.runs();
    // Both vectors run parallel to the runs and are read by run index in the cutting loop.
    std::vector<TextAttributes> attributes;
    std::vector<bool> marked;
    attributes.reserve(runs.size());
    marked.reserve(runs.size());
    const bool emphasis = options.boldWeight >= 1 || !options.boldTint.isEmpty();
    const QColor tint = colorFromHex(options.boldTint);
    // Zero and negative weights pass through and are dropped by the test for at least 1. A weight
    // of 3 on a 20 point font gives an outline of 0.6.
    const int stroke = std::min(options.boldWeight, 5);
    for (const auto& run : runs) {
        TextAttributes a = run.attributes;
        // A colour that is not vivid, such as black or grey, gives way to the base colour even
        // when author colours are kept.
        bool mark = options.keepTextColors && a.foreground && isVivid(*a.foreground);
        if (!mark)
            a.foreground = base;
        // This looks at the bold of the source text. Labels made bold further down get neither
        // tint nor outline from it.
        if (emphasis && a.font && a.font->bold) {
            // The outline is drawn over the filled glyph: a percentage of the size.
            if (stroke >= 1)
                a.strokeWidth = stroke / 100.0 * a.font->pointSize;
            // A kept author colour wins over the tint, and marking the tinted run then protects it
            // from the speaker colour.
            if (!options.boldTint.isEmpty() && !mark) {
                a.foreground = tint;
                mark = true;
            }
        }
        attributes.push_back(std::move(a));
        marked.push_back(mark);
    }

    // Speaker lines: their colour on every unmarked run, their label in bold.
    struct Colored {
        // Offsets into the whole text; labelEnd equals start on a line without a label. The list
        // is filled in line order, which the cutting loop relies on.
        int start, end, labelEnd;
        QColor color;
    };
    std::vector<Colored> colored;
    if (options.speakerColors) {
        std::vector<ScriptWord> ownWords;
        if (!givenWords)
            ownWords = ScriptWord::tokenize(text.string());
        const std::vector<ScriptWord>& words = givenWords ? *givenWords : ownWords;
        const auto ls = lines(text.string(), words);
        const Detection d = detectSpeakers(firstWords(ls, words));
        if (!d.speakers.empty()) {
            QHash<QString, QColor> own;
            // The keys are normalised again, so a chosen colour is found whatever the case of the
            // key.
            for (auto it = options.speakerOwn.cbegin(); it != options.speakerOwn.cend(); ++it)
                own.insert(speakerKey(it.key()), colorFromHex(it.value()));
            std::vector<QColor> speakerColors;
            for (size_t s = 0; s < d.speakers.size(); ++s) {
                const auto it = own.constFind(speakerKey(d.speakers[s]));
                // Without a chosen colour, speakers take palette colours in order of appearance;
                // the seventh gets the first one again.
                speakerColors.push_back(it != own.cend() ? *it : speakerColor(int(s), options.darkBackground));
            }
            for (size_t i = 0; i < ls.size(); ++i) {
                if (d.lineSpeaker[i] < 0 || ls[i].end <= ls[i].start)
                    continue;
                const int label = std::min(d.labelLength[i], ls[i].wordCount);
                // The label ends with its last word: for the words "Marie", ":" and "oui" in
                // "Marie : oui" this is 7, the end of the colon.
                const int labelEnd = label > 0 ? words[size_t(ls[i].firstWord + label - 1)].end : ls[i].start;
                colored.push_back(Colored{ls[i].start, ls[i].end, labelEnd, speakerColors[size_t(d.lineSpeaker[i])]});
            }
        }
    }

    // Cut the text where a run, a coloured line or a label ends, in one pass.
    std::vector<Piece> pieces;
    pieces.reserve(runs.size() + colored.size() * 2);
    const int n = text.length();
    size_t r = 0, c = 0;
    int pos = 0;
    // Each turn emits the stretch from pos to the nearest cut. Ends at or before pos are skipped
    // first, so end lies beyond pos and the loop advances. This needs runs that cover the text in
    // order without gaps. "Marie : oui" in one run gives a bold 0..7 and then 7..11.
    while (pos < n) {
        const int runEnd = runs[r].start + runs[r].length;
        while (c < colored.size() && colored[c].end <= pos)
            ++c;
        int end = runEnd;
        TextAttributes a = attributes[r];
        if (c < colored.size() && colored[c].start <= pos) {
            const Colored& line = colored[c];
            end = std::min(end, line.end);
            if (!marked[r])
                a.foreground = line.color;
            if (pos < line.labelEnd) {
                end = std::min(end, line.labelEnd);
                // A run without a font takes the system font, so that there is something to make
                // bold.
                TextFont font = a.font.value_or(TextFont::system());
                font.bold = true;
                a.font = font;
            }
        } else if (c < colored.size()) {
            // Stops before the next coloured line. Line breaks lie outside the lines, so they pass
            // through here and keep their run's attributes.
            end = std::min(end, colored[c].start);
        }
        // An outline without a colour of its own is drawn in the glyph's final
        // colour (that is what makes it a thickening), said here for the layout.
        if (a.strokeWidth != 0 && !a.strokeColor)
            a.strokeColor = a.foreground;
        // A cut that changed nothing, such as a line end inside a marked run, is joined up again.
        if (!pieces.empty() && pieces.back().attributes == a)
            pieces.back().length += end - pos;
        else
            pieces.push_back(Piece{pos, end - pos, std::move(a)});
        pos = end;
        if (pos >= runEnd)
            ++r;
    }
    return assemble(text.string(), std::move(pieces));
}

} // namespace lisorel
