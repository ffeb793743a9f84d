#pragma once

#include <QString>
#include <QTemporaryDir>

/// A private PostgreSQL server for a test: a cluster of its own in a temporary folder, on its own
/// Unix socket and a free loopback port, with the database "chain" and the superuser "postgres"
/// (trusted on the socket; passwords over TCP). Started by scripts/pg-private; as root it runs as
/// "nobody". Stopped when the object goes.
class PostgresProcess
{
public:
    PostgresProcess() = default;
    ~PostgresProcess();
    PostgresProcess(const PostgresProcess &) = delete;
    PostgresProcess &operator=(const PostgresProcess &) = delete;

    /// Creates and starts the cluster (30 s at most); false with the reason in \a error.
    bool start(QString *error);
    /// Stops it; "immediate" stops it as a crash would.
    bool stop(const QString &mode = QStringLiteral("fast"), QString *error = nullptr);

    /// The address of the database "chain" on the socket, logged on as \a user.
    QString address(const QString &user = QStringLiteral("postgres")) const;
    /// The same over TCP on 127.0.0.1, where a password is asked for.
    QString tcpAddress(const QString &user) const;
    quint16 port() const { return m_port; }

private:
    bool script(const QStringList &arguments, QString *error);

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_running = false;
};
