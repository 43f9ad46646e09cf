/*
 * Turns a script into a trigram language model written as ARPA text. textSentences() cuts the
 * script into sentences of normalised words, and build() counts their one-, two- and three-word
 * runs. Each order is discounted and interpolated with the one below, so probabilities must be
 * computed from unigrams upwards. Script words and asides pass through the same recognizerWord(),
 * which lets build() compare them directly.
 */
#include "speech/scriptlanguagemodel.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace lisorel {

namespace {

bool isWordInner(QChar c) { return c == u'\'' || c == u'-'; }

QByteArray logText(double p)
{
    if (!(p > 0))
        return QByteArrayLiteral("-99");
    return QByteArray::number(std::max(-99.0, std::log10(p)), 'f', 5);
}

// `total` counts occurrences while counts.size() counts distinct followers; the discounting needs
// both.
struct Followers {
    std::map<QString, int> counts;
    int total = 0;
};

} // namespace

QString recognizerWord(const QString& word)
{
    QString out;
    out.reserve(word.size());
    for (QChar c : word.toLower()) {
        if (c == QChar(0x2019))
            c = u'\'';
        // Combining marks are kept so that an "e" followed by a separate acute accent can be
        // composed into "é" at the end.
        if (c.isLetterOrNumber() || c.isMark() || isWordInner(c))
            out.append(c);
    }
    while (!out.isEmpty() && isWordInner(out.front()))
        out.remove(0, 1);
    while (!out.isEmpty() && isWordInner(out.back()))
        out.chop(1);
    return out.normalized(QString::NormalizationForm_C);
}

// "Bon... Alors, oui!" gives [bon] and [alors, oui]: the repeated full stops find no words
// collected and add no empty sentence.
std::vector<QStringList> textSentences(const QString& text)
{
    std::vector<QStringList> sentences;
    QStringList current;
    QString word;
    auto endWord = [&] {
        const QString w = recognizerWord(word);
        if (!w.isEmpty())
            current.append(w);
        word.clear();
    };
    auto endSentence = [&] {
        endWord();
        if (!current.isEmpty())
            sentences.push_back(current);
        current.clear();
    };
    for (QChar c : text) {
        if (c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026) || c == u';' || c == u':' || c == u'\n'
            || c == u'\r' || c == QChar(0x2029) || c == QChar(0x2028))
            endSentence();
        else if (c.isSpace())
            endWord();
        else
            word.append(c);
    }
    // Closes a last sentence that has no end mark.
    endSentence();
    return sentences;
}

ScriptLanguageModel ScriptLanguageModel::build(const std::vector<QStringList>& sentences, const QStringList& asides,
                                               double asideWeight, double discount)
{
    // Staying below 1 keeps a positive share for an n-gram seen once; staying above 0 leaves
    // something for the lower order.
    discount = std::clamp(discount, 0.01, 0.99);
    const QString start = QStringLiteral("<s>");
    const QString end = QStringLiteral("</s>");

    std::map<QString, int> unigrams;
    std::map<QString, Followers> bigrams;                    // history word → followers
    std::map<std::pair<QString, QString>, Followers> trigrams; // two-word history → followers
    int total = 0;
    for (const QStringList& sentence : sentences) {
        if (sentence.isEmpty())
            continue;
        QStringList s;
        s.reserve(sentence.size() + 2);
        s << start << sentence << end;
        // Starts at 1 because <s> is only ever a history, never a predicted word. "oui non" yields
        // three unigrams (oui, non, </s>), three bigrams and two trigrams.
        for (qsizetype i = 1; i < s.size(); ++i) {
            ++unigrams[s[i]];
            ++total;
            Followers& b = bigrams[s[i - 1]];
            ++b.counts[s[i]];
            ++b.total;
            if (i >= 2) {
                Followers& t = trigrams[{s[i - 2], s[i - 1]}];
                ++t.counts[s[i]];
                ++t.total;
            }
        }
    }

    QStringList extra;
    for (const QString& a : asides) {
        const QString w = recognizerWord(a);
        if (!w.isEmpty() && !unigrams.count(w) && !extra.contains(w))
            extra.append(w);
    }
    double asideShare = 0;
    // Without any script the asides take the whole probability; otherwise they get half at most.
    // With no asides to add, the share stays 0 and the script words sum to 1.
    if (!extra.isEmpty())
        asideShare = total == 0 ? 1.0 : std::clamp(asideWeight, 0.0, 0.5);

    // Unigram probabilities.
    QHash<QString, double> p1;
    for (const auto& [w, c] : unigrams)
        p1.insert(w, (1.0 - asideShare) * double(c) / double(total));
    for (const QString& w : extra)
        p1.insert(w, asideShare / double(extra.size()));

    // Bigram probabilities of seen pairs, interpolated with the unigrams.
    std::map<std::pair<QString, QString>, double> p2;
    QHash<QString, double> bow1;
    for (const auto& [h, f] : bigrams) {
        // The mass taken from the seen followers. With followers counted 3 and 1 and a discount of
        // 0.5, it is 0.5 * 2 / 4 = 0.25; a follower seen 3 times with unigram 0.2 then gets 2.5 /
        // 4 + 0.25 * 0.2 = 0.675.
        const double lower = discount * double(f.counts.size()) / double(f.total);
        double seen = 0, seenLower = 0;
        for (const auto& [w, c] : f.counts) {
            const double p = (double(c) - discount) / double(f.total) + lower * p1.value(w);
            p2[{h, w}] = p;
            seen += p;
            seenLower += p1.value(w);
        }
        // Scales the unigrams of unseen followers so that the whole distribution sums to 1. The
        // floors prevent a division by zero when the seen followers already cover all the unigram
        // mass.
        bow1.insert(h, std::max(1e-9, 1.0 - seen) / std::max(1e-9, 1.0 - seenLower));
    }

    std::map<std::tuple<QString, QString, QString>, double> p3;
    std::map<std::pair<QString, QString>, double> bow2;
    for (const auto& [h, f] : trigrams) {
        const double lower = discount * double(f.counts.size()) / double(f.total);
        double seen = 0, seenLower = 0;
        for (const auto& [w, c] : f.counts) {
            // at() finds its pair because each counted trigram had its last two words counted as a
            // bigram in the same step.
            const double back = p2.at({h.second, w});
            const double p = (double(c) - discount) / double(f.total) + lower * back;
            p3[{h.first, h.second, w}] = p;
            seen += p;
            seenLower += back;
        }
        bow2[h] = std::max(1e-9, 1.0 - seen) / std::max(1e-9, 1.0 - seenLower);
    }

    ScriptLanguageModel model;
    for (const auto& [w, c] : unigrams)
        if (w != end)
            model.vocabulary.append(w);
    model.vocabulary.append(extra);
    model.vocabulary.sort();

    QByteArray& out = model.arpa;
    // p1 holds </s> but not <s>, which is written separately below, hence the extra one. The
    // counts must match the lines in each section.
    const qsizetype unigramCount = qsizetype(p1.size()) + 1; // with <s>
    out += "\\data\\\n";
    out += "ngram 1=" + QByteArray::number(unigramCount) + '\n';
    out += "ngram 2=" + QByteArray::number(qsizetype(p2.size())) + '\n';
    out += "ngram 3=" + QByteArray::number(qsizetype(p3.size())) + "\n\n";

    out += "\\1-grams:\n";
    auto unigramLine = [&](const QString& w, double p) {
        out += logText(p) + ' ' + w.toUtf8();
        // Only words that occur as a history have a back-off weight; </s> and the asides have
        // none, which ARPA readers take as a factor of 1.
        if (bow1.contains(w))
            out += ' ' + logText(bow1.value(w));
        out += '\n';
    };
    // <s> is never predicted, so it gets the floor value, but its back-off weight is needed at the
    // start of a sentence.
    out += "-99 <s>";
    if (bow1.contains(start))
        out += ' ' + logText(bow1.value(start));
    out += '\n';
    // QHash has no stable key order; sorting makes the same script give the same text.
    QStringList ordered = p1.keys();
    ordered.sort();
    for (const QString& w : ordered)
        unigramLine(w, p1.value(w));

    out += "\n\\2-grams:\n";
    for (const auto& [key, p] : p2) {
        out += logText(p) + ' ' + key.first.toUtf8() + ' ' + key.second.toUtf8();
        // Pairs ending in </s> have no followers and so no weight.
        if (auto it = bow2.find(key); it != bow2.end())
            out += ' ' + logText(it->second);
        out += '\n';
    }

    out += "\n\\3-grams:\n";
    // The highest order carries no back-off weights.
    for (const auto& [key, p] : p3)
        out += logText(p) + ' ' + std::get<0>(key).toUtf8() + ' ' + std::get<1>(key).toUtf8() + ' '
               + std::get<2>(key).toUtf8() + '\n';
    out += "\n\\end\\\n";
    return model;
}

const QStringList& frenchAsideWords()
{
    // Fillers and the most frequent short words of spoken French.
    static const QStringList words = {
        QStringLiteral("euh"),    QStringLiteral("alors"),   QStringLiteral("donc"),   QStringLiteral("voilà"),
        QStringLiteral("bon"),    QStringLiteral("bah"),     QStringLiteral("ben"),    QStringLiteral("oui"),
        QStringLiteral("non"),    QStringLiteral("ah"),      QStringLiteral("oh"),     QStringLiteral("hein"),
        QStringLiteral("quoi"),   QStringLiteral("enfin"),   QStringLiteral("bref"),   QStringLiteral("pardon"),
        QStringLiteral("attends"), QStringLiteral("recommence"), QStringLiteral("je"),  QStringLiteral("tu"),
        QStringLiteral("il"),     QStringLiteral("elle"),    QStringLiteral("on"),     QStringLiteral("nous"),
        QStringLiteral("vous"),   QStringLiteral("ils"),     QStringLiteral("le"),     QStringLiteral("la"),
        QStringLiteral("les"),    QStringLiteral("un"),      QStringLiteral("une"),    QStringLiteral("des"),
        QStringLiteral("de"),     QStringLiteral("du"),      QStringLiteral("et"),     QStringLiteral("est"),
        QStringLiteral("c'est"),  QStringLiteral("pas"),     QStringLiteral("ne"),     QStringLiteral("que"),
        QStringLiteral("qui"),    QStringLiteral("en"),      QStringLiteral("à"),      QStringLiteral("au"),
        QStringLiteral("ça"),     QStringLiteral("ce"),      QStringLiteral("mais"),   QStringLiteral("ou"),
        QStringLiteral("très"),   QStringLiteral("bien"),    QStringLiteral("fait"),   QStringLiteral("va"),
        QStringLiteral("dire"),   QStringLiteral("faut"),    QStringLiteral("encore"), QStringLiteral("merci"),
    };
    return words;
}

} // namespace lisorel
