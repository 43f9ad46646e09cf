#pragma once

#include <QString>
#include <QStringList>

namespace lisorel {

// What the program's command line asks for. Qt's own options (-platform, …)
// are taken out by QApplication before `parse` sees the rest.
struct CommandLine {
    enum class Action {
        Run,         // open a window, or one per file to import
        ShowHelp,    // print the usage and end
        ShowVersion, // print the name and version and end
        Refuse,      // an unknown option: print `error` and end with kRefusedStatus
    };
    Action action = Action::Run;
    // The files to import, each into a new script, as given (relative to the
    // working folder).
    QStringList files;
    QString error;

    // The status of a launch that refuses its command line.
    static constexpr int kRefusedStatus = 2;

    // `arguments` without the program's name. "--" ends the options.
    static CommandLine parse(const QStringList& arguments);
    // Only whether help or the version is asked for, before any display is
    // reached; Run otherwise.
    static Action earlyAction(const QStringList& arguments);

    static QString usageText();
    static QString versionText();
};

} // namespace lisorel
