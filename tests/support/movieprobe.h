#pragma once

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>

#include <optional>

namespace lisorel::test {

// What ffprobe reads in a movie: it plays when it opens and has a duration.
struct MovieFacts {
    QString videoCodec; // "h264"
    QString audioCodec; // "aac"; empty without sound
    QSize size;
    double seconds = 0;
    double framesPerSecond = 0; // frames counted over the video's duration
};

// None when ffprobe cannot open the movie (no index, not a movie).
inline std::optional<MovieFacts> probeMovie(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,nb_read_frames,duration:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0) {
        qWarning().noquote() << "ffprobe" << path << ffprobe.readAllStandardError();
        return std::nullopt;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    MovieFacts facts;
    facts.seconds = root[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
    for (const QJsonValue& value : root[QStringLiteral("streams")].toArray()) {
        const QJsonObject stream = value.toObject();
        const QString codec = stream[QStringLiteral("codec_name")].toString();
        if (stream[QStringLiteral("codec_type")].toString() == QStringLiteral("audio")) {
            facts.audioCodec = codec;
            continue;
        }
        facts.videoCodec = codec;
        facts.size = QSize(stream[QStringLiteral("width")].toInt(), stream[QStringLiteral("height")].toInt());
        const double seconds = stream[QStringLiteral("duration")].toString().toDouble();
        if (seconds > 0)
            facts.framesPerSecond = stream[QStringLiteral("nb_read_frames")].toString().toDouble() / seconds;
    }
    if (facts.videoCodec.isEmpty() || facts.seconds <= 0)
        return std::nullopt;
    return facts;
}

} // namespace lisorel::test
