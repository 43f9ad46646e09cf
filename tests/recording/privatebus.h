#pragma once

#include "support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel::test {

// A session bus of this process's own, without service activation, so that no
// keyring starts unless a test starts one and nothing reaches the user's.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_config.reset(new QTemporaryDir);
        const QString config = m_config->filePath(QStringLiteral("bus.conf"));
        test::writeFile(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=)" + m_config->path().toUtf8() + R"(</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)");
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon.start();
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
            return;
        s_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_address.toUtf8());
    }
    void TearDown() override
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    static inline QString s_address;

private:
    std::unique_ptr<QTemporaryDir> m_config;
    QProcess m_daemon;
};
// Installed once per test executable (each test runs in a process of its own).
[[maybe_unused]] inline auto* const g_privateBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

} // namespace lisorel::test
