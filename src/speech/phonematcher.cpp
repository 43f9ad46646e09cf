/*
 * Finds where in a script a reader is, from the phones heard. The constructor flattens the script
 * into one row of phone ids, each with the position it came from, and works out all pair scores in
 * advance. fit() aligns the latest heard phones with that row and gives the best place along with
 * its rivals. found() trusts a place only when it clearly beats those rivals and several calls in
 * a row agree.
 */
#include "speech/phonematcher.h"

#include "speech/frenchlexicon.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace lisorel {

namespace {

// Taking one phone for another (-1) costs less than skipping one (-1.5), so a misheard phone is
// matched to its neighbour instead of opening gaps.
constexpr double kAlike = 2.0;
constexpr double kAkin = 0.5;
constexpr double kOther = -1.0;
constexpr double kGap = -1.5;

// Phones the en-us model often hears one for the other in French speech:
// two vowels, a consonant and its voiced or nasal neighbour.
double alike(const QString& a, const QString& b)
{
    if (a == b)
        return kAlike;
    if (frenchlexicon::isVowel(a) && frenchlexicon::isVowel(b))
        return kAkin;
    static const QHash<QString, QString> pairs = {
        {QStringLiteral("P"), QStringLiteral("B")},   {QStringLiteral("T"), QStringLiteral("D")},
        {QStringLiteral("K"), QStringLiteral("G")},   {QStringLiteral("F"), QStringLiteral("V")},
        {QStringLiteral("S"), QStringLiteral("Z")},   {QStringLiteral("SH"), QStringLiteral("ZH")},
        {QStringLiteral("M"), QStringLiteral("N")},   {QStringLiteral("NG"), QStringLiteral("N")},
        {QStringLiteral("TH"), QStringLiteral("DH")}, {QStringLiteral("CH"), QStringLiteral("JH")},
        {QStringLiteral("R"), QStringLiteral("L")},   {QStringLiteral("W"), QStringLiteral("UW")},
        {QStringLiteral("Y"), QStringLiteral("IY")},
    };
    // Each pair is stored one way round, so both directions are tried. A phone can be a key only
    // once.
    if (pairs.value(a) == b || pairs.value(b) == a)
        return kAkin;
    return kOther;
}

} // namespace

PhoneMatcher::PhoneMatcher(std::vector<QStringList> phones, Settings settings) : m_settings(settings)
{
    std::vector<QString> names;
    for (std::size_t p = 0; p < phones.size(); ++p)
        for (const QString& phone : phones[p]) {
            auto it = m_idOf.find(phone);
            if (it == m_idOf.end()) {
                it = m_idOf.insert(phone, int(names.size()));
                names.push_back(phone);
            }
            m_phones.push_back(*it);
            m_positionOf.push_back(int(p));
        }
    m_kinds = int(names.size());
    // One row for each heard phone id, one column for each script phone id. The extra row, index
    // m_kinds, keeps kOther throughout.
    m_alike.resize(std::size_t(m_kinds) * std::size_t(m_kinds + 1), kOther); // the last row: a phone the script lacks
    for (int a = 0; a < m_kinds; ++a)
        for (int b = 0; b < m_kinds; ++b)
            m_alike[std::size_t(a) * std::size_t(m_kinds) + std::size_t(b)] = alike(names[std::size_t(a)],
                                                                                    names[std::size_t(b)]);
}

std::optional<PhoneMatcher::Fit> PhoneMatcher::fit(const QStringList& heard, int near) const
{
    std::vector<int> query;
    // Silence and filler marks are left out. A phone the script lacks gets the id m_kinds, and so
    // the extra row of scores.
    for (const QString& h : heard)
        if (h != QLatin1String("SIL") && !h.startsWith(u'+') && !h.startsWith(u'<') && !h.startsWith(u'('))
            query.push_back(m_idOf.value(h, m_kinds));
    if (query.size() > std::size_t(m_settings.phones))
        query.erase(query.begin(), query.end() - m_settings.phones);
    // With phones set to 10, fewer than 5 heard phones give no answer.
    if (query.size() < std::size_t(m_settings.phones) / 2 || m_phones.empty())
        return std::nullopt;

    // Local alignment, the query in full against any stretch of the script:
    // the score of the best alignment ending at each script phone.
    const std::size_t n = m_phones.size();
    std::vector<double> previous(n + 1, 0.0);
    std::vector<double> current(n + 1, 0.0);
    // The 0.0 lets an alignment begin at any heard phone, but the scores kept at the end are those
    // of alignments reaching the last one. T IY T heard against P AH T IY T scores 3 × 2 = 6; D IY
    // T scores 0.5 + 2 + 2 = 4.5.
    for (int q : query) {
        const double* row = m_alike.data() + std::size_t(q) * std::size_t(m_kinds);
        current[0] = 0.0;
        for (std::size_t j = 1; j <= n; ++j)
            current[j] = std::max(
                {0.0, previous[j - 1] + row[m_phones[j - 1]], previous[j] + kGap, current[j - 1] + kGap});
        std::swap(previous, current);
    }
    Fit out;
    std::size_t best = 0;
    // A tie keeps the earliest place. If the same words come again further on than `apart`, that
    // score lands in `elsewhere` and the lead over it is 0.
    for (std::size_t j = 1; j <= n; ++j)
        if (previous[j] > out.score) {
            out.score = previous[j];
            best = j - 1;
        }
    out.position = m_positionOf[best];
    // Distances are counted in positions of the list given to the constructor, not in phones. A
    // negative `near` means no place to compare with.
    for (std::size_t j = 1; j <= n; ++j) {
        if (std::abs(m_positionOf[j - 1] - out.position) > m_settings.apart)
            out.elsewhere = std::max(out.elsewhere, previous[j]);
        if (near >= 0 && std::abs(m_positionOf[j - 1] - near) <= m_settings.apart)
            out.near = std::max(out.near, previous[j]);
    }
    return out;
}

// With `near` given, a best place close to it leads it by 0, so a positive overNear lets through
// only places away from it. Any rejected fit empties the run.
std::optional<int> PhoneMatcher::found(const QStringList& heard, int near)
{
    const std::optional<Fit> f = fit(heard, near);
    if (!f || f->score < m_settings.minScore || f->score - f->elsewhere < m_settings.margin
        || (near >= 0 && f->score - f->near < m_settings.overNear)) {
        m_run.clear();
        return std::nullopt;
    }
    // Places may stay or move forward by up to leadOn. With leadOn at 5, 42 then 47 goes on, while
    // 42 then 41 starts a new run at 41.
    if (!m_run.empty() && (f->position < m_run.back() || f->position > m_run.back() + m_settings.leadOn))
        m_run.clear();
    m_run.push_back(f->position);
    if (int(m_run.size()) < m_settings.inARow)
        return std::nullopt;
    // The run is kept, so the next call that agrees answers straight away.
    return f->position;
}

} // namespace lisorel
