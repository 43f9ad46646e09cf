#pragma once

#include <QByteArray>
#include <QString>

namespace lisorel {

// Windows-1252, with its five undefined bytes (0x81 0x8D 0x8F 0x90 0x9D) read as ISO Latin-1.
QString decodeWindows1252(const char* bytes, qsizetype length);
inline QString decodeWindows1252(const QByteArray& bytes) { return decodeWindows1252(bytes.constData(), bytes.size()); }

// The code page of the Symbol font: Greek letters, mathematical signs, the bullet at 0xB7.
inline constexpr int kSymbolCodePage = 42;

// Bytes in a Windows code page (1252, 1250, 10000 for Mac Roman, 932 …); unknown code pages read as 1252.
QString decodeCodePage(const QByteArray& bytes, int codePage);

} // namespace lisorel
