/*
 * Turns French words into dictionary lines in en-us phones. espeakIpa() feeds the words to one run
 * of espeak-ng and returns one transcription a word, in the same order. dictionary() pairs words
 * and transcriptions by index and has pronunciations() build the variants of each, starting from
 * the phones phonesFromIpa() finds in the phone table. The order of the variants matters, since
 * the first becomes the unnumbered entry of the word.
 */
#include "speech/frenchlexicon.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace lisorel::frenchlexicon {

namespace {

// French phonemes as espeak-ng writes them, to the nearest en-us phones.
const QHash<QString, QStringList>& phoneTable()
{
    // A key may hold several characters: a nasal vowel is its letter plus a combining tilde, and
    // becomes an oral vowel followed by N. Different phonemes can share phones, as "ɛ̃" and "œ̃"
    // do with AE N.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("a"), {QStringLiteral("AA")}},
        {QStringLiteral("ɑ"), {QStringLiteral("AA")}},
        {QStringLiteral("ɑ̃"), {QStringLiteral("AA"), QStringLiteral("N")}},
        {QStringLiteral("e"), {QStringLiteral("EY")}},
        {QStringLiteral("ɛ"), {QStringLiteral("EH")}},
        {QStringLiteral("ɛ̃"), {QStringLiteral("AE"), QStringLiteral("N")}},
        {QStringLiteral("ə"), {QStringLiteral("AH")}},
        {QStringLiteral("ø"), {QStringLiteral("UH")}},
        {QStringLiteral("œ"), {QStringLiteral("AH")}},
        {QStringLiteral("œ̃"), {QStringLiteral("AE"), QStringLiteral("N")}},
        {QStringLiteral("i"), {QStringLiteral("IY")}},
        {QStringLiteral("y"), {QStringLiteral("UW")}},
        {QStringLiteral("u"), {QStringLiteral("UW")}},
        {QStringLiteral("o"), {QStringLiteral("OW")}},
        {QStringLiteral("ɔ"), {QStringLiteral("AO")}},
        {QStringLiteral("ɔ̃"), {QStringLiteral("OW"), QStringLiteral("N")}},
        {QStringLiteral("p"), {QStringLiteral("P")}},
        {QStringLiteral("b"), {QStringLiteral("B")}},
        {QStringLiteral("t"), {QStringLiteral("T")}},
        {QStringLiteral("d"), {QStringLiteral("D")}},
        {QStringLiteral("k"), {QStringLiteral("K")}},
        {QStringLiteral("ɡ"), {QStringLiteral("G")}},
        {QStringLiteral("g"), {QStringLiteral("G")}},
        {QStringLiteral("f"), {QStringLiteral("F")}},
        {QStringLiteral("v"), {QStringLiteral("V")}},
        {QStringLiteral("s"), {QStringLiteral("S")}},
        {QStringLiteral("z"), {QStringLiteral("Z")}},
        {QStringLiteral("ʃ"), {QStringLiteral("SH")}},
        {QStringLiteral("ʒ"), {QStringLiteral("ZH")}},
        {QStringLiteral("m"), {QStringLiteral("M")}},
        {QStringLiteral("n"), {QStringLiteral("N")}},
        {QStringLiteral("ɲ"), {QStringLiteral("N"), QStringLiteral("Y")}},
        {QStringLiteral("ŋ"), {QStringLiteral("NG")}},
        {QStringLiteral("l"), {QStringLiteral("L")}},
        {QStringLiteral("ʁ"), {QStringLiteral("R")}},
        {QStringLiteral("r"), {QStringLiteral("R")}},
        {QStringLiteral("j"), {QStringLiteral("Y")}},
        {QStringLiteral("w"), {QStringLiteral("W")}},
        {QStringLiteral("ɥ"), {QStringLiteral("W")}},
        {QStringLiteral("x"), {QStringLiteral("HH")}},
        {QStringLiteral("h"), {QStringLiteral("HH")}},
        {QStringLiteral("ts"), {QStringLiteral("T"), QStringLiteral("S")}},
        {QStringLiteral("dz"), {QStringLiteral("D"), QStringLiteral("Z")}},
        {QStringLiteral("tʃ"), {QStringLiteral("CH")}},
        {QStringLiteral("dʒ"), {QStringLiteral("JH")}},
        {QStringLiteral("θ"), {QStringLiteral("TH")}},
        {QStringLiteral("ð"), {QStringLiteral("DH")}},
    };
    return table;
}

// Not the same test as QChar::isMark(), which appendUnit() uses for combining marks. The combining
// tilde is not listed here, so it stays in the unit and nasal vowels can still be looked up.
bool isMark(QChar c)
{
    // Stress, length, syllable and liaison marks of espeak-ng's output.
    return c == QChar(0x02C8) || c == QChar(0x02CC) || c == QChar(0x02D0) || c == QChar(0x02D1) || c == u'-'
           || c == u'\'' || c == u'.' || c == u',' || c == QChar(0x203F);
}

// Appends the phones of one unit. The whole unit is looked up first, so "tʃ" gives CH and not T
// SH. Failing that it is split: "aj" gives AA Y. A letter unknown with its combining marks is
// tried without them, and one still unknown adds nothing.
void appendUnit(const QString& unit, QStringList& out)
{
    if (unit.isEmpty())
        return;
    const auto& table = phoneTable();
    if (auto it = table.constFind(unit); it != table.constEnd()) {
        out << *it;
        return;
    }
    // An unknown unit: its letters one by one (a combining mark joins the letter before it).
    for (qsizetype i = 0; i < unit.size(); ++i) {
        QString one(unit[i]);
        while (i + 1 < unit.size() && unit[i + 1].isMark())
            one += unit[++i];
        if (auto it = table.constFind(one); it != table.constEnd())
            out << *it;
        else if (auto base = table.constFind(QString(one[0])); base != table.constEnd())
            out << *base;
    }
}

} // namespace

// The list also holds AW, AY, ER, IH and OY, which the phone table never yields, so phones from
// elsewhere are classed as well.
bool isVowel(const QString& phone)
{
    static const QStringList vowels = {
        QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"), QStringLiteral("AO"), QStringLiteral("AW"),
        QStringLiteral("AY"), QStringLiteral("EH"), QStringLiteral("ER"), QStringLiteral("EY"), QStringLiteral("IH"),
        QStringLiteral("IY"), QStringLiteral("OW"), QStringLiteral("OY"), QStringLiteral("UH"), QStringLiteral("UW"),
    };
    return vowels.contains(phone);
}

// Both '_' and white space close a unit; two in a row leave an empty one, which appendUnit()
// skips. By the table, "b_ɔ̃_ʒ_ˈu_ʁ" gives B OW N ZH UW R.
QStringList phonesFromIpa(const QString& ipa)
{
    QStringList out;
    QString unit;
    for (QChar c : ipa) {
        if (c == u'_' || c.isSpace()) {
            appendUnit(unit, out);
            unit.clear();
        } else if (!isMark(c)) {
            unit += c;
        }
    }
    // The last unit has no separator after it.
    appendUnit(unit, out);
    return out;
}

// Each variant makes one kind of change to the plain reading; the changes are not combined. The
// size checks on final phones leave short words whole: L AH keeps its only vowel. A reading
// without phones gives an empty result.
std::vector<QStringList> pronunciations(const QString& word, const QString& ipa)
{
    const QStringList phones = phonesFromIpa(ipa);
    std::vector<QStringList> out;
    auto add = [&](const QStringList& p) {
        // Most rules leave many words unchanged, so a variant equal to an earlier one is skipped
        // here and the rules need not check for it.
        if (!p.isEmpty() && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
    };
    add(phones);
    // Nasal vowels heard as the bare vowel.
    QStringList oral;
    for (qsizetype i = 0; i < phones.size(); ++i) {
        // B OW N ZH UW R also gives B OW ZH UW R, but the N of AA N IY M AA L stays because a
        // vowel follows it.
        if (phones[i] == QStringLiteral("N") && i > 0 && isVowel(phones[i - 1])
            && (i + 1 == phones.size() || !isVowel(phones[i + 1])))
            continue;
        oral << phones[i];
    }
    add(oral);
    // A final schwa said or swallowed.
    if (phones.size() > 2 && phones.back() == QStringLiteral("AH"))
        add(phones.mid(0, phones.size() - 1));
    // Schwas between consonants dropped, as in quick speech (p'tite, entr'prendre).
    QStringList quick;
    for (qsizetype i = 0; i < phones.size(); ++i) {
        // P AH T IY T gives P T IY T. The first and last phones are never dropped here.
        if (phones[i] == QStringLiteral("AH") && i > 0 && i + 1 < phones.size() && !isVowel(phones[i - 1])
            && !isVowel(phones[i + 1]))
            continue;
        quick << phones[i];
    }
    add(quick);
    // A final liquid after a consonant swallowed (quat', entreprend').
    if (phones.size() > 2 && (phones.back() == QStringLiteral("R") || phones.back() == QStringLiteral("L"))
        && !isVowel(phones[phones.size() - 2]))
        add(phones.mid(0, phones.size() - 1));
    // espeak-ng ends a word that can take a liaison with '-': its silent last
    // letter is then said before a vowel (les‿amis, petit‿ami, un‿ami).
    if (ipa.endsWith(u'-') && !word.isEmpty() && !phones.isEmpty()) {
        // The '-' is looked for in the raw transcription because phonesFromIpa() strips it. The
        // consonant depends on the last written letter, and s, x and z all give Z: L EY for "les"
        // becomes L EY Z. Other letters give no variant, nor does a consonant the reading already
        // ends with.
        static const QHash<QChar, QString> liaison = {
            {u's', QStringLiteral("Z")}, {u'x', QStringLiteral("Z")}, {u'z', QStringLiteral("Z")},
            {u't', QStringLiteral("T")}, {u'd', QStringLiteral("T")}, {u'n', QStringLiteral("N")},
            {u'r', QStringLiteral("R")}, {u'p', QStringLiteral("P")},
        };
        const QString consonant = liaison.value(word.back());
        if (!consonant.isEmpty() && phones.back() != consonant)
            add(phones + QStringList{consonant});
    }
    return out;
}

bool espeakAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty(); }

// Blocks the calling thread until espeak-ng ends, for up to about a minute once it has started. An
// empty word list succeeds with an empty result, without looking for the program.
std::optional<QStringList> espeakIpa(const QStringList& words, QString* error, const std::function<bool()>& cancelled)
{
    auto fail = [&](const QString& why) -> std::optional<QStringList> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (words.isEmpty())
        return QStringList();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (program.isEmpty())
        return fail(QStringLiteral("espeak-ng introuvable"));
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-q"), QStringLiteral("--ipa"),
                          QStringLiteral("--sep=_")});
    process.start();
    if (!process.waitForStarted(10000))
        return fail(QStringLiteral("espeak-ng ne démarre pas"));
    // One word a line: espeak-ng answers each line with one line.
    QByteArray input;
    for (const QString& w : words)
        input += w.toUtf8() + '\n';
    process.write(input);
    // espeak-ng sees the end of its input only once the channel is closed; without this it would
    // go on waiting for more words.
    process.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    // Short waits let `cancelled` be asked about every 50 ms, while waitForFinished() also moves
    // the input and output along without an event loop.
    while (process.state() != QProcess::NotRunning) {
        const bool gaveUp = cancelled && cancelled();
        if (gaveUp || waited.elapsed() > 60000) {
            process.kill();
            process.waitForFinished(1000);
            return fail(gaveUp ? QStringLiteral("lecture abandonnée") : QStringLiteral("espeak-ng ne répond pas"));
        }
        process.waitForFinished(50);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("espeak-ng a échoué"));
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    // The newline ending the last answer leaves one empty string after the split. Only surplus
    // lines go, so a last word with an empty reading keeps its line: for two words, "a", "", ""
    // becomes "a", "".
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty() && lines.size() > words.size())
        lines.removeLast();
    if (lines.size() != words.size())
        return fail(QStringLiteral("espeak-ng a rendu %1 lignes pour %2 mots").arg(lines.size()).arg(words.size()));
    // White space left at the end would also hide the '-' that pronunciations() looks for there.
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

// Numbers start at 2 for the second variant: "petite P AH T IY T", then "petite(2) P T IY T". If
// the lists differ in length, the surplus of the longer one is ignored.
QByteArray dictionary(const QStringList& words, const QStringList& ipa)
{
    QByteArray out;
    for (qsizetype i = 0; i < words.size() && i < ipa.size(); ++i) {
        const auto variants = pronunciations(words[i], ipa[i]);
        for (std::size_t v = 0; v < variants.size(); ++v) {
            out += words[i].toUtf8();
            if (v > 0)
                out += '(' + QByteArray::number(qsizetype(v + 1)) + ')';
            out += ' ' + variants[v].join(u' ').toUtf8() + '\n';
        }
    }
    return out;
}

} // namespace lisorel::frenchlexicon
