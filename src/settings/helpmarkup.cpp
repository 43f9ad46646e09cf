/*
 * Reads the help pages, written in a small line-based markup, into blocks that can be drawn.
 * helpPage() loads the pages from the resources on its first call and passes each through
 * parseHelpPage(), which goes line by line and either opens a block or adds to the last one.
 * Emphasis and French spacing are separate steps: the parser leaves the ** marks and the spaces of
 * a block's text as written, for parseEmphasis() and withFrenchSpacing() to treat.
 */
#include "settings/helpmarkup.h"

#include <QFile>

#include <map>

namespace lisorel {

namespace {
// Keeps two rules for the list of runs: none is empty, and two neighbours never have the same
// weight. "a****b" thus gives the single plain run "ab".
void appendRun(EmphasisText& runs, const QString& text, bool bold)
{
    if (text.isEmpty())
        return;
    if (!runs.empty() && runs.back().bold == bold)
        runs.back().text += text;
    else
        runs.push_back({text, bold});
}

using Kind = HelpBlock::Kind;

// Two keywords may share a kind, so the parser must look at the keyword itself where they differ:
// "what" and "why", "group" and "button". Case matters.
std::optional<Kind> kindOfKeyword(const QString& keyword)
{
    static const std::map<QString, Kind> kinds{
        {QStringLiteral("what"), Kind::Intro},         {QStringLiteral("why"), Kind::Intro},
        {QStringLiteral("heading"), Kind::Heading},    {QStringLiteral("para"), Kind::Paragraph},
        {QStringLiteral("step"), Kind::Steps},         {QStringLiteral("bullet"), Kind::Bullets},
        {QStringLiteral("tip"), Kind::Tip},            {QStringLiteral("reminder"), Kind::Reminder},
        {QStringLiteral("group"), Kind::ButtonGroup},  {QStringLiteral("button"), Kind::ButtonGroup},
        {QStringLiteral("key"), Kind::KeyTable},
    };
    const auto it = kinds.find(keyword);
    if (it == kinds.end())
        return std::nullopt;
    return it->second;
}

HelpBlock blockOf(Kind kind)
{
    HelpBlock block;
    block.kind = kind;
    return block;
}

// "left | right", both sides non-empty.
std::optional<std::pair<QString, QString>> splitPair(const QString& text)
{
    // The first bar separates; later ones belong to the right side, so "a | b | c" gives "a" and
    // "b | c".
    const int bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    const QString left = text.left(bar).trimmed();
    const QString right = text.mid(bar + 1).trimmed();
    if (left.isEmpty() || right.isEmpty())
        return std::nullopt;
    return std::pair{left, right};
}
} // namespace

// Each mark ends the run before it and flips the weight: "un **mot** ici" gives "un " plain, "mot"
// bold, " ici" plain.
EmphasisText parseEmphasis(const QString& text)
{
    static const QString mark = QStringLiteral("**");
    EmphasisText runs;
    int from = 0;
    bool bold = false;
    while (true) {
        const int open = text.indexOf(mark, from);
        if (open < 0)
            break;
        if (!bold) {
            // Only a pair that closes counts as emphasis.
            const int close = text.indexOf(mark, open + mark.size());
            // The mark left alone stays in the text as typed: "a **b" is one plain run.
            if (close < 0)
                break;
        }
        appendRun(runs, text.mid(from, open - from), bold);
        bold = !bold;
        from = open + mark.size();
    }
    // Always plain here: bold is entered only when a closing mark exists, so the loop cannot stop
    // inside it.
    appendRun(runs, text.mid(from), false);
    return runs;
}

QString plainText(const EmphasisText& text)
{
    QString plain;
    for (const TextRun& run : text)
        plain += run.text;
    return plain;
}

// Replaces existing spaces one for one and adds none, so the length and positions in the text do
// not change. In "Quoi ?" the space becomes a no-break one, and so does the space after «.
QString withFrenchSpacing(const QString& text)
{
    QString spaced = text;
    static const QString before = QStringLiteral(":;?!»");
    for (int i = 0; i < spaced.size(); ++i) {
        if (spaced[i] != QLatin1Char(' '))
            continue;
        const bool ahead = i + 1 < spaced.size() && before.contains(spaced[i + 1]);
        const bool behind = i > 0 && spaced[i - 1] == QChar(0x00AB);
        if (ahead || behind)
            spaced[i] = QChar(0x00A0);
    }
    return spaced;
}

HelpPageParse parseHelpPage(const QString& markup)
{
    HelpPageParse result;
    auto& blocks = result.page.blocks;
    const QStringList lines = markup.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Stops at the first bad line. The result keeps the blocks read above it, and the error
        // counts lines from 1.
        const auto fail = [&](const QString& why) {
            result.error = QStringLiteral("ligne %1 : %2").arg(n + 1).arg(why);
            return result;
        };
        // Skipped lines do not end a block: a list or a continuation goes on after them. The #
        // must be the very first character; behind a space it is continuation text.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;

        // An indented line prolongs the last item of a list, or the text of the last block, after
        // a line break.
        if (line.front().isSpace()) {
            const QString more = line.trimmed();
            if (blocks.empty())
                return fail(QStringLiteral("une suite de ligne sans texte au-dessus"));
            // A list block gets its first item as soon as it is created, so items.back() exists
            // below.
            HelpBlock& last = blocks.back();
            switch (last.kind) {
            case Kind::Steps:
            case Kind::Bullets: last.items.back() += QLatin1Char('\n') + more; break;
            case Kind::Intro:
            case Kind::Paragraph:
            case Kind::Tip:
            case Kind::Reminder: last.text += QLatin1Char('\n') + more; break;
            default: return fail(QStringLiteral("ce bloc ne se continue pas sur une autre ligne"));
            }
            continue;
        }

        // Only the first colon counts; the text may contain others.
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString keyword = colon < 0 ? line.trimmed() : line.left(colon).trimmed();
        const std::optional<Kind> kind = kindOfKeyword(keyword);
        if (colon < 0 || !kind)
            return fail(QStringLiteral("« %1 » n'est pas un genre de bloc").arg(keyword));
        const QString text = line.mid(colon + 1).trimmed();
        if (text.isEmpty())
            return fail(QStringLiteral("« %1 » sans texte").arg(keyword));
        // True when the block above has the same kind, so consecutive steps, bullets or keys
        // gather in one block and anything else between them starts a new one.
        const bool continuesList = !blocks.empty() && blocks.back().kind == *kind;

        // Singled out by keyword because "group" has the same kind: "group" goes on to the end of
        // the loop and opens a block with its title, while a button needs that block to be the
        // last one.
        if (keyword == QLatin1String("button")) {
            if (!continuesList)
                return fail(QStringLiteral("un bouton hors d'un groupe"));
            const auto pair = splitPair(text);
            if (!pair)
                return fail(QStringLiteral("un bouton s'écrit « symbole | nom »"));
            blocks.back().buttons.push_back({pair->first, pair->second});
            continue;
        }
        if (*kind == Kind::KeyTable) {
            const auto pair = splitPair(text);
            if (!pair)
                return fail(QStringLiteral("une touche s'écrit « touche | action »"));
            if (!continuesList)
                blocks.push_back(blockOf(Kind::KeyTable));
            blocks.back().keys.push_back({pair->first, pair->second});
            continue;
        }
        if (*kind == Kind::Steps || *kind == Kind::Bullets) {
            if (!continuesList)
                blocks.push_back(blockOf(*kind));
            blocks.back().items.push_back(text);
            continue;
        }
        // What remains is one block per line: introductions, headings, paragraphs, tips, reminders
        // and groups.
        HelpBlock block = blockOf(*kind);
        block.text = text;
        if (keyword == QLatin1String("what"))
            block.lead = QStringLiteral("C'est quoi ? ");
        else if (keyword == QLatin1String("why"))
            block.lead = QStringLiteral("À quoi ça sert ? ");
        blocks.push_back(std::move(block));
    }
    return result;
}

const HelpPage& helpPage(HelpSection section)
{
    // Filled once and never changed afterwards, so the references returned stay valid until the
    // program ends.
    static const std::map<HelpSection, HelpPage> pages = [] {
        std::map<HelpSection, HelpPage> read;
        for (HelpSection s : kHelpSections) {
            QFile file(QStringLiteral(":/lisorel/help/") + kHelpSectionPage.text(s) + QStringLiteral(".txt"));
            // A page that cannot be opened is left out of the map, and asking for it gives the
            // empty page.
            if (file.open(QIODevice::ReadOnly))
                read[s] = parseHelpPage(QString::fromUtf8(file.readAll())).page;
        }
        return read;
    }();
    static const HelpPage empty;
    const auto it = pages.find(section);
    return it == pages.end() ? empty : it->second;
}

} // namespace lisorel
