/*
 * Starts a small probe program under chosen locale variables and checks the texts, sizes and dates
 * it prints. startWith builds the environment, runs the probe to its end and sorts its output into
 * a Shown, which the tests compare field by field. Each call is a fresh process, so the locale of
 * the test program itself plays no part.
 */
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct Shown {
    QString type, size, date, ctype, day;
};

// What the application's file dialog shows when it starts with these locale variables only.
Shown startWith(const QStringList& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The locale variables of the machine running the test go first: an inherited LC_ALL would
    // outrank the LANG a case sets. keys() returns a list of its own, so removing variables here
    // does not disturb the loop.
    for (const QString& name : environment.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(LISOREL_LOCALE_PROBE), {});
    // A probe that times out or fails is reported without stopping here, since ASSERT needs a
    // function returning void. Fields it did not print stay empty.
    EXPECT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    Shown shown;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("type=")))
            shown.type = value;
        else if (line.startsWith(QLatin1String("size=")))
            shown.size = value;
        else if (line.startsWith(QLatin1String("date=")))
            shown.date = value;
        else if (line.startsWith(QLatin1String("ctype=")))
            shown.ctype = value;
        else if (line.startsWith(QLatin1String("day=")))
            shown.day = value;
    }
    return shown;
}

} // namespace

TEST(FrenchLocale, WithoutAUserLocaleQtsOwnTextsSizesAndDatesAreFrench)
{
    const QRegularExpression frenchDate(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$"));
    // In the last case LC_ALL=C outranks the English LANG, so it counts as no user locale.
    const std::vector<QStringList> unset{
        {},
        {QStringLiteral("LANG=C")},
        {QStringLiteral("LANG=POSIX")},
        {QStringLiteral("LANG=C.UTF-8")},
        {QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_ALL=C")},
    };
    for (const QStringList& variables : unset) {
        const Shown shown = startWith(variables);
        const std::string name = variables.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(shown.type, QStringLiteral("Dossier")) << name;
        EXPECT_EQ(shown.size, QStringLiteral("43 octets")) << name;
        EXPECT_TRUE(frenchDate.match(shown.date).hasMatch()) << name << ": " << shown.date.toStdString();
        EXPECT_EQ(shown.day, QStringLiteral("19 déc. 2026")) << name << ": our own dates too";
        // Also when a linked library read the locale before main.
        EXPECT_EQ(startWith(variables + QStringList{QStringLiteral("PROBE_LOCALE_BEFORE_MAIN=1")}).day,
                  QStringLiteral("19 déc. 2026"))
            << name;
    }
    // The C library keeps the user's locale: only Qt's side is French.
    EXPECT_EQ(startWith({QStringLiteral("LANG=C.UTF-8")}).ctype, QStringLiteral("C.UTF-8"));
    EXPECT_EQ(startWith({}).ctype, QStringLiteral("C"));
}

TEST(FrenchLocale, AUsersOwnLocaleIsKeptForSizesAndDates)
{
    const Shown shown = startWith({QStringLiteral("LANG=en_US.UTF-8")});
    EXPECT_EQ(shown.size, QStringLiteral("43 bytes"));
    // The day comes before the month in English too: between the two tests "déc." becomes "Dec"
    // and "octets" becomes "bytes", while the order stays.
    EXPECT_EQ(shown.day, QStringLiteral("19 Dec 2026"));
    // Qt's texts are French whatever the locale, like the rest of the interface.
    EXPECT_EQ(shown.type, QStringLiteral("Dossier"));
}
