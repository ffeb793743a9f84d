#include "postgresprocess.h"

#include <QProcess>
#include <QTcpServer>

PostgresProcess::~PostgresProcess()
{
    // "immediate" keeps teardown short; whatever the cluster left behind goes with the temporary
    // folder.
    if (m_running)
        stop(QStringLiteral("immediate"));
}

bool PostgresProcess::script(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SHOWPULSE_PG_PRIVATE), arguments);
    // Each script step gets 60 s. One that runs longer is killed and its output so far goes into
    // the error.
    const bool finished = process.waitForFinished(60000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!finished)
        process.kill();
    // error may be null, as with stop()'s default. The failure is then only returned.
    if (error) {
        *error = QStringLiteral("scripts/pg-private %1 failed: %2")
                     .arg(arguments.join(u' '),
                         process.error() == QProcess::FailedToStart
                             ? process.errorString()
                             : QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return false;
}

bool PostgresProcess::start(QString *error)
{
    // Without a temporary folder there is nowhere to put the cluster.
    if (!m_dir.isValid()) {
        *error = QStringLiteral("No temporary folder: ") + m_dir.errorString();
        return false;
    }
    // A port chosen once is kept for later starts, so connection strings handed out before a stop
    // still reach the cluster after a restart.
    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            *error = QStringLiteral("No free loopback port: ") + probe.errorString();
            return false;
        }
        m_port = probe.serverPort();
    }
    // The script gets the folder and the port; success alone decides m_running.
    m_running = script({ QStringLiteral("start"), m_dir.path(), QString::number(m_port) }, error);
    return m_running;
}

bool PostgresProcess::stop(const QString &mode, QString *error)
{
    const bool stopped = script({ QStringLiteral("stop"), m_dir.path(), mode }, error);
    // A failed stop leaves m_running as it was, so the destructor tries again. A successful stop
    // clears it.
    m_running = m_running && !stopped;
    return stopped;
}

QString PostgresProcess::address(const QString &user) const
{
    // libpq reads a host that is an absolute path as the folder of a Unix socket. This string
    // therefore connects through the socket, not over TCP.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=chain")
        .arg(m_dir.path())
        .arg(m_port)
        .arg(user);
}

QString PostgresProcess::tcpAddress(const QString &user) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=%2 dbname=chain").arg(m_port).arg(user);
}
