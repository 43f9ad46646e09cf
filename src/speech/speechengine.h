#pragma once

#include "speech/audiobuffer.h"
#include "speech/speecherror.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lisorel {

// What a run should favour: the script being read and the phrases of its vocabulary.
struct RecognitionVocabulary {
    QString scriptText;
    QStringList contextualStrings;
    bool operator==(const RecognitionVocabulary&) const = default;
};

// The audio of one recognition run, handed from the capture thread to the
// engine's thread. Each run has its own request, known by its run number.
class RecognitionRequest {
public:
    RecognitionRequest(quint64 run, RecognitionVocabulary vocabulary)
        : m_run(run), m_vocabulary(std::move(vocabulary))
    {
    }

    quint64 run() const { return m_run; }
    const RecognitionVocabulary& vocabulary() const { return m_vocabulary; }

    // Any thread. Buffers after endAudio() are dropped.
    void append(AudioBufferPtr buffer);
    void endAudio();
    bool audioEnded() const;

    // The engine's side: waits up to `timeout` for audio; moves what arrived
    // into `out` and tells whether more may follow.
    bool take(std::vector<AudioBufferPtr>& out, std::chrono::milliseconds timeout);
    // Wakes a waiting take().
    void wake();
    // Waits up to `timeout` until the engine has come back for more audio with
    // every buffer appended so far taken, so all of them are decoded, or until
    // the audio ended. Lets a benchmark feed a recording a buffer at a time,
    // faster than real time, and still see each result when it would come.
    bool waitUntilDecoded(std::chrono::milliseconds timeout);

    // Where the reader was put by hand, as a UTF-16 offset in the script's
    // text: the engine looks for them from there. Any thread; the engine takes
    // the latest once.
    void placeReader(int offset);
    std::optional<int> takeReaderPlace();

private:
    const quint64 m_run;
    const RecognitionVocabulary m_vocabulary;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_decoded;
    std::deque<AudioBufferPtr> m_buffers;
    quint64 m_appended = 0;
    quint64 m_decodedUpTo = 0;
    bool m_ended = false;
    std::optional<int> m_readerPlace;
    bool m_woken = false;
};

// A running recognition; cancelling it stops its results.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void cancel() = 0;
};

// A speech recogniser that decodes off the main thread: PocketSphinx for the
// on-device recogniser, Vosk for the analyzer, a scripted one in tests.
class SpeechEngine {
public:
    struct Result {
        std::optional<QString> text;
        bool isFinal = false;
        std::optional<SpeechError> error;
    };
    // Called on the engine's thread.
    using ResultHandler = std::function<void(const Result& result)>;
    using Done = std::function<void(std::optional<SpeechError> error)>;

    virtual ~SpeechEngine() = default;

    // The rate its audio should come at, when it takes one rate only (0: any of
    // the mono feed's).
    virtual double sampleRate() const { return 0; }

    // Loads what runs with this vocabulary need; `done` is called on the engine's
    // thread (or at once) with the failure, if any.
    virtual void prepare(const RecognitionVocabulary& vocabulary, Done done) = 0;
    // Decodes the request's audio until it ends or the task is cancelled.
    virtual std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                                       ResultHandler handler) = 0;
};

// The link from a decoding job on the engine's thread to its task: once cancel()
// has returned, no result reaches the handler any more.
class ResultChannel {
public:
    ResultChannel(std::shared_ptr<RecognitionRequest> request, SpeechEngine::ResultHandler handler)
        : m_request(std::move(request)), m_handler(std::move(handler))
    {
    }
    const std::shared_ptr<RecognitionRequest>& request() const { return m_request; }
    // False once cancelled.
    bool deliver(const SpeechEngine::Result& result);
    void cancel();
    bool cancelled() const;

    // The task handed to the recogniser: cancelling or dropping it cancels the channel.
    static std::unique_ptr<RecognitionTask> task(std::shared_ptr<ResultChannel> channel);

private:
    std::shared_ptr<RecognitionRequest> m_request;
    mutable std::mutex m_mutex;
    SpeechEngine::ResultHandler m_handler;
    bool m_cancelled = false;
};

// Makes the engine for French, or tells why there is none.
using SpeechEngineFactory = std::function<std::shared_ptr<SpeechEngine>(SpeechError* error)>;

} // namespace lisorel
