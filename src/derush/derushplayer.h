#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace lisorel {

// What the derush review needs of the movie player. Times are seconds.
class DerushPlayer {
public:
    virtual ~DerushPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // The playback position; what a seek asked for until the player has got there.
    virtual double position() const = 0;
    // The movie's length; 0, infinite or NaN while it is not known.
    virtual double duration() const = 0;
    // Goes exactly to max(seconds, 0), without tolerance.
    virtual void seek(double seconds) = 0;
};

// Makes the player of a movie file.
using DerushPlayerFactory = std::function<std::unique_ptr<DerushPlayer>(const QString& moviePath)>;

} // namespace lisorel
