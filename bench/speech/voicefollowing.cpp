/*
 * Measures how closely the matched word follows a reader by playing a reading into a real reading
 * screen under a simulated clock. followReading sets the screen up on a temporary script, hands
 * over the audio one tap buffer at a time and waits for the decoder after each. It then turns the
 * journal's match events into a MatchTrace, from which score works out the figures with nothing
 * but the reading beside it. Tape and WatchedEngine are the two hooks into the application: one
 * feeds the microphone, the other tells which request to wait for. The engine comes from an
 * EngineMaker, so the same run can measure the application's engine, one with other settings, or
 * PerfectEngine, which knows the words beforehand.
 */
#include "voicefollowing.h"

#include "engine/prompterengine.h"
#include "engine/promptertextcontroller.h"
#include "journal/sessionjournal.h"
#include "reading/readingscreen.h"
#include "script/scriptword.h"
#include "script/rtf.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"
#include "speech/enginethread.h"
#include "speech/ondevicespeechrecognizer.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <time.h>

namespace lisorel::bench {

namespace {

// Counts the processor time of the whole process, so work done on the decoder's thread is
// included. The value means something only as a difference between two calls.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The microphone: whichever input the recogniser started last receives the
// buffers the benchmark hands over; one that is stopped hears nothing.
class Tape {
public:
    class Input final : public AudioInput {
    public:
        explicit Input(Tape& tape) : m_tape(tape) {}
        // Stopping here keeps the tape from holding a pointer to a destroyed input. The tape
        // itself must outlive its inputs, which hold it by reference.
        ~Input() override { stop(); }
        std::optional<QString> enableVoiceProcessing() override { return QStringLiteral("non"); }
        AudioFormat inputFormat() override { return {Reading::rate, 1}; }
        void installTap(Tap tap) override { m_tap = std::move(tap); }
        void removeTap() override { m_tap = nullptr; }
        std::optional<SpeechError> start() override
        {
            // Starting takes the tape over without telling the input that had it; that one's
            // isRunning() simply turns false.
            m_tape.m_current = this;
            return std::nullopt;
        }
        void stop() override
        {
            // An old input may be stopped or destroyed after a new one has started. Without this
            // test it would cut the new one off.
            if (m_tape.m_current == this)
                m_tape.m_current = nullptr;
        }
        bool isRunning() const override { return m_tape.m_current == this; }
        void setConfigurationObserver(std::function<void()>) override {}
        QString defaultInputDeviceName() const override { return QStringLiteral("banc"); }
        void play(const AudioBufferPtr& buffer)
        {
            // A buffer that comes before a tap is installed, or after it is removed, is dropped.
            if (m_tap)
                m_tap(buffer);
        }

    private:
        Tape& m_tape;
        Tap m_tap;
    };

    AudioInputFactory factory()
    {
        return [this] { return std::make_shared<Input>(*this); };
    }
    void play(const AudioBufferPtr& buffer)
    {
        if (m_current)
            m_current->play(buffer);
    }

private:
    Input* m_current = nullptr;
};

// The application's engine, seen from outside: which request it decodes now.
class WatchedEngine final : public SpeechEngine {
public:
    explicit WatchedEngine(std::shared_ptr<SpeechEngine> inner) : m_inner(std::move(inner)) {}
    double sampleRate() const override { return m_inner->sampleRate(); }
    void prepare(const RecognitionVocabulary& vocabulary, Done done) override
    {
        m_inner->prepare(vocabulary, std::move(done));
    }
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override
    {
        // Kept before the request is moved away on the next line. Holding a share of it also keeps
        // its address from being reused, so followReading can tell by comparing pointers that
        // another request has taken its place.
        m_current = request;
        return m_inner->recognize(std::move(request), std::move(handler));
    }
    const std::shared_ptr<RecognitionRequest>& current() const { return m_current; }

private:
    std::shared_ptr<SpeechEngine> m_inner;
    std::shared_ptr<RecognitionRequest> m_current;
};

// Runs the event loop by hand, in three rounds, so that work posted by one handler can still run
// in a later round. The count is fixed, so the call returns even when handlers keep posting.
void pump()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Nearest rank without interpolation, at index round(q × (n − 1)) of the sorted copy: of 5 values,
// q = 0.95 gives round(3.8) = 4, the largest. As no two values are mixed, infinite ones can be
// passed in without turning the result into NaN. NaN is the answer for no values.
double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    return values[std::size_t(std::lround(q * double(values.size() - 1)))];
}

} // namespace

// The last match at or before `t` holds until the next one. Before the first match the answer is
// 0, the same as for a match on the script's first word. The early exit relies on the matches
// being in time order.
int MatchTrace::at(double t) const
{
    int index = 0;
    for (const auto& [when, i] : matches) {
        if (when > t)
            break;
        index = i;
    }
    return index;
}

// Two kinds of numbers meet here: positions in r.words, which count the aside's words and repeated
// passages, and script indexes, which the matches use. The plan's moments and the passages are
// positions; `index` turns one into the other. The words must be in time order, and the aside,
// skip and repeat positions must exist in r.words.
Figures score(const Reading& r, const MatchTrace& trace)
{
    Figures f;
    const auto& words = r.words;
    // The script word the reader is at: the last one begun (the aside's words
    // leave the reader where the reading stopped).
    auto spokenAt = [&](double t) {
        int index = 0;
        for (const SpokenWord& w : words) {
            if (w.start > t)
                break;
            if (w.index >= 0)
                index = w.index;
        }
        return index;
    };
    auto positionAt = [&](double t) {
        // Gives a position in r.words, where spokenAt gives a script index. Words said can only be
        // counted with positions, since script indexes jump at a skip and go back at a repeat.
        std::size_t p = 0;
        for (std::size_t i = 0; i < words.size() && words[i].start <= t; ++i)
            p = i;
        return p;
    };
    auto near = [&](double t) { return std::abs(trace.at(t) - spokenAt(t)) <= 2; };

    // Frames of the read passages: runs of script words without a pause of
    // more than a second.
    int frames = 0, within = 0;
    for (std::size_t i = 0; i < words.size();) {
        if (words[i].index < 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        // The run goes on over short pauses and stops at an aside word or at a gap of 1 s or more,
        // so long silences add no frames to the percentage.
        while (j + 1 < words.size() && words[j + 1].index >= 0 && words[j + 1].start - words[j].end < 1.0)
            ++j;
        // One frame each 0.1 s from the run's first word to the end of its last. With 200 frames
        // of which 150 are near, the figure is 75.
        for (double t = words[i].start; t <= words[j].end; t += 0.1) {
            ++frames;
            within += near(t);
        }
        i = j + 1;
    }
    f.withinTwoPercent = frames ? 100.0 * within / frames : 0;
    // Setting the variable, whatever its value, prints both positions twice a second, with a star
    // where they are more than 2 words apart.
    if (qEnvironmentVariableIsSet("LISOREL_BENCH_TRACE"))
        for (double t = 0; t < r.seconds(); t += 0.5)
            fprintf(stderr, "%6.1f s  reader %4d  matched %4d%s\n", t, spokenAt(t), trace.at(t), near(t) ? "" : "  *");

    // The instants at which anything changes: word starts and matches.
    std::vector<double> instants;
    // Between two neighbouring instants neither trace.at nor spokenAt changes, so testing at the
    // instants alone finds the exact moment a condition first holds.
    for (const SpokenWord& w : words)
        instants.push_back(w.start);
    for (const auto& [t, i] : trace.matches)
        instants.push_back(t);
    std::sort(instants.begin(), instants.end());

    std::vector<double> lags;
    for (const SpokenWord& w : words) {
        if (w.index < 0)
            continue;
        // A word is reached when the match is at or past it but no more than 2 words ahead of the
        // reader, so a match that ran far ahead earns nothing. Word 10 said from 5.0 to 5.4 s,
        // with a match on 11 at 5.6 s, has a lag of 0.2 s. Had that match been there at 5.0 s
        // already, the lag would be −0.4 s: lags can be negative.
        std::optional<double> reached;
        auto check = [&](double t) {
            const int m = trace.at(t);
            if (m >= w.index && m <= spokenAt(t) + 2)
                reached = t;
        };
        check(w.start);
        // The word's own start has just been checked, so the search goes on from the first instant
        // strictly after it and stops at the first success.
        for (auto it = std::upper_bound(instants.begin(), instants.end(), w.start); !reached && it != instants.end(); ++it)
            check(*it);
        if (reached)
            lags.push_back(*reached - w.end);
        else
            ++f.unreached;
    }
    // The median is taken over the reached words alone, and is NaN when there are none.
    f.lagP50 = quantile(lags, 0.5);
    f.lagP95 = quantile(lags, 0.95);
    if (f.unreached > 0) {
        // A word never reached counts as the longest lag there is.
        std::vector<double> all = lags;
        // With 20 script words of which 2 were never reached, the rank is round(0.95 × 19) = 18
        // and the figure is infinite; with 1 unreached it is still the longest finite lag.
        all.insert(all.end(), std::size_t(f.unreached), std::numeric_limits<double>::infinity());
        f.lagP95 = quantile(all, 0.95);
    }

    // Words finished before the first match near the reader.
    f.wordsToFirstMatch = -1;
    for (const auto& [t, index] : trace.matches) {
        if (std::abs(index - spokenAt(t)) <= 2) {
            f.wordsToFirstMatch = int(std::count_if(words.begin(), words.end(),
                                                    [&](const SpokenWord& w) { return w.index >= 0 && w.end <= t; }));
            break;
        }
    }

    // Words said after a jump of the reader before the match is near again.
    auto relock = [&](std::size_t resume) {
        const double from = words[resume].start;
        // The result is the number of words begun since the resume word when the match is first
        // near: resuming at position 40 and near again once word 43 has begun gives 3. It is 0
        // when the match is near from the start, and the count of words left in the reading when
        // it never is.
        for (auto it = std::lower_bound(instants.begin(), instants.end(), from); it != instants.end(); ++it)
            if (near(*it))
                return int(positionAt(*it) - resume);
        return int(words.size() - resume);
    };
    f.relockAfterSkip = relock(r.skipResume);
    f.relockAfterRepeat = relock(r.repeatStart);

    const double asideFrom = words[r.asideFirst].start;
    // The aside lasts until the next word of the script begins, or to the end of the audio when it
    // comes last. That closing instant is left out below, since movement from there on follows the
    // reading again.
    const double asideTo = r.asideLast + 1 < words.size() ? words[r.asideLast + 1].start : r.seconds();
    // Movement is the greatest distance from this match in either direction, not a sum: from 50 to
    // 53 and then to 48 counts as 3.
    const int before = trace.at(asideFrom);
    for (auto it = std::lower_bound(instants.begin(), instants.end(), asideFrom); it != instants.end() && *it < asideTo;
         ++it)
        f.asideMovement = std::max(f.asideMovement, std::abs(trace.at(*it) - before));

    // The line sent back while the reader is not behind it: the text scrolls
    // back under a reader reading on (a reader going back is followed there).
    for (std::size_t i = 1; i < trace.matches.size(); ++i) {
        // A match going from 30 to 27 counts while the reader is at 31. It does not when the
        // reader has gone back to 20 to read a paragraph again, as 20 lies before 30.
        const auto& [t, index] = trace.matches[i];
        const int was = trace.matches[i - 1].second;
        f.backMoves += index < was && spokenAt(t) >= was;
    }

    // A paragraph's end is shown when the matched word comes within 2 words of
    // its last word before the reader is half a second into what follows.
    for (const auto& [first, last] : r.passages) {
        ++f.prompts;
        // The passage gives positions in r.words, while matches are script indexes, so the last
        // word's index is looked up here.
        const int end = words[last].index;
        const double from = words[first].start;
        const double to = (last + 1 < words.size() ? words[last + 1].start : r.seconds()) + 0.5;
        // The match may be close to the paragraph's end before its first word is said, as can
        // happen with a short paragraph; the loop then has nothing to look for.
        bool reached = std::abs(trace.at(from) - end) <= 2;
        for (auto it = std::lower_bound(instants.begin(), instants.end(), from);
             !reached && it != instants.end() && *it < to; ++it)
            reached = std::abs(trace.at(*it) - end) <= 2;
        f.promptEnds += reached;
    }
    return f;
}

namespace {

// What an event logged at audio time `t` waits for: the wall time the decoder
// took on the buffer that ends then (decodeTimes: buffer end, seconds taken).
double decodeShift(const std::vector<std::pair<double, double>>& decodeTimes, double t)
{
    // Times that went through a subtraction can differ from the buffer's end in their last digits.
    // The search therefore starts a microsecond early and takes a buffer end within a millisecond.
    // An event logged at another moment, such as a frame between two buffers, gets no shift.
    auto it = std::lower_bound(decodeTimes.begin(), decodeTimes.end(), std::make_pair(t - 1e-6, 0.0));
    return it != decodeTimes.end() && std::fabs(it->first - t) < 1e-3 ? it->second : 0.0;
}

// The reading and every journal event on the audio's time line, as JSON in
// `folder`, for a look at where the lag and the lost frames come from.
void writeEvents(const QString& folder, const Reading& r, const QJsonArray& events, double journalOffset,
                 const std::vector<std::pair<double, double>>& decodeTimes)
{
    QJsonArray script;
    for (const ScriptWord& w : ScriptWord::tokenize(r.script))
        script.append(w.normalized);
    QJsonArray said;
    for (const SpokenWord& w : r.words)
        said.append(QJsonArray{w.index, w.start, w.end});
    QJsonArray timed;
    for (const QJsonValue& e : events) {
        QJsonArray event = e.toArray();
        // Brings the journal's time to the audio's time line, then adds the decoding time just as
        // followReading does for the matches, so the file and the figures agree.
        const double t = event.at(0).toDouble() - journalOffset;
        event.replace(0, t + decodeShift(decodeTimes, t));
        timed.append(event);
    }
    const QJsonObject all{{QStringLiteral("name"), r.name},
                          {QStringLiteral("script"), script},
                          {QStringLiteral("said"), said},
                          {QStringLiteral("asideFirst"), int(r.asideFirst)},
                          {QStringLiteral("asideLast"), int(r.asideLast)},
                          {QStringLiteral("skipResume"), int(r.skipResume)},
                          {QStringLiteral("repeatStart"), int(r.repeatStart)},
                          {QStringLiteral("events"), timed}};
    QDir().mkpath(folder);
    QString name = r.name;
    name.replace(u' ', u'-');
    // Takes the first free number, so repeated runs keep their files: a reading named "espeak-ng
    // choix" is written to espeak-ng-choix-1.json, then to -2. When the file cannot be opened
    // nothing is written and no other number is tried.
    for (int n = 1;; ++n) {
        QFile f(folder + u'/' + name + u'-' + QString::number(n) + QStringLiteral(".json"));
        if (f.exists())
            continue;
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
        return;
    }
}

// Hears the reading's words as said: a run's transcript is the words ended so
// far, and a run ends at the first pause of 0.3 s once it has lasted as long as
// the on-device engine's, with a final result that tells no words again; the
// next run's transcript starts with its last words, as the engine's does.
class PerfectEngine final : public SpeechEngine {
public:
    explicit PerfectEngine(const Reading& reading) : m_reading(reading) {}
    void prepare(const RecognitionVocabulary&, Done done) override
    {
        if (done)
            done(std::nullopt);
    }
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override
    {
        auto channel = std::make_shared<ResultChannel>(std::move(request), std::move(handler));
        // The lambda holds a share of the channel, so the channel lives until the run has
        // finished, even if the returned task goes first.
        m_thread.post([this, channel] { decode(*channel); });
        return ResultChannel::task(channel);
    }

private:
    // One run: each buffer moves the heard time on, and the words that ended by then join the
    // transcript, which is delivered whole whenever it has grown. The place in the reading is kept
    // in members, so the next run goes on where this one stopped.
    void decode(ResultChannel& channel)
    {
        const double runStart = m_heard;
        std::size_t next = m_said;
        // The carried words stand at the head of the transcript but were counted in an earlier
        // run, so `next` does not move for them.
        QStringList words = m_carried;
        std::vector<AudioBufferPtr> buffers;
        while (!channel.cancelled()) {
            buffers.clear();
            // Buffers that come with the last answer are still heard below; the loop is left only
            // after them.
            const bool more = channel.request()->take(buffers, std::chrono::milliseconds(100));
            for (const AudioBufferPtr& b : buffers) {
                m_heard += double(b->frames) / b->format.sampleRate;
                const std::size_t before = next;
                while (next < m_reading.words.size() && m_reading.words[next].end <= m_heard)
                    words << m_reading.words[next++].text;
                if (next > before)
                    channel.deliver(Result{words.join(u' '), false, std::nullopt});
                // True when the last word ended at least 0.3 s ago and the next has not begun.
                // With a word ending at 12.0 s and the next starting at 12.6 s, a run can end from
                // 12.3 s until just before 12.6 s. Once the last word of the reading is told, the
                // silence after it counts as a pause too.
                const bool paused = next > 0 && (next == m_reading.words.size() || m_reading.words[next].start > m_heard)
                                    && m_heard - m_reading.words[next - 1].end >= 0.3;
                if (!words.isEmpty() && paused && m_heard - runStart >= PocketSphinxEngine::runLength) {
                    // The place and the carried words are stored before the final result goes out,
                    // so they are ready for a run that is started in answer to it.
                    m_said = next;
                    m_carried = words.mid(std::max<qsizetype>(0, words.size() - PocketSphinxEngine::carriedWords));
                    channel.deliver(Result{std::nullopt, true, std::nullopt}); // its words were told
                    return;
                }
            }
            if (!more)
                break;
        }
        // A run that is cancelled, or whose request is at its end, leaves its place here too, so
        // words already told are not told again.
        m_said = next;
    }

    // Held by reference: the reading must outlive the engine.
    const Reading& m_reading;
    double m_heard = 0;    // seconds of audio heard, over all runs
    std::size_t m_said = 0; // words told in the runs before
    QStringList m_carried;  // the last run's last words, which start the next one's transcript
    // Declared last so that it is destroyed first, while the members decode works on still exist.
    EngineThread m_thread;
};

} // namespace

EngineMaker perfectHearing(const Reading& reading)
{
    // The maker keeps a reference too, so the reading must outlive both it and the engines it
    // makes.
    return [&reading](const Defaults&, SpeechError*) -> std::shared_ptr<SpeechEngine> {
        return std::make_shared<PerfectEngine>(reading);
    };
}

EngineMaker applicationEngine()
{
    return [](const Defaults& defaults, SpeechError* why) { return PocketSphinxEngine::make(defaults, why); };
}

EngineMaker engineWith(PocketSphinxEngine::Settings settings)
{
    return [settings](const Defaults&, SpeechError*) -> std::shared_ptr<SpeechEngine> {
        // The captured settings are const inside the lambda, so each engine gets a copy in which
        // an empty acoustic model can be filled in. The defaults passed in play no part.
        PocketSphinxEngine::Settings s = settings;
        if (s.acousticModel.isEmpty())
            s.acousticModel = englishAcousticModel();
        return std::make_shared<PocketSphinxEngine>(s);
    };
}

void countFigures(benchmark::State& state, const Reading& r, const Figures& f)
{
    // A lag is infinite when too many words were never reached, and NaN when none was. Both become
    // 1e9, so the counters hold finite numbers; 0.25 s becomes 250.
    const auto ms = [](double s) { return std::isfinite(s) ? s * 1000.0 : 1e9; };
    state.counters["audio_s"] = r.seconds();
    state.counters["words"] = double(r.words.size());
    state.counters["within2_pct"] = f.withinTwoPercent;
    state.counters["prompt_ends"] = f.promptEnds;
    state.counters["prompts"] = f.prompts;
    state.counters["first_match_words"] = f.wordsToFirstMatch;
    state.counters["relock_skip_words"] = f.relockAfterSkip;
    state.counters["relock_repeat_words"] = f.relockAfterRepeat;
    state.counters["aside_moved_words"] = f.asideMovement;
    state.counters["back_moves"] = f.backMoves;
    state.counters["lag_p50_ms"] = ms(f.lagP50);
    state.counters["lag_p95_ms"] = ms(f.lagP95);
    state.counters["unreached"] = f.unreached;
    state.counters["rtf"] = f.realTimeFactor;
    state.counters["listen_ms"] = ms(f.secondsToListen);
}

// The key is looked for in three tables of plain numbers and then in a chain of special cases. An
// unknown key changes nothing unless it starts with '-', and a number that cannot be read becomes
// 0. An on/off setting is off for "0" and on for whatever else is given.
void setSetting(PocketSphinxEngine::Settings& settings, const QString& key, const QString& value)
{
    using S = PocketSphinxEngine::Settings;
    // The settings that are one number, by key.
    static const std::pair<const char*, double S::*> reals[] = {
        {"lw", &S::languageWeight}, {"wip", &S::wordInsertion},     {"aside", &S::asideWeight},
        {"gw", &S::grammarWeight},  {"gwip", &S::grammarInsertion}, {"discount", &S::orderDiscount},
        {"lost", &S::lostAfter},    {"band", &S::bandSeconds},
    };
    // Pointers to members carry the type they belong to, so the members of `weights` and `hold`
    // need tables apart from those of the settings themselves.
    static const std::pair<const char*, double ReadingGrammar::Weights::*> weights[] = {
        {"garbagein", &ReadingGrammar::Weights::garbageIn},
        {"garbagestay", &ReadingGrammar::Weights::garbageStay},
        {"garbageout", &ReadingGrammar::Weights::garbageOut},
        {"escape", &ReadingGrammar::Weights::escape},
        {"lostentry", &ReadingGrammar::Weights::lostEntry},
    };
    static const std::pair<const char*, int ReadingGrammar::Hold::*> holds[] = {
        {"skiprun", &ReadingGrammar::Hold::skipRun},           {"jumprun", &ReadingGrammar::Hold::jumpRun},
        {"aftergarbage", &ReadingGrammar::Hold::afterGarbage}, {"garbagerun", &ReadingGrammar::Hold::garbageRun},
        {"startskiprun", &ReadingGrammar::Hold::startSkipRun},
    };
    for (const auto& [name, member] : reals)
        if (key == QLatin1String(name))
            settings.*member = value.toDouble();
    for (const auto& [name, member] : weights)
        if (key == QLatin1String(name))
            settings.weights.*member = value.toDouble();
    for (const auto& [name, member] : holds)
        if (key == QLatin1String(name))
            settings.hold.*member = value.toInt();
    if (key == QStringLiteral("grammar"))
        settings.grammar = value != QStringLiteral("0");
    else if (key == QStringLiteral("hmm"))
        settings.acousticModel = value;
    else if (key == QStringLiteral("adaptation"))
        settings.adaptation = value;
    else if (key == QStringLiteral("lostwords"))
        settings.lostWords = value.toInt();
    else if (key == QStringLiteral("phonematch"))
        settings.phoneMatch = value != QStringLiteral("0");
    else if (key == QStringLiteral("phonemin"))
        settings.phoneMatching.minScore = value.toDouble();
    else if (key == QStringLiteral("phonemargin"))
        settings.phoneMatching.margin = value.toDouble();
    else if (key == QStringLiteral("phonerun"))
        settings.phoneMatching.inARow = value.toInt();
    else if (key == QStringLiteral("phonefar"))
        settings.phoneFar = value.toInt();
    else if (key == QStringLiteral("keepshown"))
        settings.hold.keepShown = value != QStringLiteral("0");
    else if (key == QStringLiteral("steadyskips"))
        settings.hold.steadySkips = value != QStringLiteral("0");
    else if (key == QStringLiteral("garbagebreaks"))
        settings.hold.garbageBreaks = value != QStringLiteral("0");
    else if (key == QStringLiteral("behindleftout"))
        settings.hold.behindLeftOut = value != QStringLiteral("0");
    else if (key == QStringLiteral("jumplanding"))
        settings.hold.jumpLanding = value != QStringLiteral("0");
    else if (key == QStringLiteral("steady"))
        settings.hold.steadyJumps = value != QStringLiteral("0");
    else if (key == QStringLiteral("mean") || key == QStringLiteral("narrowmean")) {
        std::vector<float>& mean = key == QStringLiteral("mean") ? settings.startMean : settings.narrowStartMean;
        // The list given replaces the one there. Empty parts are dropped, not read as 0, so "1::3"
        // gives two values and the 3 becomes the second.
        mean.clear();
        for (const QString& c : value.split(u':', Qt::SkipEmptyParts))
            mean.push_back(c.toFloat());
    } else if (key.startsWith(u'-'))
        settings.decoderOptions << key << value;
}

const std::optional<PocketSphinxEngine::Settings>& settingsTried()
{
    // Read once, at the first call; a later change of the environment is not seen. The reference
    // returned stays valid from then on.
    static const std::optional<PocketSphinxEngine::Settings> tried = [] {
        const QString given = qEnvironmentVariable("LISOREL_SPEECH_SETTINGS");
        if (given.isEmpty())
            return std::optional<PocketSphinxEngine::Settings>();
        PocketSphinxEngine::Settings settings;
        // A pair counts only with exactly one '=': "lw" alone or "a=b=c" is passed over without a
        // word. When a key is given twice, the later value is the one kept for a plain number.
        for (const QString& pair : given.split(u';', Qt::SkipEmptyParts))
            if (const QStringList kv = pair.split(u'='); kv.size() == 2)
                setSetting(settings, kv[0].trimmed(), kv[1].trimmed());
        return std::optional(settings);
    }();
    return tried;
}

EngineMaker engineTried() { return settingsTried() ? engineWith(*settingsTried()) : applicationEngine(); }

// Gives nothing, with `error` filled in, when the recogniser does not get to listening; `error`
// must not be null. The order of the locals matters: the screen is made last and so destroyed
// first, before the store, the session, the tape and the services it works with.
std::optional<Figures> followReading(const Reading& r, const EngineMaker& makeEngine, QString* error)
{
    test::EngineTestServices services;
    // The heard texts stay in the journal, for a look at what was heard.
    services.defaults.setValue(QStringLiteral("journal.shareText"), true);
    QTemporaryDir dir;
    ScriptStore store(services.services(), dir.filePath(QStringLiteral("textes")));
    ScriptDocument doc = store.create(QStringLiteral("Lecture"));
    doc.rtfData = rtfData(AttributedText::plain(r.script));
    // The text was set on a local copy of the document. Saving puts it in the store, from which
    // the screen is given its script below.
    store.saveNow(doc);
    FakeTransports transports;
    SharedSession session(services.services(), QStringLiteral("BANC"), transports.factory());

    Tape tape;
    std::shared_ptr<WatchedEngine> watched;
    ReadingScreen::Collaborators parts;
    parts.engine = services.collaborators();
    parts.journalFolder = dir.filePath(QStringLiteral("journaux"));
    Services s = services.services();
    parts.recognizers.onDevice = [&, s] {
        return std::make_unique<OnDeviceSpeechRecognizer>(
            s,
            [&](SpeechError* why) -> std::shared_ptr<SpeechEngine> {
                // Runs whenever the recogniser asks for an engine, so `watched` is the latest one
                // made. When none can be made, null goes back with the maker's reason in `why`.
                auto inner = makeEngine(services.defaults, why);
                if (!inner)
                    return nullptr;
                watched = std::make_shared<WatchedEngine>(std::move(inner));
                return watched;
            },
            tape.factory());
    };
    parts.recognizers.analyzerAvailable = [] { return false; };

    // Journal times are taken as counted from here. With 100.0 here and an audioStart of 102.5, an
    // event at 4.0 in the journal falls 1.5 s into the audio.
    const double journalStart = services.clock.mediaTime();
    ReadingScreen screen(services.services(), store, session, *store.script(doc.id), std::move(parts));
    screen.setViewportSize(1280, 800);
    screen.appear();
    PrompterEngine& engine = screen.engine();
    // The text laid out as the reading view does.
    engine.textController().update(screen.attributedText(), engine.colWidth(), Qt::white, TextColoring::Options{},
                                   engine.fontSize());

    QElapsedTimer wall;
    wall.start();
    screen.toggleVoice();
    // Listening alone is not enough: the request must exist as well, since the loop over the audio
    // waits on it. Simulated time stands still here; only wall time passes, and the wait ends
    // after 180 s or as soon as the voice is switched off.
    while (!(watched && watched->current() && screen.speechService() && screen.speechService()->isListening())) {
        pump();
        if (!engine.voiceOn() || wall.elapsed() > 180000) {
            *error = QStringLiteral("the recogniser does not start: ") + engine.voiceStatusText().value_or(QString());
            return std::nullopt;
        }
    }
    Figures figures;
    figures.secondsToListen = double(wall.nsecsElapsed()) / 1e9;

    // The reading, a tap buffer at a time, with the frames in between.
    const double audioStart = services.clock.mediaTime();
    // Taken once the recogniser listens, so the time spent starting it does not weigh on the
    // real-time factor.
    const double cpuBefore = processorSeconds();
    std::vector<std::pair<double, double>> decodeTimes; // buffer end, wall seconds
    double now = 0;
    double nextFrame = 1.0 / 60;
    // Samples at the end that do not fill a whole buffer are not played; the reading ends in
    // silence.
    for (std::size_t at = 0; at + tapBufferFrames <= r.audio.size(); at += tapBufferFrames) {
        const double due = double(at + tapBufferFrames) / Reading::rate;
        // Frames due before the buffer's end run first, each at its own time. Were a buffer 0.02 s
        // long, the clock would go to 0.0167 s, fire a frame, then move the last 0.0033 s to the
        // buffer's end.
        for (; nextFrame <= due; nextFrame += 1.0 / 60) {
            services.scheduler.advance(nextFrame - now);
            now = nextFrame;
            if (services.frames)
                services.frames->fire(services.clock.mediaTime());
        }
        services.scheduler.advance(due - now);
        now = due;
        auto buffer = AudioBuffer::make({Reading::rate, 1}, tapBufferFrames);
        std::copy_n(r.audio.data() + at, tapBufferFrames, buffer->channel(0));
        QElapsedTimer decode;
        decode.start();
        // Taken before the buffer is played, as handling it may bring in a new request; the wait
        // is for the one that was open when the buffer came.
        const auto request = watched->current();
        tape.play(buffer);
        // Waits in slices of 2 ms with the event loop run in between, since the recogniser's
        // progress may depend on events handled on this thread. A request that has been replaced
        // is no longer waited for.
        if (request)
            while (!request->waitUntilDecoded(std::chrono::milliseconds(2)) && watched->current() == request)
                pump();
        // Results have to be handled before the clock moves on. The journal then stamps them with
        // this buffer's end, which is the time decodeShift looks for.
        pump();
        decodeTimes.emplace_back(due, double(decode.nsecsElapsed()) / 1e9);
    }
    const double cpu = processorSeconds() - cpuBefore;

    MatchTrace trace;
    const QJsonArray events = engine.journal()->payload()[QStringLiteral("events")].toArray();
    QStringList heard;
    for (const QJsonValue& e : events) {
        const QJsonArray event = e.toArray();
        const QString kind = event.at(1).toString();
        const double t = event.at(0).toDouble() - (audioStart - journalStart);
        if (kind == QStringLiteral("heard"))
            heard << event.at(2).toString();
        if (kind != QStringLiteral("match"))
            continue;
        trace.matches.emplace_back(t + decodeShift(decodeTimes, t), event.at(2).toInt());
    }
    // Decoding times can swap matches: one from the buffer ending at 1.0 s that took 0.3 s falls
    // at 1.3 s, after one from 1.1 s that took 0.05 s. MatchTrace needs time order. The sort is
    // stable so that, of several matches at one time, the last logged remains the one that holds.
    std::stable_sort(trace.matches.begin(), trace.matches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (const QString folder = qEnvironmentVariable("LISOREL_BENCH_EVENTS"); !folder.isEmpty())
        writeEvents(folder, r, events, audioStart - journalStart, decodeTimes);
    // The events were read above, so what switching the voice off adds to the journal is not
    // measured.
    screen.toggleVoice();
    screen.disappear();

    // score returns fresh figures, so the time measured before the reading is carried over by
    // hand.
    const double secondsToListen = figures.secondsToListen;
    figures = score(r, trace);
    figures.secondsToListen = secondsToListen;
    figures.realTimeFactor = cpu / r.seconds();
    std::vector<double> d;
    for (const auto& [t, seconds] : decodeTimes)
        d.push_back(seconds);
    figures.decodeP95 = quantile(d, 0.95);
    // The first six texts heard and the last two; with fewer than eight, some appear twice.
    figures.heard = heard.mid(0, 6).join(QStringLiteral(" | ")) + QStringLiteral(" … ")
                    + heard.mid(std::max<qsizetype>(0, heard.size() - 2)).join(QStringLiteral(" | "));
    return figures;
}

} // namespace lisorel::bench
