#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lisorel {

class Defaults;

// Where the installed speech models and the Vosk library are looked for.
namespace speechmodels {

// Settings that name a folder or file directly.
inline const QString pocketSphinxModelKey = QStringLiteral("speech.pocketsphinxModel");
inline const QString voskModelKey = QStringLiteral("speech.voskModel");
inline const QString voskLibraryKey = QStringLiteral("speech.voskLibrary");

inline const QString locale = QStringLiteral("fr-FR");

// The folder of the French model of `engine` ("pocketsphinx", "vosk"): the
// setting when it names an existing folder, else
// "$XDG_DATA_HOME/Lisorel/models/<engine>/fr-FR", else the same under each folder
// of $XDG_DATA_DIRS. Empty when none exists.
QString modelFolder(const Defaults& defaults, const QString& settingKey, const QString& engine);

// The candidates for libvosk.so, in order: the setting, "Lisorel/lib/libvosk.so"
// under $XDG_DATA_HOME and $XDG_DATA_DIRS, then the name alone (the system's
// library path).
QStringList voskLibraryCandidates(const Defaults& defaults);

// The files of an installed PocketSphinx model: an acoustic-model folder (the
// folder itself or one inside it that holds "mdef"), a "*.dict" dictionary and
// a language model ("*.lm.bin", "*.lm", "*.arpa" or "*.dmp").
struct PocketSphinxFiles {
    QString acousticModel;
    QString dictionary;
    QString languageModel;
};
std::optional<PocketSphinxFiles> pocketSphinxFiles(const QString& folder);

} // namespace speechmodels

} // namespace lisorel
