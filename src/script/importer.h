#pragma once

#include "script/attributedtext.h"
#include "script/rtf.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lisorel {

// Turns a file chosen by the user into a script's text: RTF files, else plain text.
class ScriptImporter {
public:
    // A file may be this large (RTF files carry their pictures)...
    static constexpr qint64 kMaxFileBytes = kMaxRtfInputBytes;
    // ...and its text this large in UTF-8, so that the RTF the store writes of it
    // (at most a few bytes of escapes per byte of text) is still read back.
    static constexpr qint64 kMaxTextBytes = kMaxRtfInputBytes / 4;

    enum class ImportError { unreadable, tooLarge };
    // "Impossible de lire ce fichier.", or for tooLarge "Ce fichier est trop gros
    // pour être importé (8 Mo au plus)." with the limit that was passed.
    static QString description(ImportError error, qint64 limitBytes = kMaxTextBytes);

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
