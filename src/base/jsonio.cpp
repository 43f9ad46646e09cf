/*
 * Reads and writes JSON directly over bytes, with no intermediate document unless the caller asks
 * for Qt values. The reader moves one cursor forward through the input and keeps one sticky
 * failure flag; array and object walkers hand control back to the caller for each entry, and the
 * generic value reader is built on those same walkers. The writer treats its byte array as a
 * growing buffer with a separate written length, so the array has its true size only after
 * finishing. Both sides try a cheap path first, for plain strings and short decimals, and fall
 * back to a general one.
 */
#include "base/jsonio.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lisorel {

namespace {

// Deeper nesting than this is no file of ours.
constexpr int kMaxDepth = 64;

// Powers of ten up to 1e22 are exact doubles; 1e23 is not, so the table can't simply be extended.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Below 2^53 every whole number has an exact double, so converting collected digits loses nothing.
constexpr std::uint64_t kExactLimit = std::uint64_t(1) << 53;

// Whether one of eight bytes is a quote, a backslash or a control character
// (the bit tricks find a zero byte, and a byte below 0x20, in a word).
bool mayNeedEscape(const char* p)
{
    // Multiplying this by a byte value repeats that byte in all eight positions, so one operation
    // works on the whole word.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t w;
    // Copying avoids an unaligned read through a cast pointer. The caller must have eight readable
    // bytes at p; byte order doesn't matter, as only "any byte matches" is asked.
    std::memcpy(&w, p, 8);
    const auto hasZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // XOR turns a matching byte into zero, which hasZero then finds. In the last term, ~w drops
    // bytes of 0x80 and above, so UTF-8 multibyte text doesn't count as control characters.
    return (hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs)) != 0;
}
} // namespace

// Works on a local pointer and moves m_p only on success. A refusal doesn't set the failure flag,
// so the caller can still try another way from the same place.
std::optional<double> JsonReader::simpleNumber()
{
    // A plain decimal with at most 15 significant digits and no exponent: its
    // digits and the power of ten are exact doubles, so one division gives the
    // correctly rounded value (the usual fast path of decimal conversion).
    const char* q = m_p;
    const bool negative = q < m_end && *q == '-';
    if (negative)
        ++q;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    const char* first = q;
    while (q < m_end && *q >= '0' && *q <= '9' && count < 16) {
        digits = digits * 10 + std::uint64_t(*q - '0');
        ++q;
        ++count;
    }
    // Refuses a missing digit and a leading zero before further digits: "0.5" passes, "05" does
    // not.
    if (q == first || (q - first > 1 && *first == '0'))
        return std::nullopt;
    if (q < m_end && *q == '.') {
        const char* fractionStart = ++q;
        while (q < m_end && *q >= '0' && *q <= '9' && count < 16) {
            digits = digits * 10 + std::uint64_t(*q - '0');
            ++q;
            ++count;
        }
        fraction = int(q - fractionStart);
        if (fraction == 0)
            return std::nullopt;
    }
    if (q < m_end && ((*q >= '0' && *q <= '9') || *q == 'e' || *q == 'E' || *q == '.'))
        return std::nullopt; // longer or with an exponent: the general path
    // Sixteen digits can still exceed 2^53, and then the digits would no longer convert exactly.
    // For "12.34" digits is 1234 and fraction is 2, giving 1234 / 100.
    if (digits >= kExactLimit || fraction > 22)
        return std::nullopt;
    // Word indexes and dates are mostly whole: no division for them.
    double value = fraction == 0 ? double(digits) : double(digits) / kPowersOfTen[fraction];
    if (negative)
        value = -value;
    m_p = q;
    return value;
}

// Sets x and y only when the whole pair matches. It never marks the reader as failed, so the
// caller can fall back to reading the array element by element.
bool JsonReader::tightPair(double& x, double& y)
{
    const char* start = m_p;
    if (m_p == m_end || *m_p != '[')
        return false;
    ++m_p;
    const auto a = simpleNumber();
    if (a && m_p < m_end && *m_p == ',') {
        ++m_p;
        const auto b = simpleNumber();
        if (b && m_p < m_end && *m_p == ']') {
            ++m_p;
            x = *a;
            y = *b;
            return true;
        }
    }
    // The first number may already have moved the cursor, so it goes back to the bracket.
    m_p = start;
    return false;
}

void JsonReader::skipSpace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

// Also false once the reader has failed, which makes consume fail as well and stops the walkers.
bool JsonReader::peek(char c)
{
    skipSpace();
    return !m_failed && m_p < m_end && *m_p == c;
}

bool JsonReader::consume(char c)
{
    if (!peek(c))
        return fail();
    ++m_p;
    return true;
}

// A mismatch is an answer here, not an error: the failure flag stays as it was.
bool JsonReader::consumeNull()
{
    skipSpace();
    if (m_failed || m_end - m_p < 4 || std::memcmp(m_p, "null", 4) != 0)
        return false;
    m_p += 4;
    return true;
}

bool JsonReader::atEnd()
{
    skipSpace();
    return m_p == m_end;
}

// The caller consumes "[" itself and starts with first set to true. Since false means either the
// end or an error, check failed() after the loop.
bool JsonReader::nextElement(bool& first)
{
    if (m_failed)
        return false;
    if (peek(']')) {
        ++m_p;
        return false;
    }
    // After a comma, no closing bracket is looked for, so "[1,]" returns true here and the element
    // read that follows fails.
    if (!first && !consume(','))
        return false;
    first = false;
    return true;
}

bool JsonReader::nextMember(bool& first, QString& key)
{
    if (m_failed)
        return false;
    if (peek('}')) {
        ++m_p;
        return false;
    }
    if (!first && !consume(','))
        return false;
    first = false;
    auto name = string();
    if (!name || !consume(':'))
        return fail();
    // The key is replaced only once both the name and its colon have been read.
    key = std::move(*name);
    return true;
}

std::optional<QString> JsonReader::string()
{
    if (!consume('"'))
        return std::nullopt;
    const char* run = m_p;
    // Fast path: no escape before the closing quote (raw control characters,
    // which JSON forbids, are let through).
    const auto* quote = static_cast<const char*>(std::memchr(m_p, '"', std::size_t(m_end - m_p)));
    // A backslash before this quote means the quote itself may be escaped, so the slower loop has
    // to find the real end.
    if (quote && !std::memchr(m_p, '\\', std::size_t(quote - m_p))) {
        m_p = quote + 1;
        return QString::fromUtf8(run, quote - run);
    }
    QString text = QString::fromUtf8(run, m_p - run);
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == '"') {
            ++m_p;
            return text;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            fail();
            return std::nullopt;
        }
        if (c != '\\') {
            // The run stops only at ASCII bytes, which never occur inside a multibyte UTF-8
            // character, so converting run by run splits no character.
            run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                ++m_p;
            text += QString::fromUtf8(run, m_p - run);
            continue;
        }
        if (++m_p == m_end)
            break;
        switch (*m_p++) {
        case '"': text += QLatin1Char('"'); break;
        case '\\': text += QLatin1Char('\\'); break;
        case '/': text += QLatin1Char('/'); break;
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'u': {
            if (m_end - m_p < 4)
                break;
            unsigned code = 0;
            if (std::from_chars(m_p, m_p + 4, code, 16).ptr != m_p + 4) {
                fail();
                return std::nullopt;
            }
            m_p += 4;
            text += QChar(char16_t(code)); // surrogate halves pair up in UTF-16
            break;
        }
        default: fail(); return std::nullopt;
        }
    }
    fail();
    return std::nullopt;
}

std::optional<double> JsonReader::number()
{
    skipSpace();
    const char* start = m_p;
    if (const auto simple = simpleNumber())
        return simple;
    const char* q = m_p;
    if (q < m_end && *q == '-')
        ++q;
    if (q == m_end || *q < '0' || *q > '9') {
        fail();
        return std::nullopt;
    }
    // Gathers every character a number could contain, without checking their order; the conversion
    // below judges the result.
    while (q < m_end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-'))
        ++q;
    double value = 0;
    const auto [end, error] = std::from_chars(start, q, value);
    // The conversion must use up the whole run: "1.2.3" stops at the second point and fails.
    // Values out of a double's range fail too.
    if (error != std::errc() || end != q || !std::isfinite(value)) {
        fail();
        return std::nullopt;
    }
    m_p = q;
    return value;
}

std::optional<bool> JsonReader::boolean()
{
    skipSpace();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        return true;
    }
    if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        return false;
    }
    fail();
    return std::nullopt;
}

std::optional<QJsonValue> JsonReader::value() { return value(0); }

std::optional<QJsonValue> JsonReader::value(int depth)
{
    skipSpace();
    // The depth limit bounds the recursion, so deeply nested input fails instead of exhausting the
    // stack. The outermost value has depth 0.
    if (m_failed || m_p == m_end || depth > kMaxDepth) {
        fail();
        return std::nullopt;
    }
    switch (*m_p) {
    case '"':
        if (auto s = string())
            return QJsonValue(*s);
        return std::nullopt;
    case '[': {
        ++m_p;
        QJsonArray array;
        bool first = true;
        while (nextElement(first)) {
            auto element = value(depth + 1);
            if (!element)
                return std::nullopt;
            array.append(*element);
        }
        // The loop also ends on a syntax error, and without this check a partly read array would
        // be returned as complete.
        if (m_failed)
            return std::nullopt;
        return QJsonValue(array);
    }
    case '{': {
        ++m_p;
        QJsonObject object;
        bool first = true;
        QString key;
        while (nextMember(first, key)) {
            auto member = value(depth + 1);
            if (!member)
                return std::nullopt;
            // A repeated key replaces the earlier member, so the last one wins.
            object.insert(key, *member);
        }
        if (m_failed)
            return std::nullopt;
        return QJsonValue(object);
    }
    case 't':
    case 'f':
        if (auto b = boolean())
            return QJsonValue(*b);
        return std::nullopt;
    case 'n':
        // A JSON null is a successful result holding a Null value, distinct from the empty
        // optional that means failure.
        if (consumeNull())
            return QJsonValue(QJsonValue::Null);
        fail();
        return std::nullopt;
    default:
        if (auto n = number()) {
            // Whole numbers below 2^53 are stored as integers, so "3.0" becomes the integer 3; the
            // bound also keeps the cast within range.
            if (std::trunc(*n) == *n && std::abs(*n) < 9007199254740992.0)
                return QJsonValue(qint64(*n));
            return QJsonValue(*n);
        }
        return std::nullopt;
    }
}

// Builds the value and drops it, so skipped content must still be valid and within the depth
// limit.
bool JsonReader::skipValue() { return value().has_value(); }

// Discards what the array held. From here its size is the room available, while m_size counts the
// bytes written, so don't read the array before finish.
JsonWriter::JsonWriter(QByteArray& out, qsizetype expectedSize) : m_out(out)
{
    m_out.clear();
    m_out.resize(std::max<qsizetype>(expectedSize, 256));
}

void JsonWriter::finish() { m_out.resize(m_size); }

// Doubling keeps repeated small writes cheap; the second term covers a single write larger than
// that. With 200 of 256 bytes used, 1000 more gives 1200, not 512.
void JsonWriter::grow(qsizetype more) { m_out.resize(std::max(m_out.size() * 2, m_size + more)); }

void JsonWriter::string(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    raw('"');
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    while (p < end) {
        const char* run = p;
        // Skips whole words with nothing to escape; the byte loop below then finds the exact
        // place, or handles the last few bytes.
        while (end - p >= 8 && !mayNeedEscape(p))
            p += 8;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        put(run, p - run);
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case '"': raw("\\\""); break;
        case '\\': raw("\\\\"); break;
        case '\n': raw("\\n"); break;
        case '\r': raw("\\r"); break;
        case '\t': raw("\\t"); break;
        case '\b': raw("\\b"); break;
        case '\f': raw("\\f"); break;
        default: {
            static const char digits[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', digits[(c >> 4) & 0xf], digits[c & 0xf]};
            put(escape, 6);
        }
        }
    }
    raw('"');
}

// The name is written without escaping, so it must not contain quotes, backslashes or control
// characters.
void JsonWriter::key(const char* name)
{
    raw('"');
    raw(name);
    put("\":", 2);
}

void JsonWriter::number(double value)
{
    if (!std::isfinite(value)) {
        put("null", 4);
        return;
    }
    char buffer[40];
    char* end = buffer;
    const double magnitude = std::abs(value);
    if (std::trunc(value) == value && magnitude < double(kExactLimit)) {
        end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
    } else {
        // A few decimals whose digits read back as the same double are the
        // shortest form (the general shortest conversion is far slower).
        for (int decimals = 1; decimals <= 6 && end == buffer; ++decimals) {
            const double scaled = magnitude * kPowersOfTen[decimals];
            // The division is the same one simpleNumber does when reading, so a value that passes
            // reads back as the identical double. The size bound keeps the cast to an integer
            // exact.
            if (scaled >= double(kExactLimit) / 16 || std::trunc(scaled) != scaled
                || scaled / kPowersOfTen[decimals] != magnitude)
                continue;
            char digits[24];
            char* digitsEnd = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(scaled)).ptr;
            int length = int(digitsEnd - digits);
            char* out = buffer;
            if (value < 0)
                *out++ = '-';
            // Zeros fill the gap after the point: 0.05 scales to 5 with two decimals, so one zero
            // precedes the digit.
            if (length <= decimals) {
                *out++ = '0';
                *out++ = '.';
                for (int i = length; i < decimals; ++i)
                    *out++ = '0';
                std::memcpy(out, digits, std::size_t(length));
                out += length;
            } else {
                // Otherwise the point goes inside the digits: 12.5 scales to 125 with one decimal,
                // giving "12", the point and "5".
                std::memcpy(out, digits, std::size_t(length - decimals));
                out += length - decimals;
                *out++ = '.';
                std::memcpy(out, digitsEnd - decimals, std::size_t(decimals));
                out += decimals;
            }
            end = out;
        }
        if (end == buffer)
            end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    }
    put(buffer, end - buffer);
}

void JsonWriter::value(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: raw("null"); break;
    case QJsonValue::Bool: raw(v.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: number(v.toDouble()); break;
    case QJsonValue::String: string(v.toString()); break;
    case QJsonValue::Array: {
        raw('[');
        bool first = true;
        for (const QJsonValue& element : v.toArray()) {
            if (!first)
                raw(',');
            first = false;
            value(element);
        }
        raw(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = v.toObject();
        raw('{');
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                raw(',');
            first = false;
            // Member names can be any text, so they go through string, which escapes, and not
            // through key.
            string(it.key());
            raw(':');
            value(it.value());
        }
        raw('}');
        break;
    }
    }
}

} // namespace lisorel
