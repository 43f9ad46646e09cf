#pragma once

#include "base/clock.h"
#include "derush/derushplayer.h"
#include "derush/seekguard.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

namespace lisorel {

// The derush player on Qt Multimedia; its positions pass through a SeekGuard.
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

private:
    Clock& m_clock;
    QAudioOutput m_audio;
    // Reading the position is when a dropped seek is noticed and asked again.
    mutable QMediaPlayer m_player;
    mutable SeekGuard m_seekGuard;
};

} // namespace lisorel
