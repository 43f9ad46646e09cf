#pragma once

#include "speech/pulseserver.h"

#include <QString>

namespace lisorel::test {

// Starts `server` with the default microphone hearing a silent room: a null
// sink's monitor, which delivers at real-time pace, remapped as a source so
// that Qt Multimedia lists it. Empty on success, else why not. Targets that use
// it compile tests/speech/pulseserver.cpp.
inline QString startWithSilentMicrophone(PulseServer& server)
{
    const QString error = server.start();
    if (!error.isEmpty())
        return error;
    if (!server.addNullSink(QStringLiteral("room"), QStringLiteral("s16le"), 48000, 2)
        || !server.addRemapSource(QStringLiteral("microphone"), QStringLiteral("room.monitor"))
        || !server.setDefaultSource(QStringLiteral("microphone")))
        return QStringLiteral("no microphone on the sound server");
    return {};
}

} // namespace lisorel::test
