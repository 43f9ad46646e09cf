#pragma once

#include "script/attributedtext.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lisorel {

// Turns a file chosen by the user into a script's text: RTF files, else plain text.
class ScriptImporter {
public:
    enum class ImportError { unreadable };
    // "Impossible de lire ce fichier."
    static QString description(ImportError error);

    struct Result {
        std::optional<AttributedText> text;
        // Set when the import failed: the file system's own description of a read
        // error, or description(ImportError::unreadable).
        QString error;
        // Set only for ImportError failures (not for read errors).
        std::optional<ImportError> importError;
        bool ok() const { return text.has_value(); }
    };

    static Result importFile(const QString& path);

    // Plain-text decoding: UTF-8 (byte-order mark dropped), UTF-16 with a byte-order
    // mark, else Windows-1252.
    static QString decodePlainText(const QByteArray& bytes);
    // Line breaks made "\n", outer white space trimmed, in the system font at 24 points.
    static AttributedText plainTextScript(const QString& text);
};

} // namespace lisorel
