#pragma once

// What the benchmarks of a long script share: the process's memory as the
// kernel counts it, and a reading screen opened on a stored script and waited
// for until its whole text is laid out.
#include "reading/ui/readingscreenview.h"
#include "support/enginetestservices.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <memory>

namespace lisorel::bench {

// Kilobytes of a "Vm…" line of /proc/self/status.
inline double statusKilobytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble();
    return 0;
}

inline void waitUntilLaidOut(const PrompterTextController& text)
{
    while (text.isPreparing() || text.textVersion() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A reading screen of 1280×800 shown on the document, its text laid out.
inline std::unique_ptr<ReadingScreenView> openReadingScreen(test::EngineTestServices& services,
                                                            ScriptStore& store, SharedSession& session,
                                                            const ScriptDocument& document,
                                                            const QString& journalFolder)
{
    ReadingScreen::Collaborators parts;
    parts.engine = services.collaborators();
    parts.journalFolder = journalFolder;
    auto screen = std::make_unique<ReadingScreen>(services.services(), store, session, document, std::move(parts));
    auto view = std::make_unique<ReadingScreenView>(std::move(screen));
    view->resize(1280, 800);
    view->show();
    waitUntilLaidOut(view->screen().engine().textController());
    return view;
}

} // namespace lisorel::bench
