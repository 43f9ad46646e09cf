/*
 * Converts between RTF bytes and AttributedText in both directions. Reading is one pass over the
 * bytes: a stack holds a formatting state for each open group, text gathers in small buffers that
 * are flushed whenever the state they depend on is about to change, and paragraph styles are laid
 * over the finished runs at the end. Writing first collects the fonts and colours into tables,
 * since these stand before the body, then emits each paragraph and run with indexes into them. The
 * limits and units of the two sides match, and the few control words beginning with lsr carry
 * values that the writer and reader here exchange.
 */
#include "script/rtf.h"

#include "script/codepages.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace lisorel {

namespace {

// The family we write for the system font, and the names other writers use for it.
const QString kSystemFamilyName = QStringLiteral("system-ui");

// An empty name, a name starting with a dot and system-ui in any letter case all count as the
// system font. FontEntry and the writer represent that font by an empty family, so a family
// written as system-ui comes back empty.
bool isSystemFamilyName(const QString& name)
{
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.compare(kSystemFamilyName, Qt::CaseInsensitive) == 0;
}

// Nesting deeper than this is counted but keeps the state of the last level, so
// hostile input cannot make the state stack grow without bound.
constexpr int kMaxDepth = 512;
// Longer words are still consumed in full, but just their first 32 letters are kept. The control
// words compared against below are all shorter than that, so a cut word cannot match one by
// accident.
constexpr int kMaxControlWordLetters = 32;
constexpr int kMaxUnicodeSkip = 16;
// The writer clamps sizes to the same 1638 points, so a size it writes is not cut when read back.
constexpr int kMaxHalfPoints = 3276;     // 1638 points
constexpr int kMaxTableEntries = 0x7FFF; // font and colour indexes

// Where the content of a group goes. Groups inherit the destination from their parent, so Skip
// covers everything nested inside it until the group that set it closes.
enum class Destination { Text, Skip, FontTable, ColorTable, AlphaTable, FieldInstruction };

// One font table entry. A face suffix in the font's name sets bold and italic here, and these are
// combined with the \b and \i of the text in currentAttributes().
struct FontEntry {
    QString family; // empty: the system font
    bool bold = false;
    bool italic = false;
    int codePage = 0; // 0: the document's
};

// Paragraph formatting as collected so far. While present is false the paragraph gets no style at
// all, which differs from a style whose values are all defaults.
struct ParagraphState {
    bool present = false; // a paragraph property was given since \pard
    ParagraphStyle style;
    // In twips, as RTF gives them; turned into points once the paragraph ends.
    int firstIndent = 0;
    int leftIndent = 0;
    int rightIndent = 0;
    std::optional<double> tailIndent; // our own positive tail indent, in points
    // Takes effect just when lineMultiple is set as well; paragraphStyle() turns any other spacing
    // into 0.
    int lineSpacing = 0;              // \sl, in twips
    bool lineMultiple = false;        // \slmult1: \sl is a multiple of single spacing (240)
};

// Everything that RTF restores at a closing brace. openGroup() pushes a copy and closeGroup() pops
// it, so a change made inside a group ends with it. Values that must outlive a group, such as the
// tables and the document's code page, belong in RtfReader.
struct GroupState {
    Destination destination = Destination::Text;
    int fontIndex = -1;  // -1: none given
    int halfPoints = -1; // -1: none given
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false; // \v: text the writer keeps but does not show
    int colorIndex = -1;
    int strokeColorIndex = -1;
    int strokeTwentieths = 0;
    int unicodeSkip = 1;
    bool opensFieldInstruction = false; // this group began \fldinst
    QString link;
    ParagraphState paragraph;

    void plain()
    {
        fontIndex = -1;
        halfPoints = -1;
        bold = italic = underline = hidden = false;
        colorIndex = strokeColorIndex = -1;
        strokeTwentieths = 0;
    }
};

// Splits "Helvetica-BoldOblique" into a family and traits, the way some writers name faces.
FontEntry fontFromName(QString name, int codePage)
{
    FontEntry f;
    f.codePage = codePage;
    name = name.trimmed();
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    // A dash at position 0 would leave no family. The suffix is split off just when it is a known
    // face, so a family name that merely contains a dash stays whole. "Helvetica-BoldOblique"
    // becomes "Helvetica" with bold and italic set, while a suffix such as "Medium" is dropped
    // without setting a trait.
    if (dash > 0 && !name.startsWith(QLatin1Char('.'))) {
        const QString face = name.mid(dash + 1);
        static const QStringList faces = {
            QStringLiteral("Bold"), QStringLiteral("BoldItalic"), QStringLiteral("BoldOblique"),
            QStringLiteral("Italic"), QStringLiteral("Oblique"), QStringLiteral("Regular"),
            QStringLiteral("Roman"), QStringLiteral("BoldMT"), QStringLiteral("ItalicMT"),
            QStringLiteral("BoldItalicMT"), QStringLiteral("Medium"), QStringLiteral("Book")};
        if (faces.contains(face)) {
            f.bold = face.contains(QLatin1String("Bold"));
            f.italic = face.contains(QLatin1String("Italic")) || face.contains(QLatin1String("Oblique"));
            name = name.left(dash);
        }
    }
    f.family = isSystemFamilyName(name) ? QString() : name;
    return f;
}

// Maps the number after \fcharset to a code page. The result 0 means that the font has no code
// page of its own, and currentCodePage() then falls back to the document's.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

// The first quoted string of a field instruction such as HYPERLINK "https://…".
QString hyperlinkTarget(const QString& instruction)
{
    // An instruction of another kind gives an empty target, which closeGroup() takes as no link.
    // Without quotes the first word after the nine letters of HYPERLINK is used; with an opening
    // quote but no closing one, the length -1 makes mid() take all the rest.
    const QString trimmed = instruction.trimmed();
    if (!trimmed.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};
    const qsizetype open = trimmed.indexOf(QLatin1Char('"'));
    if (open < 0)
        return trimmed.mid(9).trimmed().section(QLatin1Char(' '), 0, 0);
    const qsizetype close = trimmed.indexOf(QLatin1Char('"'), open + 1);
    return trimmed.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

// Reads one document. The bytes are not copied, so the QByteArray must outlive the reader. Text
// moves through three stages: m_pendingBytes (undecoded), m_text (decoded, sharing one set of
// attributes) and m_output (finished runs). flushBytes() and flushText() move it onward, and must
// be called in that order to keep the text in sequence.
class RtfReader {
public:
    explicit RtfReader(const QByteArray& bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    AttributedText read()
    {
        qsizetype i = 0;
        while (i < m_size && (m_data[i] == ' ' || m_data[i] == '\r' || m_data[i] == '\n' || m_data[i] == '\t'))
            ++i;
        // Input that does not begin with {\rtf after optional white space yields an empty text.
        if (m_size - i < 5 || std::string_view(m_data + i, 5) != "{\\rtf")
            return {};
        m_pos = i;
        m_stack.reserve(64);
        // This base state lies below the document's own group, which parse() pushes when it meets
        // the first brace. closeGroup() never pops below two entries, so state() has an entry to
        // return throughout.
        m_stack.push_back(GroupState{});
        parse();
        // The order matters: the bytes are decoded into m_text, m_text is added to m_output, and
        // only then can finishParagraph() see from the length whether an unfinished paragraph
        // remains. All of it uses the state left on top of the stack.
        flushBytes();
        flushText();
        finishParagraph();
        return applyParagraphs();
    }

private:
    GroupState& state() { return m_stack.back(); }

    void parse()
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                endSkipping();
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                endSkipping();
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks in the file are just layout: they are neither text nor counted
                // as fallback characters. A backslash before one makes it a paragraph break, in
                // controlSymbol().
                ++m_pos;
            } else {
                ++m_pos;
                if (consumeSkip())
                    continue;
                textByte(c);
            }
        }
    }

    void openGroup()
    {
        // Past the limit no state is pushed and the brace is only counted, so that closeGroup()
        // can cancel it against its closing brace. Without the count, those closing braces would
        // pop states belonging to outer groups.
        if (int(m_stack.size()) >= kMaxDepth) {
            ++m_overflowDepth;
            return;
        }
        // Pending bytes must be decoded with the code page of the group they were read in. m_text
        // can wait, because the copied state starts with the same attributes and a later change
        // flushes it.
        flushBytes();
        GroupState copy = state();
        // Just the group that contains \fldinst itself may finish the instruction. In
        // {\*\fldinst{HYPERLINK "x"}} the inner closing brace must not do so.
        copy.opensFieldInstruction = false;
        m_stack.push_back(std::move(copy));
    }

    void closeGroup()
    {
        if (m_overflowDepth > 0) {
            --m_overflowDepth;
            return;
        }
        if (m_stack.size() <= 2) {
            // The document's own group is closed: what follows is not part of it, and
            // its state stays for the last paragraph.
            m_pos = m_size;
            return;
        }
        // Runs before the pop, while the group's font still selects the code page, and before
        // m_fieldInstruction is read, since the end of the target may still be undecoded.
        flushBytes();
        const Destination ending = state().destination;
        // Commits an entry that ended without a semicolon, as in {\f0 Arial}. The depth check
        // keeps a group nested inside the entry from committing a half-read name.
        if (ending == Destination::FontTable && m_inFontEntry && m_fontEntryDepth == int(m_stack.size()))
            commitFont();
        if (ending == Destination::FieldInstruction && state().opensFieldInstruction) {
            const QString target = hyperlinkTarget(m_fieldInstruction);
            m_fieldInstruction.clear();
            m_stack.pop_back();
            // After the pop, state() is the enclosing group, normally the \field one. The \fldrslt
            // group opened next copies the link from it, and the link disappears when the
            // enclosing group closes.
            if (!target.isEmpty())
                state().link = target;
            return;
        }
        // currentAttributes() reads the top of the stack, so the text must be flushed before the
        // pop or it would take the formatting of the parent group.
        if (ending == Destination::Text)
            flushText();
        m_stack.pop_back();
    }

    // Skipping after \uN: the next N characters are the writer's fallback.
    bool consumeSkip()
    {
        if (m_skipRemaining <= 0)
            return false;
        --m_skipRemaining;
        return true;
    }
    void endSkipping() { m_skipRemaining = 0; }

    void controlWord()
    {
        if (m_pos >= m_size)
            return;
        const char c = m_data[m_pos];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        // The first non-letter ends the word; an optional signed number follows, then an optional
        // single space. handleWord() gets the number as 0 when there is none, with hasParameter
        // telling the two cases apart.
        char word[kMaxControlWordLetters + 1];
        int letters = 0;
        while (m_pos < m_size && ((m_data[m_pos] >= 'a' && m_data[m_pos] <= 'z') || (m_data[m_pos] >= 'A' && m_data[m_pos] <= 'Z'))) {
            if (letters < kMaxControlWordLetters)
                word[letters++] = m_data[m_pos];
            ++m_pos;
        }
        word[letters] = 0;
        bool hasParameter = false;
        bool negative = false;
        long long value = 0;
        // The minus sign belongs to the word only if a digit follows. Otherwise it stays in the
        // input as text, so "\tab-" gives a tab and a hyphen.
        if (m_pos < m_size && m_data[m_pos] == '-' && m_pos + 1 < m_size && m_data[m_pos + 1] >= '0' && m_data[m_pos + 1] <= '9') {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            hasParameter = true;
            // Saturates at the largest int at every digit, so a number of any length can neither
            // overflow the long long nor the int below, even after negation.
            value = std::min(value * 10 + (m_data[m_pos] - '0'), 0x7FFFFFFFLL);
            ++m_pos;
        }
        // One space belongs to the control word as its delimiter. A second one would be text.
        if (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos;
        const int parameter = int(negative ? -value : value);
        const std::string_view name(word, size_t(letters));
        if (name == "bin") {
            // Raw bytes follow: never read them as RTF, whatever the destination.
            const qsizetype length = std::clamp<qsizetype>(parameter, 0, m_size - m_pos);
            m_pos += length;
            consumeSkip();
            return;
        }
        if (name == "u") {
            handleUnicode(parameter);
            return;
        }
        if (consumeSkip())
            return;
        handleWord(name, hasParameter, parameter);
    }

    void controlSymbol(char c)
    {
        if (c == '\'') {
            const int hi = m_pos < m_size ? hexValue(m_data[m_pos]) : -1;
            const int lo = m_pos + 1 < m_size ? hexValue(m_data[m_pos + 1]) : -1;
            // Without two hex digits nothing more is consumed, and whatever follows is read as
            // ordinary input.
            if (hi < 0 || lo < 0)
                return;
            // Both digits are consumed before the skip check, so that a skipped \'80 counts as one
            // character and leaves no "80" behind as text.
            m_pos += 2;
            if (consumeSkip())
                return;
            textByte(char(hi * 16 + lo));
            return;
        }
        if (c == '*') {
            // Remembered until the next control word that handleWord() receives, which decides
            // whether the destination is known or has to be skipped.
            m_starred = true;
            return;
        }
        if (consumeSkip())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textByte(c);
            break;
        case '~':
            textUnit(0x00A0);
            break;
        case '_':
            textUnit(0x2011);
            break;
        case '\n':
        case '\r':
            paragraphBreak();
            break;
        case '\t':
            textUnit(u'\t');
            break;
        default: // \- (optional hyphen), \| and \: (index entries) show nothing
            break;
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void handleUnicode(int parameter)
    {
        if (consumeSkip())
            return;
        m_skipRemaining = state().unicodeSkip;
        int unit = parameter;
        if (unit < 0)
            unit += 65536;
        if (unit > 0 && unit <= 0xFFFF)
            textUnit(char16_t(unit));
    }

    void setDestination(Destination d)
    {
        // Text read before the destination word belongs to the old destination and is flushed
        // under it. In the other order, pending bytes of body text could end up in a field
        // instruction.
        flushBytes();
        flushText();
        state().destination = d;
    }

    void handleWord(std::string_view w, bool hasParameter, int p)
    {
        const bool starred = m_starred;
        // Cleared before the Skip test below, so that a star met inside skipped content cannot
        // still apply to a word after it.
        m_starred = false;
        GroupState& s = state();
        // Toggles are on without a number or with a nonzero one: \b and \b1 switch bold on, \b0
        // switches it off.
        const bool on = !hasParameter || p != 0;
        // Inside a skipped destination only groups and \bin matter.
        if (s.destination == Destination::Skip)
            return;

        // Destinations.
        if (w == "fonttbl") {
            setDestination(Destination::FontTable);
            return;
        }
        if (w == "colortbl") {
            setDestination(Destination::ColorTable);
            // Starts from an empty draft, so the usual leading semicolon in the table produces an
            // entry without a colour at index 0.
            m_colorDraft = {};
            return;
        }
        if (w == "fldinst") {
            setDestination(Destination::FieldInstruction);
            state().opensFieldInstruction = true;
            m_fieldInstruction.clear();
            return;
        }
        if (w == "lsralphatbl") {
            setDestination(Destination::AlphaTable);
            return;
        }
        if (w == "fldrslt" || w == "field")
            return;
        static const QHash<QByteArray, bool> skipped = [] {
            QHash<QByteArray, bool> h;
            for (const char* d : {"info", "stylesheet", "pict", "header", "headerl", "headerr", "headerf", "footer",
                                  "footerl", "footerr", "footerf", "footnote", "annotation", "object", "themedata",
                                  "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable",
                                  "listoverridetable", "revtbl", "rsidtbl", "generator", "filetbl", "pgdsctbl",
                                  "mmathPr", "shp", "shpinst", "nonshppict", "background", "txe", "xe", "tc",
                                  "private", "userprops", "docvar", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc",
                                  "comment", "author", "title", "operator", "company", "template", "bkmkstart",
                                  "bkmkend", "expandedcolortbl", "panose", "falt", "fname", "atnid", "atnauthor",
                                  "blipuid", "keywords", "subject", "doccomm", "hlinkbase", "wgrffmtfilter", "pn",
                                  "pntxta", "pntxtb"})
                h.insert(QByteArray(d), true);
            return h;
        }();
        // fromRawData() borrows the buffer of controlWord() without copying it. That is fine for a
        // lookup, but such a key must not be stored in the table.
        if (skipped.contains(QByteArray::fromRawData(w.data(), qsizetype(w.size())))) {
            setDestination(Destination::Skip);
            return;
        }
        // Must come after the known destinations, which are often starred too: {\*\fldinst ...}
        // has to be read, not skipped.
        if (starred) {
            // An optional destination we do not know: its content is not text.
            setDestination(Destination::Skip);
            return;
        }

        if (s.destination == Destination::FontTable) {
            fontTableWord(w, p);
            return;
        }
        if (s.destination == Destination::ColorTable) {
            const int channel = std::clamp(p, 0, 255);
            if (w == "red")
                m_colorDraft.red = channel;
            else if (w == "green")
                m_colorDraft.green = channel;
            else if (w == "blue")
                m_colorDraft.blue = channel;
            return;
        }
        if (s.destination == Destination::AlphaTable) {
            if (w == "alpha")
                m_alphaDraft = std::clamp(p, 0, 255);
            return;
        }
        if (s.destination == Destination::FieldInstruction)
            return;

        // Document-wide.
        if (w == "ansicpg") {
            if (p > 0)
                m_codePage = p;
            return;
        }
        if (w == "mac") {
            m_codePage = 10000;
            return;
        }
        if (w == "pc") {
            m_codePage = 437;
            return;
        }
        if (w == "pca") {
            m_codePage = 850;
            return;
        }
        if (w == "deff") {
            m_defaultFont = std::clamp(p, 0, kMaxTableEntries);
            return;
        }
        if (w == "uc") {
            s.unicodeSkip = std::clamp(p, 0, kMaxUnicodeSkip);
            return;
        }

        // Characters.
        if (w == "par" || w == "sect" || w == "page") {
            paragraphBreak();
            return;
        }
        static const std::map<std::string_view, char16_t> characters = {
            {"line", 0x2028},   {"tab", u'\t'},      {"emdash", 0x2014},    {"endash", 0x2013},
            {"lquote", 0x2018}, {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
            {"bullet", 0x2022}, {"emspace", 0x2003}, {"enspace", 0x2002},   {"qmspace", 0x2005},
            {"cell", u'\t'},    {"row", u'\n'},
        };
        if (auto it = characters.find(w); it != characters.end()) {
            textUnit(it->second);
            return;
        }

        // Character formatting (text is flushed first so it keeps the old state).
        auto change = [&](auto apply) {
            flushBytes();
            flushText();
            apply(state());
        };
        if (w == "plain")
            change([](GroupState& g) { g.plain(); });
        else if (w == "b")
            change([&](GroupState& g) { g.bold = on; });
        else if (w == "i")
            change([&](GroupState& g) { g.italic = on; });
        else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldashd" || w == "uldashdd" || w == "uldb"
                 || w == "ulth" || w == "ulw" || w == "ulwave" || w == "ulhwave" || w == "ulldash"
                 || w == "ulthd" || w == "ulthdash")
            change([&](GroupState& g) { g.underline = on; });
        else if (w == "v")
            change([&](GroupState& g) { g.hidden = on; });
        else if (w == "ulnone")
            change([](GroupState& g) { g.underline = false; });
        else if (w == "f")
            change([&](GroupState& g) { g.fontIndex = std::clamp(p, 0, kMaxTableEntries); });
        else if (w == "fs")
            change([&](GroupState& g) { g.halfPoints = (hasParameter && p > 0) ? std::min(p, kMaxHalfPoints) : -1; });
        else if (w == "cf")
            change([&](GroupState& g) { g.colorIndex = std::clamp(p, -1, kMaxTableEntries); });
        else if (w == "strokewidth")
            change([&](GroupState& g) { g.strokeTwentieths = std::clamp(p, -20000, 20000); });
        else if (w == "strokec")
            change([&](GroupState& g) { g.strokeColorIndex = std::clamp(p, -1, kMaxTableEntries); });
        else
            paragraphWord(w, p);
    }

    // Nothing is flushed here, unlike for character formatting, because a paragraph's style is
    // read once, when it ends. A property given after some of the text therefore still covers the
    // whole paragraph.
    void paragraphWord(std::string_view w, int p)
    {
        ParagraphState& ps = state().paragraph;
        const int twips = std::clamp(p, -31680, 31680); // 22 inches either way
        if (w == "pard") {
            ps = ParagraphState{};
        } else if (w == "ql") {
            ps.present = true;
            ps.style.alignment = ParagraphStyle::Alignment::Left;
        } else if (w == "qc") {
            ps.present = true;
            ps.style.alignment = ParagraphStyle::Alignment::Center;
        } else if (w == "qr") {
            ps.present = true;
            ps.style.alignment = ParagraphStyle::Alignment::Right;
        } else if (w == "qj" || w == "qd") {
            ps.present = true;
            ps.style.alignment = ParagraphStyle::Alignment::Justified;
        } else if (w == "qn" || w == "pardirnatural") {
            // Marks the paragraph as styled and leaves the alignment alone. The writer emits
            // \pardirnatural for each paragraph that has a style, so that one with default values
            // is not read back as having none.
            ps.present = true;
        } else if (w == "fi") {
            ps.present = true;
            ps.firstIndent = twips;
        } else if (w == "li") {
            ps.present = true;
            ps.leftIndent = twips;
        } else if (w == "ri") {
            ps.present = true;
            ps.rightIndent = twips;
        } else if (w == "lsrtail") {
            ps.present = true;
            ps.tailIndent = twips / 20.0;
        } else if (w == "sb") {
            ps.present = true;
            ps.style.spacingBefore = std::max(0, twips) / 20.0;
        } else if (w == "sa") {
            ps.present = true;
            ps.style.spacingAfter = std::max(0, twips) / 20.0;
        } else if (w == "slmult") {
            ps.lineMultiple = p == 1;
        } else if (w == "sl") {
            ps.present = true;
            ps.lineSpacing = twips;
            // A \slmult1 from an earlier \sl must not turn the new value into a multiple.
            ps.lineMultiple = false; // \slmult follows \sl when it applies
        }
    }

    void fontTableWord(std::string_view w, int p)
    {
        if (w == "f") {
            // A new \f also ends the previous entry, for tables that omit the semicolon.
            if (m_inFontEntry)
                commitFont();
            m_inFontEntry = true;
            m_fontEntryDepth = int(m_stack.size());
            m_fontDraftIndex = std::clamp(p, 0, kMaxTableEntries);
            m_fontDraftName.clear();
            m_fontDraftCharset = 0;
        } else if (w == "fcharset") {
            m_fontDraftCharset = p;
        }
    }

    void commitFont()
    {
        if (!m_inFontEntry)
            return;
        m_inFontEntry = false;
        const QString name = m_fontDraftName;
        // Word writes list bullets as byte 0xB7 of the Symbol font (\fcharset2); other
        // symbol fonts have encodings of their own and keep the document's code page.
        const bool symbol = m_fontDraftCharset == 2 && name.trimmed().compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
        // Once set, this makes textByte() check the code page for ASCII too. Documents without a
        // Symbol font avoid that lookup for each character.
        m_anySymbolFont |= symbol;
        if (m_fonts.size() < size_t(kMaxTableEntries))
            m_fonts[m_fontDraftIndex] = fontFromName(name, symbol ? kSymbolCodePage : codePageForCharset(m_fontDraftCharset));
        m_fontDraftName.clear();
    }

    // A byte of text in the current code page (or a delimiter in a table).
    void textByte(char c)
    {
        const Destination d = state().destination;
        if (d == Destination::Skip)
            return;
        if (d == Destination::FontTable) {
            if (!m_inFontEntry)
                return;
            if (c == ';') {
                commitFont();
                return;
            }
            // Bytes of a font name are taken as Latin-1 and do not pass through a code page. Names
            // stop growing at 256 units.
            if (m_fontDraftName.size() < 256)
                m_fontDraftName += QChar(char16_t(static_cast<unsigned char>(c)));
            return;
        }
        if (d == Destination::ColorTable) {
            if (c == ';') {
                // The position of the entry is the index used by \cf and \strokec, so an entry
                // without channels must still be stored. In {\colortbl;\red255\green0\blue0;}
                // index 0 has no colour and index 1 is red.
                if (m_colors.size() < size_t(kMaxTableEntries))
                    m_colors.push_back(m_colorDraft.any() ? std::optional<QColor>(m_colorDraft.color()) : std::nullopt);
                m_colorDraft = {};
            }
            return;
        }
        if (d == Destination::AlphaTable) {
            if (c == ';') {
                // Entries line up with the colour table by position. In
                // {\*\lsralphatbl;\alpha128;} the first semicolon stores 255 for index 0 and the
                // second stores 128 for index 1.
                if (m_alphas.size() < size_t(kMaxTableEntries))
                    m_alphas.push_back(m_alphaDraft);
                m_alphaDraft = 255;
            }
            return;
        }
        if (c == 0)
            return; // never valid in RTF text, and no writer means it
        // ASCII goes straight to the text when no bytes are waiting. After a high byte it has to
        // join them: in code page 932 the second byte of a character may lie in the ASCII range,
        // as in 0x83 0x5C, and appending it directly would also put it ahead of the bytes before
        // it.
        if (static_cast<unsigned char>(c) < 0x80 && m_pendingBytes.isEmpty()
            && !(m_anySymbolFont && currentCodePage() == kSymbolCodePage)) {
            appendUnit(char16_t(c));
            return;
        }
        m_pendingBytes += c;
    }

    // A UTF-16 unit of text (from \uN or a control word).
    void textUnit(char16_t unit)
    {
        const Destination d = state().destination;
        if (d == Destination::FontTable) {
            if (m_inFontEntry && m_fontDraftName.size() < 256)
                m_fontDraftName += QChar(unit);
            return;
        }
        if (d != Destination::Text && d != Destination::FieldInstruction)
            return;
        // Waiting bytes precede this unit in the document, so they must be decoded first.
        flushBytes();
        appendUnit(unit);
    }

    // The single point through which decoded units pass into body text or a field instruction.
    // Hidden text is dropped here, so it reaches neither m_text nor the paragraph offsets.
    void appendUnit(char16_t unit)
    {
        if (state().destination == Destination::FieldInstruction) {
            if (m_fieldInstruction.size() < 4096)
                m_fieldInstruction += QChar(unit);
            return;
        }
        if (state().hidden)
            return;
        // Surrogates must come in pairs; a lone one becomes U+FFFD.
        if (m_pendingHigh) {
            const char16_t high = *m_pendingHigh;
            m_pendingHigh.reset();
            if (QChar::isLowSurrogate(unit)) {
                m_text += QChar(high);
                m_text += QChar(unit);
                return;
            }
            m_text += QChar(QChar::ReplacementCharacter);
        }
        if (QChar::isHighSurrogate(unit)) {
            m_pendingHigh = unit;
            return;
        }
        if (QChar::isLowSurrogate(unit))
            unit = QChar::ReplacementCharacter;
        m_text += QChar(unit);
    }

    void flushBytes()
    {
        if (m_pendingBytes.isEmpty())
            return;
        // Decoding the whole stretch at once keeps multi-byte characters together.
        const QByteArray bytes = std::exchange(m_pendingBytes, QByteArray());
        const QString decoded = decodeCodePage(bytes, currentCodePage());
        for (QChar c : decoded)
            appendUnit(c.unicode());
    }

    // The font in effect decides, falling back to \deff when the group names none. The document's
    // code page applies when the font is not in the table or has no code page of its own.
    int currentCodePage() const
    {
        const GroupState& s = m_stack.back();
        const int index = s.fontIndex >= 0 ? s.fontIndex : m_defaultFont;
        if (index >= 0) {
            auto it = m_fonts.find(index);
            if (it != m_fonts.end() && it->second.codePage != 0)
                return it->second.codePage;
        }
        return m_codePage;
    }

    void paragraphBreak()
    {
        if (state().destination != Destination::Text || state().hidden)
            return;
        flushBytes();
        // The newline belongs to the paragraph it ends. It is flushed before the length is
        // recorded, so "ab" followed by \par gives the end offset 3.
        appendUnit(u'\n');
        flushText();
        m_paragraphEnds.push_back({m_output.length(), paragraphStyle(state().paragraph)});
    }

    void finishParagraph()
    {
        // Adds an end just when text follows the last break, so a document finishing with \par
        // gets no extra empty paragraph.
        if (m_output.length() > (m_paragraphEnds.empty() ? 0 : m_paragraphEnds.back().first))
            m_paragraphEnds.push_back({m_output.length(), paragraphStyle(state().paragraph)});
    }

    // Turns twips into points, 20 to a point, and relative values into the ones ParagraphStyle
    // uses. RTF counts \fi from \li, while both indents of the style start at the margin:
    // \li720\fi-360 gives a head indent of 36 and a first-line indent of 18. \ri1440 becomes a
    // tail indent of -72, and \sl360\slmult1 a line height multiple of 1.5.
    static std::optional<ParagraphStyle> paragraphStyle(const ParagraphState& ps)
    {
        if (!ps.present)
            return std::nullopt;
        ParagraphStyle style = ps.style;
        style.headIndent = ps.leftIndent / 20.0;
        style.firstLineHeadIndent = (ps.leftIndent + ps.firstIndent) / 20.0;
        style.tailIndent = ps.tailIndent ? *ps.tailIndent : -ps.rightIndent / 20.0;
        style.lineHeightMultiple = (ps.lineMultiple && ps.lineSpacing > 0) ? ps.lineSpacing / 240.0 : 0;
        return style;
    }

    TextAttributes currentAttributes() const
    {
        const GroupState& s = m_stack.back();
        TextAttributes a;
        const int index = s.fontIndex >= 0 ? s.fontIndex : m_defaultFont;
        const FontEntry* entry = nullptr;
        if (index >= 0) {
            auto it = m_fonts.find(index);
            if (it != m_fonts.end())
                entry = &it->second;
        }
        // The font stays unset when the document says nothing about it, so that callers can tell
        // this from an explicit 12 points. A table entry counts as saying something even if it
        // stands for the system font.
        if (entry || s.halfPoints > 0 || s.bold || s.italic) {
            TextFont font;
            if (entry)
                font.family = entry->family;
            font.pointSize = s.halfPoints > 0 ? s.halfPoints / 2.0 : 12;
            font.bold = s.bold || (entry && entry->bold);
            font.italic = s.italic || (entry && entry->italic);
            a.font = font;
        }
        a.foreground = color(s.colorIndex);
        a.underline = s.underline;
        a.link = s.link;
        a.strokeWidth = s.strokeTwentieths / 20.0;
        a.strokeColor = color(s.strokeColorIndex);
        return a;
    }

    // An index that is negative, beyond the table or on an entry without channels means no colour.
    // The opacity changes only if the alpha table reaches that index.
    std::optional<QColor> color(int index) const
    {
        if (index < 0 || size_t(index) >= m_colors.size() || !m_colors[size_t(index)])
            return std::nullopt;
        QColor c = *m_colors[size_t(index)];
        if (size_t(index) < m_alphas.size())
            c.setAlpha(m_alphas[size_t(index)]);
        return c;
    }

    void flushText()
    {
        // A group or format change may fall between the two halves of a surrogate pair. The high
        // half then keeps waiting and the whole pair lands in the run of its low half. It is given
        // up as U+FFFD once the input has ended.
        if (m_pendingHigh && (m_pos >= m_size || m_stack.size() <= 1)) {
            m_pendingHigh.reset();
            m_text += QChar(QChar::ReplacementCharacter);
        }
        if (m_text.isEmpty())
            return;
        m_output.appendPiece(m_text, currentAttributes());
        m_text.clear();
    }

    // Every character takes the paragraph style in effect at the end of its paragraph.
    AttributedText applyParagraphs() const
    {
        AttributedText out;
        size_t p = 0;
        for (const auto& run : m_output.runs()) {
            int start = run.start;
            const int end = run.start + run.length;
            while (start < end) {
                // Ends are exclusive, so one equal to start belongs to the paragraph before.
                // Skipping it also ensures that pieceEnd lies beyond start and the loop advances.
                while (p < m_paragraphEnds.size() && m_paragraphEnds[p].first <= start)
                    ++p;
                const int paragraphEnd = p < m_paragraphEnds.size() ? m_paragraphEnds[p].first : end;
                const int pieceEnd = std::min(end, paragraphEnd);
                TextAttributes a = run.attributes;
                a.paragraph = p < m_paragraphEnds.size() ? m_paragraphEnds[p].second : std::nullopt;
                out.appendPiece(m_output.string().mid(start, pieceEnd - start), a);
                start = pieceEnd;
            }
        }
        return out;
    }

    // The channels of the colour entry being read. -1 means not given: with all three missing the
    // entry has no colour, with some missing those count as 0.
    struct ColorDraft {
        int red = -1, green = -1, blue = -1;
        bool any() const { return red >= 0 || green >= 0 || blue >= 0; }
        QColor color() const { return QColor(std::max(red, 0), std::max(green, 0), std::max(blue, 0)); }
    };

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_stack;
    int m_overflowDepth = 0;
    // Set by \* and consumed by the next control word.
    bool m_starred = false;
    int m_skipRemaining = 0;

    int m_codePage = 1252;
    int m_defaultFont = -1;
    std::map<int, FontEntry> m_fonts;
    bool m_inFontEntry = false;
    int m_fontEntryDepth = 0;
    int m_fontDraftIndex = 0;
    int m_fontDraftCharset = 0;
    bool m_anySymbolFont = false; // ASCII then needs the code page too
    QString m_fontDraftName;
    std::vector<std::optional<QColor>> m_colors;
    ColorDraft m_colorDraft;
    std::vector<int> m_alphas;
    int m_alphaDraft = 255;
    QString m_fieldInstruction;

    QByteArray m_pendingBytes;
    std::optional<char16_t> m_pendingHigh;
    QString m_text;
    AttributedText m_output;
    // For each paragraph, the offset just past its last character in m_output, and its style if it
    // has one. Offsets strictly increase.
    std::vector<std::pair<int, std::optional<ParagraphStyle>>> m_paragraphEnds;
};

// ---------------------------------------------------------------------------------------------

int twips(double points) { return int(std::lround(std::clamp(points, -1584.0, 1584.0) * 20)); }

// Writes one text. The output and tables accumulate in members that are never cleared, so each
// text needs a new writer, as rtfData() provides.
class RtfWriter {
public:
    QByteArray write(const AttributedText& text)
    {
        // Must run first: the tables are written ahead of the body, and a font or colour first met
        // in writeBody() would get an index missing from them.
        collectTables(text);
        // Room for the text with some escapes and every run's control words.
        m_out.reserve(text.length() + text.length() / 4 + qsizetype(text.runs().size()) * 32 + 256);
        m_out += "{\\rtf1\\ansi\\ansicpg1252\\uc0\n{\\fonttbl";
        for (size_t i = 0; i < m_fonts.size(); ++i) {
            m_out += "\\f" + QByteArray::number(qulonglong(i)) + "\\fnil\\fcharset0 ";
            writeEscaped(m_fonts[i].isEmpty() ? kSystemFamilyName : m_fonts[i], true);
            m_out += ';';
        }
        m_out += "}\n{\\colortbl;";
        bool anyAlpha = false;
        for (const QColor& c : m_colors) {
            m_out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                + QByteArray::number(c.blue()) + ';';
            anyAlpha |= c.alpha() != 255;
        }
        m_out += "}\n";
        // Written just when some colour is not opaque. The star lets readers that do not know the
        // table ignore it, and its leading semicolon keeps it in step with the colour table.
        if (anyAlpha) {
            m_out += "{\\*\\lsralphatbl;";
            for (const QColor& c : m_colors)
                m_out += "\\alpha" + QByteArray::number(c.alpha()) + ';';
            m_out += "}\n";
        }
        writeBody(text);
        m_out += "}";
        return m_out;
    }

private:
    void collectTables(const AttributedText& text)
    {
        for (const auto& run : text.runs()) {
            if (run.attributes.font)
                fontIndex(run.attributes.font->family);
            if (run.attributes.foreground)
                colorIndex(*run.attributes.foreground);
            if (run.attributes.strokeColor)
                colorIndex(*run.attributes.strokeColor);
        }
    }

    // Tables are looked up by hash: a text read from a hostile file may hold thousands of entries.
    int fontIndex(const QString& family)
    {
        auto it = m_fontIndexes.constFind(family);
        if (it != m_fontIndexes.constEnd())
            return *it;
        m_fonts.push_back(family);
        const int index = int(m_fonts.size()) - 1;
        m_fontIndexes.insert(family, index);
        return index;
    }

    // Index in the written table (entry 0 is "auto"). RTF holds 8 bits a channel.
    int colorIndex(const QColor& color)
    {
        const QColor c = color.toRgb();
        // Keyed with alpha included: two colours that differ in opacity alone need separate
        // entries, because the alpha table has one value for each index.
        auto it = m_colorIndexes.constFind(c.rgba());
        if (it != m_colorIndexes.constEnd())
            return *it;
        m_colors.push_back(c);
        // Taken after the push, so the first colour gets index 1 and 0 stays free for the empty
        // entry.
        const int index = int(m_colors.size());
        m_colorIndexes.insert(c.rgba(), index);
        return index;
    }

    // Splits each run after its newlines, so that \pard and the new style can be written before
    // the next paragraph's text. When a paragraph spans several runs, the style of the first one
    // is written for all of it.
    void writeBody(const AttributedText& text)
    {
        const QString& s = text.string();
        bool paragraphStart = true;
        for (const auto& run : text.runs()) {
            int start = run.start;
            const int end = run.start + run.length;
            while (start < end) {
                if (paragraphStart) {
                    writeParagraph(run.attributes.paragraph);
                    paragraphStart = false;
                }
                const qsizetype newline = QStringView(s).mid(start, end - start).indexOf(QLatin1Char('\n'));
                const int pieceEnd = newline < 0 ? end : start + int(newline) + 1;
                writePiece(QStringView(s).mid(start, pieceEnd - start), run.attributes);
                paragraphStart = s.at(pieceEnd - 1) == QLatin1Char('\n');
                start = pieceEnd;
            }
        }
    }

    void writeParagraph(const std::optional<ParagraphStyle>& style)
    {
        // Written even without a style, since RTF carries paragraph properties over from one
        // paragraph to the next.
        m_out += "\\pard";
        if (style) {
            const ParagraphStyle& p = *style;
            m_out += "\\pardirnatural";
            switch (p.alignment) {
            case ParagraphStyle::Alignment::Left: m_out += "\\ql"; break;
            case ParagraphStyle::Alignment::Center: m_out += "\\qc"; break;
            case ParagraphStyle::Alignment::Right: m_out += "\\qr"; break;
            case ParagraphStyle::Alignment::Justified: m_out += "\\qj"; break;
            case ParagraphStyle::Alignment::Natural: break;
            }
            // Zero is left out because \pard has just reset these values to it.
            auto number = [&](const char* word, int value) {
                if (value != 0)
                    appendWord(word, value);
            };
            number("li", twips(p.headIndent));
            // The difference of the two rounded values, so that adding \li and \fi on reading
            // gives the rounded first-line indent again. Indents of 36 and 18 points give
            // \li720\fi-360.
            number("fi", twips(p.firstLineHeadIndent) - twips(p.headIndent));
            // \ri holds the distance from the right edge, which is a negative tail indent here. A
            // positive one has no such equivalent and goes into \lsrtail.
            if (p.tailIndent > 0)
                number("lsrtail", twips(p.tailIndent));
            else
                number("ri", -twips(p.tailIndent));
            number("sb", twips(std::max(0.0, p.spacingBefore)));
            number("sa", twips(std::max(0.0, p.spacingAfter)));
            if (p.lineHeightMultiple > 0) {
                // 240 stands for single spacing, so 1.5 gives 360. The cap of 100 gives 24000,
                // inside the range the reader accepts. \sl must come before \slmult1, because
                // reading \sl clears the multiple flag.
                appendWord("sl", int(std::lround(std::min(p.lineHeightMultiple, 100.0) * 240)));
                m_out += "\\slmult1";
            }
        }
        m_out += '\n';
    }

    void writePiece(QStringView piece, const TextAttributes& a)
    {
        // The field opens and closes within one piece, so a link over several paragraphs becomes
        // several fields, and \pard is always written outside the field groups, where its effect
        // lasts.
        if (!a.link.isEmpty()) {
            m_out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            QString target = a.link;
            // A quote inside the target would end it early in hyperlinkTarget().
            target.replace(QLatin1Char('"'), QStringLiteral("%22"));
            writeEscaped(target, true);
            m_out += "\"}}{\\fldrslt ";
        }
        // The formatting of the previous piece is still in effect, so each piece starts from a
        // clean state and names just what it sets.
        m_out += "\\plain";
        if (a.font) {
            appendWord("f", fontIndex(a.font->family));
            // \fs counts half points: 12.5 points gives 25. The lower bound keeps the value at 1
            // or more, since the reader takes 0 as no size.
            appendWord("fs", int(std::lround(std::clamp(a.font->pointSize, 0.5, 1638.0) * 2)));
            if (a.font->bold)
                m_out += "\\b";
            if (a.font->italic)
                m_out += "\\i";
        }
        if (a.foreground)
            appendWord("cf", colorIndex(*a.foreground));
        if (a.underline)
            m_out += "\\ul";
        if (a.strokeWidth != 0)
            appendWord("strokewidth", int(std::lround(std::clamp(a.strokeWidth, -1000.0, 1000.0) * 20)));
        if (a.strokeColor)
            appendWord("strokec", colorIndex(*a.strokeColor));
        // Ends the last control word. Without it, text such as "old" after \b would be read as the
        // word \bold; the reader drops this one space, so it does not become text.
        m_out += ' ';
        writeEscaped(piece, false);
        if (!a.link.isEmpty())
            m_out += "}}";
    }

    // "\\<word><value>", without a temporary for each control word.
    void appendWord(const char* word, int value)
    {
        m_out += '\\';
        m_out += word;
        appendNumber(value);
    }
    void appendNumber(int value)
    {
        // Holds the longest int, a minus sign and ten digits. No terminating zero is written, so
        // the length comes from written.ptr.
        char number[12];
        const auto written = std::to_chars(number, number + sizeof number, value);
        m_out.append(number, written.ptr - number);
    }

    void writeEscaped(QStringView text, bool inTable)
    {
        const auto plain = [inTable](char16_t c) {
            return c >= 0x20 && c < 0x7F && c != u'\\' && c != u'{' && c != u'}' && !(inTable && c == u';');
        };
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size;) {
            // A stretch of characters written as they are goes in one append.
            qsizetype end = i;
            while (end < size && plain(text[end].unicode()))
                ++end;
            if (end > i) {
                const qsizetype at = m_out.size();
                m_out.resize(at + (end - i));
                char* out = m_out.data() + at;
                for (qsizetype k = i; k < end; ++k)
                    *out++ = char(text[k].unicode());
                i = end;
                continue;
            }
            const char16_t c = text[i++].unicode();
            if (c == u'\n' && !inTable) {
                m_out += "\\par\n";
            } else if (c == u'\t' && !inTable) {
                m_out += "\\tab ";
            } else if (c == u'\\' || c == u'{' || c == u'}') {
                m_out += '\\';
                m_out += char(c);
            } else if (c >= 0x20 && c < 0x7F && !(inTable && c == u';')) {
                m_out += char(c);
            } else {
                // \uN takes a signed 16-bit value; \uc0 says no fallback follows.
                m_out += "\\u";
                appendNumber(c > 0x7FFF ? int(c) - 0x10000 : int(c));
                m_out += ' ';
            }
        }
    }

    QByteArray m_out;
    std::vector<QString> m_fonts;
    QHash<QString, int> m_fontIndexes;
    std::vector<QColor> m_colors;
    QHash<QRgb, int> m_colorIndexes;
};

} // namespace

AttributedText attributedFromRTF(const QByteArray& bytes)
{
    // Empty and oversized input gives an empty text, the same result as input that is not RTF.
    if (bytes.isEmpty() || bytes.size() > kMaxRtfInputBytes)
        return {};
    AttributedText text = RtfReader(bytes).read();
    text.squeeze();
    return text;
}

QByteArray rtfData(const AttributedText& text) { return RtfWriter().write(text); }

} // namespace lisorel
