/*
 * Fakes for driving a speech recogniser by hand, without a microphone or a model. FakeDevice's
 * factory makes inputs that push buffers through whatever tap was installed, and FakeEngine keeps
 * a Run per recognition, through which the test sends results. Both record what was asked of them,
 * while ReportLog gathers the probe's reports. Call settle() after a step so that posted work and
 * due tasks run before anything is checked. The device must outlive its factory and inputs, which
 * refer back to it.
 */
#pragma once

#include "speech/audioinput.h"
#include "speech/audioprobe.h"
#include "speech/speechengine.h"

#include <QCoreApplication>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel::test {

// Runs what the main thread has been posted, and what is due on the manual queue.
template <class Scheduler>
void settle(Scheduler& scheduler)
{
    // Posted work may queue a due task, and that task may post again, so one pass could leave a
    // chain half run. Five rounds follow such chains and still end if work keeps coming.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        scheduler.runDue();
    }
}

// Everything the probe sent, in order.
struct ReportLog {
    std::vector<QVariantList> reports;
    // The probe keeps a pointer to this log, so the log must not move or go away while reports can
    // arrive.
    void attach(AudioProbe& probe)
    {
        probe.report = [this](const QVariantList& r) { reports.push_back(r); };
    }
    // A report's first element is its tag; empty reports are passed over.
    std::vector<QVariantList> tagged(const QString& tag) const
    {
        std::vector<QVariantList> out;
        for (const auto& r : reports)
            if (!r.isEmpty() && r.at(0).toString() == tag)
                out.push_back(r);
        return out;
    }
    int count(const QString& tag) const { return int(tagged(tag).size()); }
};

// A microphone the test plays into by hand; every input made shares one device.
struct FakeDevice {
    AudioFormat format{48000, 1};
    // While set, every start() fails with it and leaves the running counts alone.
    std::optional<SpeechError> startError;
    // Voice processing is refused by default; reset this to have it accepted.
    std::optional<QString> voiceProcessingRefusal = QStringLiteral("Pas de traitement de la voix ici.");
    int made = 0;
    int running = 0;     // inputs running now
    int mostRunning = 0; // most inputs ever running at once
    std::vector<bool> voiceProcessingAsked;
    struct Input;
    // Weak, so that the fake does not keep an input alive: current() is null once its users have
    // let go.
    std::weak_ptr<Input> last;

    AudioInputFactory factory();
    std::shared_ptr<Input> current() const { return last.lock(); }
};

struct FakeDevice::Input final : AudioInput {
    explicit Input(FakeDevice& d) : device(d) {}
    ~Input() override
    {
        // Covers an input dropped while running. stop() clears the flag, so the count does not go
        // down twice.
        if (started)
            --device.running;
    }
    FakeDevice& device;
    Tap tap;
    std::function<void()> observer;
    bool started = false;
    bool voiceProcessing = false;

    std::optional<QString> enableVoiceProcessing() override
    {
        voiceProcessing = !device.voiceProcessingRefusal.has_value();
        // back() is the entry of the newest input, pushed as false by the factory; asking an older
        // input would mark the wrong one.
        device.voiceProcessingAsked.back() = true;
        return device.voiceProcessingRefusal;
    }
    AudioFormat inputFormat() override { return device.format; }
    void installTap(Tap t) override { tap = std::move(t); }
    void removeTap() override { tap = nullptr; }
    std::optional<SpeechError> start() override
    {
        if (device.startError)
            return device.startError;
        started = true;
        ++device.running;
        // A value above 1 reveals that a new input started before the old one stopped.
        device.mostRunning = std::max(device.mostRunning, device.running);
        return std::nullopt;
    }
    void stop() override
    {
        if (started)
            --device.running;
        started = false;
    }
    bool isRunning() const override { return started; }
    void setConfigurationObserver(std::function<void()> o) override { observer = std::move(o); }
    QString defaultInputDeviceName() const override { return QStringLiteral("Micro de test"); }

    // Plays one buffer of `value` on every channel through the tap.
    void play(float value = 0.25f, int frames = tapBufferFrames)
    {
        // Built in the device's format of the moment, so a test that changes the format changes
        // the next buffer too.
        auto buffer = AudioBuffer::make(device.format, frames);
        std::fill(buffer->samples.begin(), buffer->samples.end(), value);
        if (tap)
            tap(buffer);
    }
    void changeConfiguration()
    {
        if (observer)
            observer();
    }
};

inline AudioInputFactory FakeDevice::factory()
{
    return [this]() -> std::shared_ptr<AudioInput> {
        auto input = std::make_shared<Input>(*this);
        ++made;
        voiceProcessingAsked.push_back(false);
        last = input;
        return input;
    };
}

// A recognition engine whose results the test writes; preparation finishes at
// once unless the test holds it.
struct FakeEngine final : SpeechEngine {
    // Shared by the engine and the task, so a test can still read the cancelled flag after the
    // task is gone.
    struct Run {
        std::shared_ptr<RecognitionRequest> request;
        ResultHandler handler;
        bool cancelled = false;
    };
    struct Task final : RecognitionTask {
        explicit Task(std::shared_ptr<Run> r) : run(std::move(r)) {}
        void cancel() override { run->cancelled = true; }
        std::shared_ptr<Run> run;
    };

    std::vector<std::shared_ptr<Run>> runs;
    std::vector<RecognitionVocabulary> prepared;
    bool holdPreparation = false;
    std::vector<Done> held;
    std::optional<SpeechError> prepareError;

    void prepare(const RecognitionVocabulary& vocabulary, Done done) override
    {
        prepared.push_back(vocabulary);
        if (holdPreparation)
            held.push_back(std::move(done));
        else
            done(prepareError);
    }
    void release()
    {
        // Moved out before the calls: a callback that prepares again while preparation is held
        // adds to a fresh list, not to the one being walked.
        auto waiting = std::move(held);
        held.clear();
        for (auto& done : waiting)
            done(prepareError);
    }
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override
    {
        auto run = std::make_shared<Run>();
        run->request = std::move(request);
        run->handler = std::move(handler);
        runs.push_back(run);
        return std::make_unique<Task>(run);
    }
    // Sends a result from the engine's side of the latest (or a given) run.
    void send(Result result, std::size_t index = std::size_t(-1))
    {
        // The default index means the latest run: with three runs, index 2. With none, the
        // subtraction wraps around and at() throws. A cancelled run still gets its result, which
        // lets tests send one too late.
        auto& run = runs.at(index == std::size_t(-1) ? runs.size() - 1 : index);
        run->handler(result);
    }
    void text(const QString& t, bool isFinal = false, std::size_t index = std::size_t(-1))
    {
        send(Result{t, isFinal, std::nullopt}, index);
    }
    void error(const SpeechError& e, std::size_t index = std::size_t(-1)) { send(Result{std::nullopt, false, e}, index); }
};

} // namespace lisorel::test
