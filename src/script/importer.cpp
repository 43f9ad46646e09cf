#include "script/importer.h"

namespace lisorel {

QString ScriptImporter::description(ImportError) { return QStringLiteral("Impossible de lire ce fichier."); }
ScriptImporter::Result ScriptImporter::importFile(const QString&) { return {}; }
QString ScriptImporter::decodePlainText(const QByteArray& bytes) { return QString::fromUtf8(bytes); }
AttributedText ScriptImporter::plainTextScript(const QString& text) { return AttributedText::plain(text); }

} // namespace lisorel
