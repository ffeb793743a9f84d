/*
 * Runs a private dovecot POP3 server for one test. start() chooses a free loopback port, writes a
 * password file and a configuration into the given folder, launches the master in the foreground
 * and polls the port until it accepts connections. The destructor stops a master that is still
 * running. The configuration's placeholders take the folder, the account and group for the helper
 * processes, the port, and either the TLS lines or "ssl = no". m_error holds the reason for a
 * failed start.
 */
#include "dovecotprocess.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

DovecotProcess::~DovecotProcess()
{
    // Only a master that is still running is stopped. A start that failed or exited early needs
    // nothing here.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate(); // the master ends its helper processes with it
        // After 10 s without a graceful exit the master is killed, so a hung server cannot stall
        // the test's teardown.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
}

bool DovecotProcess::start(const QString &folder, const QString &user, const QString &password,
    const QString &certificate, const QString &key)
{
    // Its helper processes run as this account; as root, one without rights of its own.
    QString account = u"nobody"_s;
    QString groupName = u"nogroup"_s;
    // Without root, dovecot cannot switch accounts, so the configuration names the test's own user
    // and group. A failed lookup of either ends the start.
    if (geteuid() != 0) {
        const passwd *me = getpwuid(geteuid());
        const struct group *myGroup = getgrgid(getegid());
        if (!me || !myGroup) {
            m_error = u"Cannot name the test's own user and group"_s;
            return false;
        }
        account = QString::fromLocal8Bit(me->pw_name);
        groupName = QString::fromLocal8Bit(myGroup->gr_name);
    }

    // Listening on an OS-chosen loopback port and closing it again yields a port number that
    // dovecot then binds itself.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) {
        m_error = u"No free loopback port: "_s + probe.errorString();
        return false;
    }
    m_port = probe.serverPort();
    probe.close();

    const QString mail = folder + u"/mail"_s;
    QFile passwords(folder + u"/passwd"_s);
    QFile config(folder + u"/dovecot.conf"_s);
    // The owner gets full rights; group and others get read and traverse. Helper processes under
    // another account can then reach the configuration and the password file. The mail folder also
    // gets group and other write, so they can create mailboxes in it.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
    const QString text = uR"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = pop3
listen = 127.0.0.1
%5
disable_plaintext_auth = no
auth_mechanisms = plain login
first_valid_uid = 1
default_internal_user = %2
default_internal_group = %3
default_login_user = %2
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/passwd
}
userdb {
  driver = static
  args = uid=%2 gid=%3 home=%1/mail/%u
}
mail_location = maildir:%1/mail/%u
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = %4
  }
  # TLS by STLS on the test's own port; 995 is the machine's, and one test's at a time.
  inet_listener pop3s {
    port = 0
  }
}
service anvil {
  chroot =
}
)"_s.arg(folder, account, groupName, QString::number(m_port),
        certificate.isEmpty()
            ? u"ssl = no"_s
            : u"ssl = yes\nssl_cert = <%1\nssl_key = <%2"_s.arg(certificate, key));
    // The checks run in order and stop at the first failure: folder permissions, then the password
    // file as "user:{PLAIN}password", then the configuration. A failure leaves m_error naming the
    // folder.
    if (!QDir().mkpath(mail) || !QFile::setPermissions(folder, everyone)
        || !QFile::setPermissions(mail, everyone | QFile::WriteOther | QFile::WriteGroup)
        || !passwords.open(QIODevice::WriteOnly)
        || passwords.write((user + u":{PLAIN}"_s + password + u'\n').toUtf8()) < 0
        || !config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0) {
        m_error = u"Cannot prepare the dovecot folder "_s + folder;
        return false;
    }
    // Both files are closed before dovecot starts, so their contents are on disk when the master
    // reads them.
    passwords.close();
    config.close();

    // Standard output and standard error are merged, so one readAll() gives everything for the
    // failure message.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(u"/usr/sbin/dovecot"_s, { u"-F"_s, u"-c"_s, config.fileName() });
    // The wait ends when a connection to the port succeeds or when the master has exited. Each try
    // waits up to 200 ms, all within 10 s.
    const bool up = QTest::qWaitFor(
        [&] {
            if (m_process.state() == QProcess::NotRunning)
                return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        },
        10000);
    // An exited master also ends the wait, so the process state is checked again before reporting
    // success.
    if (up && m_process.state() == QProcess::Running)
        return true;
    // dovecot writes its own reasons to the log file in the folder. They are added to the process
    // output. An unopened log adds nothing.
    QFile log(folder + u"/dovecot.log"_s);
    log.open(QIODevice::ReadOnly);
    m_error = u"dovecot did not start: "_s + m_process.errorString() + u' '
        + QString::fromLocal8Bit(m_process.readAll() + log.readAll());
    return false;
}
