#pragma once

#include "derush/derushnote.h"

#include <QString>

#include <optional>
#include <ostream>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace lisorel::test {

inline QString u8(const char* text) { return QString::fromUtf8(text); }

// A note as the tests write them: kind, times, text and status.
inline DerushNote makeNote(DerushNote::Kind kind, std::optional<double> t, std::optional<double> t2 = std::nullopt,
                           const char* text = "", DerushNote::Status status = DerushNote::Status::discuter)
{
    DerushNote note;
    note.id = QUuid::createUuid();
    note.kind = kind;
    note.t = t;
    note.t2 = t2;
    note.text = QString::fromUtf8(text);
    note.status = status;
    note.at = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    return note;
}

// Runs the calling scope under the French C library locale (decimal comma in
// printf) and French as Qt's default locale; both are put back at the end.
class FrenchLocale {
public:
    FrenchLocale();
    ~FrenchLocale();
    bool active() const { return m_active; }

private:
    bool m_active = false;
    QByteArray m_previous;
};

} // namespace lisorel::test
