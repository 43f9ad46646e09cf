// RTF reading meets files and peers' bytes: it must never crash, hang or read out of
// bounds, and what it reads must survive our own writer unchanged.
#include "script/rtf.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const lisorel::AttributedText text = lisorel::attributedFromRTF(bytes);
    const QByteArray written = lisorel::rtfData(text);
    for (char c : written)
        if (static_cast<unsigned char>(c) >= 0x80)
            std::abort(); // the writer promises 7-bit output
    const lisorel::AttributedText back = lisorel::attributedFromRTF(written);
    if (back.string() != text.string())
        std::abort();
    // The runs always cover the whole string.
    int covered = 0;
    for (const auto& run : back.runs()) {
        if (run.start != covered || run.length <= 0)
            std::abort();
        covered += run.length;
    }
    if (covered != back.length())
        std::abort();
    return 0;
}
