// The real engines' parts: where models are found, the Vosk library loaded at
// run time, the French lexicon from espeak-ng and the script's language model.
#include "base/defaults.h"
#include "speech/frenchlexicon.h"
#include "speech/pocketsphinxengine.h"
#include "speech/recognizers.h"
#include "speech/scriptlanguagemodel.h"
#include "speech/speechmodels.h"
#include "speech/sphinxdecoder.h"
#include "speech/voiceband.h"
#include "speech/voskengine.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

TEST(SpeechModels, FoundByTheSettingThenTheUsersThenTheSystemsDataFolders)
{
    MemoryDefaults defaults;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    test::TempFolder system;
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    const QString key = speechmodels::voskModelKey;
    auto found = [&] { return speechmodels::modelFolder(defaults, key, QStringLiteral("vosk")); };

    EXPECT_EQ(found(), QString());
    QDir().mkpath(system.file(QStringLiteral("Lisorel/models/vosk/fr-FR")));
    EXPECT_EQ(found(), system.file(QStringLiteral("Lisorel/models/vosk/fr-FR")));
    QDir().mkpath(home + QStringLiteral("/Lisorel/models/vosk/fr-FR"));
    EXPECT_EQ(found(), home + QStringLiteral("/Lisorel/models/vosk/fr-FR"));
    test::TempFolder chosen;
    defaults.setValue(key, chosen.path());
    EXPECT_EQ(found(), chosen.path());
    defaults.setValue(key, chosen.file(QStringLiteral("absent")));
    EXPECT_EQ(found(), home + QStringLiteral("/Lisorel/models/vosk/fr-FR")) << "a setting naming nothing is passed over";

    defaults.setValue(speechmodels::voskLibraryKey, QStringLiteral("/opt/vosk/libvosk.so"));
    const QStringList libraries = speechmodels::voskLibraryCandidates(defaults);
    EXPECT_EQ(libraries.first(), QStringLiteral("/opt/vosk/libvosk.so"));
    EXPECT_EQ(libraries.last(), QStringLiteral("libvosk.so"));
    EXPECT_TRUE(libraries.contains(system.file(QStringLiteral("Lisorel/lib/libvosk.so"))));
    qputenv("XDG_DATA_DIRS", dirs);
}

TEST(SpeechModels, APocketSphinxModelNeedsAcousticModelDictionaryAndLanguageModel)
{
    test::TempFolder folder;
    EXPECT_FALSE(speechmodels::pocketSphinxFiles(folder.path()));
    QDir().mkpath(folder.file(QStringLiteral("fr-fr")));
    test::writeFile(folder.file(QStringLiteral("fr-fr/mdef")), "x");
    test::writeFile(folder.file(QStringLiteral("fr.dict")), "x");
    EXPECT_FALSE(speechmodels::pocketSphinxFiles(folder.path())) << "no language model";
    test::writeFile(folder.file(QStringLiteral("fr-small.lm.bin")), "x");
    const auto files = speechmodels::pocketSphinxFiles(folder.path());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->acousticModel, folder.file(QStringLiteral("fr-fr")));
    EXPECT_EQ(files->dictionary, folder.file(QStringLiteral("fr.dict")));
    EXPECT_EQ(files->languageModel, folder.file(QStringLiteral("fr-small.lm.bin")));
}

TEST(Vosk, WithoutTheLibraryOrTheModelTheAnalyzerIsUnavailable)
{
    QString why;
    EXPECT_FALSE(VoskEngine::loadLibrary({QStringLiteral("/nonexistent/libvosk.so")}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(VoskEngine::loadLibrary({QStringLiteral("libm.so.6")}, &why)) << "a library without Vosk's functions";
    EXPECT_TRUE(why.contains(QStringLiteral("Vosk")));

    MemoryDefaults defaults;
    defaults.setValue(speechmodels::voskLibraryKey, QStringLiteral("/nonexistent/libvosk.so"));
    if (VoskEngine::loadLibrary(speechmodels::voskLibraryCandidates(defaults)))
        GTEST_SKIP() << "a Vosk library is installed on this machine";
    SpeechError error;
    EXPECT_FALSE(VoskEngine::make(defaults, &error));
    EXPECT_EQ(error, SpeechError::of(SpeechServiceError::recognizerUnavailable));
    EXPECT_FALSE(VoskEngine::assetsInstalled(defaults));
}

// libvosk.so from one known release of the npm package, fetched once into the build
// folder. Its bytes are checked before the library is loaded: loading runs its code.
constexpr const char* npmVoskPackage = "vosk@0.3.39";
constexpr const char* npmVoskSha256 = "9f94ef218c32e271ae8ac84065ab25191af48832c06c6e624984b1c80f0b0920";

QString npmVosk(QString* why)
{
    const QString prefix = QStringLiteral(LISOREL_BUILD_DIR "/vosk-npm");
    const QString library = prefix + QStringLiteral("/node_modules/vosk/lib/linux-x86_64/libvosk.so");
    if (!QFileInfo::exists(library)) {
        QProcess npm;
        npm.start(QStringLiteral("npm"), {QStringLiteral("install"), QStringLiteral("--ignore-scripts"),
                                          QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                          QStringLiteral("--prefix"), prefix, QString::fromLatin1(npmVoskPackage)});
        if (!npm.waitForFinished(240000) || npm.exitCode() != 0 || !QFileInfo::exists(library)) {
            *why = QStringLiteral("npm could not fetch the vosk package: ")
                   + QString::fromLocal8Bit(npm.readAllStandardError()).left(300);
            return {};
        }
    }
    QFile file(library);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read ") + library;
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    if (hash.result().toHex() != QByteArray(npmVoskSha256)) {
        *why = QStringLiteral("the fetched libvosk.so is not the known release; not loaded");
        return {};
    }
    return library;
}

TEST(Vosk, TheRealLibraryLoadsAndAMissingOrBrokenModelIsTold)
{
    QString why;
    const QString library = npmVosk(&why);
    if (library.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(VoskEngine::loadLibrary({library}, &why)) << why.toStdString();

    MemoryDefaults defaults;
    defaults.setValue(speechmodels::voskLibraryKey, library);
    SpeechError error;
    EXPECT_FALSE(VoskEngine::make(defaults, &error)) << "no French model";
    EXPECT_EQ(error, SpeechError::of(SpeechServiceError::onDeviceRecognitionUnavailable));
    EXPECT_FALSE(VoskEngine::assetsInstalled(defaults));

    // A folder that is no model: found, then refused by Vosk itself.
    test::TempFolder model;
    defaults.setValue(speechmodels::voskModelKey, model.path());
    EXPECT_TRUE(VoskEngine::assetsInstalled(defaults));
    auto engine = VoskEngine::make(defaults, &error);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->sampleRate(), 16000.0);
    std::optional<std::optional<SpeechError>> prepared;
    engine->prepare({}, [&](std::optional<SpeechError> e) { prepared = e; });
    for (int i = 0; i < 200 && !prepared; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, SpeechError::of(SpeechServiceError::recognizerUnavailable));
}

TEST(FrenchLexicon, EspeakReadingsMapOntoTheEnglishPhones)
{
    const struct {
        const char* ipa;
        const char* phones;
    } cases[] = {
        {"b_ɔ̃_ʒ_ˈu_ʁ", "B OW N ZH UW R"},
        {"ʃ_ɑ̃_s_ˈɔ̃", "SH AA N S OW N"},
        {"d_ø m_i_l v_ɛ̃_t", "D UH M IY L V AE N T"},
        {"ɡ_ɲ_ɥ_ˈi", "G N Y W IY"},
        {"d_ˈe-", "D EY"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frenchlexicon::phonesFromIpa(QString::fromUtf8(c.ipa)).join(u' '), QString::fromUtf8(c.phones)) << c.ipa;

    // Variants: the nasal vowel bare, the final schwa dropped, inner schwas
    // dropped, a final liquid swallowed, the liaison; the plain reading first.
    const struct {
        const char* word;
        const char* ipa;
        std::vector<const char*> readings;
    } variants[] = {
        {"jardin", "ʒ_a_ʁ_d_ˈɛ̃", {"ZH AA R D AE N", "ZH AA R D AE"}},
        {"les", "l_ˈe-", {"L EY", "L EY Z"}},
        {"petite", "p_ə_t_ˈi_t_ə", {"P AH T IY T AH", "P AH T IY T", "P T IY T AH"}},
        {"entreprendre", "ɑ̃_t_ʁ_ə_p_ʁ_ˈɑ̃_d_ʁ",
         {"AA N T R AH P R AA N D R", "AA T R AH P R AA D R", "AA N T R P R AA N D R", "AA N T R AH P R AA N D"}},
        {"bonjour", "b_ɔ̃_ʒ_ˈu_ʁ", {"B OW N ZH UW R", "B OW ZH UW R"}},
    };
    for (const auto& v : variants) {
        std::vector<std::string> got;
        for (const QStringList& p : frenchlexicon::pronunciations(QString::fromUtf8(v.word), QString::fromUtf8(v.ipa)))
            got.push_back(p.join(u' ').toStdString());
        const std::vector<std::string> want(v.readings.begin(), v.readings.end());
        EXPECT_EQ(got, want) << v.word;
    }
}

TEST(FrenchLexicon, EspeakReadsEveryWordOnItsOwnLine)
{
    if (!frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QStringList words = {QStringLiteral("bonjour"), QStringLiteral("l'enfant"), QStringLiteral("2024"),
                               QStringLiteral("peut-être"), QStringLiteral("cœur")};
    QString why;
    const auto ipa = frenchlexicon::espeakIpa(words, &why);
    ASSERT_TRUE(ipa) << why.toStdString();
    ASSERT_EQ(ipa->size(), words.size());
    EXPECT_EQ(frenchlexicon::phonesFromIpa(ipa->at(0)).join(u' '), QStringLiteral("B OW N ZH UW R"));
    EXPECT_GT(frenchlexicon::phonesFromIpa(ipa->at(2)).size(), 8) << "a number is read out";
    const QByteArray dict = frenchlexicon::dictionary(words, *ipa);
    EXPECT_TRUE(dict.startsWith("bonjour B OW N ZH UW R\nbonjour(2) B OW ZH UW R\n"));
    EXPECT_TRUE(dict.contains("\nl'enfant "));
}

TEST(ScriptLanguageModel, SentencesWordsAndAValidModelThatTheDecoderReads)
{
    EXPECT_EQ(recognizerWord(QStringLiteral("«Aujourd’hui,")), QStringLiteral("aujourd'hui"));
    EXPECT_EQ(recognizerWord(QStringLiteral("-cœur-")), QStringLiteral("cœur"));
    EXPECT_EQ(recognizerWord(QStringLiteral("…")), QString());
    const auto sentences = textSentences(QStringLiteral("Bonjour à tous ! Le jardin, en hiver…\nIl dort; vraiment"));
    ASSERT_EQ(sentences.size(), 4u);
    EXPECT_EQ(sentences[1], (QStringList{QStringLiteral("le"), QStringLiteral("jardin"), QStringLiteral("en"), QStringLiteral("hiver")}));

    const auto lm = ScriptLanguageModel::build(sentences, {QStringLiteral("euh"), QStringLiteral("le")}, 0.01, 0.5);
    EXPECT_TRUE(lm.vocabulary.contains(QStringLiteral("euh")));
    EXPECT_EQ(lm.vocabulary.count(QStringLiteral("le")), 1) << "an aside already in the script is not added twice";
    EXPECT_FALSE(lm.vocabulary.contains(QStringLiteral("<s>")));
    // The header counts what the sections hold, and the unigrams sum to one.
    const QList<QByteArray> lines = lm.arpa.split('\n');
    int section = 0;
    std::map<int, int> declared, listed;
    double unigramMass = 0;
    for (const QByteArray& line : lines) {
        if (line.startsWith("ngram "))
            declared[line.mid(6, 1).toInt()] = line.mid(8).toInt();
        else if (line.startsWith("\\") && line.endsWith("-grams:"))
            section = line.mid(1, 1).toInt();
        else if (section > 0 && !line.isEmpty() && !line.startsWith("\\")) {
            ++listed[section];
            if (section == 1 && !line.contains("<s>"))
                unigramMass += std::pow(10.0, line.split(' ').first().toDouble());
        }
    }
    EXPECT_EQ(declared, listed);
    EXPECT_NEAR(unigramMass, 1.0, 1e-3);

    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const auto ipa = frenchlexicon::espeakIpa(lm.vocabulary);
    ASSERT_TRUE(ipa);
    SphinxDecoder::Model model;
    model.acousticModel = englishAcousticModel();
    model.dictionary = frenchlexicon::dictionary(lm.vocabulary, *ipa);
    model.languageModel = lm.arpa;
    QString why;
    auto decoder = SphinxDecoder::create(model, &why);
    ASSERT_TRUE(decoder) << why.toStdString();
    // A second of faint noise is no speech, and nothing is heard in it.
    std::vector<std::int16_t> quiet(16000);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = std::int16_t((i * 7919) % 61) - 30;
    decoder->process(quiet.data(), quiet.size());
    EXPECT_FALSE(decoder->inSpeech());
    EXPECT_EQ(decoder->endUtterance(), QString());
}

TEST(ScriptLanguageModel, TheDiscountIsWhatTheScriptsOrderLeavesToOtherWords)
{
    const auto sentences = textSentences(QStringLiteral("Le train quitte la gare. La gare est vide."));
    for (const double discount : {0.05, 0.5}) {
        const QByteArray arpa = ScriptLanguageModel::build(sentences, {QStringLiteral("euh")}, 0.01, discount).arpa;
        // The bigram of the word that follows "train", the only time "train" is said.
        double p = 0;
        bool bigrams = false;
        for (const QByteArray& line : arpa.split('\n')) {
            if (line.startsWith('\\'))
                bigrams = line == "\\2-grams:";
            const QList<QByteArray> fields = line.split(' ');
            if (bigrams && fields.size() >= 3 && fields[1] == "train")
                p = std::pow(10.0, fields[0].toDouble());
        }
        EXPECT_LE(1.0 - p, discount) << discount;
        EXPECT_GE(1.0 - p, 0.8 * discount) << discount;
    }
}

TEST(PocketSphinxEngine, AnInstalledFrenchModelIsHeldToTheScriptToo)
{
    if (englishAcousticModel().isEmpty())
        GTEST_SKIP() << "no acoustic model";
    // A model folder as a user installs one: an acoustic model, its dictionary
    // (a word of the script is missing from it) and a general language model.
    test::TempFolder folder;
    ASSERT_TRUE(QFile::link(englishAcousticModel(), folder.file(QStringLiteral("fr-fr"))));
    test::writeFile(folder.file(QStringLiteral("fr.dict")), "bonjour B OW N ZH UW R\nà AA\ntous T UW S\n");
    test::writeFile(folder.file(QStringLiteral("fr.lm")), "\\data\\\nngram 1=4\n\n\\1-grams:\n-99 <s>\n-1 </s>\n"
                                                          "-0.5 bonjour\n-0.5 tous\n\n\\end\\\n");
    const auto files = speechmodels::pocketSphinxFiles(folder.path());
    ASSERT_TRUE(files);
    PocketSphinxEngine::Settings settings;
    settings.frenchModel = files;
    PocketSphinxEngine engine(settings);

    const auto model = engine.scriptModel({QStringLiteral("Bonjour à tous, inconnus."), {}}, nullptr);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->acousticModel, files->acousticModel);
    EXPECT_EQ(model->dictionaryPath, files->dictionary);
    EXPECT_TRUE(model->languageModelPath.isEmpty());
    EXPECT_TRUE(model->languageModel.contains(" bonjour à tous")) << "the script's own model";
    // Without a script, the model's general language model.
    EXPECT_EQ(engine.scriptModel({}, nullptr)->languageModelPath, files->languageModel);

    // The decoder takes the script model, the word its dictionary lacks left out.
    std::optional<std::optional<SpeechError>> prepared;
    engine.prepare({QStringLiteral("Bonjour à tous, inconnus."), {}},
                   [&](std::optional<SpeechError> e) { prepared = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.has_value(); }, 30000));
    EXPECT_EQ(*prepared, std::nullopt);
}

// espeak-ng's French reading of `text` in `voice` as 16 kHz mono samples (empty on failure).
std::vector<float> spoken(const QString& text, const QString& voice = QStringLiteral("fr"))
{
    test::TempFolder folder;
    const QString wav = folder.file(QStringLiteral("lu.wav")), raw = folder.file(QStringLiteral("lu.f32"));
    QProcess espeak, sox;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("-w"), wav,
                  text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    sox.start(QStringLiteral("sox"),
              {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("floating-point"),
               QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-r"), QStringLiteral("16000"),
               QStringLiteral("-c"), QStringLiteral("1"), raw});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    const QByteArray samples = test::readFile(raw);
    std::vector<float> out(std::size_t(samples.size()) / sizeof(float));
    std::memcpy(out.data(), samples.constData(), out.size() * sizeof(float));
    return out;
}

// The first three sentences of the scripts read here.
QStringList winterOpening()
{
    return {
        QStringLiteral("Bonjour à toutes et à tous, et bienvenue dans cette nouvelle émission."),
        QStringLiteral("Aujourd'hui, nous allons parler du jardin en hiver."),
        QStringLiteral("Quand le froid arrive, la terre se repose sous la neige."),
    };
}

// The opening, a long sentence and a last one.
QStringList winterScript()
{
    return winterOpening() + QStringList{
        QStringLiteral("Les oiseaux du voisinage cherchent alors de la nourriture dans les haies et sur les branches "
                       "nues, et ils reviennent chaque matin près de la maison pour picorer les graines que tu "
                       "laisses sur le rebord de la fenêtre, avant de repartir vers le bois voisin où ils passent "
                       "le reste de la journée à l'abri du vent glacé qui souffle depuis la mer."),
        QStringLiteral("Merci de nous avoir suivis, et à la semaine prochaine."),
    };
}

// The fourth sentence of winterScript() from its middle on, as a reader says it in one breath.
QString longSentenceFromItsMiddle()
{
    return QStringLiteral("dans les haies et sur les branches nues et ils reviennent chaque matin près de la maison "
                          "pour picorer les graines que tu laisses sur le rebord de la fenêtre avant de repartir vers "
                          "le bois voisin où ils passent le reste de la journée à l'abri du vent glacé qui souffle "
                          "depuis la mer");
}

// espeak-ng reading `parts` one after the other, each followed by a pause, after
// a second of silence and before another (empty on failure).
std::vector<float> spokenInTurn(const QStringList& parts, const QString& voice = QStringLiteral("fr"))
{
    std::vector<float> audio(16000, 0.0f);
    for (const QString& text : parts) {
        const std::vector<float> said = spoken(text, voice);
        if (said.empty())
            return {};
        audio.insert(audio.end(), said.begin(), said.end());
        audio.insert(audio.end(), 12000, 0.0f);
    }
    audio.insert(audio.end(), 16000, 0.0f);
    return audio;
}

// `audio` (16 kHz mono) into `request`, 100 ms a buffer.
void appendAudio(RecognitionRequest& request, const std::vector<float>& audio)
{
    for (std::size_t at = 0; at < audio.size(); at += 1600) {
        const int frames = int(std::min<std::size_t>(1600, audio.size() - at));
        auto buffer = AudioBuffer::make({16000, 1}, frames);
        std::copy_n(audio.data() + at, frames, buffer->channel(0));
        request.append(buffer);
    }
}

// A part of a reading: the reader placed at a UTF-16 offset of the script
// first, as their screen does, or not, then its audio (16 kHz mono).
struct ReadPart {
    std::optional<int> placedAt;
    std::vector<float> audio;
};

// What the engine with its grammar hears of `parts` read from `script`: its
// last transcript.
QString heardBy(PocketSphinxEngine& engine, quint64 run, const QString& script, const std::vector<ReadPart>& parts)
{
    auto request = std::make_shared<RecognitionRequest>(run, RecognitionVocabulary{script, {}});
    std::mutex mutex;
    QString last;
    auto task = engine.recognize(request, [&](const SpeechEngine::Result& r) {
        std::lock_guard guard(mutex);
        if (r.text)
            last = *r.text;
    });
    bool decoded = true;
    for (const ReadPart& part : parts) {
        if (part.placedAt) {
            decoded = decoded && request->waitUntilDecoded(std::chrono::seconds(120));
            request->placeReader(*part.placedAt);
        }
        appendAudio(*request, part.audio);
    }
    decoded = decoded && request->waitUntilDecoded(std::chrono::seconds(120));
    request->endAudio();
    task.reset();
    std::lock_guard guard(mutex);
    return decoded ? last : QString();
}

QString heardBy(const PocketSphinxEngine::Settings& settings, const QString& script, const std::vector<float>& audio)
{
    PocketSphinxEngine engine(settings);
    return heardBy(engine, 1, script, {{std::nullopt, audio}});
}

// A reader who goes on, without a pause, from the middle of a sentence the
// grammar around their place cannot reach (its jumps and escapes lead to
// sentence starts): speech the decoder hears as garbage, which aims the
// grammar again, the reader anywhere in its window.
TEST(PocketSphinxEngine, AReaderTheGrammarLostIsFoundAgainInTheMiddleOfASentence)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const QStringList sentences = winterScript();
    // The first sentence, a pause, then the fourth from its middle on, in one breath.
    const QString goneOn = longSentenceFromItsMiddle();
    const std::vector<float> audio = spokenInTurn({sentences[0], goneOn});
    ASSERT_FALSE(audio.empty()) << "espeak-ng and sox make the reading";

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    const QString heard = heardBy(settings, sentences.join(u'\n'), audio);
    // Found again within the sentence, and followed on to its end.
    EXPECT_TRUE(heard.startsWith(QStringLiteral("bonjour"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("repartir vers le bois voisin"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("qui souffle depuis la"))) << heard.toStdString();
}

// A reader who goes on, without a pause, from the middle of a sentence far
// beyond the grammar's window: the decoder hears them as words of the
// sentences in between, so the line walks on through the wrong text and the
// reader is never lost at one place. The phones heard, fitted to the whole
// script, find them.
TEST(PocketSphinxEngine, AReaderFarBeyondTheWindowIsFoundAgain)
{
    if (englishAcousticModel().isEmpty() || englishPhoneModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    // Five sentences between the opening and the long sentence: the reader,
    // once heard saying the first, goes on 117 words further.
    const QStringList between = {
        QStringLiteral("Dans une grande casserole, fais fondre un peu de beurre et ajoute un oignon émincé."),
        QStringLiteral("Quand l'oignon devient doré, verse les légumes et couvre-les d'eau, avec une pincée de sel."),
        QStringLiteral(
            "Laisse cuire à feu doux pendant une demi-heure, en remuant de temps en temps avec une cuillère en bois."),
        QStringLiteral(
            "Pendant ce temps, prépare la pâte de la tarte avec de la farine, du beurre, un œuf et un peu de sucre."),
        QStringLiteral("Étale la pâte dans un moule, et dispose les tranches de pomme en rosace bien serrée."),
    };
    const QStringList script = winterOpening() + between + winterScript().mid(3);
    const QString goneOn = longSentenceFromItsMiddle();
    const std::vector<float> audio = spokenInTurn({winterScript()[0], goneOn});
    ASSERT_FALSE(audio.empty()) << "espeak-ng and sox make the reading";

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    const QString heard = heardBy(settings, script.join(u'\n'), audio);
    EXPECT_TRUE(heard.startsWith(QStringLiteral("bonjour"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("le reste de la journée"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("qui souffle depuis la"))) << heard.toStdString();
}

// `audio` (16 kHz mono) as a telephone line passes it: 300-3400 Hz, through
// 8 kHz (empty on failure).
std::vector<float> throughTelephoneBand(const std::vector<float>& audio)
{
    const QStringList raw = {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                             QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
                             QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("16000")};
    QProcess sox;
    sox.start(QStringLiteral("sox"), raw + QStringList{QStringLiteral("-")} + raw
                                         + QStringList{QStringLiteral("-"), QStringLiteral("sinc"),
                                                       QStringLiteral("300-3400"), QStringLiteral("rate"),
                                                       QStringLiteral("8000"), QStringLiteral("rate"),
                                                       QStringLiteral("16000")});
    sox.write(reinterpret_cast<const char*>(audio.data()), qint64(audio.size() * sizeof(float)));
    sox.closeWriteChannel();
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    const QByteArray samples = sox.readAllStandardOutput();
    std::vector<float> out(std::size_t(samples.size()) / sizeof(float));
    std::memcpy(out.data(), samples.constData(), out.size() * sizeof(float));
    return out;
}

std::vector<std::int16_t> pcm16(const std::vector<float>& audio)
{
    std::vector<std::int16_t> out;
    for (float v : audio)
        out.push_back(std::int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    return out;
}

// The winter opening's first two sentences heard, from the first words on.
void expectOpeningHeard(const QString& heard)
{
    EXPECT_TRUE(heard.startsWith(QStringLiteral("bonjour à toutes"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("aujourd'hui nous allons parler"))) << heard.toStdString();
}

TEST(VoiceBand, AVoiceThroughTheTelephoneBandIsToldFromTheSameVoiceFullBand)
{
    if (!frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no espeak-ng";
    const std::vector<float> full = spoken(winterOpening()[0]);
    const std::vector<float> narrow = throughTelephoneBand(full);
    ASSERT_FALSE(full.empty() || narrow.empty()) << "espeak-ng and sox make the reading";
    // Its first 0.3 s of speech, and all of it.
    auto speech = [](const std::vector<float>& audio) {
        std::size_t from = 0;
        while (from < audio.size() && std::abs(audio[from]) < 0.01f)
            ++from;
        return std::vector<float>(audio.begin() + std::ptrdiff_t(from), audio.end());
    };
    for (std::size_t samples : {std::size_t(4800), std::size_t(0)}) {
        VoiceBand wide, telephone;
        std::vector<std::int16_t> a = pcm16(speech(full)), b = pcm16(speech(narrow));
        if (samples > 0) {
            a.resize(std::min(a.size(), samples));
            b.resize(std::min(b.size(), samples));
        }
        wide.add(a.data(), a.size());
        telephone.add(b.data(), b.size());
        EXPECT_GT(wide.highShare(), 3 * VoiceBand::narrowShare);
        EXPECT_LT(telephone.highShare(), VoiceBand::narrowShare / 3);
        EXPECT_FALSE(wide.narrow());
        EXPECT_TRUE(telephone.narrow());
    }
    EXPECT_FALSE(VoiceBand().narrow()) << "nothing heard yet";
}

// A reader heard through a narrow-band microphone: the acoustic model hears
// them with a cepstral mean far from a full-band voice's, and the first
// sentences are lost until the decoder's mean has moved to theirs.
TEST(PocketSphinxEngine, AReaderThroughTheTelephoneBandIsFollowedFromTheFirstWords)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const QStringList sentences = winterOpening();
    const std::vector<float> audio = throughTelephoneBand(spokenInTurn(sentences));
    ASSERT_FALSE(audio.empty()) << "espeak-ng and sox make the reading";

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    expectOpeningHeard(heardBy(settings, sentences.join(u'\n'), audio));
}

// The script's words as the recogniser writes them.
QStringList scriptWords(const QString& script)
{
    QStringList words;
    for (const QStringList& sentence : textSentences(script))
        words += sentence;
    return words;
}

// How many of the script's words `heard` has, in their order.
int wordsHeardInOrder(const QString& script, const QString& heard)
{
    const QStringList a = scriptWords(script);
    const QStringList b = heard.split(u' ', Qt::SkipEmptyParts);
    std::vector<int> row(std::size_t(b.size()) + 1, 0);
    for (const QString& w : a) {
        int diagonal = 0;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int above = row[std::size_t(j) + 1];
            row[std::size_t(j) + 1] = w == b[j] ? diagonal + 1 : std::max(above, row[std::size_t(j)]);
            diagonal = above;
        }
    }
    return row.back();
}

// A voice none of the settings were chosen on through a telephone band: of
// the 41 words, the en-us model as it is heard 13 in their order, the model
// adapted to French 40.
TEST(PocketSphinxEngine, TheModelAdaptedToFrenchHearsAnUnseenVoiceThroughTheBand)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    ASSERT_FALSE(englishModelAdaptedToFrench().isEmpty()) << "data/speech/en-us-fr fits Debian's en-us model";
    const QStringList sentences = winterOpening() + winterScript().mid(4);
    const std::vector<float> audio = throughTelephoneBand(spokenInTurn(sentences, QStringLiteral("fr+m3")));
    ASSERT_FALSE(audio.empty()) << "espeak-ng and sox make the reading";
    const QString script = sentences.join(u'\n');
    const int words = int(scriptWords(script).size());

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    const QString adapted = heardBy(settings, script, audio);
    EXPECT_GE(wordsHeardInOrder(script, adapted), words * 9 / 10) << adapted.toStdString();
}

// A reader far on who starts the script over: in a new reading screen, which
// places them at its line (the application keeps its engine from one screen
// to the next), or in the same one, the text put back at its start by hand,
// in the run listening or in the next one.
TEST(PocketSphinxEngine, AReaderStartingOverIsHeardFromTheScriptsStart)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const QStringList sentences = winterScript();
    const QString script = sentences.join(u'\n');
    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    // The long fourth sentence, or its first forty words (a run ends at the
    // first pause after 30 s), then the opening.
    const std::vector<float> fourth = spokenInTurn({sentences[3]});
    const std::vector<float> farOn = spokenInTurn({QStringLiteral(
        "Les oiseaux du voisinage cherchent alors de la nourriture dans les haies et sur les branches nues, et ils "
        "reviennent chaque matin près de la maison pour picorer les graines que tu laisses sur le rebord de la "
        "fenêtre")});
    const std::vector<float> opening = spokenInTurn(sentences.mid(0, 2));
    ASSERT_FALSE(fourth.empty() || farOn.empty() || opening.empty()) << "espeak-ng and sox make the readings";
    const int fourthAt = int(script.indexOf(QStringLiteral("Les oiseaux")));
    {
        PocketSphinxEngine engine(settings);
        const QString before = heardBy(engine, 1, script, {{fourthAt, fourth}});
        ASSERT_TRUE(before.contains(QStringLiteral("vers le bois voisin"))) << before.toStdString();
        expectOpeningHeard(heardBy(engine, 1, script, {{0, opening}}));
    }
    {
        PocketSphinxEngine engine(settings);
        const QString heard = heardBy(engine, 1, script, {{fourthAt, farOn}, {0, opening}});
        ASSERT_TRUE(heard.contains(QStringLiteral("sur le rebord de la"))) << heard.toStdString();
        expectOpeningHeard(heard.mid(heard.indexOf(QStringLiteral("bonjour"))));
    }
    PocketSphinxEngine engine(settings);
    ASSERT_TRUE(heardBy(engine, 1, script, {{fourthAt, farOn}}).contains(QStringLiteral("sur le rebord de la")));
    expectOpeningHeard(heardBy(engine, 2, script, {{0, opening}}));
}

TEST(PocketSphinxEngine, WithItsGrammarAReadingWithASkipAndAnAsideIsHeardAsTheScriptInOrder)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const QStringList sentences = winterOpening() + QStringList{
        QStringLiteral("Les oiseaux cherchent de la nourriture, alors pense à leur laisser quelques graines."),
    };
    // Read with a pause between sentences, the third one left out and an aside
    // said in its place.
    const QString aside = QStringLiteral("Pardon, mon téléphone sonne, je le coupe tout de suite et on reprend.");
    const std::vector<float> audio = spokenInTurn({sentences[0], sentences[1], aside, sentences[3]});
    ASSERT_FALSE(audio.empty()) << "espeak-ng and sox make the reading";

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    settings.grammar = true;
    const QString last = heardBy(settings, sentences.join(u'\n'), audio);
    ASSERT_FALSE(last.isEmpty());
    const QStringList heard = last.split(u' ', Qt::SkipEmptyParts);
    QStringList script;
    for (const QStringList& s : textSentences(sentences.join(u'\n')))
        script += s;
    // Script words in the script's order: the aside is heard as nothing of it.
    qsizetype at = 0;
    for (const QString& w : heard) {
        const qsizetype found = script.indexOf(w, at);
        EXPECT_GE(found, 0) << w.toStdString() << " out of the script's order in: " << last.toStdString();
        at = found >= 0 ? found + 1 : at;
    }
    // The skipped sentence is not heard, the last one is, to its end.
    EXPECT_FALSE(heard.contains(QStringLiteral("froid")) || heard.contains(QStringLiteral("neige")))
        << last.toStdString();
    EXPECT_TRUE(last.endsWith(QStringLiteral("quelques graines"))) << last.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("jardin"))) << last.toStdString();
}

// The results of one run of `engine` on `audio` (16 kHz mono) read from
// `script`, the reader placed first at `placedAt` if given, once the audio is
// decoded and, `untilFinal`, the run has ended.
std::vector<SpeechEngine::Result> runOf(PocketSphinxEngine& engine, quint64 run, const QString& script,
                                        const std::vector<float>& audio, bool untilFinal,
                                        std::optional<int> placedAt = std::nullopt)
{
    auto request = std::make_shared<RecognitionRequest>(run, RecognitionVocabulary{script, {}});
    if (placedAt)
        request->placeReader(*placedAt);
    auto results = std::make_shared<std::pair<std::mutex, std::vector<SpeechEngine::Result>>>();
    auto task = engine.recognize(request, [results](const SpeechEngine::Result& r) {
        std::lock_guard guard(results->first);
        results->second.push_back(r);
    });
    appendAudio(*request, audio);
    // A run that ends leaves the audio after its end undecoded.
    (void)QTest::qWaitFor([&] {
        if (!untilFinal)
            return request->waitUntilDecoded(std::chrono::milliseconds(0));
        std::lock_guard guard(results->first);
        return !results->second.empty() && results->second.back().isFinal;
    }, 120000);
    request->endAudio();
    task.reset();
    std::lock_guard guard(results->first);
    return results->second;
}

QStringList textsOf(const std::vector<SpeechEngine::Result>& results)
{
    QStringList told;
    for (const SpeechEngine::Result& r : results)
        if (r.text)
            told << *r.text;
    return told;
}

// A run ends at the first pause once it has lasted long enough, with a final
// result, and the recogniser starts the next one. The text following the voice
// finds the reader's next word from the words heard before it: the next run's
// transcript starts with the last run's last words (a transcript started
// afresh has none, and the first words after the run's end were missed), and
// the final result does not tell them again (heard again in the pause, they
// would be the reader still speaking, and the text was held).
TEST(PocketSphinxEngine, ARunGoesOnFromTheWordsTheRunBeforeEndedOn)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    const QStringList sentences = winterOpening();
    const QString script = sentences.join(u'\n');
    // A sentence, half a minute of silence, then the next one and a pause.
    std::vector<float> audio = spokenInTurn({sentences[0]});
    audio.insert(audio.end(), std::size_t(30 * 16000), 0.0f);
    const std::vector<float> second = spokenInTurn({sentences[1]});
    const std::vector<float> third = spokenInTurn({sentences[2]});
    ASSERT_FALSE(audio.empty() || second.empty() || third.empty()) << "espeak-ng and sox make the reading";
    audio.insert(audio.end(), second.begin(), second.end());

    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    PocketSphinxEngine engine(settings);
    const std::vector<SpeechEngine::Result> first = runOf(engine, 1, script, audio, true);
    ASSERT_TRUE(!first.empty() && first.back().isFinal) << "the run ends at the pause after the second sentence";
    const QStringList told = textsOf(first);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.back().contains(QStringLiteral("du jardin en hiver"))) << told.back().toStdString();
    for (qsizetype i = 1; i < told.size(); ++i)
        EXPECT_NE(told[i].toStdString(), told[i - 1].toStdString()) << "told twice";

    // The next run: its words come after the run before's last ones, told
    // only with its own first word.
    const QStringList next = textsOf(runOf(engine, 2, script, third, false));
    ASSERT_FALSE(next.isEmpty());
    const QStringList firstRun = told.back().split(u' ');
    const QStringList lastWords = firstRun.mid(firstRun.size() - 6);
    const QStringList firstTold = next.front().split(u' ');
    EXPECT_EQ(firstTold.mid(0, 6).join(u' ').toStdString(), lastWords.join(u' ').toStdString());
    EXPECT_EQ(firstTold.size(), 7) << next.front().toStdString();
    EXPECT_TRUE(next.back().contains(QStringLiteral("le froid arrive"))) << next.back().toStdString();

    // Put back at the start by hand, the reader is not where those words were.
    const QStringList placed = textsOf(runOf(engine, 3, script, spokenInTurn({sentences[0]}), false, 0));
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_TRUE(placed.back().startsWith(QStringLiteral("bonjour"))) << placed.back().toStdString();
}

TEST(Recognizers, OneEngineServesEveryReadingSoThatItsModelOutlivesTheReadingScreen)
{
    if (englishAcousticModel().isEmpty() || !frenchlexicon::espeakAvailable())
        GTEST_SKIP() << "no en-us acoustic model or espeak-ng";
    test::TestServices services;
    auto first = makeOnDeviceRecognizer(services);
    first->scriptText = QStringLiteral("Bonjour à toutes et à tous.");
    first->prepare();
    const std::weak_ptr<SpeechEngine> engine = first->engine();
    ASSERT_FALSE(engine.expired());
    first.reset();

    // The next reading screen's recogniser finds the same engine, and the model in it.
    auto second = makeOnDeviceRecognizer(services);
    second->scriptText = QStringLiteral("Bonjour à toutes et à tous.");
    second->prepare();
    EXPECT_EQ(second->engine(), engine.lock());
}

} // namespace
} // namespace lisorel
