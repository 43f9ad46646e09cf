#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstring>
#include <optional>

namespace lisorel {

// A strict JSON reader over UTF-8 bytes that hands values straight to its
// caller, for the files we write ourselves. The recordings library reaches tens
// of megabytes, which QJsonDocument takes close to half a second to parse; this
// reads it in a few tens of milliseconds.
// Every method reports failure by returning false (or none); once failed, the
// reader stays failed.
class JsonReader {
public:
    JsonReader(const char* begin, const char* end) : m_p(begin), m_end(end) {}
    explicit JsonReader(const QByteArray& data) : JsonReader(data.constData(), data.constData() + data.size()) {}

    bool failed() const { return m_failed; }
    // Skips white space; true when the next character is `c` (not consumed).
    bool peek(char c);
    // Skips white space and consumes `c`.
    bool consume(char c);
    // Consumes `null` when it comes next.
    bool consumeNull();
    // True at the end of the input, white space aside.
    bool atEnd();
    // Where the next character is read.
    const char* position() const { return m_p; }

    // Walks an array: call before each element; false once "]" is consumed or on error.
    bool nextElement(bool& first);
    // Walks an object: reads the next member's key; false once "}" is consumed or on error.
    bool nextMember(bool& first, QString& key);

    std::optional<QString> string();
    std::optional<double> number();
    // Reads "[x,y]" written without spaces and with plain decimals, as our own
    // files write it; false, with nothing consumed, for anything else.
    bool tightPair(double& x, double& y);
    std::optional<bool> boolean();
    // Any value, as Qt's JSON types (kept for members read as they are).
    std::optional<QJsonValue> value();
    bool skipValue();

    bool fail()
    {
        m_failed = true;
        return false;
    }

private:
    void skipSpace();
    std::optional<double> simpleNumber();
    std::optional<QJsonValue> value(int depth);

    const char* m_p;
    const char* m_end;
    bool m_failed = false;
};

// Writes JSON into a byte array, the counterpart of the reader. The array
// holds exactly what was written once the writer is gone (or after finish).
class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out, qsizetype expectedSize = 0);
    ~JsonWriter() { finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void finish();

    void raw(char c)
    {
        ensure(1);
        m_out.data()[m_size++] = c;
    }
    void raw(const char* text) { put(text, qsizetype(std::strlen(text))); }
    void put(const char* data, qsizetype size)
    {
        ensure(size);
        std::memcpy(m_out.data() + m_size, data, std::size_t(size));
        m_size += size;
    }
    void string(QStringView text);
    void key(const char* name); // a plain ASCII key and its colon
    // Finite numbers; integers within 2^53 are written without a fraction. A
    // non-finite number is written as null.
    void number(double value);
    void value(const QJsonValue& value);

private:
    void ensure(qsizetype more)
    {
        if (m_size + more > m_out.size())
            grow(more);
    }
    void grow(qsizetype more);

    QByteArray& m_out;
    qsizetype m_size = 0;
};

} // namespace lisorel
