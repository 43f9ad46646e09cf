#pragma once

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace lisorel::test {

// What ffprobe reads in a movie: it plays when it opens and has a duration.
struct MovieFacts {
    QString videoCodec; // "h264"
    QString audioCodec; // "aac"; empty without sound
    QSize size;
    double seconds = 0;
    double framesPerSecond = 0; // frames counted over the video's duration
    // The video's own rate, from its timestamps (the camera's format): a
    // loaded machine's encoder drops frames, which leaves the rate as it is.
    double frameRate = 0;
};

// None when ffprobe cannot open the movie (no index, not a movie).
inline std::optional<MovieFacts> probeMovie(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,nb_read_frames,duration,r_frame_rate:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    // The event loop runs meanwhile: a loaded machine's ffprobe may take
    // longer than a test's freeze watchdog waits for the main thread.
    QEventLoop loop;
    QObject::connect(&ffprobe, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&ffprobe, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (ffprobe.state() != QProcess::NotRunning)
        loop.exec();
    if (ffprobe.state() != QProcess::NotRunning) {
        ffprobe.kill();
        ffprobe.waitForFinished();
    }
    if (ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0 || ffprobe.error() == QProcess::FailedToStart) {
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
        const QStringList rate = stream[QStringLiteral("r_frame_rate")].toString().split(QLatin1Char('/'));
        if (rate.size() == 2 && rate[1].toDouble() > 0)
            facts.frameRate = rate[0].toDouble() / rate[1].toDouble();
        const double seconds = stream[QStringLiteral("duration")].toString().toDouble();
        if (seconds > 0)
            facts.framesPerSecond = stream[QStringLiteral("nb_read_frames")].toString().toDouble() / seconds;
    }
    if (facts.videoCodec.isEmpty() || facts.seconds <= 0)
        return std::nullopt;
    return facts;
}

} // namespace lisorel::test
