/*
 * Wraps a PocketSphinx decoder and finds the English model files it can run on. create() writes a
 * dictionary or language model given as text to temporary files and passes the settings to the
 * library as a command line. Then process() feeds samples, opening an utterance when none is open,
 * hypothesis() reads the text so far and endUtterance() closes it. m_inUtterance ties these calls
 * together, and useGrammar() refuses to swap the search while it is set.
 */
#include "speech/sphinxdecoder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/fsg_model.h>

#include <algorithm>
#include <vector>

namespace lisorel {

namespace {

bool writeTemp(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // True only when the full length was taken; the file is closed, and so flushed, on return,
    // before the decoder opens it.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

QString englishAcousticModel()
{
    // The base path is fixed when the program is built; a folder without mdef counts as missing.
    const QString dir = QStringLiteral(LISOREL_POCKETSPHINX_MODELDIR "/en-us/en-us");
    return QFileInfo::exists(dir + QStringLiteral("/mdef")) ? dir : QString();
}

QString englishPhoneModel()
{
    const QString path = QStringLiteral(LISOREL_POCKETSPHINX_MODELDIR "/en-us/en-us-phone.lm.bin");
    return QFileInfo::exists(path) ? path : QString();
}

QString englishModelAdaptedToFrench()
{
    // Worked out once per process, at the first call. The installed folder is tried only if a
    // QCoreApplication exists by then, and the answer does not change later.
    static const QString found = [] {
        const QString model = englishAcousticModel();
        if (model.isEmpty())
            return QString();
        QStringList places;
        if (QCoreApplication::instance())
            places << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/lisorel/speech/en-us-fr");
        places << QStringLiteral(LISOREL_SPEECH_DATA_SOURCE "/en-us-fr");
        QByteArray mdefHash;
        for (const QString& place : places) {
            QFile expected(place + QStringLiteral("/mdef.sha256"));
            if (!expected.open(QIODevice::ReadOnly))
                continue;
            // Hashed at most once, and only when some place has a checksum to compare. That file
            // must hold the bare lower-case hex digest; space around it is trimmed.
            if (mdefHash.isEmpty()) {
                QFile mdef(model + QStringLiteral("/mdef"));
                QCryptographicHash hash(QCryptographicHash::Sha256);
                if (!mdef.open(QIODevice::ReadOnly) || !hash.addData(&mdef))
                    return QString();
                mdefHash = hash.result().toHex();
            }
            // Made for another en-us model, they would not fit its states.
            if (expected.readAll().trimmed() != mdefHash)
                continue;
            const QStringList files = {QStringLiteral("means"), QStringLiteral("variances"), QStringLiteral("sendump"),
                                       QStringLiteral("transition_matrices")};
            // The four files replace the model's own as a set, so a folder lacking one of them is
            // passed over.
            if (std::all_of(files.begin(), files.end(),
                            [&](const QString& f) { return QFileInfo(place + u'/' + f).isFile(); }))
                return QDir::cleanPath(place);
        }
        return QString();
    }();
    return found;
}

// Name then value, the layout that Model::options expects.
QStringList adaptedModelOptions(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    return {QStringLiteral("-mean"),    folder + QStringLiteral("/means"),
            QStringLiteral("-var"),     folder + QStringLiteral("/variances"),
            QStringLiteral("-sendump"), folder + QStringLiteral("/sendump"),
            QStringLiteral("-tmat"),    folder + QStringLiteral("/transition_matrices")};
}

std::unique_ptr<SphinxDecoder> SphinxDecoder::create(const Model& model, QString* error)
{
    auto fail = [&](const QString& why) -> std::unique_ptr<SphinxDecoder> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!QFileInfo::exists(model.acousticModel + QStringLiteral("/mdef")))
        return fail(QStringLiteral("modèle acoustique introuvable"));

    // PocketSphinx reads its models from files; texts made here go through a private folder.
    QTemporaryDir scratch;
    // The temporary folder is deleted when this function returns, so it has to stay in scope until
    // ps_init() has read the files.
    QString dict = model.dictionaryPath;
    QString lm = model.languageModelPath;
    if (dict.isEmpty()) {
        dict = scratch.filePath(QStringLiteral("script.dict"));
        if (!scratch.isValid() || !writeTemp(dict, model.dictionary))
            return fail(QStringLiteral("dictionnaire impossible à écrire"));
    }
    if (lm.isEmpty()) {
        lm = scratch.filePath(QStringLiteral("script.lm"));
        if (!scratch.isValid() || !writeTemp(lm, model.languageModel))
            return fail(QStringLiteral("modèle de langue impossible à écrire"));
    }

    std::vector<QByteArray> args = {
        "-hmm", QFile::encodeName(model.acousticModel), "-dict", QFile::encodeName(dict),
        "-lm", QFile::encodeName(lm), "-lw", QByteArray::number(model.languageWeight, 'f', 3),
        "-wip", QByteArray::number(model.wordInsertion, 'f', 3), "-logfn", "/dev/null",
        // The flat and best-path passes redo the end of each utterance (0.4-0.8 s of
        // work) and gain nothing measurable on a script model.
        "-fwdflat", "no", "-bestpath", "no",
        // Digital silence (a muted device, pauses of generated audio) has no
        // energy to take the log of; a little noise keeps the features sound.
        "-dither", "yes",
        // The same noise each time, so that the same audio gives the same words.
        "-seed", "1",
    };
    // Settings go in pairs: with three entries the first two are passed on and the last, a name
    // without a value, is dropped.
    for (qsizetype i = 0; i + 1 < model.options.size(); i += 2) {
        args.push_back(model.options[i].toUtf8());
        args.push_back(model.options[i + 1].toUtf8());
    }
    // These pointers lead into the byte arrays of args, which must stay unchanged until the parse
    // is over.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int32(argv.size()), argv.data(), FALSE);
    if (!config)
        return fail(QStringLiteral("réglages du décodeur refusés"));
    ps_decoder_t* decoder = ps_init(config);
    // The decoder keeps its own reference to the settings, so this one is given up whether
    // ps_init() worked or not.
    cmd_ln_free_r(config);
    if (!decoder)
        return fail(QStringLiteral("modèles illisibles par le décodeur"));
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder));
}

SphinxDecoder::~SphinxDecoder()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
}

void SphinxDecoder::startUtterance()
{
    // An utterance still open is closed first and its text is lost unless the caller has read it.
    // If the library refuses the new one, the flag stays false and the next process() tries again.
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    m_inUtterance = ps_start_utt(m_decoder) == 0;
}

void SphinxDecoder::process(const std::int16_t* samples, std::size_t count)
{
    if (!m_inUtterance)
        startUtterance();
    // The two flags say that the samples are searched at once and that they are a piece of an
    // utterance, not the whole of it.
    if (count > 0)
        ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
}

bool SphinxDecoder::inSpeech() const { return m_inUtterance && ps_get_in_speech(m_decoder); }

QString SphinxDecoder::hypothesis() const
{
    if (!m_inUtterance)
        return {};
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

QString SphinxDecoder::endUtterance()
{
    if (!m_inUtterance)
        return {};
    ps_end_utt(m_decoder);
    // From here hypothesis() gives an empty text, so the final words exist only in this return
    // value.
    m_inUtterance = false;
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

bool SphinxDecoder::useGrammar(const ReadingGrammar& grammar, const ReadingGrammar::Graph& graph, double languageWeight,
                               double wordInsertion)
{
    if (m_inUtterance || graph.states <= 0)
        return false;
    logmath_t* lmath = ps_get_logmath(m_decoder);
    // Two names take turns, so the new grammar never overwrites the one in use: the first call
    // sets window0, the second sets window1 and then drops window0, the third sets window0 again.
    const QByteArray name = "window" + QByteArray::number(m_grammars % 2);
    fsg_model_t* fsg = fsg_model_init(name.constData(), lmath, float32(languageWeight), graph.states);
    fsg->start_state = graph.start;
    fsg->final_state = graph.final;
    for (const ReadingGrammar::Arc& arc : graph.arcs) {
        // The weight is applied to the log by hand here; a probability of 1 has log 0 and costs
        // nothing at any weight.
        const auto logp = int32(double(logmath_log(lmath, arc.probability)) * languageWeight);
        // An arc with a position hears that word and one with only a phone hears a garbage word.
        // An arc with neither is a null transition, which moves between states without using
        // audio.
        if (arc.position >= 0 || !arc.phone.isEmpty()) {
            const QString word = arc.position >= 0
                ? ReadingGrammar::positionWord(arc.position, grammar.word(arc.position))
                : ReadingGrammar::garbageWord(arc.phone);
            fsg_model_trans_add(fsg, arc.from, arc.to, logp, fsg_model_word_add(fsg, word.toUtf8().constData()));
        } else {
            fsg_model_null_trans_add(fsg, arc.from, arc.to, logp);
        }
    }
    // Adds the direct jumps that chains of null arcs imply: null arcs from 1 to 2 and from 2 to 3
    // also give one from 1 to 3. The call returns a list that is the caller's to free.
    glist_free(fsg_model_null_trans_closure(fsg, nullptr));
    // The grammar's search takes its word insertion penalty when it is made:
    // the language model's would be paid by every silence.
    cmd_ln_t* config = ps_get_config(m_decoder);
    const double kept = cmd_ln_float_r(config, "-wip");
    cmd_ln_set_float_r(config, "-wip", wordInsertion);
    const bool set = ps_set_fsg(m_decoder, name.constData(), fsg) == 0;
    // Put back even when the grammar was refused, so that the decoder's settings are the same as
    // before the call.
    cmd_ln_set_float_r(config, "-wip", kept);
    // The search holds its own reference when it keeps the grammar.
    if (!set || fsg->refcount > 1)
        fsg_model_free(fsg);
    if (!set || ps_set_search(m_decoder, name.constData()) != 0)
        return false;
    // The previous grammar goes only once the new one is active; on the first call there is none
    // to remove.
    if (m_grammars > 0)
        ps_unset_search(m_decoder, ("window" + QByteArray::number((m_grammars + 1) % 2)).constData());
    ++m_grammars;
    return true;
}

std::vector<float> SphinxDecoder::cepstralMean() const
{
    const cmn_t* cmn = ps_get_feat(m_decoder)->cmn_struct;
    if (!cmn)
        return {};
    // A copy, so it stays valid when the decoder later moves its mean or is destroyed.
    return std::vector<float>(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
}

void SphinxDecoder::setCepstralMean(const std::vector<float>& mean)
{
    cmn_t* cmn = ps_get_feat(m_decoder)->cmn_struct;
    // The library reads veclen values from the pointer whatever the vector holds, so a shorter one
    // would be read past its end.
    if (!cmn || mean.size() != std::size_t(cmn->veclen))
        return;
    cmn_live_set(cmn, mean.data());
}

} // namespace lisorel
