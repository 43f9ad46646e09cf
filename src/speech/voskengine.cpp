#include "speech/voskengine.h"

#include "base/defaults.h"
#include "speech/monofeed.h"
#include "speech/speechmodels.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace lisorel {

// The few functions of Vosk's C interface that we call.
struct VoskEngine::Library {
    void* handle = nullptr;
    void (*setLogLevel)(int) = nullptr;
    void* (*modelNew)(const char*) = nullptr;
    void (*modelFree)(void*) = nullptr;
    void* (*recognizerNew)(void*, float) = nullptr;
    void (*recognizerFree)(void*) = nullptr;
    int (*acceptWaveformF)(void*, const float*, int) = nullptr;
    const char* (*result)(void*) = nullptr;
    const char* (*partialResult)(void*) = nullptr;
};

namespace {

template <class F>
bool resolve(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

QString textOf(const char* json, const char* key)
{
    if (!json)
        return {};
    return QJsonDocument::fromJson(QByteArray(json)).object().value(QLatin1String(key)).toString().trimmed();
}

// A Vosk model's rate, from its feature settings; 16 kHz when they do not say.
double modelRate(const QString& folder)
{
    for (const char* name : {"/conf/mfcc.conf", "/mfcc.conf"}) {
        QFile file(folder + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto match = QRegularExpression(QStringLiteral("--sample-frequency=(\\d+)"))
                               .match(QString::fromUtf8(file.readAll()));
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return 16000;
}

} // namespace

std::shared_ptr<const VoskEngine::Library> VoskEngine::loadLibrary(const QStringList& candidates, QString* error)
{
    static QMutex mutex;
    static std::map<QString, std::shared_ptr<const Library>> loaded;
    QMutexLocker lock(&mutex);
    QString why = QStringLiteral("libvosk.so introuvable");
    for (const QString& path : candidates) {
        if (auto it = loaded.find(path); it != loaded.end())
            return it->second;
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            why = QString::fromLocal8Bit(dlerror());
            continue;
        }
        auto library = std::make_shared<Library>();
        library->handle = handle;
        const bool complete = resolve(handle, "vosk_set_log_level", library->setLogLevel)
                              && resolve(handle, "vosk_model_new", library->modelNew)
                              && resolve(handle, "vosk_model_free", library->modelFree)
                              && resolve(handle, "vosk_recognizer_new", library->recognizerNew)
                              && resolve(handle, "vosk_recognizer_free", library->recognizerFree)
                              && resolve(handle, "vosk_recognizer_accept_waveform_f", library->acceptWaveformF)
                              && resolve(handle, "vosk_recognizer_result", library->result)
                              && resolve(handle, "vosk_recognizer_partial_result", library->partialResult);
        if (!complete) {
            why = QStringLiteral("%1 n'est pas une bibliothèque Vosk").arg(path);
            dlclose(handle);
            continue;
        }
        // Vosk writes its progress to standard error unless told not to.
        library->setLogLevel(-1);
        loaded.emplace(path, library);
        return library;
    }
    if (error)
        *error = why;
    return nullptr;
}

bool VoskEngine::assetsInstalled(const Defaults& defaults)
{
    return !speechmodels::modelFolder(defaults, speechmodels::voskModelKey, QStringLiteral("vosk")).isEmpty()
           && loadLibrary(speechmodels::voskLibraryCandidates(defaults));
}

std::shared_ptr<SpeechEngine> VoskEngine::make(const Defaults& defaults, SpeechError* error)
{
    auto library = loadLibrary(speechmodels::voskLibraryCandidates(defaults));
    if (!library) {
        if (error)
            *error = SpeechError::of(SpeechServiceError::recognizerUnavailable);
        return nullptr;
    }
    const QString model = speechmodels::modelFolder(defaults, speechmodels::voskModelKey, QStringLiteral("vosk"));
    if (model.isEmpty()) {
        if (error)
            *error = SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable);
        return nullptr;
    }
    return std::make_shared<VoskEngine>(std::move(library), model);
}

struct VoskEngine::Worker {
    Worker(std::shared_ptr<const Library> l, QString folder)
        : library(std::move(l)), modelFolder(std::move(folder)), sampleRate(modelRate(modelFolder))
    {
    }
    ~Worker()
    {
        if (model)
            library->modelFree(model);
    }

    const std::shared_ptr<const Library> library;
    const QString modelFolder;
    const double sampleRate;
    std::atomic<bool> abandoned{false};
    void* model = nullptr; // engine thread only

    bool ensureModel()
    {
        if (!model)
            model = library->modelNew(QFile::encodeName(modelFolder).constData());
        return model != nullptr;
    }
    void decode(const std::shared_ptr<ResultChannel>& channel);
};

VoskEngine::VoskEngine(std::shared_ptr<const Library> library, QString modelFolder)
    : m_worker(std::make_shared<Worker>(std::move(library), std::move(modelFolder)))
{
}

VoskEngine::~VoskEngine() { m_worker->abandoned = true; }

double VoskEngine::sampleRate() const { return m_worker->sampleRate; }

void VoskEngine::prepare(const RecognitionVocabulary&, Done done)
{
    m_thread.post([worker = m_worker, done = std::move(done)] {
        const bool loaded = worker->ensureModel();
        if (done)
            done(loaded ? std::nullopt
                        : std::optional<SpeechError>(SpeechError::of(SpeechServiceError::recognizerUnavailable)));
    });
}

std::unique_ptr<RecognitionTask> VoskEngine::recognize(std::shared_ptr<RecognitionRequest> request,
                                                       ResultHandler handler)
{
    auto channel = std::make_shared<ResultChannel>(std::move(request), std::move(handler));
    m_thread.post([worker = m_worker, channel] { worker->decode(channel); });
    return ResultChannel::task(channel);
}

void VoskEngine::Worker::decode(const std::shared_ptr<ResultChannel>& channel)
{
    if (channel->cancelled())
        return;
    if (!ensureModel()) {
        channel->deliver(Result{std::nullopt, false, SpeechError::engine(2, QStringLiteral("modèle Vosk illisible"))});
        return;
    }
    void* recognizer = library->recognizerNew(model, float(sampleRate));
    if (!recognizer) {
        channel->deliver(Result{std::nullopt, false, SpeechError::engine(3, QStringLiteral("Vosk ne démarre pas"))});
        return;
    }
    const auto& request = channel->request();
    ChannelConverter converter(sampleRate);
    std::vector<float> scaled;
    QString sent;
    std::vector<AudioBufferPtr> buffers;
    while (!channel->cancelled() && !abandoned) {
        buffers.clear();
        const bool more = request->take(buffers, std::chrono::milliseconds(100));
        for (const AudioBufferPtr& buffer : buffers) {
            AudioBufferPtr mono = buffer->format.sampleRate == sampleRate && buffer->format.channelCount == 1
                                      ? buffer
                                      : converter.convert(*buffer);
            if (!mono || mono->frames == 0)
                continue;
            // Vosk takes float samples on the 16-bit scale.
            scaled.resize(std::size_t(mono->frames));
            const float* s = mono->channel(0);
            for (int i = 0; i < mono->frames; ++i)
                scaled[std::size_t(i)] = std::clamp(s[i], -1.0f, 1.0f) * 32767.0f;
            const int status = library->acceptWaveformF(recognizer, scaled.data(), int(scaled.size()));
            if (status < 0) {
                channel->deliver(Result{std::nullopt, false, SpeechError::engine(4, QStringLiteral("Vosk a échoué"))});
                library->recognizerFree(recognizer);
                return;
            }
            const QString text = status == 1 ? textOf(library->result(recognizer), "text")
                                             : textOf(library->partialResult(recognizer), "partial");
            if (status == 1 || (text != sent && !text.isEmpty())) {
                sent = status == 1 ? QString() : text;
                if (!text.isEmpty())
                    channel->deliver(Result{text, status == 1, std::nullopt});
            }
        }
        if (!more)
            break;
    }
    library->recognizerFree(recognizer);
}

} // namespace lisorel
