#include "recording/recording.h"
#include "support/testsupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace lisorel;

namespace {

// One copy of the program's library, in a process of its own.
class Writer {
public:
    explicit Writer(const QString& file)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LISOREL_LIBRARY_WRITER), {file});
    }
    ~Writer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }
    // Once the library is loaded.
    QString ready() { return answer(); }
    // Adds a take and waits, with a generous limit, until it is written.
    QString add(const QString& title)
    {
        m_process.write(("add " + title + "\n").toUtf8());
        return answer();
    }

private:
    QString answer()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

} // namespace

TEST(LibraryProcesses, TwoProcessesOnOneLibraryKeepBothTakes)
{
    test::TempFolder folder;
    const QString file = folder.file(QStringLiteral("enregistrements.json"));
    // Both load the library before either writes.
    Writer first(file), second(file);
    ASSERT_EQ(first.ready(), "prêt");
    ASSERT_EQ(second.ready(), "prêt");
    EXPECT_EQ(first.add("Prise du premier"), "ok");
    EXPECT_EQ(second.add("Prise du second"), "ok");
    EXPECT_EQ(first.add("Deuxième prise du premier"), "ok");

    const auto library = decodeLibrary(test::readFile(file));
    ASSERT_TRUE(library);
    QStringList titles;
    for (const Recording& r : *library)
        titles << r.title;
    titles.sort();
    EXPECT_EQ(titles, QStringList({"Deuxième prise du premier", "Prise du premier", "Prise du second"}));
}
