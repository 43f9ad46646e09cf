#include "support/testsupport.h"

#include <QDir>
#include <QFile>

namespace lisorel::test {

TempFolder::TempFolder() : m_dir(homeFolder() + QStringLiteral("/tmp-XXXXXX")) {}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

} // namespace lisorel::test
