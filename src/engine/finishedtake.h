#pragma once

#include "engine/enginetypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace lisorel {

// A take that was filmed and saved: what the take card shows and the
// recordings library keeps. Built once by the reading engine, never changed.
struct FinishedTake {
    QUuid id;                          // new for each take (the card's identity)
    QString title;                     // the script's title when the take started
    QString person;                    // the reader's name; empty when unknown
    int take = 0;                      // the take number of the day
    QDateTime date;                    // when the take was asked to start
    double duration = 0;               // seconds from the camera's start to the stop
    QString file;                      // absolute path where the movie now lies
    qint64 bytes = 0;                  // its size; 0 when it cannot be read
    QStringList others;                // the other participants of a shared take
    std::optional<QString> temoinURL;  // link of a témoin given for this take
    QString text;                      // the plain text that was read
    ReadingTrack track;                // [seconds since the start, word index] pairs

    bool operator==(const FinishedTake&) const = default;
};

} // namespace lisorel
