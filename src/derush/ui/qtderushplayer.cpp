#include "derush/ui/qtderushplayer.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {

// A reported time fits a seek to `target` made `elapsed` seconds ago when it
// lies at the target (within a frame) or after it by no more than playback
// could have gone since.
bool fitsSeek(double reported, double target, double elapsed)
{
    constexpr double kFrame = 0.04;
    constexpr double kSlack = 0.25;
    return reported >= target - kFrame && reported <= target + elapsed + kSlack;
}

} // namespace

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
    const double reported = double(m_player.position()) / 1000.0;
    if (!m_seekTarget)
        return reported;
    const double elapsed = m_clock.mediaTime() - m_seekAt;
    if (fitsSeek(reported, *m_seekTarget, isPlaying() ? elapsed : 0.0) || elapsed > kSeekSettle) {
        m_seekTarget.reset();
        return reported;
    }
    return *m_seekTarget;
}

double QtDerushPlayer::duration() const { return double(m_player.duration()) / 1000.0; }

void QtDerushPlayer::seek(double seconds)
{
    const double target = std::max(seconds, 0.0);
    m_seekTarget = target;
    m_seekAt = m_clock.mediaTime();
    if (m_player.playbackState() == QMediaPlayer::StoppedState)
        m_player.pause(); // at the end of the movie: so that the seek shows its picture
    m_player.setPosition(qint64(std::llround(target * 1000.0)));
}

void QtDerushPlayer::setVolume(float volume) { m_audio.setVolume(std::clamp(volume, 0.0f, 1.0f)); }

float QtDerushPlayer::volume() const { return m_audio.volume(); }

} // namespace lisorel
