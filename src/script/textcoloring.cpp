#include "script/textcoloring.h"

namespace lisorel {

const std::array<QString, 6>& TextColoring::lightPalette()
{
    static const std::array<QString, 6> p{"#0062c4", "#b85a00", "#1d7f4b", "#c2256d", "#6b3fb8", "#0b7f86"};
    return p;
}
const std::array<QString, 6>& TextColoring::darkPalette()
{
    static const std::array<QString, 6> p{"#5eb1ff", "#ffb340", "#5fd38d", "#ff7fb6", "#b99cff", "#4fd8d8"};
    return p;
}
AttributedText TextColoring::apply(const AttributedText& text, const QColor&, const Options&, const std::vector<ScriptWord>*) { return text; }
TextColoring::WordSpeakers TextColoring::wordSpeakers(const QString&, const std::vector<ScriptWord>&) { return {}; }
TextColoring::Detection TextColoring::detectSpeakers(const std::vector<std::vector<QString>>&) { return {}; }
std::vector<TextColoring::Line> TextColoring::lines(const QString&, const std::vector<ScriptWord>&) { return {}; }
QColor TextColoring::speakerColor(int, bool) { return {}; }
QString TextColoring::hexString(const QColor&) { return {}; }
QColor TextColoring::colorFromHex(const QString&) { return {}; }
bool TextColoring::isVivid(const QColor&) { return false; }
QString TextColoring::speakerKey(const QString& name) { return name; }

} // namespace lisorel
