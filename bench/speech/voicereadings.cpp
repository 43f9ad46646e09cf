/*
 * Makes the readings the benchmarks play: audio together with the time at which each word is said,
 * and the places where the reader repeats, skips or breaks off. espeakReading and humanReading
 * both lay the paragraphs out with plan, gather audio and word times, mark the plan's moments,
 * resample with sox and end with finish, which shifts the word times and so has to come last.
 * Synthetic speech takes its times from espeak-ng's word events, recorded prompts from a forced
 * alignment by PocketSphinx, and checkForcedAlignment measures the second method against the
 * first. throughChannel spoils a finished reading's sound without moving its words, and
 * speechCepstralMean averages its cepstra.
 */
#include "voicereadings.h"

#include "script/scriptword.h"
#include "speech/frenchlexicon.h"
#include "speech/monofeed.h"
#include "speech/scriptlanguagemodel.h"
#include "speech/sphinxdecoder.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <espeak-ng/speak_lib.h>
#include <pocketsphinx.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/fsg_model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lisorel::bench {

namespace {

const QString kFolder = QStringLiteral(LISOREL_BENCH_SPEECH_DATA);
const QString kSounds = QStringLiteral("/usr/share/asterisk/sounds/fr_CA_f_June/");

// Said between two paragraphs of the espeak-ng readings.
const QString kEspeakAside[] = {
    QStringLiteral("Pardon, mon téléphone sonne, je le coupe tout de suite et on reprend."),
    QStringLiteral("Attendez, je bois une gorgée d'eau, voilà, c'est reparti."),
};

// These names are part of the data: they complete the script files' names and are matched against
// the first column of prompts.txt.
QString halfName(Half half) { return half == Half::Choice ? QStringLiteral("choix") : QStringLiteral("mesure"); }

// One piece of a reading: a paragraph of the script (its index), or the aside (−1).
struct Segment {
    int paragraph = -1;
    QString text;
};

// Paragraphs in order; the one at a quarter is read twice, the aside comes
// after the middle one, the one at three quarters is skipped.
std::vector<Segment> plan(const QStringList& paragraphs, const QString& aside)
{
    // Eight paragraphs give 0 1 2 2 3 4 aside 5 7: the repeat is at 2, the aside after 4, and 6 is
    // skipped. Something follows the skipped paragraph from five paragraphs up; with fewer, the
    // skipped one is the last.
    const int n = int(paragraphs.size());
    const int repeat = n / 4, asideAfter = n / 2, skip = 3 * n / 4;
    std::vector<Segment> out;
    for (int p = 0; p < n; ++p) {
        if (p == skip)
            continue;
        out.push_back({p, paragraphs[p]});
        if (p == repeat)
            out.push_back({p, paragraphs[p]});
        if (p == asideAfter)
            out.push_back({-1, aside});
    }
    return out;
}

// Where each paragraph starts in the script (paragraphs joined by line breaks).
std::vector<int> paragraphStarts(const QStringList& paragraphs)
{
    std::vector<int> starts;
    int at = 0;
    for (const QString& p : paragraphs) {
        starts.push_back(at);
        // The extra 1 is the line break that joins the paragraphs: "abc" and "de" start at 0 and
        // 4. The script must be joined with exactly one character for this to hold.
        at += int(p.size()) + 1;
    }
    return starts;
}

// The script word holding UTF-16 offset `at`, or the next one.
int wordAt(const std::vector<ScriptWord>& words, int at)
{
    // Finds the first word that ends after the offset. With words at [0, 3) and [4, 6), offset 2
    // gives the first, and offset 3, the space, gives the second. Past the last word the answer is
    // −1.
    auto it = std::lower_bound(words.begin(), words.end(), at, [](const ScriptWord& w, int a) { return w.end <= a; });
    return it == words.end() ? -1 : int(it - words.begin());
}

// Fills in where the plan's moments fall, from the first word of each segment.
void markPlan(Reading& r, const std::vector<std::size_t>& firstWord, const std::vector<Segment>& segments)
{
    // Segments follow each other in r.words, so each ends just before the next one's first word,
    // and firstWord needs an entry for each. In 0 1 2 2 3 4 aside 5 7, the second 2 sets
    // repeatStart and the 7, coming after 5, sets skipResume.
    int previous = -1; // the paragraph read last
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::size_t first = firstWord[s];
        const std::size_t next = s + 1 < segments.size() ? firstWord[s + 1] : r.words.size();
        const int paragraph = segments[s].paragraph;
        if (paragraph < 0) {
            r.asideFirst = first;
            r.asideLast = next - 1;
            // `previous` is left as it was, so the paragraph after the aside is compared with the
            // one before it and the aside is not taken for a jump.
            continue;
        }
        // A segment without words has no last word, so it makes no passage.
        if (next > first)
            r.passages.emplace_back(first, next - 1);
        if (paragraph == previous)
            r.repeatStart = first;
        else if (previous >= 0 && paragraph > previous + 1)
            r.skipResume = first;
        previous = paragraph;
    }
}

// Feeds `input` to a program and gives back what it wrote to its standard output. A program that
// does not start, crashes or exits with a code other than 0 gives nothing, and `error` then holds
// the reason, with up to 300 characters of its error output.
std::optional<QByteArray> run(const QString& program, const QStringList& args, const QByteArray& input,
                              QString* error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = program + QStringLiteral(" does not start");
        return std::nullopt;
    }
    p.write(input);
    // The programs run here as filters read until their input ends, so the channel has to be
    // closed for them to finish.
    p.closeWriteChannel();
    QByteArray out;
    // Output is taken while the program runs. A long reading is more than a pipe holds, and a
    // program blocked on a full pipe would never exit.
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
    }
    // Picks up what arrived between the last read and the program's end.
    out += p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError()).left(300);
        return std::nullopt;
    }
    return out;
}

std::vector<float> floats(const QByteArray& raw)
{
    // Bytes at the end that do not make a whole float are left out: 10 bytes give 2 samples.
    std::vector<float> out(std::size_t(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    return out;
}

QByteArray bytes(const std::vector<float>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

std::optional<std::vector<float>> resampled(const std::vector<float>& in, int from, QString* error)
{
    // Raw audio has no header, so the format is spelled out once for the input and once for the
    // output; sox applies options to the file named after them. It must stay 32-bit float mono,
    // which is what bytes and floats carry.
    const QStringList raw = {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                             QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
                             QStringLiteral("-c"), QStringLiteral("1")};
    const auto out = run(QStringLiteral("sox"),
                         raw + QStringList{QStringLiteral("-r"), QString::number(from), QStringLiteral("-")} + raw
                             + QStringList{QStringLiteral("-r"), QString::number(int(Reading::rate)),
                                           QStringLiteral("-")},
                         bytes(in), error);
    if (!out)
        return std::nullopt;
    return floats(*out);
}

// A second of lead-in before the first word, three after the last, and the
// faint noise of a real microphone over all of it (the same noise each run).
void finish(Reading& r, std::vector<float> audio)
{
    const std::size_t lead = std::size_t(Reading::rate), tail = std::size_t(3 * Reading::rate);
    r.audio.assign(lead, 0.0f);
    r.audio.insert(r.audio.end(), audio.begin(), audio.end());
    r.audio.insert(r.audio.end(), tail, 0.0f);
    // The fixed seed makes the noise the same each time. The upper 24 bits of the state give a
    // value from 0 up to 1, so what is added lies between −0.001 and 0.001. The 32-bit state wraps
    // around by design of the arithmetic.
    quint32 seed = 12345;
    for (float& s : r.audio) {
        seed = seed * 1664525u + 1013904223u;
        s += (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.002f;
    }
    // The words move by the one second of lead-in put before the audio. Passages and the plan's
    // moments are positions in the list of words and need no change.
    for (SpokenWord& w : r.words) {
        w.start += 1.0;
        w.end += 1.0;
    }
}

// The last sample of [from, to) that is not silence, as a time.
double soundEnd(const std::vector<float>& audio, double rate, double from, double to)
{
    // Goes back from `to` while samples stay under 0.02, but never further than one sample after
    // `from`. In a silent stretch the result is thus just after `from`, and the caller sets a
    // least length.
    std::size_t a = std::size_t(std::max(0.0, from * rate));
    std::size_t b = std::min(audio.size(), std::size_t(std::max(0.0, to * rate)));
    while (b > a + 1 && std::fabs(audio[b - 1]) < 0.02f)
        --b;
    return double(b) / rate;
}

// --- espeak-ng --------------------------------------------------------------

struct Synthesis {
    std::vector<float> audio;
    std::vector<std::pair<int, double>> words; // text position (0-based), start
};

// The callback is given no place to write to by its caller, so it goes through the two globals
// below. The lock lets one synthesis at a time use them.
std::mutex espeakMutex;
// Points to the caller's result while espeak-ng speaks and is null the rest of the time.
Synthesis* espeakTarget = nullptr;
// Samples a second, as told by espeak-ng when it starts; 0 means it has not been started yet.
int espeakRate = 0;

int espeakCallback(short* wav, int count, espeak_EVENT* events)
{
    // espeak-ng can call without samples, to hand over events alone. 16-bit samples are brought to
    // the range −1 to 1.
    if (wav)
        for (int i = 0; i < count; ++i)
            espeakTarget->audio.push_back(float(wav[i]) / 32768.0f);
    // The list has no count; a closing event marks its end. Positions are counted from 1 by
    // espeak-ng and from 0 in Synthesis, hence the −1.
    for (; events->type != espeakEVENT_LIST_TERMINATED; ++events)
        // espeak-ng also ends each sentence with an empty word event that points
        // back into the text: it is no word said.
        if (events->type == espeakEVENT_WORD && events->length > 0)
            espeakTarget->words.emplace_back(events->text_position - 1, double(events->sample) / espeakRate);
    // 0 tells espeak-ng to go on; another value would stop the synthesis.
    return 0;
}

Synthesis synthesize(const QString& text, const QString& voice)
{
    std::lock_guard guard(espeakMutex);
    // Done once for the process; later calls only choose the voice and the pace.
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        espeak_SetSynthCallback(espeakCallback);
    }
    const QByteArray voiceName = voice.toUtf8();
    // An unknown voice gives an empty result, which espeakReading reports as no audio.
    if (espeak_SetVoiceByName(voiceName.constData()) != EE_OK)
        return {};
    espeak_SetParameter(espeakRATE, 150, 0); // a calm reading pace, words a minute
    Synthesis out;
    espeakTarget = &out;
    const QByteArray utf8 = text.toUtf8();
    // The length includes the closing zero byte. Word positions come back in characters, while the
    // callers count UTF-16 units; the two agree as long as the text has no character outside the
    // basic plane.
    espeak_Synth(utf8.constData(), std::size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 nullptr);
    // Returns once the speech is done, so `out` is complete before the pointer to it is cleared.
    espeak_Synchronize();
    espeakTarget = nullptr;
    return out;
}

// --- Forced alignment ----------------------------------------------------------

// When each word of `words` is said in `pcm` (16 kHz), by PocketSphinx held to
// exactly these words in this order; nothing when the alignment fails.
std::optional<std::vector<std::pair<double, double>>> forceAlign(const std::vector<float>& pcm, const QStringList& words)
{
    // No words is a success with no times, not a failure. checkForcedAlignment meets this case on
    // a stretch that holds only the aside.
    if (words.isEmpty())
        return std::vector<std::pair<double, double>>{};
    // Each word needs one dictionary entry however often it is said; the grammar below still has
    // one step for each time.
    QStringList unique = words;
    unique.removeDuplicates();
    const auto ipa = frenchlexicon::espeakIpa(unique);
    if (!ipa)
        return std::nullopt;
    QTemporaryDir dir;
    const QString dictPath = dir.filePath(QStringLiteral("align.dict"));
    {
        // The inner block closes the file, so its content is on disk before the decoder reads it.
        QFile f(dictPath);
        if (!f.open(QIODevice::WriteOnly))
            return std::nullopt;
        f.write(frenchlexicon::dictionary(unique, *ipa));
    }
    const QByteArray hmm = QFile::encodeName(englishAcousticModel()), dict = QFile::encodeName(dictPath);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                   "-logfn", "/dev/null", "-dither", "no", "-bestpath", "no", nullptr);
    if (!config)
        return std::nullopt;
    ps_decoder_t* ps = ps_init(config);
    // The decoder keeps its own hold on the configuration, so this one is released whether or not
    // ps_init succeeded.
    cmd_ln_free_r(config);
    if (!ps)
        return std::nullopt;
    logmath_t* lmath = ps_get_logmath(ps);
    // A chain with one state more than there are words: three words give 0 → 1 → 2 → 3. The only
    // way from start to end says each word once, in order. Each step has log probability 0, that
    // is, certainty.
    fsg_model_t* fsg = fsg_model_init("align", lmath, 1.0, int32(words.size() + 1));
    fsg->start_state = 0;
    fsg->final_state = int32(words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        const int wid = fsg_model_word_add(fsg, words[i].toUtf8().constData());
        fsg_model_trans_add(fsg, int32(i), int32(i + 1), 0, wid);
    }
    std::optional<std::vector<std::pair<double, double>>> out;
    if (ps_set_fsg(ps, "align", fsg) == 0 && ps_set_search(ps, "align") == 0) {
        std::vector<int16> samples(pcm.size());
        // Samples beyond full scale are clamped first, as a value too large for 16 bits would not
        // convert to anything meaningful.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            samples[i] = int16(std::lrint(std::clamp(pcm[i], -1.0f, 1.0f) * 32767.0f));
        ps_start_utt(ps);
        // The last argument says that this is the whole utterance, so the decoder can normalise
        // over all of it and not guess from its beginning.
        ps_process_raw(ps, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(ps);
        std::vector<std::pair<double, double>> times;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            QString w = QString::fromUtf8(ps_seg_word(seg));
            // A second pronunciation comes back with a number, as in "les(2)", which must go
            // before the comparison. A parenthesis in first place belongs to one of the decoder's
            // own markers and is left alone.
            if (const qsizetype paren = w.indexOf(u'('); paren > 0)
                w.truncate(paren);
            // Segments are matched with the words in order; silences and fillers match nothing and
            // are passed over.
            if (times.size() < std::size_t(words.size()) && w == words[qsizetype(times.size())]) {
                int sf = 0, ef = 0;
                ps_seg_frames(seg, &sf, &ef);
                // Frames come 100 a second and the end frame belongs to the word, hence the 1
                // added: frames 12 to 30 are 0.12 to 0.31 s.
                times.emplace_back(sf / 100.0, (ef + 1) / 100.0);
            }
        }
        // Either each word has its times or the alignment counts as failed, so callers can use one
        // index for the words and the times.
        if (times.size() == std::size_t(words.size()))
            out = std::move(times);
    } else {
        fsg_model_free(fsg);
    }
    ps_free(ps);
    return out;
}

// The recogniser words of script words [first, last), with their script indexes.
void spokenForms(const std::vector<ScriptWord>& words, int first, int last, QStringList& forms, std::vector<int>& indexes)
{
    // Both lists are added to in step and are not cleared first. A word with no recogniser form
    // gets no entry in either, so a place in `forms` is not an offset from `first`.
    for (int i = first; i < last; ++i) {
        const QString w = recognizerWord(words[std::size_t(i)].text);
        if (w.isEmpty())
            continue;
        forms << w;
        indexes.push_back(i);
    }
}

std::optional<QStringList> readLines(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    QStringList lines;
    // Blank lines and lines starting with '#' are left out. The '#' has to be the very first
    // character: after a space the line is kept as text.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#'))
            lines << line.trimmed();
    return lines;
}

} // namespace

QStringList moreAsides()
{
    // The reason is dropped: without the file there are simply no more asides.
    QString why;
    const auto lines = readLines(kFolder + QStringLiteral("/apartes.txt"), &why);
    return lines ? *lines : QStringList();
}

std::optional<Reading> espeakReading(Half half, QString* error, const QString& voice, const QString& aside)
{
    const auto paragraphs = readLines(kFolder + QStringLiteral("/lecture-") + halfName(half) + QStringLiteral(".txt"), error);
    if (!paragraphs)
        return std::nullopt;
    Reading r;
    r.name = QStringLiteral("espeak-ng ") + (voice == QStringLiteral("fr") ? QString() : voice + u' ') + halfName(half);
    r.script = paragraphs->join(u'\n');
    const std::vector<ScriptWord> scriptWords = ScriptWord::tokenize(r.script);
    const std::vector<int> starts = paragraphStarts(*paragraphs);
    const std::vector<Segment> segments = plan(*paragraphs,
                                               aside.isEmpty() ? kEspeakAside[half == Half::Choice ? 0 : 1] : aside);

    // One synthesis of the whole reading; each word event is put back on its
    // script word (or the aside's).
    QString text;
    std::vector<int> segmentOffsets;
    for (const Segment& s : segments) {
        // Where the segment starts in the text given to espeak-ng. A repeated paragraph has two
        // starts here but one in the script, so these offsets differ from `starts`.
        segmentOffsets.push_back(int(text.size()));
        text += s.text + u'\n';
    }
    const Synthesis synthesis = synthesize(text, voice);
    if (synthesis.audio.empty()) {
        *error = QStringLiteral("espeak-ng gave no audio in voice ") + voice;
        return std::nullopt;
    }
    // Reading positions of the words: (segment, index in the script or in the aside).
    std::vector<std::size_t> firstWord(segments.size(), std::size_t(-1));
    // The last word stored, by key and segment, to recognise an event that belongs to the same
    // word.
    int lastKey = -1;
    std::size_t lastSegment = std::size_t(-1);
    for (const auto& [pos, start] : synthesis.words) {
        // The segment is the last one that starts at or before the event's position.
        std::size_t s = 0;
        while (s + 1 < segments.size() && segmentOffsets[s + 1] <= pos)
            ++s;
        int key;
        QString said;
        if (segments[s].paragraph >= 0) {
            // From the spoken text back to the script: if paragraph 2 starts at 200 in the script
            // and its second reading at 260 in the text, an event at 275 is offset 215 of the
            // script.
            key = wordAt(scriptWords, pos - segmentOffsets[s] + starts[std::size_t(segments[s].paragraph)]);
            if (key >= 0)
                said = recognizerWord(scriptWords[std::size_t(key)].text);
        } else {
            const std::vector<ScriptWord> asideWords = ScriptWord::tokenize(segments[s].text);
            // The 100000 keeps the aside's keys apart from script words, which have the same small
            // numbers; the word is stored with index −1 further down.
            key = 100000 + wordAt(asideWords, pos - segmentOffsets[s]);
            if (key >= 100000)
                said = recognizerWord(asideWords[std::size_t(key - 100000)].text);
        }
        // The segment is compared as well, so a paragraph of a single word read twice gives two
        // words.
        if (key == lastKey && s == lastSegment)
            continue; // a word said as several (a number): one word
        lastKey = key;
        lastSegment = s;
        if (firstWord[s] == std::size_t(-1))
            firstWord[s] = r.words.size();
        // The end is 0 for now: it depends on where the next word starts, so the loop below fills
        // it in.
        r.words.push_back({key >= 100000 ? -1 : key, start, 0, said});
    }
    const double rate = espeakRate;
    for (std::size_t i = 0; i < r.words.size(); ++i) {
        // The last word can last until the audio ends. The search for its end runs on the
        // synthesis as it came, before resampling, so the rate is espeak-ng's.
        const double next = i + 1 < r.words.size() ? r.words[i + 1].start : double(synthesis.audio.size()) / rate;
        // A word ends at its last audible sample before the next one starts, so pauses are not
        // counted into it, and lasts 0.05 s at the least.
        r.words[i].end = std::max(r.words[i].start + 0.05, soundEnd(synthesis.audio, rate, r.words[i].start, next));
    }
    markPlan(r, firstWord, segments);
    auto audio = resampled(synthesis.audio, espeakRate, error);
    if (!audio)
        return std::nullopt;
    finish(r, std::move(*audio));
    return r;
}

std::optional<Reading> humanReading(Half half, QString* error)
{
    const auto lines = readLines(kFolder + QStringLiteral("/prompts.txt"), error);
    if (!lines)
        return std::nullopt;
    QStringList files, paragraphs;
    QString asideFile, asideText;
    for (const QString& line : *lines) {
        const QStringList parts = line.split(u'|');
        // A line reads kind|file|text, the kind being the half's name, or that name with "-aparte"
        // for the aside. A line with another number of parts is passed over.
        if (parts.size() != 3)
            continue;
        if (parts[0] == halfName(half)) {
            // `files` and `paragraphs` grow together, so one paragraph number serves for both.
            files << parts[1];
            paragraphs << parts[2];
        } else if (parts[0] == halfName(half) + QStringLiteral("-aparte")) {
            asideFile = parts[1];
            asideText = parts[2];
        }
    }
    // From eight paragraphs up, the repeat, the aside and the skip each fall on a different
    // paragraph, with reading in between.
    if (paragraphs.size() < 8 || asideFile.isEmpty()) {
        *error = QStringLiteral("prompts.txt lacks prompts");
        return std::nullopt;
    }
    Reading r;
    r.name = QStringLiteral("human ") + halfName(half);
    r.script = paragraphs.join(u'\n');
    const std::vector<ScriptWord> scriptWords = ScriptWord::tokenize(r.script);
    const std::vector<int> starts = paragraphStarts(paragraphs);
    const std::vector<Segment> segments = plan(paragraphs, asideText);

    constexpr int kRate = 16000;
    std::vector<float> audio;
    std::vector<std::size_t> firstWord;
    // Audio and word times by paragraph, with −1 for the aside. The paragraph read twice is
    // decoded and aligned once, and both readings are the same recording.
    QHash<int, std::pair<std::vector<float>, std::vector<std::pair<double, double>>>> aligned;
    for (const Segment& s : segments) {
        const QString file = s.paragraph >= 0 ? files[s.paragraph] : asideFile;
        QStringList forms;
        std::vector<int> indexes;
        if (s.paragraph >= 0) {
            // The paragraph's words go up to the first word of the next paragraph, or to the end
            // of the script for the last.
            const int first = wordAt(scriptWords, starts[std::size_t(s.paragraph)]);
            const int last = s.paragraph + 1 < paragraphs.size()
                                 ? wordAt(scriptWords, starts[std::size_t(s.paragraph + 1)])
                                 : int(scriptWords.size());
            spokenForms(scriptWords, first, last, forms, indexes);
        } else {
            const std::vector<ScriptWord> asideWords = ScriptWord::tokenize(s.text);
            spokenForms(asideWords, 0, int(asideWords.size()), forms, indexes);
            // The indexes pointed into the aside's own words; −1 marks them as no part of the
            // script.
            std::fill(indexes.begin(), indexes.end(), -1);
        }
        if (!aligned.contains(s.paragraph)) {
            const auto decoded = run(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                      QStringLiteral("-f"), QStringLiteral("g722"), QStringLiteral("-i"),
                                      kSounds + file + QStringLiteral(".g722"), QStringLiteral("-ar"),
                                      QString::number(kRate), QStringLiteral("-ac"), QStringLiteral("1"),
                                      QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")},
                                     {}, error);
            if (!decoded)
                return std::nullopt;
            std::vector<float> pcm = floats(*decoded);
            // The prompt without the silence around it.
            std::size_t a = 0, b = pcm.size();
            while (a < b && std::fabs(pcm[a]) < 0.01f)
                ++a;
            while (b > a && std::fabs(pcm[b - 1]) < 0.01f)
                --b;
            // Leaves 800 samples, 0.05 s, on either side so that soft first and last sounds are
            // not cut. The comparison comes before the subtraction because the numbers are
            // unsigned and would wrap below 0.
            a = a > kRate / 20 ? a - kRate / 20 : 0;
            b = std::min(pcm.size(), b + kRate / 20);
            pcm = std::vector<float>(pcm.begin() + std::ptrdiff_t(a), pcm.begin() + std::ptrdiff_t(b));
            // The times count from the start of the trimmed prompt, which is also what is put into
            // the reading.
            auto times = forceAlign(pcm, forms);
            if (!times) {
                // Unaligned: the words spread over the prompt by their length.
                times.emplace();
                double total = 0;
                // Each word weighs its letters plus one: "le" and "texte" weigh 3 and 6, so in a
                // prompt of 1.8 s they get 0.6 and 1.2 s.
                for (const QString& f : forms)
                    total += double(f.size()) + 1;
                double at = 0;
                const double seconds = double(pcm.size()) / kRate;
                for (const QString& f : forms) {
                    const double d = (double(f.size()) + 1) / total * seconds;
                    times->emplace_back(at, at + d);
                    at += d;
                }
                fprintf(stderr, "%s: forced alignment failed, timings spread by length\n", qPrintable(file));
            }
            aligned.insert(s.paragraph, {std::move(pcm), std::move(*times)});
        }
        // value() returns a copy, which the reference keeps alive to the end of this round.
        const auto& [pcm, times] = aligned.value(s.paragraph);
        // A pause between paragraphs, as a reader takes.
        audio.insert(audio.end(), std::size_t(kRate * 7 / 10), 0.0f);
        // Measured after the pause has been added, so it is the moment the prompt itself starts.
        const double offset = double(audio.size()) / kRate;
        firstWord.push_back(r.words.size());
        // Times, forms and indexes share one index: a paragraph gives the same forms at each
        // reading, and the times are complete by either method.
        for (std::size_t i = 0; i < times.size(); ++i)
            r.words.push_back({indexes[i], offset + times[i].first, offset + times[i].second, forms[qsizetype(i)]});
        audio.insert(audio.end(), pcm.begin(), pcm.end());
    }
    markPlan(r, firstWord, segments);
    auto at48 = resampled(audio, kRate, error);
    if (!at48)
        return std::nullopt;
    finish(r, std::move(*at48));
    return r;
}

QString channelName(Channel channel)
{
    switch (channel) {
    case Channel::Wide: return QStringLiteral("wide");
    case Channel::Narrow: return QStringLiteral("8kHz");
    case Channel::Noise: return QStringLiteral("noise");
    case Channel::Reverb: return QStringLiteral("reverb");
    }
    return {};
}

std::optional<Reading> throughChannel(const Reading& reading, Channel channel, QString* error)
{
    // Only the name and the sound change. The words, their times and the plan stay valid because
    // each branch keeps the number of samples.
    Reading out = reading;
    out.name += u' ' + channelName(channel);
    if (channel == Channel::Wide)
        return out;
    const QStringList raw = {QStringLiteral("-t"), QStringLiteral("raw"),
                             QStringLiteral("-e"), QStringLiteral("floating-point"),
                             QStringLiteral("-b"), QStringLiteral("32"),
                             QStringLiteral("-c"), QStringLiteral("1"),
                             QStringLiteral("-r"), QString::number(int(Reading::rate))};
    if (channel == Channel::Noise) {
        // The same noise each run (-R), at 20 dB under the speech's level.
        const auto noise = run(QStringLiteral("sox"),
                               QStringList{QStringLiteral("-R"), QStringLiteral("-n")} + raw
                                   + QStringList{QStringLiteral("-"), QStringLiteral("synth"),
                                                 QString::number(reading.seconds() + 1.0, 'f', 3),
                                                 QStringLiteral("pinknoise")},
                               {}, error);
        if (!noise)
            return std::nullopt;
        const std::vector<float> n = floats(*noise);
        double speech = 0, noisePower = 0;
        std::size_t speechSamples = 0;
        // The level is measured inside words only. Pauses would lower it, and readings with longer
        // pauses would get weaker noise.
        for (const SpokenWord& w : reading.words)
            for (std::size_t i = std::size_t(w.start * Reading::rate);
                 i < std::min(reading.audio.size(), std::size_t(w.end * Reading::rate)); ++i) {
                speech += double(reading.audio[i]) * reading.audio[i];
                ++speechSamples;
            }
        for (float v : n)
            noisePower += double(v) * v;
        // Without speech or noise there is no ratio to compute, and noise shorter than the audio
        // would be read past its end below.
        if (speechSamples == 0 || n.size() < reading.audio.size() || noisePower <= 0) {
            *error = QStringLiteral("no noise made");
            return std::nullopt;
        }
        // The ratio of the two root mean squares brings the noise to the speech's level, and 0.1
        // in amplitude puts it 20 dB lower. Speech at 0.1 and noise at 0.25 give 0.4 × 0.1 = 0.04,
        // so the noise ends up at 0.01.
        const double gain = std::sqrt(speech / double(speechSamples) / (noisePower / double(n.size()))) * 0.1;
        for (std::size_t i = 0; i < out.audio.size(); ++i)
            out.audio[i] = std::clamp(float(double(out.audio[i]) + gain * n[i]), -1.0f, 1.0f);
        return out;
    }
    // The narrow channel keeps 300 to 3400 Hz and goes down to 8000 samples a second and back up,
    // since the rest of the benchmark expects the reading's rate. The reverb halves the volume
    // first, leaving room for the echoes it adds.
    const QStringList effects = channel == Channel::Narrow
        ? QStringList{QStringLiteral("sinc"), QStringLiteral("300-3400"), QStringLiteral("rate"),
                      QStringLiteral("8000"), QStringLiteral("rate"),     QString::number(int(Reading::rate))}
        : QStringList{QStringLiteral("vol"), QStringLiteral("0.5"), QStringLiteral("reverb"),
                      QStringLiteral("50"),  QStringLiteral("50"),  QStringLiteral("100")};
    const auto processed = run(QStringLiteral("sox"),
                               raw + QStringList{QStringLiteral("-")} + raw + QStringList{QStringLiteral("-")}
                                   + effects,
                               bytes(reading.audio), error);
    if (!processed)
        return std::nullopt;
    out.audio = floats(*processed);
    // The effects may return a few samples more or less; cutting or padding keeps the audio as
    // long as before.
    out.audio.resize(reading.audio.size(), 0.0f);
    return out;
}

// Runs the reading through the front end of a decoder set up with the acoustic model, and averages
// each cepstral coefficient over the frames. The result has one value a coefficient, or is empty
// when the decoder cannot be made or no frame counts.
std::vector<float> speechCepstralMean(const Reading& r)
{
    const QByteArray hmm = QFile::encodeName(englishAcousticModel());
    // The dictionary and language model do not matter here; the acoustic model's own settings do.
    QTemporaryDir dir;
    const QString dictPath = dir.filePath(QStringLiteral("mean.dict"));
    {
        QFile f(dictPath);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("a AH\n");
    }
    const QByteArray dict = QFile::encodeName(dictPath);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                   "-logfn", "/dev/null", "-dither", "yes", "-seed", "1", nullptr);
    if (!config)
        return {};
    ps_decoder_t* ps = ps_init(config);
    cmd_ln_free_r(config);
    if (!ps)
        return {};
    // The front end belongs to the decoder, so the decoder is freed only after the last frame is
    // computed.
    fe_t* fe = ps_get_fe(ps);
    const int size = fe_get_output_size(fe);
    std::vector<double> sum(std::size_t(size), 0.0);
    long frames = 0;

    ChannelConverter to16k(16000);
    auto buffer = AudioBuffer::make({Reading::rate, 1}, int(r.audio.size()));
    std::copy(r.audio.begin(), r.audio.end(), buffer->channel(0));
    const AudioBufferPtr mono = to16k.convert(*buffer);
    // When the conversion gives no buffer there are no samples, so no frames, and the function
    // returns an empty mean.
    std::vector<int16> pcm(std::size_t(mono ? mono->frames : 0));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16(std::lrint(std::clamp(mono->channel(0)[i], -1.0f, 1.0f) * 32767.0f));

    std::vector<mfcc_t> cep(std::size_t(size) * 256);
    std::vector<mfcc_t*> rows(256);
    // The front end writes through row pointers; these all lead into one block with room for 256
    // frames.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = cep.data() + i * std::size_t(size);
    const int16* at = pcm.data();
    std::size_t left = pcm.size();
    fe_start_utt(fe);
    while (left > 0) {
        // Going in, `n` is the room in rows; coming out, the number of frames written. The call
        // also moves `at` and `left` past the samples it used, which is what ends the loop.
        int32 n = int32(rows.size());
        if (fe_process_frames(fe, &at, &left, rows.data(), &n, nullptr) < 0)
            break;
        for (int32 k = 0; k < n; ++k) {
            if (rows[std::size_t(k)][0] < 0)
                continue; // as the decoder's mean skips frames of no energy
            for (int j = 0; j < size; ++j)
                sum[std::size_t(j)] += rows[std::size_t(k)][j];
            ++frames;
        }
    }
    ps_free(ps);
    if (frames == 0)
        return {};
    std::vector<float> mean;
    for (double v : sum)
        mean.push_back(float(v / double(frames)));
    return mean;
}

AlignmentCheck checkForcedAlignment(const Reading& espeak)
{
    // Each stretch of the reading between two pauses longer than 0.25 s,
    // aligned on its own as the human prompts are.
    AlignmentCheck check;
    const std::vector<ScriptWord> scriptWords = ScriptWord::tokenize(espeak.script);
    std::size_t i = 0;
    double total = 0;
    while (i < espeak.words.size()) {
        std::size_t j = i + 1;
        // A stretch grows while the gap to the next word stays under 0.25 s.
        while (j < espeak.words.size() && espeak.words[j].start - espeak.words[j - 1].end < 0.25)
            ++j;
        QStringList forms;
        std::vector<std::size_t> positions;
        for (std::size_t k = i; k < j; ++k) {
            const SpokenWord& w = espeak.words[k];
            if (w.index < 0)
                continue;
            const QString f = recognizerWord(scriptWords[std::size_t(w.index)].text);
            if (f.isEmpty())
                continue;
            forms << f;
            // Words without a recogniser form are not aligned, so each form remembers which word
            // of the reading it stands for.
            positions.push_back(k);
        }
        // A margin of 0.1 s on either side leaves the aligner a little silence, as the trimmed
        // prompts have.
        const double from = std::max(0.0, espeak.words[i].start - 0.1);
        const double to = espeak.words[j - 1].end + 0.1;
        std::vector<float> pcm;
        // Takes the reading's sample at each step of 1/16000 s, without filtering. The index is
        // held to the last sample, since the margin can go past the end.
        for (double t = from; t < to; t += 1.0 / 16000)
            pcm.push_back(espeak.audio[std::min(espeak.audio.size() - 1, std::size_t(t * Reading::rate))]);
        // A stretch that fails to align adds neither errors nor words, so the mean speaks only for
        // those that did.
        if (const auto times = forceAlign(pcm, forms)) {
            for (std::size_t k = 0; k < positions.size(); ++k) {
                // Compares word ends, as lags are counted from them. With a stretch from 4.9 s, an
                // aligned end of 0.62 s is 5.52 s in the reading; against a known end of 5.50 s
                // the error is 0.02 s.
                const double e = std::fabs(from + (*times)[k].second - espeak.words[positions[k]].end);
                total += e;
                check.largestError = std::max(check.largestError, e);
                ++check.words;
            }
        }
        i = j;
    }
    // 0 also stands for no word aligned at all, so the mean has to be read together with `words`.
    check.meanError = check.words ? total / check.words : 0;
    return check;
}

} // namespace lisorel::bench
