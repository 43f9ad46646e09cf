#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lisorel::test {

// A private PulseAudio server for one test process, reached through
// PULSE_SERVER: no sound card and no session needed. Start it before the first
// use of Qt Multimedia (Qt connects to the server once per process).
class PulseServer {
public:
    PulseServer();
    ~PulseServer();

    // Empty on success, else why the server could not start.
    QString start();
    // Kills the server at once, as a crash does; start() brings it back on the
    // same socket, without the modules loaded before.
    void kill();
    QString socketPath() const;

    // pactl against this server; its standard output, or nothing on failure.
    std::optional<QByteArray> pactl(const QStringList& arguments) const;

    // A source fed from a FIFO: what is written comes out unchanged (format
    // "float32le", "s16le", "s32le" ...). Returns the FIFO's path, or empty.
    QString addPipeSource(const QString& name, const QString& format, int rate, int channels);
    // A sink whose monitor source delivers at real-time pace what paplay plays to it.
    bool addNullSink(const QString& name, const QString& format, int rate, int channels);
    // A source that repeats another (a sink's monitor, which Qt does not list).
    bool addRemapSource(const QString& name, const QString& master);
    bool setDefaultSource(const QString& name);
    bool unloadModuleOf(const QString& name);
    // Plays a sound file to a sink, at real-time pace (paplay, running on).
    std::unique_ptr<QProcess> play(const QString& sink, const QString& file) const;

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QHash<QString, QString> m_modules; // source or sink name → module index
};

// Whether the default source a new microphone input would record is `name`.
bool defaultIs(const QByteArray& name);

// Writes a French reading of `text` by espeak-ng as a WAV file at `rate` Hz with
// `channels` channels (sox); empty on failure, else the path.
QString speakFrench(const QString& text, const QString& path, int rate, int channels, int wordsPerMinute = 150);

} // namespace lisorel::test
