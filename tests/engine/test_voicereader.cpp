// Voice following end to end without audio: a script read aloud by a simulated
// reader whose recogniser hears growing partial transcripts, with mistakes, a
// skipped sentence, a sentence read twice and an aside.
#include "voicefixture.h"

#include <cstdio>

namespace lisorel::test {
namespace {

// Three paragraphs of twelve sentences; each sentence is one string.
const char* const kSentences[] = {
    "Bonjour à toutes et à tous, et merci d'être venus si nombreux ce soir.",
    "Nous allons parler ensemble d'un projet qui nous tient vraiment à cœur.",
    "Depuis trois ans, notre équipe construit une bibliothèque ouverte au quartier.",
    "Chaque samedi, des enfants viennent y lire des contes avec leurs parents.",
    "Les bénévoles rangent les livres, réparent les reliures et accueillent les visiteurs.",
    "Cette année, la mairie nous a prêté une salle plus grande près du marché.",
    "Nous avons pu ouvrir un atelier d'écriture pour les adolescents du collège.",
    "Leurs textes seront publiés dans un petit recueil au printemps prochain.",
    "Il nous manque encore des étagères solides et quelques lampes de lecture.",
    "Si vous voulez nous aider, passez nous voir ou parlez-en autour de vous.",
    "Chaque geste compte, même une heure par mois pour tenir la permanence.",
    "Merci encore pour votre écoute, et à très bientôt dans nos murs.",
};
constexpr int kSentenceCount = int(std::size(kSentences));
constexpr int kWordsPerLine = 7;
constexpr double kWordSeconds = 0.4;   // a word spoken every 0.4 s
constexpr double kRecogniserLag = 0.3; // a word reaches the transcript 0.3 s after it was said

constexpr int kAside = -1;  // a word of the aside
constexpr int kFiller = -2; // a hesitation while reading

// One thing the reader says: a word of the script (its index), a filler or an aside.
struct Spoken {
    QString heard;  // what the recogniser writes
    int scriptWord; // the script word, or kAside, kFiller
    double at;      // when it reaches the transcript
    bool newUtterance = false;
    bool revisesLast = false; // the recogniser changed its mind about its last word
};

class VoiceReaderTest : public VoiceTest {
protected:
    void SetUp() override
    {
        QStringList sentences;
        for (const char* sentence : kSentences)
            sentences.push_back(QString::fromUtf8(sentence));
        // Lay the words out seven to a line.
        const QStringList all = sentences.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString text;
        std::vector<double> tops;
        for (int i = 0; i < all.size(); ++i) {
            if (i % kWordsPerLine == 0) {
                if (i > 0)
                    text += QLatin1Char('\n');
                tops.push_back(80.0 * double(tops.size()));
            } else {
                text += QLatin1Char(' ');
            }
            text += all[i];
        }
        geometry.setText(text, tops);
        engine().load(ScriptDocument::make(QStringLiteral("Discours"), clock.now()), text);
        frame(0);
        int word = 0;
        for (const QString& sentence : sentences) {
            const int count = int(sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
            firstWord.push_back(word);
            word += count;
        }
        firstWord.push_back(word);
    }

    // The reader's words: sentence by sentence in `order`, with every seventh
    // word misheard, a first wrong guess revised on every eleventh and a
    // hesitation after every thirteenth; the recogniser starts a new transcript
    // at each paragraph.
    std::vector<Spoken> speak(const std::vector<int>& order, const QStringList& asideAfter, int asideSentence)
    {
        std::vector<Spoken> spoken;
        double t = 1.0;
        int n = 0;
        for (int sentence : order) {
            const bool paragraph = sentence % 4 == 0;
            for (int w = firstWord[sentence]; w < firstWord[sentence + 1]; ++w) {
                QString heard = engine().words()[std::size_t(w)].text.toLower();
                heard.remove(QRegularExpression(QStringLiteral("[.,]")));
                const bool first = paragraph && w == firstWord[sentence];
                if (++n % 7 == 0 && heard.size() > 3)
                    heard = heard.left(heard.size() - 2) + QStringLiteral("é"); // misheard
                if (n % 11 == 0) {
                    spoken.push_back({QStringLiteral("vingt"), w, t + kRecogniserLag - 0.15, first});
                    spoken.push_back({heard, w, t + kRecogniserLag, false, true});
                } else {
                    spoken.push_back({heard, w, t + kRecogniserLag, first});
                }
                t += kWordSeconds;
                if (n % 13 == 0) {
                    spoken.push_back({QStringLiteral("euh"), kFiller, t + kRecogniserLag});
                    t += kWordSeconds;
                }
            }
            t += 0.3; // the breath between sentences
            if (sentence == asideSentence) {
                for (const QString& word : asideAfter) {
                    spoken.push_back({word, kAside, t + kRecogniserLag});
                    t += kWordSeconds;
                }
                t += 0.5;
            }
        }
        return spoken;
    }

    // The distance in words between the reader's word and the line shown at the reading line.
    int distanceFromReader(int reader)
    {
        const int shown = engine().geometry().readingWord(engine().offset());
        const std::optional<LineSpan> span = engine().lineSpan(shown);
        if (!span)
            return 1 << 20;
        if (reader < span->first)
            return span->first - reader;
        if (reader >= span->next)
            return reader - (span->next - 1);
        return 0;
    }

    std::vector<int> firstWord;
};

TEST_F(VoiceReaderTest, TheTextFollowsTheReader)
{
    // Sentence 4 skipped, sentence 7 read twice, an aside after sentence 9.
    const std::vector<int> order{0, 1, 2, 3, 5, 6, 7, 7, 8, 9, 10, 11};
    const QStringList aside = QStringLiteral("bon alors attendez je bois un peu d'eau pardon")
                                  .split(QLatin1Char(' '));
    const std::vector<Spoken> spoken = speak(order, aside, 9);
    startVoice();

    QStringList transcript;
    std::size_t next = 0;
    int reader = 0;          // the script word the reader said last
    double readerSince = 0;  // when the reader went to another place (a skip, a repeat)
    int framesCounted = 0, framesNear = 0, framesRead = 0, framesReadNear = 0;
    double asideStart = -1, asideEnd = -1, offsetBeforeAside = 0, asideDrift = 0;
    // Words said since the last jump until the text is back with the reader.
    std::vector<int> relock;
    bool locked = true;
    const double t0 = clock.mediaTime();
    const double end = spoken.back().at + 2;

    while (clock.mediaTime() - t0 < end) {
        const double now = clock.mediaTime() - t0;
        while (next < spoken.size() && spoken[next].at <= now) {
            const Spoken& s = spoken[next++];
            if (s.newUtterance)
                transcript.clear();
            if (s.revisesLast)
                transcript.removeLast();
            transcript.push_back(s.heard);
            if (s.scriptWord >= 0) {
                if (s.scriptWord != reader + 1 && s.scriptWord != reader && next > 1) {
                    readerSince = now;
                    relock.push_back(0);
                    locked = false;
                }
                reader = s.scriptWord;
                if (asideStart >= 0 && asideEnd < 0)
                    asideEnd = now;
            } else if (s.scriptWord == kAside && asideStart < 0) {
                asideStart = now;
                offsetBeforeAside = engine().offset();
            }
            engine().handleHeard(transcript.join(QLatin1Char(' ')));
            if (!locked && s.scriptWord >= 0) {
                ++relock.back();
                locked = std::abs(engine().matchedWordIndex() - reader) <= 2;
            }
        }
        frame(1.0 / 60);
        const bool inAside = asideStart >= 0 && (asideEnd < 0 || now < asideEnd + 0.5);
        if (inAside)
            asideDrift = std::max(asideDrift, std::abs(engine().offset() - offsetBeforeAside));
        if (now > spoken.front().at && !inAside && next < spoken.size()) {
            ++framesRead;
            framesReadNear += distanceFromReader(reader) <= 2 ? 1 : 0;
        }
        // Read passages only, once the text had a few words to go on.
        if (now > 2.5 && now - readerSince > 3 && !inAside && next < spoken.size()) {
            ++framesCounted;
            if (distanceFromReader(reader) <= 2)
                ++framesNear;
        }
    }

    const double near = double(framesNear) / framesCounted;
    ASSERT_EQ(relock.size(), 2u); // the skip and the repeat
    std::printf("[ figures  ] reading line within two words of the reader: %.1f %% of %d frames on read "
                "passages (%.1f %% of all %d frames, the 3 s after each jump included); back with the reader "
                "%d words after the skip, %d after the repeat; %.0f points moved during the aside\n",
                100 * near, framesCounted, 100.0 * framesReadNear / framesRead, framesRead, relock[0], relock[1],
                asideDrift);
    RecordProperty("withinTwoWordsPercent", int(std::lround(100 * near)));
    EXPECT_GE(near, 0.9);
    EXPECT_TRUE(locked);
    EXPECT_LE(relock[0], 6);
    EXPECT_LE(relock[1], 6);
    EXPECT_LT(asideDrift, 80.0) << "the text jumped during the aside";
    // At the end the text is on the last line.
    EXPECT_GE(engine().matchedWordIndex(), firstWord[kSentenceCount] - 3);
}

} // namespace
} // namespace lisorel::test
