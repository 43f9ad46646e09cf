// What scripts/adapt-speech-model adapts Debian's en-us acoustic model on, and
// the one file of that model its training tools cannot read as it is.
//
//   adaptdata readings OUT CHANNEL   the voice benchmark's choice half (espeak-ng's
//       fr and the fr-CA prompts) through CHANNEL (wide, 8kHz, noise or reverb),
//       a passage an utterance, without the aside: OUT/audio/<id>.raw (16-bit,
//       48 kHz, mono) and lines added to OUT/train.fileids, OUT/train.transcription
//       and OUT/train.dic
//   adaptdata mixw SENDUMP OUT       the model's mixture weights, which PocketSphinx
//       keeps quantised (sendump), as the Sphinx-III file the training tools read
#include "base/atomicfile.h"
#include "speech/frenchlexicon.h"
#include "voicereadings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace lisorel;
using namespace lisorel::bench;

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "adaptdata: %s\n", qPrintable(why));
    return 1;
}

bool append(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(data) == data.size();
}

int readings(const QString& out, const QString& name)
{
    const Channel all[] = {Channel::Wide, Channel::Narrow, Channel::Noise, Channel::Reverb};
    const auto c = std::find_if(std::begin(all), std::end(all), [&](Channel ch) { return channelName(ch) == name; });
    if (c == std::end(all))
        return fail(QStringLiteral("unknown channel %1").arg(name));
    if (!QDir().mkpath(out + QStringLiteral("/audio")))
        return fail(QStringLiteral("cannot make %1/audio").arg(out));
    QString error;
    std::vector<std::pair<QString, Reading>> made;
    for (const bool human : {false, true}) {
        auto r = human ? humanReading(Half::Choice, &error) : espeakReading(Half::Choice, &error);
        if (r && *c != Channel::Wide)
            r = throughChannel(*r, *c, &error);
        if (!r)
            return fail(error);
        made.emplace_back(human ? QStringLiteral("human") : QStringLiteral("espeak"), std::move(*r));
    }
    QByteArray ids, transcripts;
    QSet<QString> vocabulary;
    for (const auto& [who, r] : made) {
        int n = 0;
        for (const auto& [first, last] : r.passages) {
            QStringList words;
            for (std::size_t k = first; k <= last; ++k)
                if (r.words[k].index >= 0)
                    words << r.words[k].text;
            if (words.isEmpty())
                continue;
            // A quarter of a second of what comes before and after, pauses as a rule.
            const auto from = std::size_t(std::max(0.0, r.words[first].start - 0.25) * Reading::rate);
            const auto to = std::min(r.audio.size(), std::size_t((r.words[last].end + 0.25) * Reading::rate));
            QByteArray samples;
            for (std::size_t i = from; i < to; ++i) {
                const auto s = qint16(std::clamp(std::lround(r.audio[i] * 32767.0f), -32768L, 32767L));
                samples.append(reinterpret_cast<const char*>(&s), sizeof s);
            }
            const QString id = QStringLiteral("%1_%2_%3").arg(who, name).arg(n++);
            if (!writeFileAtomically(out + QStringLiteral("/audio/") + id + QStringLiteral(".raw"), samples, &error))
                return fail(error);
            ids += (id + u'\n').toUtf8();
            transcripts += (QStringLiteral("<s> ") + words.join(u' ') + QStringLiteral(" </s> (") + id
                            + QStringLiteral(")\n"))
                               .toUtf8();
            for (const QString& w : words)
                vocabulary.insert(w);
        }
    }
    QStringList words = vocabulary.values();
    words.sort();
    const auto ipa = frenchlexicon::espeakIpa(words, &error);
    if (!ipa)
        return fail(error);
    if (!append(out + QStringLiteral("/train.fileids"), ids)
        || !append(out + QStringLiteral("/train.transcription"), transcripts)
        || !append(out + QStringLiteral("/train.dic"), frenchlexicon::dictionary(words, *ipa)))
        return fail(QStringLiteral("cannot write the lists in %1").arg(out));
    return 0;
}

// sendump: a header of length-prefixed strings, the rows (codewords) and
// columns (senones), then for each feature stream and codeword one byte a
// senone, −log₁.₀₀₀₁ of the weight shifted right by mixw_shift.
int mixw(const QString& sendumpPath, const QString& out)
{
    QString error;
    QFile in(sendumpPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(sendumpPath));
    const QByteArray data = in.readAll();
    qsizetype at = 0;
    auto word = [&](quint32* v) {
        if (at + 4 > data.size())
            return false;
        std::memcpy(v, data.constData() + at, 4);
        at += 4;
        return true;
    };
    int shift = 10, features = 0;
    for (quint32 n = 0;;) {
        if (!word(&n) || n > 65536 || at + qsizetype(n) > data.size())
            return fail(QStringLiteral("%1: not a little-endian sendump").arg(sendumpPath));
        if (n == 0)
            break;
        const QByteArray line = data.mid(at, qsizetype(n) - 1);
        at += qsizetype(n);
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "mixw_shift")
            shift = parts[1].toInt();
        else if (parts.size() == 2 && parts[0] == "feature_count")
            features = parts[1].toInt();
        else if (parts.size() == 2 && parts[0] == "cluster_count" && parts[1] != "0")
            return fail(QStringLiteral("%1: clustered weights are not read here").arg(sendumpPath));
    }
    quint32 codewords = 0, senones = 0;
    if (!word(&codewords) || !word(&senones) || features <= 0
        || data.size() - at != qsizetype(features) * codewords * senones)
        return fail(QStringLiteral("%1: unexpected size").arg(sendumpPath));
    std::vector<double> w(std::size_t(senones) * std::size_t(features) * codewords);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData() + at);
    for (int f = 0; f < features; ++f)
        for (quint32 c = 0; c < codewords; ++c)
            for (quint32 s = 0; s < senones; ++s) {
                const double logs3 = double(int(*bytes++) << shift);
                w[(std::size_t(s) * features + f) * codewords + c] = std::pow(1.0001, -logs3);
            }
    for (std::size_t k = 0; k < w.size(); k += codewords) { // each senone's weights sum to 1 again
        double sum = 0;
        for (quint32 c = 0; c < codewords; ++c)
            sum += w[k + c];
        for (quint32 c = 0; c < codewords; ++c)
            w[k + c] /= sum;
    }
    // A Sphinx-III file: its header, the byte-order mark, the three dimensions
    // and the count, the weights, and a checksum of all that follows the mark.
    QByteArray file = "s3\nversion 1.0\nchksum0 yes\n";
    while ((file.size() + 7) % 4 != 0)
        file += ' ';
    file += "endhdr\n";
    std::vector<quint32> body = {senones, quint32(features), codewords, quint32(w.size())};
    for (double v : w) {
        const auto f = float(v);
        quint32 bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        body.push_back(bits);
    }
    quint32 sum = 0;
    for (quint32 v : body)
        sum = ((sum << 20) | (sum >> 12)) + v;
    const quint32 mark = 0x11223344;
    file.append(reinterpret_cast<const char*>(&mark), 4);
    file.append(reinterpret_cast<const char*>(body.data()), qsizetype(body.size() * 4));
    file.append(reinterpret_cast<const char*>(&sum), 4);
    if (!writeFileAtomically(out, file, &error, FileAccess::Usual))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("readings"))
        return readings(args[2], args[3]);
    if (args.size() == 4 && args[1] == QStringLiteral("mixw"))
        return mixw(args[2], args[3]);
    std::fprintf(stderr,
                 "usage: adaptdata readings OUT wide|8kHz|noise|reverb\n"
                 "       adaptdata mixw SENDUMP OUT\n");
    return 2;
}
