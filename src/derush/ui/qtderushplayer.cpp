#include "derush/ui/qtderushplayer.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lisorel {

QtDerushPlayer::QtDerushPlayer(const QString& moviePath, Clock& clock, QObject* videoOutput, QObject* parent)
    : QObject(parent), m_clock(clock)
{
    m_player.setAudioOutput(&m_audio);
    if (videoOutput)
        m_player.setVideoOutput(videoOutput);
    // A paused player shows the picture at its position; a stopped one shows
    // nothing and does not show seeks either. So the movie opens paused.
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia && m_player.playbackState() == QMediaPlayer::StoppedState)
            m_player.pause();
    });
    m_player.setSource(QUrl::fromLocalFile(moviePath));
}

QtDerushPlayer::~QtDerushPlayer()
{
    m_player.stop();
    m_player.setVideoOutput(static_cast<QObject*>(nullptr));
}

void QtDerushPlayer::play() { m_player.play(); }

void QtDerushPlayer::pause() { m_player.pause(); }

bool QtDerushPlayer::isPlaying() const { return m_player.playbackState() == QMediaPlayer::PlayingState; }

double QtDerushPlayer::position() const
{
    const SeekGuard::Reading reading =
        m_seekGuard.read(double(m_player.position()) / 1000.0, isPlaying(), m_clock.mediaTime());
    if (reading.seekAgain)
        m_player.setPosition(qint64(std::llround(reading.time * 1000.0)));
    return reading.time;
}

double QtDerushPlayer::duration() const { return double(m_player.duration()) / 1000.0; }

void QtDerushPlayer::seek(double seconds)
{
    const double target = seekableTime(seconds, duration());
    m_seekGuard.seeked(target, m_clock.mediaTime());
    if (m_player.playbackState() == QMediaPlayer::StoppedState)
        m_player.pause(); // at the end of the movie: so that the seek shows its picture
    m_player.setPosition(qint64(std::llround(target * 1000.0)));
}

void QtDerushPlayer::setVolume(float volume) { m_audio.setVolume(std::clamp(volume, 0.0f, 1.0f)); }

float QtDerushPlayer::volume() const { return m_audio.volume(); }

} // namespace lisorel
