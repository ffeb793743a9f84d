#pragma once

#include <QProcess>
#include <QString>

/// A real POP3 server for a test: Debian's dovecot with a configuration of its own in a folder,
/// on a free loopback port, with one user. Runs unprivileged; as root its processes take the
/// "nobody" account.
class DovecotProcess
{
public:
    DovecotProcess() = default;
    ~DovecotProcess();
    DovecotProcess(const DovecotProcess &) = delete;
    DovecotProcess &operator=(const DovecotProcess &) = delete;

    /// Starts dovecot on \a folder (which it may make readable to all) for \a user with
    /// \a password and waits (10 s at most) until it answers; false with the reason in error().
    /// With a \a certificate and its \a key (PEM files) it offers STLS; without, no encryption.
    bool start(const QString &folder, const QString &user, const QString &password,
        const QString &certificate = {}, const QString &key = {});
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
