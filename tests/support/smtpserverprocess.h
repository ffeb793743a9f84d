#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

/// The test SMTP server (smtpserver.py beside this file, run by the system's Python with its
/// aiosmtpd) on a free loopback port, storing the messages it accepts in a folder.
class SmtpServerProcess
{
public:
    SmtpServerProcess() = default;
    ~SmtpServerProcess();
    SmtpServerProcess(const SmtpServerProcess &) = delete;
    SmtpServerProcess &operator=(const SmtpServerProcess &) = delete;

    /// Starts the server on \a folder with the script's further \a arguments and waits (10 s at
    /// most) until it listens; false with the reason in error() otherwise.
    bool start(const QString &folder, const QStringList &arguments = {});
    quint16 port() const { return m_port; }
    /// Ends the server at once, as a crash would: open connections drop without a word.
    void kill();
    QString error() const { return m_error; }

    /// How many messages were stored, and the \a n-th (1-based) as the server's parser read it.
    int messageCount() const;
    QJsonObject message(int n) const;
    /// The bytes of the \a n-th message as they arrived.
    QByteArray rawMessage(int n) const;
    /// One line per AUTH command the server was sent: the mechanism, then "tls" or "plain".
    QStringList authAttempts() const;

private:
    QProcess m_process;
    QString m_folder;
    QString m_error;
    quint16 m_port = 0;
};

/// Writes a throw-away self-signed certificate for 127.0.0.1 with its key into \a folder
/// (cert.pem, key.pem) with openssl; false with the reason in \a error.
bool makeTestCertificate(const QString &folder, QString *error);
