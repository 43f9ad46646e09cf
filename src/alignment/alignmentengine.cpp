#include "alignment/alignmentengine.h"

#include "script/wordnormalization.h"
#include "script/scriptword.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace lisorel {

namespace {

const QSet<QString>& alignmentStopWords()
{
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "dans", "pour", "avec", "cette", "cela", "mais", "sont", "vous", "nous", "plus", "tout",
            "tous", "toute", "toutes", "être", "etre", "avoir", "comme", "aussi", "fait", "elle", "elles",
            "leur", "leurs", "donc", "alors", "très", "tres", "bien", "même", "meme", "sans", "sous",
            "chez", "entre", "quand", "dont", "ainsi", "encore", "faire", "peut", "était", "etait",
            "étaient", "etaient", "ont", "été", "ete", "ces", "ses", "son", "sur", "que", "qui",
            "quoi", "où", "ici", "car", "puis", "très", "autre", "autres", "chose", "choses",
        };
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromUtf8(word).normalized(QString::NormalizationForm_C));
        return set;
    }();
    return words;
}

// Similarity grades as small codes, so that a cached grade fits in a few bits.
constexpr std::array<double, 5> gradeValue = {0.0, 0.5, 0.7, 0.9, 1.0};

std::uint8_t gradeCode(double grade)
{
    for (std::uint8_t code = 1; code < gradeValue.size(); ++code)
        if (grade == gradeValue[code])
            return code;
    return 0;
}

std::uint8_t thresholdCode(const AlignmentConfig& config)
{
    return gradeCode(config.similarityThreshold());
}

// What the scoring walk needs of one script position for the current tail,
// packed in 32 bits: three bits of grade code per tail slot, then two flags.
namespace cell {
constexpr std::uint32_t significant = 1u << 30;
constexpr std::uint32_t empty = 1u << 31;
inline std::uint8_t grade(std::uint32_t cell, std::int64_t slot)
{
    return std::uint8_t((cell >> (3 * slot)) & 7);
}
} // namespace cell

} // namespace

// The heard words of one call, split into characters once.
struct AlignmentEngine::Tail {
    struct Word {
        GraphemeArray characters;
        std::uint64_t mask = 0;
        std::int32_t id = -1; // the equal script word, if any
    };
    std::vector<Word> words;
    std::uint8_t threshold = 1;
    // The whole-script candidate, scored at most once per call (the recovery and
    // the wide search ask the same question).
    std::optional<std::optional<Candidate>> wholeScript;

    Tail(const std::vector<QString>& heard, const QHash<QString, std::int32_t>& ids, const AlignmentConfig& config)
        : threshold(thresholdCode(config))
    {
        words.reserve(heard.size());
        for (const QString& text : heard) {
            Word w;
            w.characters = graphemes(text);
            w.mask = characterMask(GraphemeView(w.characters.data(), w.characters.size()));
            w.id = ids.value(text, -1);
            words.push_back(std::move(w));
        }
    }
};

// The script prepared once per load: every distinct word split into characters
// with its mask and significance, and each position pointing at its distinct word.
// The grades of the current tail are cached per distinct word and per position,
// each entry stamped with the call (generation) that computed it.
struct AlignmentEngine::Script {
    struct Entry {
        std::uint32_t offset = 0; // into characters
        std::uint32_t length = 0;
        std::uint64_t mask = 0;
        bool significant = false;
    };
    std::vector<char32_t> characters;
    std::vector<Entry> vocabulary;
    QHash<QString, std::int32_t> ids;
    std::vector<std::int32_t> positions; // vocabulary id, or -1 for an empty word

    std::vector<std::uint64_t> vocabularyCells; // (generation << 32) | cell
    std::vector<std::uint64_t> positionCells;
    std::uint32_t generation = 0;
    const Tail* tail = nullptr;

    GraphemeView word(std::int32_t id) const
    {
        const Entry& e = vocabulary[std::size_t(id)];
        return GraphemeView(characters.data() + e.offset, e.length);
    }

    void build(const std::vector<QString>& words)
    {
        characters.clear();
        vocabulary.clear();
        ids.clear();
        positions.assign(words.size(), -1);
        const QSet<QString>& stopWords = alignmentStopWords();
        for (std::size_t i = 0; i < words.size(); ++i) {
            const QString& text = words[i];
            if (text.isEmpty())
                continue;
            auto found = ids.constFind(text);
            if (found != ids.constEnd()) {
                positions[i] = *found;
                continue;
            }
            const GraphemeArray g = graphemes(text);
            Entry entry;
            entry.offset = std::uint32_t(characters.size());
            entry.length = std::uint32_t(g.size());
            characters.insert(characters.end(), g.begin(), g.end());
            entry.mask = characterMask(GraphemeView(g.data(), g.size()));
            entry.significant
                = g.size() >= 4 && !stopWords.contains(text.normalized(QString::NormalizationForm_C));
            const std::int32_t id = std::int32_t(vocabulary.size());
            vocabulary.push_back(entry);
            ids.insert(text, id);
            positions[i] = id;
        }
        vocabularyCells.assign(vocabulary.size(), 0);
        positionCells.assign(positions.size(), 0);
        generation = 0;
    }

    bool significant(std::int64_t p) const
    {
        const std::int32_t id = positions[std::size_t(p)];
        return id >= 0 && vocabulary[std::size_t(id)].significant;
    }

    // A new tail: every cached grade is stale from now on.
    void begin(const Tail& heard)
    {
        tail = &heard;
        if (++generation == 0) {
            std::fill(vocabularyCells.begin(), vocabularyCells.end(), 0);
            std::fill(positionCells.begin(), positionCells.end(), 0);
            generation = 1;
        }
    }

    std::uint8_t grade(const Tail::Word& heard, std::int32_t id, const Entry& entry) const
    {
        if (heard.id == id)
            return 4;
        const GraphemeView script = word(id);
        const std::size_t hl = heard.characters.size(), sl = script.size();
        // Most pairs differ from their first character on: then no prefix rule
        // applies and the grade is 0 unless both are long enough and close in
        // length and letters, as wordSimilarity would find.
        if (hl > 0 && sl > 0 && heard.characters[0] != script[0]) {
            if (hl < 3 || sl < 3 || hl > sl + 2 || sl > hl + 2)
                return 0;
            // A short heard word needs a distance of 1: two letters on either side alone rule it out.
            const std::uint64_t heardOnly = heard.mask & ~entry.mask, scriptOnly = entry.mask & ~heard.mask;
            auto twoOrMore = [](std::uint64_t bits) { return (bits & (bits - 1)) != 0; };
            if (hl < 5 && (twoOrMore(heardOnly) || twoOrMore(scriptOnly)))
                return 0;
        }
        return gradeCode(
            wordSimilarity(GraphemeView(heard.characters.data(), hl), script, heard.mask, entry.mask));
    }

    std::uint32_t vocabularyCell(std::int32_t id)
    {
        std::uint64_t& cached = vocabularyCells[std::size_t(id)];
        if (std::uint32_t(cached >> 32) == generation)
            return std::uint32_t(cached);
        const Entry& entry = vocabulary[std::size_t(id)];
        std::uint32_t value = entry.significant ? cell::significant : 0;
        for (std::size_t i = 0; i < tail->words.size(); ++i) {
            const Tail::Word& heard = tail->words[i];
            value |= std::uint32_t(grade(heard, id, entry)) << (3 * i);
        }
        cached = (std::uint64_t(generation) << 32) | value;
        return value;
    }

    // The cell of position p: read on every step of every walk, computed once per call.
    [[gnu::always_inline]] inline std::uint32_t at(std::int64_t p)
    {
        const std::uint64_t cached = positionCells[std::size_t(p)];
        if (std::uint32_t(cached >> 32) == generation) [[likely]]
            return std::uint32_t(cached);
        return fill(p);
    }

    [[gnu::noinline]] std::uint32_t fill(std::int64_t p)
    {
        const std::int32_t id = positions[std::size_t(p)];
        const std::uint32_t value = id < 0 ? cell::empty : vocabularyCell(id);
        positionCells[std::size_t(p)] = (std::uint64_t(generation) << 32) | value;
        return value;
    }
};

AlignmentEngine::AlignmentEngine() : m_script(std::make_unique<Script>()) {}

AlignmentEngine::~AlignmentEngine() = default;

void AlignmentEngine::load(const std::vector<ScriptWord>& words)
{
    std::vector<QString> normalized;
    normalized.reserve(words.size());
    for (const ScriptWord& word : words)
        normalized.push_back(word.normalized);
    reset(std::move(normalized));
}

void AlignmentEngine::reset(std::vector<QString> normalizedWords)
{
    m_words = std::move(normalizedWords);
    m_script->build(m_words);
    m_state.matchedIndex = 0;
    m_state.homeIndex = 0;
    m_state.heardHistory.clear();
    m_state.lockRemaining = 0;
    m_state.recoverAfterLock = false;
    m_state.consecutiveMisses = 0;
    m_state.pendingJump.reset();
    m_state.extendedLast.reset();
    m_state.extendedCount = 0;
    m_state.extendedMisses = 0;
}

bool AlignmentEngine::isSignificant(std::int64_t i) const
{
    return i >= 0 && i < wordCount() && m_script->significant(i);
}

void AlignmentEngine::resynchronize(std::int64_t w)
{
    const std::int64_t last = std::max<std::int64_t>(wordCount() - 1, 0);
    m_state.matchedIndex = std::clamp<std::int64_t>(w, 0, last);
    m_state.homeIndex = m_state.matchedIndex;
    m_state.consecutiveMisses = 0;
    m_state.pendingJump.reset();
}

void AlignmentEngine::lockAfterManualMove()
{
    m_state.lockRemaining = lockAcceptedMatches;
    m_state.consecutiveMisses = 0;
    m_state.recoverAfterLock = false;
}

std::optional<AlignmentEngine::Candidate> AlignmentEngine::score(const std::vector<QString>& tail, std::int64_t lo,
                                                                 std::int64_t hi, std::int64_t limit)
{
    std::vector<QString> heard;
    for (const QString& word : tail)
        if (!word.isEmpty())
            heard.push_back(word);
    if (heard.size() > std::size_t(tailSize))
        heard.erase(heard.begin(), heard.end() - tailSize);
    Tail prepared(heard, m_script->ids, m_state.config);
    m_script->begin(prepared);
    const std::int64_t n = wordCount();
    return scoreTail(prepared, std::clamp<std::int64_t>(lo, 0, n), std::clamp<std::int64_t>(hi, 0, n),
                     std::clamp<std::int64_t>(limit, 0, n));
}

std::optional<AlignmentEngine::Candidate> AlignmentEngine::scoreTail(Tail& tail, std::int64_t lo, std::int64_t hi,
                                                                     std::int64_t limit, Bias bias)
{
    if (lo >= hi)
        return std::nullopt;
    Script& script = *m_script;
    const std::int64_t t = std::int64_t(tail.words.size());
    const std::uint8_t threshold = tail.threshold;
    const std::int64_t L = limit;

    std::optional<Candidate> best;
    std::int64_t bestStart = 0;
    const bool unbiased = bias == Bias::None;
    // Walks the tail from start s; the candidate replaces the best one when it
    // scores more, or as much with replaceOnEqual (a start before the best one).
    auto walk = [&](std::int64_t s, bool replaceOnEqual) {
        std::int64_t i = 0, p = s, counted = 0, run = 0, maxRun = 0, hits = 0, recent = 0, lastEnd = -1;
        double total = 0;
        while (i < t && p < L) {
            std::uint32_t here = script.at(p);
            while (here & cell::empty) {
                if (++p >= L)
                    break;
                here = script.at(p);
            }
            if (p >= L)
                break;
            const std::uint8_t g = cell::grade(here, i);
            if (g >= threshold) {
                ++counted;
                ++run;
                if (here & cell::significant) {
                    ++hits;
                    if (i >= t - 3)
                        ++recent;
                }
                total += gradeValue[g];
                maxRun = std::max(maxRun, run);
                ++i;
                ++p;
                lastEnd = p;
                continue;
            }
            if (i + 1 < t && cell::grade(here, i + 1) >= threshold) {
                // A word added by the reader or the recogniser: the next heard word takes this script word.
                total += 0.1;
                run = 0;
                ++i;
                continue;
            }
            const std::int64_t j = i++;
            // The heard word takes a script word past the ones skipped before it.
            auto takeSkipped = [&](std::int64_t skipped, std::uint32_t taken, double amount) {
                total += amount;
                ++counted;
                if (taken & cell::significant) {
                    ++hits;
                    if (j >= t - 3)
                        ++recent;
                }
                p += skipped + 1;
                lastEnd = p;
                run = 1;
                maxRun = std::max<std::int64_t>(maxRun, 1);
            };
            const std::uint32_t next = p + 1 < L ? script.at(p + 1) : cell::empty;
            if (!(next & cell::empty) && cell::grade(next, j) >= threshold) {
                takeSkipped(1, next, 0.3); // one script word skipped
                continue;
            }
            const std::uint32_t after = lastEnd == p && p + 2 < L ? script.at(p + 2) : 0;
            if ((after & cell::significant) && cell::grade(after, j) >= threshold) {
                takeSkipped(2, after, 0.2); // two skipped right after a taken word
                continue;
            }
            total += 0.05;
            ++counted;
            run = 0;
            ++p;
        }
        if (counted == 0)
            return;
        double value = total;
        if (counted == 1)
            value -= 0.8;
        if (s < m_state.matchedIndex && !unbiased)
            value -= 0.02 * double(m_state.matchedIndex - s);
        if (!best || value > best->score || (replaceOnEqual && value == best->score)) {
            const std::int64_t index = std::max((lastEnd >= 0 ? lastEnd : p) - 1, lo);
            best = Candidate{index, value, maxRun, hits, recent};
            bestStart = s;
        }
    };

    if (unbiased) {
        // Every start counts alike wherever it lies; of equal scores the start
        // nearest the position wins, the earlier one at equal distance.
        for (std::int64_t s = lo; s < hi; ++s) {
            const bool nearer = best && std::abs(s - m_state.matchedIndex) < std::abs(bestStart - m_state.matchedIndex);
            walk(s, nearer);
        }
        return best;
    }

    // The best start is the first one with the highest score. The starts from the
    // position on go first; then the ones behind it, backwards, until the penalty
    // for lying behind leaves no room to beat the best even with every heard word
    // matched (a whole-script search then skips most of the script behind).
    const std::int64_t middle = std::clamp(m_state.matchedIndex, lo, hi);
    for (std::int64_t s = middle; s < hi; ++s)
        walk(s, false);
    for (std::int64_t s = middle - 1; s >= lo; --s) {
        if (best && double(t) - 0.02 * double(m_state.matchedIndex - s) < best->score)
            break;
        walk(s, true);
    }
    return best;
}

std::optional<AlignmentEngine::Candidate> AlignmentEngine::wholeScript(Tail& tail)
{
    if (!tail.wholeScript)
        tail.wholeScript = scoreTail(tail, 0, wordCount(), wordCount());
    return *tail.wholeScript;
}

bool AlignmentEngine::isStrong(const std::optional<Candidate>& c) const
{
    return c && c->run >= m_state.extendedMinConsecutive && c->hits >= m_state.extendedMinHits;
}

std::optional<AlignmentEngine::Match> AlignmentEngine::acceptanceRule(const Candidate& c, Stage stage)
{
    const std::int64_t jump = c.index - m_state.matchedIndex;
    // While the text is held the reader may be saying something else (an
    // aside), and a few script words heard in it look like a move back or far
    // ahead: such a move takes the run of a strong candidate, or a second
    // candidate further on, where the reader went on reading.
    const bool away = m_state.strictMode && (jump < -2 || jump > m_state.config.maxTrustedJump);
    bool confirm;
    if (m_state.strictMode)
        confirm = !(c.run >= m_state.strictMinConsecutive && c.hits >= m_state.strictMinHits);
    else
        confirm = (jump > m_state.config.maxTrustedJump && c.run < m_state.config.minConsecutiveForBigJump)
            || (c.run == 1 && jump >= 3 && c.hits < 2);
    if (away && c.run < m_state.extendedMinConsecutive)
        confirm = true;
    // A move back on one or two words in a row (a single misheard word) is held
    // like a big jump ahead.
    if (!m_state.strictMode && jump < -2 && c.run < m_state.config.minConsecutiveForBigJump)
        confirm = true;
    if (!confirm)
        return accept(c, stage);
    // Away from the position the evidence is the reader going on, so the
    // hits strict mode asks of every candidate are enough to hold it.
    if (c.hits < (away ? m_state.strictMinHits : m_state.config.minHitsForConfirmedJump)) {
        m_state.pendingJump.reset();
        return std::nullopt;
    }
    const bool confirmed = m_state.pendingJump
        && (away ? *m_state.pendingJump < c.index && c.index <= *m_state.pendingJump + 4
                 : std::abs(*m_state.pendingJump - c.index) <= 4);
    if (confirmed)
        return accept(c, stage);
    m_state.pendingJump = c.index;
    return std::nullopt;
}

std::optional<AlignmentEngine::Match> AlignmentEngine::accept(const Candidate& c, Stage stage)
{
    m_state.pendingJump.reset();
    const std::int64_t old = m_state.matchedIndex;
    m_state.matchedIndex = c.index;
    if (m_state.lockRemaining > 0)
        --m_state.lockRemaining;
    m_state.strictMode = false;
    m_state.extendedLast.reset();
    m_state.consecutiveMisses = 0;
    m_state.extendedCount = 0;
    m_state.extendedMisses = 0;
    // The host takes this as the evidence of the position it was just given,
    // whichever stage found it.
    m_state.lastBestHits = c.recent;
    switch (stage) {
    case Stage::local:
        m_state.recoverAfterLock = false;
        if (c.run >= 3 && c.hits >= 2)
            m_state.homeIndex = c.index;
        break;
    case Stage::range:
        m_state.recoverAfterLock = false;
        m_state.homeIndex = c.index;
        break;
    case Stage::recovery:
        m_state.recoverAfterLock = false;
        break;
    case Stage::extended:
    case Stage::wide:
        break;
    }
    return Match{c.index, c.index < old - 2};
}

std::optional<AlignmentEngine::Match> AlignmentEngine::searchRange(Tail& tail, std::int64_t lo, std::int64_t hi)
{
    const std::optional<Candidate> c = scoreTail(tail, lo, hi, wordCount());
    if (!c || c->run < 3 || c->hits < 2)
        return std::nullopt;
    return acceptanceRule(*c, Stage::range);
}

namespace {

// The last `count` words of heard that keep something once normalised, in order.
std::vector<QString> lastHeardWords(const QString& heard, std::size_t count)
{
    std::vector<QString> words;
    const char16_t* units = reinterpret_cast<const char16_t*>(heard.constData());
    qsizetype end = heard.size();
    while (end > 0 && words.size() < count) {
        while (end > 0 && ScriptWord::isWhiteSpace(units[end - 1]))
            --end;
        qsizetype start = end;
        while (start > 0 && !ScriptWord::isWhiteSpace(units[start - 1]))
            --start;
        if (start == end)
            break;
        QString word = normalizeWord(heard.mid(start, end - start).toLower());
        if (!word.isEmpty())
            words.push_back(std::move(word));
        end = start;
    }
    std::reverse(words.begin(), words.end());
    return words;
}

} // namespace

std::optional<AlignmentEngine::Match> AlignmentEngine::process(const QString& heard)
{
    const std::vector<QString> tailWords = lastHeardWords(heard, std::size_t(tailSize));
    if (tailWords.empty())
        return std::nullopt;

    m_state.heardHistory.insert(m_state.heardHistory.end(), tailWords.begin(), tailWords.end());
    if (m_state.heardHistory.size() > heardHistoryLimit)
        m_state.heardHistory.erase(m_state.heardHistory.begin(),
                                   m_state.heardHistory.end() - std::ptrdiff_t(heardHistoryLimit));

    const std::int64_t n = wordCount();
    if (n == 0)
        return std::nullopt;

    Tail tail(tailWords, m_script->ids, m_state.config);
    m_script->begin(tail);
    const std::int64_t lookAhead = m_state.config.lookAhead;

    // Local window.
    const std::int64_t lb = m_state.lockRemaining > 0
        ? std::min<std::int64_t>(m_state.config.lookBehind, lockLookBehind)
        : m_state.config.lookBehind;
    std::optional<Candidate> c = scoreTail(tail, std::max<std::int64_t>(m_state.matchedIndex - lb, 0),
                                           std::min(m_state.matchedIndex + lookAhead, n), n);
    m_state.lastBestHits = c ? c->recent : 0;
    if (c && c->run > 0 && (c->hits > 0 || c->run >= 3)) {
        if (auto m = acceptanceRule(*c, Stage::local))
            return m;
    }

    ++m_state.consecutiveMisses;

    if (m_state.consecutiveMisses >= 2 && m_state.lockRemaining <= 0) {
        if (m_state.visibleRange) {
            const std::int64_t lo = std::max<std::int64_t>(m_state.visibleRange->lower, 0);
            const std::int64_t hi = std::min<std::int64_t>(m_state.visibleRange->upper + 1, n);
            if (auto m = searchRange(tail, lo, hi))
                return m;
        }
        if (m_state.homeIndex < m_state.matchedIndex - lb || m_state.homeIndex > m_state.matchedIndex + lookAhead) {
            const std::int64_t lo = std::max<std::int64_t>(m_state.homeIndex - m_state.config.lookBehind, 0);
            const std::int64_t hi = std::min(m_state.homeIndex + 2 * lookAhead, n);
            if (auto m = searchRange(tail, lo, hi))
                return m;
        }
    }

    if (m_state.lockRemaining > 0 && m_state.consecutiveMisses >= lockMaxMisses) {
        m_state.lockRemaining = 0;
        m_state.recoverAfterLock = true;
    }

    if (m_state.recoverAfterLock) {
        c = wholeScript(tail);
        if (isStrong(c)) {
            if (auto m = acceptanceRule(*c, Stage::recovery))
                return m;
        }
    }

    // Misses in a row without a lock: the position may be a wrong one (a
    // misheard opening matched elsewhere), so the whole script is searched
    // for the reader without favouring it; found, the reader's word becomes
    // the home word, as after an accept in the visible words.
    if (m_state.lockRemaining <= 0 && m_state.consecutiveMisses >= lostAfterMisses) {
        c = scoreTail(tail, 0, n, n, Bias::None);
        if (isStrong(c)) {
            if (auto m = acceptanceRule(*c, Stage::range))
                return m;
        }
    }

    if (m_state.lockRemaining <= 0 && m_state.consecutiveMisses >= 2) {
        const std::int64_t e = m_state.config.extendedLookBehind;
        c = scoreTail(tail, std::max<std::int64_t>(m_state.matchedIndex - e, 0),
                      std::min(m_state.matchedIndex + std::max(lookAhead, e), n), n);
        if (!c || c->hits < 2) {
            if (++m_state.extendedMisses >= 3) {
                m_state.extendedLast.reset();
                m_state.extendedCount = 0;
                m_state.extendedMisses = 0;
            }
        } else if (isStrong(c)) {
            if (auto m = acceptanceRule(*c, Stage::extended))
                return m;
        } else if (std::abs(c->index - m_state.homeIndex) > e) {
            m_state.extendedMisses = 0;
        } else if (m_state.extendedLast && *m_state.extendedLast < c->index && c->index <= *m_state.extendedLast + 12) {
            ++m_state.extendedCount;
            m_state.extendedLast = c->index;
            m_state.extendedMisses = 0;
            if (m_state.extendedCount >= 2) {
                if (auto m = acceptanceRule(*c, Stage::extended))
                    return m;
            }
        } else if (m_state.extendedLast && c->index == *m_state.extendedLast) {
            m_state.extendedMisses = 0;
        } else {
            m_state.extendedLast = c->index;
            m_state.extendedCount = 0;
            m_state.extendedMisses = 0;
        }
    }

    if (m_state.config.wideSearchEnabled && m_state.lockRemaining <= 0
        && m_state.consecutiveMisses >= m_state.config.missesBeforeWideSearch) {
        c = wholeScript(tail);
        if (c && c->run > 0 && c->run >= m_state.config.wideSearchMinConsecutive && (c->hits > 0 || c->run >= 3)) {
            if (auto m = acceptanceRule(*c, Stage::wide))
                return m;
        }
    }

    return std::nullopt;
}

} // namespace lisorel
