#pragma once

#include "script/attributedtext.h"
#include "script/scriptdocument.h"

#include <QString>

#include <optional>

namespace lisorel {

// A text this computer offers to a shared session as its local script: what an
// editor announces while it works on a script, and what a newly stored received
// text is announced as.
struct SharedText {
    QString text; // the plain characters
    QString title;
    QString doc; // the shared-document identity (ScriptDocument::sharedIdentity)
    std::optional<QString> rtf; // the RTF bytes read as UTF-8; none when they do not decode
    bool isEdit = false; // an edit made here, rather than only the document being worked on
    bool operator==(const SharedText&) const = default;
};

// What `document` offers while `text` is its content.
SharedText sharedTextOf(const ScriptDocument& document, const AttributedText& text, bool isEdit);

} // namespace lisorel
