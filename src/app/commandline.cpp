/*
 * Turns the arguments into an action, with the files or error text that go with it, and holds the
 * French usage and version texts. `earlyAction` looks for help and version alone, while `parse`
 * also sorts out files and unknown options. Both use the same tests for help and version and stop
 * looking for options at "--", so they agree on these two requests for the same arguments.
 */
#include "app/commandline.h"

namespace lisorel {

namespace {

const QString kEndOfOptions = QStringLiteral("--");

bool isHelp(const QString& argument) { return argument == QLatin1String("--help") || argument == QLatin1String("-h"); }

bool isVersion(const QString& argument) { return argument == QLatin1String("--version"); }

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == kEndOfOptions) {
            options = false;
        } else if (options && isHelp(argument)) {
            return {Action::ShowHelp, {}, {}};
        } else if (options && isVersion(argument)) {
            return {Action::ShowVersion, {}, {}};
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // The loop goes on after a refusal, so "--foo --help" still shows the help. Only the
            // first unknown option is named in `error`.
            line.action = Action::Refuse;
            if (line.error.isEmpty())
                line.error = QStringLiteral("lisorel : option inconnue « %1 ». Tape « lisorel --help » pour voir les "
                                            "options.")
                                 .arg(argument);
        } else if (!argument.isEmpty()) {
            // Takes plain names and a lone "-", and after "--" whatever is not empty, such as
            // "-notes.txt" or a second "--".
            line.files.append(argument);
        }
    }
    if (line.action == Action::Refuse)
        line.files.clear();
    return line;
}

CommandLine::Action CommandLine::earlyAction(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == kEndOfOptions)
            break;
        if (isHelp(argument))
            return Action::ShowHelp;
        if (isVersion(argument))
            return Action::ShowVersion;
    }
    return Action::Run;
}

QString CommandLine::usageText()
{
    return QStringLiteral(
        "Utilisation : lisorel [OPTION] [FICHIER…]\n"
        "Ouvre Lisorel, le prompteur. Chaque fichier donné s'ouvre dans un nouveau texte, importé comme avec\n"
        "« Importer un fichier… ». Si Lisorel est déjà ouvert, c'est lui qui ouvre la fenêtre et les fichiers.\n"
        "\n"
        "Options :\n"
        "  -h, --help     affiche cette aide et quitte\n"
        "  --version      affiche la version et quitte\n"
        "  --             la suite n'est faite que de fichiers, même s'ils commencent par « - »\n");
}

QString CommandLine::versionText() { return QStringLiteral("Lisorel " LISOREL_VERSION "\n"); }

} // namespace lisorel
