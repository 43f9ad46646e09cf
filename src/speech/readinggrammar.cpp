#include "speech/readinggrammar.h"

#include <algorithm>
#include <cstdlib>

namespace lisorel {

namespace {

// How likely each way on is from a place (before the language weight).
constexpr double kNext = 0.9;
constexpr double kSkipOne = 0.04;
constexpr double kSkipTwo = 0.02;
constexpr double kSentenceJump = 0.005;
constexpr int kEscapeWords = 4;

} // namespace

ReadingGrammar::ReadingGrammar(const std::vector<QStringList>& sentences)
{
    for (const QStringList& s : sentences) {
        if (s.isEmpty())
            continue;
        m_sentenceStarts.push_back(int(m_words.size()));
        for (const QString& w : s)
            m_words.push_back(w);
    }
}

QString ReadingGrammar::positionWord(int position, const QString& word)
{
    return QString::number(position) + u'#' + word;
}

int ReadingGrammar::positionOf(const QString& dictionaryWord)
{
    const qsizetype hash = dictionaryWord.indexOf(u'#');
    if (hash <= 0)
        return -1;
    bool ok = false;
    const int p = dictionaryWord.left(hash).toInt(&ok);
    return ok ? p : -1;
}

const QStringList& ReadingGrammar::garbagePhones()
{
    static const QStringList phones = {
        QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"), QStringLiteral("AO"), QStringLiteral("AW"),
        QStringLiteral("AY"), QStringLiteral("B"),  QStringLiteral("CH"), QStringLiteral("D"),  QStringLiteral("DH"),
        QStringLiteral("EH"), QStringLiteral("ER"), QStringLiteral("EY"), QStringLiteral("F"),  QStringLiteral("G"),
        QStringLiteral("HH"), QStringLiteral("IH"), QStringLiteral("IY"), QStringLiteral("JH"), QStringLiteral("K"),
        QStringLiteral("L"),  QStringLiteral("M"),  QStringLiteral("N"),  QStringLiteral("NG"), QStringLiteral("OW"),
        QStringLiteral("OY"), QStringLiteral("P"),  QStringLiteral("R"),  QStringLiteral("S"),  QStringLiteral("SH"),
        QStringLiteral("T"),  QStringLiteral("TH"), QStringLiteral("UH"), QStringLiteral("UW"), QStringLiteral("V"),
        QStringLiteral("W"),  QStringLiteral("Y"),  QStringLiteral("Z"),  QStringLiteral("ZH"),
    };
    return phones;
}

QString ReadingGrammar::garbageWord(const QString& phone) { return u'+' + phone; }

ReadingGrammar::Graph ReadingGrammar::around(int position, int behind, int ahead, bool farEscapes,
                                             const Weights& weights, bool lost) const
{
    Graph g;
    const int n = positions();
    if (n == 0) {
        g.states = 2;
        g.start = 0;
        g.final = 1;
        g.arcs.push_back({0, 1, 1.0, -1, {}});
        return g;
    }
    position = std::clamp(position, 0, n - 1);
    const int lo = std::max(0, position - behind);
    const int hi = std::min(n, position + ahead);
    g.firstPosition = lo;
    g.endPosition = hi;
    // States: one before each position of the window and one after its last,
    // the final state, a garbage state beside each, then the escapes.
    const int places = hi - lo + 1;
    auto place = [&](int p) { return p - lo; };
    g.final = places;
    auto loop = [&](int p) { return places + 1 + (p - lo); };
    int next = 2 * places + 1;
    g.start = place(position);

    const double phoneShare = weights.garbageStay / double(garbagePhones().size());
    for (int p = lo; p <= hi; ++p) {
        const int s = place(p);
        g.arcs.push_back({s, g.final, 1.0, -1, {}});
        if (p < hi)
            g.arcs.push_back({s, place(p + 1), kNext, p, {}});
        if (p + 1 < hi)
            g.arcs.push_back({s, place(p + 2), kSkipOne, p + 1, {}});
        if (p + 2 < hi)
            g.arcs.push_back({s, place(p + 3), kSkipTwo, p + 2, {}});
        g.arcs.push_back({s, loop(p), weights.garbageIn, -1, {}});
        for (const QString& phone : garbagePhones())
            g.arcs.push_back({loop(p), loop(p), phoneShare, -1, phone});
        g.arcs.push_back({loop(p), s, weights.garbageOut, -1, {}});
    }
    // Back to the start of the sentence being read (or, from its start, of the
    // one before) and on to the next one's.
    for (int p = lo; p <= hi; ++p) {
        auto it = std::upper_bound(m_sentenceStarts.begin(), m_sentenceStarts.end(), p);
        const int current = it == m_sentenceStarts.begin() ? 0 : *(it - 1);
        if (current >= lo && current < p)
            g.arcs.push_back({place(p), place(current), kSentenceJump, -1, {}});
        // At a sentence's start, back to the one just read: a reader reads it again.
        if (current == p && it - 1 != m_sentenceStarts.begin() && *(it - 2) >= lo)
            g.arcs.push_back({place(p), place(*(it - 2)), kSentenceJump, -1, {}});
        if (it != m_sentenceStarts.end() && *it <= hi && *it > p)
            g.arcs.push_back({place(p), place(*it), kSentenceJump, -1, {}});
    }
    if (lost && hi - lo > 1) {
        const double entry = weights.lostEntry / double(hi - lo - 1);
        for (int p = lo; p < hi; ++p)
            if (p != position)
                g.arcs.push_back({g.start, place(p), entry, -1, {}});
    }
    // From the start, the first words of any sentence: inside the window they
    // are its own places, elsewhere a short chain of their own.
    // Nearer starts are likelier: scripts repeat their phrasings, and a reader
    // more often goes back or on by a paragraph than across the script.
    auto nearness = [&](int start) {
        const double d = std::abs(start - position) / 20.0;
        return 1.0 / (1.0 + d * d);
    };
    double total = 0;
    for (int start : m_sentenceStarts)
        total += nearness(start);
    for (int start : m_sentenceStarts) {
        const double escape = weights.escape * nearness(start) / std::max(total, 1e-9);
        if (start >= lo && start <= hi) {
            if (start != position)
                g.arcs.push_back({g.start, place(start), escape, -1, {}});
            continue;
        }
        if (!farEscapes)
            continue;
        int from = g.start;
        double p = escape;
        std::vector<int>& chain = g.deadEnds.emplace_back();
        for (int k = 0; k < kEscapeWords && start + k < n; ++k) {
            const int to = next++;
            g.arcs.push_back({from, to, p, start + k, {}});
            chain.push_back(start + k);
            p = kNext;
            from = to;
        }
        g.arcs.push_back({from, g.final, 1.0, -1, {}});
    }
    g.states = next;
    return g;
}

std::vector<int> ReadingGrammar::positionsOf(const QString& hypothesis, std::vector<int>* garbageBefore)
{
    std::vector<int> out;
    int garbage = 0;
    for (const QString& w : hypothesis.split(u' ', Qt::SkipEmptyParts)) {
        if (const int p = positionOf(w); p >= 0) {
            out.push_back(p);
            if (garbageBefore)
                garbageBefore->push_back(garbage);
            garbage = 0;
        } else if (w.startsWith(u'+')) {
            ++garbage;
        }
    }
    return out;
}

std::vector<int> ReadingGrammar::shown(const std::vector<int>& heard, int expected, const Hold& hold,
                                       const std::vector<int>& before, const std::vector<int>& garbageBefore,
                                       const std::vector<int>& sentenceStarts)
{
    const std::size_t n = heard.size();
    // Positions that follow each other; `unbroken`, with no garbage between
    // them either (garbageBreaks): words heard in a row out of speech the
    // decoder could not make script words of are not a reader reading on.
    auto inARow = [&](std::size_t from, std::size_t to, bool unbroken) {
        for (std::size_t j = from + 1; j < to; ++j)
            if (heard[j] != heard[j - 1] + 1
                || (unbroken && hold.garbageBreaks && j < garbageBefore.size() && garbageBefore[j] > 0))
                return false;
        return true;
    };
    auto sameBefore = [&](std::size_t to) {
        return before.size() >= to && std::equal(heard.begin(), heard.begin() + std::ptrdiff_t(to), before.begin());
    };
    const std::size_t jumpRun = std::size_t(std::max(hold.jumpRun, 1));
    std::vector<int> out;
    int at = expected;
    for (std::size_t k = 0; k < n; ++k) {
        const int d = heard[k] - at;
        if (std::abs(d) > 3) {
            // A jump: kept when the last positions follow each other past it,
            // and the hypothesis before had the same ones up to as far past it.
            // With jumpLanding the words in a row must start where it lands:
            // an aside is heard as a sentence start and a few words further
            // on. A word landed on between two of the reader's own (the
            // decoder went back and came again) is left out, and so is one
            // `leftOutAfter` positions follow. Forward, a run broken by
            // garbage does not count (garbageBreaks); back, the reader reading
            // a passage again needs the line at once.
            if (hold.jumpLanding && !inARow(k, std::min(n, k + jumpRun), d > 0)) {
                if ((k + 1 < n && std::abs(heard[k + 1] - at) <= 3) || n > k + std::size_t(hold.leftOutAfter))
                    continue;
                return out;
            }
            if (n < k + jumpRun || !inARow(n - jumpRun, n, d > 0))
                return out;
            if (hold.steadyJumps && !sameBefore(k + jumpRun))
                return out;
        } else {
            // A skipped word or one heard twice: an aside heard as script words
            // is made of such steps, a reader goes on from them in a row. So is
            // a word heard after garbage: the decoder heard something it could
            // not make script words of, and the script words it then hears
            // come as often from more of the same speech as from the reader
            // back on the text. One that is not followed in a row holds what
            // follows back, until the decoder is so far past it that it will
            // not take it back: then it is left out, and what follows weighed
            // from where the reader was.
            // A skip of a sentence's first words needs startSkipRun: after a
            // sentence's end comes what is not script, and the decoder hears
            // its first sounds as the next sentence's third or fourth word
            // (stops fit the pause before them). With steadySkips the run must
            // have been in the hypothesis before too: the decoder's newest
            // word is its least sure.
            std::size_t run = d != 0 ? std::size_t(std::max(hold.skipRun, 1)) : 1;
            if (d > 0 && hold.startSkipRun > 0 && std::binary_search(sentenceStarts.begin(), sentenceStarts.end(), at))
                run = std::max(run, std::size_t(hold.startSkipRun));
            if (hold.afterGarbage > 0 && k < garbageBefore.size() && garbageBefore[k] >= hold.afterGarbage)
                run = std::max(run, std::size_t(std::max(hold.garbageRun, 1)));
            // With behindLeftOut, a word a step behind the reader that the
            // next word leaves for where the reader was, or further on, is
            // left out at once: the decoder went back and came again (the
            // word before the reader's, then theirs, the one between skipped).
            if (run > 1 && (n < k + run || !inARow(k, k + run, true) || (hold.steadySkips && !sameBefore(k + run)))) {
                const bool backAgain = hold.behindLeftOut && d < 0 && k + 1 < n && heard[k + 1] >= at;
                if (n > k + std::size_t(hold.leftOutAfter) || backAgain)
                    continue;
                return out;
            }
        }
        out.push_back(heard[k]);
        at = heard[k] + 1;
    }
    return out;
}

std::vector<int> HeldHypotheses::shown(const QString& hypothesis)
{
    m_own = held(hypothesis);
    // The decoder often takes its last words back (into garbage, or into a
    // word it has not ended) and gives them again a moment later, or names
    // the same place by other words a word or two behind: what was shown
    // stays until the decoder leads further on, or well behind it.
    if (m_hold.keepShown && !m_shown.empty()) {
        const bool fewer = m_own.size() < m_shown.size() && std::equal(m_own.begin(), m_own.end(), m_shown.begin());
        const bool justBehind = !m_own.empty() && m_own.back() < m_shown.back() && m_own.back() + 2 >= m_shown.back();
        if (fewer || justBehind)
            return m_shown;
    }
    m_shown = m_own;
    return m_shown;
}

std::vector<int> HeldHypotheses::held(const QString& hypothesis)
{
    std::vector<int> garbage;
    std::vector<int> heard = ReadingGrammar::positionsOf(hypothesis, &garbage);
    if (heard != m_latest) {
        m_before = std::move(m_latest);
        m_latest = std::move(heard);
    }
    // Out of the window there are only the escapes, which lead to nothing but
    // the grammar's end: however steady, the reader is not there.
    if (std::any_of(m_latest.begin(), m_latest.end(),
                    [&](int p) { return p < m_window.first || p >= m_window.second; }))
        return {};
    return ReadingGrammar::shown(m_latest, m_expected, m_hold, m_before, garbage, m_sentenceStarts);
}

bool HeldHypotheses::deadEnded() const
{
    return std::find(m_deadEnds.begin(), m_deadEnds.end(), m_latest) != m_deadEnds.end();
}

} // namespace lisorel
