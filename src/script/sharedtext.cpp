/*
 * Packs a text and its document's identity as an offer to a shared session.
 */
#include "script/sharedtext.h"

#include "script/rtf.h"

#include <QStringDecoder>

namespace lisorel {

SharedText sharedTextOf(const ScriptDocument& document, const AttributedText& text, bool isEdit)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs in this conversion to QString, so hasError() has to be read after it.
    const QString rtf = decoder(rtfData(text));
    return SharedText{text.string(), document.title, document.sharedIdentity(),
                      decoder.hasError() ? std::nullopt : std::optional<QString>(rtf), isEdit};
}

} // namespace lisorel
