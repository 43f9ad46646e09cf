#pragma once

#include "speech/enginethread.h"
#include "speech/phonematcher.h"
#include "speech/readinggrammar.h"
#include "speech/speechengine.h"
#include "speech/speechmodels.h"
#include "speech/sphinxdecoder.h"

#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

class Defaults;

// The on-device recogniser's engine: PocketSphinx decoding on a thread of its own,
// with a language model made from the script being read. With an installed
// French model it takes that model's acoustic model and dictionary (script words
// the dictionary lacks cannot be heard; the model's own language model serves
// when there is no script). Otherwise it decodes with Debian's en-us acoustic
// model and a dictionary of French pronunciations from espeak-ng. A run is cut
// into utterances at the reader's pauses; its transcript is the finished
// utterances joined with the current hypothesis, and it ends (final) at the
// first pause once it has lasted runLength; the final result has no text when
// its transcript was told already. The next run's transcript starts with the
// last words this one told.
class PocketSphinxEngine final : public SpeechEngine {
public:
    struct Settings {
        // An installed French model; when absent, en-us with espeak-ng's readings.
        std::optional<speechmodels::PocketSphinxFiles> frenchModel;
        QString acousticModel; // en-us, for the script model
        // A folder of that model's parameters adapted to French speech
        // (englishModelAdaptedToFrench(), looked up when not given; empty:
        // the model as it is), made by Baum-Welch counts and MAP
        // re-estimation on the benchmark's choice half only (espeak-ng's `fr`
        // on lecture-choix.txt and the fr-CA speaker's `choix` prompts, as
        // made, through the telephone band, with room noise and with
        // reverberation: 128 passages, 15 minutes). Live (bench_voice_live,
        // README), on the voices and texts it never heard, frames within 2
        // words went from 92.0 to 95.0 % on average as made, 67.8 to 95.0 %
        // through the band, 93.5 to 94.8 % with room noise and 87.0 to
        // 95.0 % with reverberation; lag p95 under 800 ms on 20 of 20 (12).
        // Adapted on the readings as made only: 95.0, 94.2, 92.5, 91.1 %.
        std::optional<QString> adaptation;
        // The weights and beams were chosen with bench_voice on the choice half
        // of its two sets (espeak-ng and a human voice; frames within 2 words):
        // lw 10, wip 0.65, default beams 67 % / 53 %; wip 50: 74 % / 54 %;
        // with beam and pbeam 1e-60 and wbeam 1e-50: 74 % / 58 %; and lw 12:
        // 72 % / 61 %, at the same real-time factor (0.05).
        // The script model's discount, the share a word's successor in the
        // script leaves to any other word: 0.5 gave 72 % / 61 %; 0.3: 78 / 61;
        // 0.1: 81 / 70; 0.05: 82 / 71; 0.02: 82 / 69 (lw 12; at 0.05, lw 10
        // 81 / 64, lw 14 76 / 70; wip 5 to 1000 moved neither by 2 points).
        // With the decoder settings below, lw again: 10 gave 86.9 / 69.2 %,
        // 12 85.8 / 73.6 %, 14 85.8 / 75.5 %, 16 82.1 / 73.2 %, 18 81.9 / 71.6 %;
        // 14 gained on the human voice only, by little more than a run moves
        // under load (1.3 points), and lost on the measure half (82.2 / 76.7 %
        // against 83.2 / 78.6 %): 12 stays.
        double orderDiscount = 0.05;
        double asideWeight = 0.005;
        double languageWeight = 12.0;
        double wordInsertion = 50.0;
        // Further decoder settings, name then value. The phone lookahead
        // (-pl_window, 5 frames by default) holds the newest frames back from
        // the search, so every partial result came 50 ms late: without it, lag
        // p50 went from 119 / 122 ms to 65 / 76 ms and frames within 2 words
        // from 82 / 71 % to 84 / 74 % (window 10: 79 / 68 %). The Gaussians
        // scored per frame and codebook (-topn, 4 by default) for a voice the
        // model was not trained on: 8 gave 85 / 74 %, 16 86 / 75 % (and the
        // first match after 6 words instead of 11 on the human voice), 32
        // 87 / 74 % and 64 88 / 75 % at a real-time factor of 0.04, 0.05,
        // 0.06, 0.11 and 0.21.
        QStringList decoderOptions = {QStringLiteral("-beam"),      QStringLiteral("1e-60"), QStringLiteral("-pbeam"),
                                      QStringLiteral("1e-60"),      QStringLiteral("-wbeam"), QStringLiteral("1e-50"),
                                      QStringLiteral("-pl_window"), QStringLiteral("0"),     QStringLiteral("-topn"),
                                      QStringLiteral("16")};
        // The cepstral mean (c0 … c12) that the en-us model starts a voice
        // with until the reader's own is heard (empty: the model's own, 41.0,
        // -5.3, -0.1 …): the mean of the speech of the benchmark's two choice
        // voices (BM_FrenchVoiceMean), espeak-ng's and a human one's, whose c0
        // are 55.7 and 56.3. It replaced a start held back until 1.5 s of
        // speech gave the reader's own estimate, then decoded again: on the
        // choice half (espeak-ng / human) the first match came after 2 / 6
        // words with it, 1 / 5 with the model's mean and no hold, 1 / 4 with
        // this one, at 85 / 74 % of frames within 2 words either way (a hold
        // of 0.5 s: 4 / 6 words; of 1 s: 14 / 6).
        std::vector<float> startMean = {55.98f, 4.29f,  0.44f, 15.86f, -7.71f, -1.72f, 3.42f,
                                        -13.25f, -0.55f, -2.73f, 3.29f, -2.66f, -0.04f};
        // The same voices' mean through the telephone band (BM_FrenchVoiceMean/1),
        // for a reader whose first bandSeconds of speech have next to nothing
        // above it (VoiceBand, a headset's hands-free link): the current
        // utterance is heard again from its start with it, and nothing is shown
        // before the band is told (empty: startMean for every reader). With
        // startMean, through the band the espeak-ng readings were first
        // matched at their 25th to 32nd word; with this one at their second.
        // Live (bench_voice_live, README), the held-out readings through the
        // band went from 51.9 to 59.2 % of frames within 2 words on average,
        // the chosen fr-CA prompts from 65.1 to 63.2 %.
        std::vector<float> narrowStartMean = {45.83f, 30.73f, -39.71f, 34.41f, -19.50f, -20.57f, 18.64f,
                                              -33.92f, 0.02f,  2.73f,   -13.43f, 9.41f,  -9.33f};
        double bandSeconds = 0.3;

        // With the en-us model, decode with a grammar around the reader's place
        // (ReadingGrammar) instead of the script's language model: its weight,
        // and its word insertion penalty (the language model's 50 is paid by
        // every silence in a grammar; a tiny one lets a silence swallow words).
        // Chosen with bench_voice on its choice half: free decoding 85.3 / 73.4 %
        // of frames within 2 words (espeak-ng / human); the grammar with a first,
        // narrower window at weight 7 85.9 / 69.9 %, 10 90.0 / 79.8 %, 14 lost
        // the espeak-ng reading; as shipped 87.0 / 83.3 %. bench_voice_live has
        // its figures on the voices the choice never heard.
        bool grammar = true;
        double grammarWeight = 10.0;
        double grammarInsertion = 1.0;
        // What of the grammar's hypotheses is held back (ReadingGrammar::shown).
        // Chosen with bench_voice on its choice half (espeak-ng / human): with
        // a skip shown at once and a jump on its first hypothesis, the line
        // moved 14 / 13 words during the aside (91.5 / 83.2 % of frames within
        // 2 words, re-lock after the skip 4 / 2 and the repeat 3 / 3 words);
        // a skip shown on 2 words in a row: 4 / 13 (92.4 / 83.5 %); 3 in a
        // row: no better; also a jump on a second hypothesis: 4 / 1 words
        // (91.4 / 82.9 %, re-lock 5 / 4 and 5 / 5 words). Later, with the
        // escapes below (91.3 / 83.1 %, aside 4 / 1 words, re-lock after the
        // skip 5 / 4, the repeat 5 / 5): a jump on 3 in a row, re-lock 4 / 4
        // and 5 / 3 words (on 4 in a row without a second hypothesis: 4 / 3
        // and 3 / 3, but the human aside moved 13 words; on 5 in a row:
        // 6 / 6 and 6 / 5). A word after 3 garbage words shown only on 4 in a
        // row (afterGarbage 3, garbageRun 4) held the espeak-ng aside to 1
        // word (2 garbage words, or 3 in a row: 90.4 / 82.5 % or aside 4 / 1),
        // but on the held-out readings the fr-CA prompts through the band lost
        // the line after the skip (55 → 25 % within 2 words), and the
        // held-out espeak-ng asides as made still moved 4-6 words: it is off.
        // Words an utterance showed stay shown when the decoder takes them
        // back (keepShown), so that the line does not go back under a reader
        // reading on: on the choice half 91.3 / 83.1 → 94.8 / 86.6 % within
        // 2 words, the line sent back 27 / 59 → 0 / 1 times. Live (README),
        // the held-out readings gained on every voice and channel (as made
        // 90.2 → 91.8 % on average, through the band 60.4 → 67.9 %); the
        // held-out fr-CA prompts' aside as made moved 12 words instead of 4.
        // With the adapted model, what still moved the line in an aside: its
        // first sounds heard as the next sentence's third and fourth words
        // (a skip of its first two), words heard in a row with garbage between
        // them, and a jump to a sentence start a word or two short of its run.
        // A skip of a sentence's first words shown on 3 in a row (startSkipRun),
        // a skip's run only once the hypothesis before had it (steadySkips),
        // garbage breaking a run (garbageBreaks; a jump back, the reader
        // reading again, excepted) and a jump's run starting where it lands
        // (jumpLanding): on the choice half the espeak-ng aside moved 0 words
        // instead of 23 (93.2 → 94.8 % within 2 words; human 91.2 → 90.8 %, its
        // aside 1 word). Offline on the held-out voices (BM_Asides) asides
        // within 2 words 2 → 13 of 28, and on asides and voices none of this
        // was looked at (apartes.txt 7-10, fr+m5, fr+f4) 2 → 21 of 38, median
        // 6 → 0.5 words, frames within 2 words 93.6 → 94.0 %. Live
        // (bench_voice_live, README) the held-out asides within 2 words on 8
        // of 20 instead of 1, frames within 2 words 94.6 → 94.5 %.
        // A word a step behind the reader that the next word leaves for where
        // the reader was is left out at once (behindLeftOut): the fr-CA
        // prompts through the band, taken for lost while reading a paragraph
        // again, heard the word two behind the reader's and then the reader's
        // own in a row, and the line stood still for 5 s. Live (README) those
        // prompts through the band 89.6-90.1 → 92.8-93.5 % within 2 words.
        ReadingGrammar::Hold hold = {.skipRun = 2,
                                     .steadyJumps = true,
                                     .jumpRun = 3,
                                     .keepShown = true,
                                     .startSkipRun = 3,
                                     .steadySkips = true,
                                     .garbageBreaks = true,
                                     .jumpLanding = true,
                                     .behindLeftOut = true};
        // The grammar's escapes to sentence starts, chosen the same way: at
        // 0.05 the human aside was heard as a sentence 31 words on and the
        // line moved 36 words (82.4 % within 2 words); 0.005 to 0.0005 held
        // it to 1 word (82.4-83.1 %), 0.0002 lost the re-lock after the
        // repeat (11 words instead of 5). A cheaper garbage loop (each phone
        // 0.035 to 0.1 instead of 0.023) held the espeak-ng aside to 1-3 words
        // but lost 1-10 / 11-22 points. Live (README), the held-out readings
        // gained, and the chosen fr-CA prompts through the band lost the line.
        ReadingGrammar::Weights weights = {.escape = 0.002};
        // Speech heard for this long (seconds) while the line went on by fewer
        // than lostWords words: the reader is lost to the grammar's window (a
        // skip it did not follow, a reader going on without the pause that
        // aims it again), which is aimed again, the reader anywhere in it
        // (0: never). Through the band, the chosen espeak-ng reading heard the
        // 16 s after its skip as garbage in one utterance and never found the
        // reader again. On the choice half as made (bench_voice): 91.1 / 83.1 %
        // of frames within 2 words without it, 91.3 / 83.1 % with it, the
        // espeak-ng aside 2 words instead of 4. Live (bench_voice_live,
        // README): the chosen espeak-ng reading through the band 51.2 → 57.0 %
        // (re-lock after the skip 47 → 26 words); the held-out readings on
        // average 88.7 → 89.9 % as made, 50.4 → 53.1 % through the band,
        // 90.3 → 91.3 % with room noise, 82.7 → 83.2 % with reverberation; but
        // the chosen fr-CA prompts through the band lose the line at the start
        // more often (3 runs of 4, 1 of 6 before). 4 s and 5 words gave 88.4 /
        // 51.4 / 91.3 / 82.7 %; the window then 100 words behind and 200 on kept
        // those prompts and lost the held-out ones through the band (50 → 40 %);
        // with 3 words a reader misheard as walking on through the sentences
        // behind stays lost.
        double lostAfter = 5.0;
        int lostWords = 5;

        // A second decoder hears phones freely (Debian's en-us phone model at
        // weight phoneWeight), and where they fit in the whole script
        // (PhoneMatcher) is a second opinion: a reader it finds more than
        // phoneFar words from where the grammar has them, whom the grammar's
        // window cannot reach or the decoder hears as other words of it, is
        // looked for there (checked every phoneEvery seconds of speech). A
        // reader gone on 117 words in the middle of a sentence was heard as
        // the sentences in between and never found; with it, found 29 words
        // on. Its thresholds are PhoneMatcher's: with a fit of 7 over 3
        // elsewhere, asides were taken for script (fits of 7-10); the reader
        // fitted at 11-26. On the choice half (bench_voice) 94.8 / 86.6 →
        // 94.8 / 86.7 % of frames within 2 words, its CPU per audio second
        // 0.11 → 0.19; live (README), over 48 readings it moved the line
        // once, to a reader just past the skip.
        bool phoneMatch = true;
        PhoneMatcher::Settings phoneMatching;
        double phoneWeight = 1.0;
        int phoneFar = 20;
        double phoneEvery = 0.5;
    };

    static constexpr double runLength = 30.0;
    // How many of a run's last words start the next run's transcript.
    static constexpr int carriedWords = 6;
    // Longer scripts are decoded freely: the grammar's dictionary holds a
    // word for each position of the script.
    static constexpr int grammarMostWords = 20000;

    explicit PocketSphinxEngine(Settings settings);
    // Returns at once: a model being built is abandoned and its job ends on
    // the engine's thread.
    ~PocketSphinxEngine() override;

    // The engine this machine offers, or why there is none: recognizerUnavailable
    // without an acoustic model, onDeviceRecognitionUnavailable without a French
    // model and without espeak-ng.
    static std::shared_ptr<SpeechEngine> make(const Defaults& defaults, SpeechError* error);

    // A newer preparation for another vocabulary abandons one still running:
    // that one ends with recognizerUnavailable.
    void prepare(const RecognitionVocabulary& vocabulary, Done done) override;
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override;

    // The models for a vocabulary (engine thread; also used by the benchmarks).
    // Nothing, with the reason, when espeak-ng fails.
    std::optional<SphinxDecoder::Model> scriptModel(const RecognitionVocabulary& vocabulary, QString* error);

private:
    // What the engine's jobs work on; they share it, so that a job still
    // running when the engine goes keeps it until it ends.
    struct Worker;
    std::shared_ptr<Worker> m_worker;
    EngineThread m_thread;
};

} // namespace lisorel
