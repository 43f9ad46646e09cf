#pragma once

#include "script/attributedtext.h"

#include <QString>

#include <optional>

namespace lisorel {

// Lower-case hex SHA-256 of the text with its line breaks made "\n" and its outer
// white space trimmed. Peers follow each other only while their hashes match.
QString scriptHash(const QString& text);

// A script as it travels between the peers of a shared session.
struct SharedScript {
    QString text;
    QString hash;
    std::optional<QString> title{};
    std::optional<QString> from{};
    std::optional<QString> doc{};
    std::optional<QString> html{};
    std::optional<QString> rtf{};
    bool operator==(const SharedScript&) const = default;
};

// The formatted text of a received script (its RTF, else its HTML) when it shows
// exactly the characters of its hash; otherwise its plain text in the system font.
AttributedText attributedFromSharedScript(const SharedScript& shared);

} // namespace lisorel
