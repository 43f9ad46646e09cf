#pragma once

#include "base/clock.h"
#include "derush/derushplayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

#include <optional>

namespace lisorel {

// The derush player on Qt Multimedia. Qt reports positions late after a seek: a
// read just after it can still give the old time, which would move the review's
// time back or set off a cut preview. Until the player reports a time that fits
// the seek, position() answers the time the seek asked for.
class QtDerushPlayer final : public QObject, public DerushPlayer {
    Q_OBJECT
public:
    // `videoOutput`: a QVideoWidget, QGraphicsVideoItem or QVideoSink.
    QtDerushPlayer(const QString& moviePath, Clock& clock, QObject* videoOutput, QObject* parent = nullptr);
    ~QtDerushPlayer() override;

    void play() override;
    void pause() override;
    bool isPlaying() const override;
    double position() const override;
    double duration() const override;
    void seek(double seconds) override;

    // 0 … 1.
    void setVolume(float volume);
    float volume() const;
    QMediaPlayer& mediaPlayer() { return m_player; }

private:
    // Longest wait for the player to report a time that fits the last seek.
    static constexpr double kSeekSettle = 2.0;

    Clock& m_clock;
    QAudioOutput m_audio;
    QMediaPlayer m_player;
    mutable std::optional<double> m_seekTarget;
    mutable double m_seekAt = 0;
};

} // namespace lisorel
