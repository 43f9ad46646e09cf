/*
 * Turns bytes in a numbered code page into a QString, through Qt's codecs or, for Windows-1252, a
 * table. The table path accepts every byte, so decodeCodePage falls back to it, without telling
 * the caller.
 */
#include "script/codepages.h"

#include <QStringDecoder>

namespace lisorel {

namespace {

// 0x80–0x9F of Windows-1252; 0 marks the undefined bytes.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Null sends decodeCodePage to the table; 1252 and 42 (kSymbolCodePage) have no entry here.
const char* codecName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

} // namespace

QString decodeWindows1252(const char* bytes, qsizetype length)
{
    // Left unfilled because the loop writes each unit: one byte gives one UTF-16 unit.
    QString out(length, Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        char16_t u = b;
        // 0x80 takes entry 0, U+20AC; 0x81 finds 0 and stays U+0081.
        if (b >= 0x80 && b < 0xA0 && kWindows1252High[b - 0x80] != 0)
            u = kWindows1252High[b - 0x80];
        d[i] = QChar(u);
    }
    return out;
}

QString decodeCodePage(const QByteArray& bytes, int codePage)
{
    if (codePage != 1252) {
        if (const char* name = codecName(codePage)) {
            QStringDecoder decoder(name);
            // Invalid when Qt has no codec of that name, which depends on how Qt was built.
            if (decoder.isValid()) {
                QString s = decoder.decode(bytes);
                // One malformed sequence discards the whole string, so the result never mixes two
                // encodings.
                if (!decoder.hasError())
                    return s;
            }
        }
    }
    return decodeWindows1252(bytes);
}

} // namespace lisorel
