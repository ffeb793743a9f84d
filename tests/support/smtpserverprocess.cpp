/*
 * Drives the Python test SMTP server. start() launches the script with the folder and any extra
 * switches. It collects standard output until a "listening on PORT" line gives the port. Messages
 * are read from the folder: numbered .json and .eml files, found by the three-digit names
 * messageFile() builds, and auth.log. kill() and the destructor end the process at once.
 * makeTestCertificate() writes a self-signed pair that STLS tests can give a server.
 */
#include "smtpserverprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

SmtpServerProcess::~SmtpServerProcess()
{
    // A kill, not a request to stop: the server's state is only files in the folder, which remain
    // for any later check.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SmtpServerProcess::start(const QString &folder, const QStringList &arguments)
{
    // The folder is kept before the start, so the readers use it even when the start fails.
    m_folder = folder;
    // Debian's own interpreter, the one its aiosmtpd package belongs to, whatever PATH says.
    m_process.start(u"/usr/bin/python3"_s,
        QStringList { QStringLiteral(SHOWPULSE_SMTP_SERVER_SCRIPT), u"--folder"_s, folder }
            + arguments);
    // Static, so the pattern is compiled once across every server a test run starts.
    static const QRegularExpression listening(u"listening on (\\d+)"_s);
    QString output;
    const bool up = QTest::qWaitFor(
        [&] {
            // Output builds up across polls because the line may arrive in pieces. The pattern is
            // matched against everything so far.
            output += QString::fromUtf8(m_process.readAllStandardOutput());
            const auto match = listening.match(output);
            // A number that does not parse gives 0, which the loop reads as not listening yet.
            m_port = match.hasMatch() ? match.captured(1).toUShort() : 0;
            // An exited server also ends the wait. It leaves m_port at 0 and start() fails.
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        10000);
    if (up && m_port)
        return true;
    // The message collects everything the server said, on both channels, and Qt's reason.
    m_error = u"The SMTP server did not start: "_s + output
        + QString::fromUtf8(m_process.readAllStandardError()) + m_process.errorString();
    return false;
}

void SmtpServerProcess::kill()
{
    // Killing a server that is no longer running is skipped.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

int SmtpServerProcess::messageCount() const
{
    // Only the .json files are counted, one per stored message, so the .eml copies are not counted
    // twice.
    return int(QDir(m_folder).entryList({ u"*.json"_s }, QDir::Files).size());
}

namespace {

// The content of \a path; empty when there is no such file.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // Callers cannot tell a missing file from an empty one; message() then yields an empty object.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the server stores the \a n-th message of \a folder as \a suffix.
QString messageFile(const QString &folder, int n, const QString &suffix)
{
    // n 7 with ".json" gives "<folder>/007.json". rightJustified never truncates, so 1000 gives
    // "1000.json".
    return folder + u'/' + QString::number(n).rightJustified(3, u'0') + suffix;
}

} // namespace

QJsonObject SmtpServerProcess::message(int n) const
{
    // A missing file or invalid JSON yields an empty object, not an error.
    return QJsonDocument::fromJson(fileContent(messageFile(m_folder, n, u".json"_s))).object();
}

QByteArray SmtpServerProcess::rawMessage(int n) const
{
    return fileContent(messageFile(m_folder, n, u".eml"_s));
}

QStringList SmtpServerProcess::authAttempts() const
{
    // Dropping empty parts removes the empty piece after the final newline, so each entry is one
    // AUTH line.
    return QString::fromUtf8(fileContent(m_folder + u"/auth.log"_s))
        .split(u'\n', Qt::SkipEmptyParts);
}

bool makeTestCertificate(const QString &folder, QString *error)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s,
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
            u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
            u"-keyout"_s, folder + u"/key.pem"_s, u"-out"_s, folder + u"/cert.pem"_s });
    // openssl gets 30 s. A timeout, a crash or a non-zero exit all give the error with its merged
    // output.
    if (openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0)
        return true;
    *error = u"openssl could not make a certificate: "_s + openssl.errorString() + u' '
        + QString::fromUtf8(openssl.readAll());
    return false;
}
