/*
 * Exercises MailConnection, the windowless sending run, against local server processes. One is an
 * SMTP server that stores each message as JSON and can be told to refuse, stall, drop or require a
 * log-on; the other is a POP3 server for POP3-before-SMTP. Each test writes e-mail settings into a
 * fresh SettingsFile through configure and builds a MailConnection on it. It then either calls
 * SendToRecipients for a whole run or steps through ConnectToInternet, SetContent,
 * SetRecipientInfo and Send as a spooler pass does. It checks the return value, ErrorText, the
 * activity log and what the server stored. A certificate made once in initTestCase serves the TLS
 * and STLS cases.
 */
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"
#include "delivery/mailconnection.h"
#include "dovecotprocess.h"
#include "reports/htmlreports.h"
#include "smtpserverprocess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// User name the SMTP and POP3 server processes are started with.
const QString kUser = u"mailer"_s;
// Settings files keep secrets scrambled in a form that holds few characters beyond ASCII.
const QString kPassword = u"S3cret Pass!"_s;

// Turns the server's JSON address list into "name <address>" strings; an entry with no name gives
// a leading space, which the reply_to check relies on.
QStringList boxes(const QJsonValue &list)
{
    QStringList result;
    for (const QJsonValue &box : list.toArray())
        result << box[u"name"_s].toString() + u" <"_s + box[u"address"_s].toString() + u'>';
    return result;
}

// The host:port form the settings take for a server; every test uses the loopback address.
QString server(quint16 port)
{
    return u"127.0.0.1:"_s + QString::number(port);
}

// A port on which nothing listens.
quint16 closedPort()
{
    // The probe takes a free loopback port and stops listening when it is destroyed at return, so
    // the port reported has no listener by the time a test connects to it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

/// The headless sending run against a real aiosmtpd (and dovecot for POP3-before-SMTP).
class TestMailConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sendsReportToRecipients();
    void copyLists();
    void invalidServer_data();
    void invalidServer();
    void unreachableServer_data();
    void unreachableServer();
    void refusingServer_data();
    void refusingServer();
    void authentication_data();
    void authentication();
    void pop3BeforeSmtp_data();
    void pop3BeforeSmtp();
    void certificateFromSettings_data();
    void certificateFromSettings();
    void logoInsideTheMessage_data();
    void logoInsideTheMessage();
    void stopsAtFirstFailure();
    void eachFailureNamesItsOwnRecipient();
    void silentServerIsBounded();
    void cancelEndsWaitAtOnce();
    void badAddressIsRefused();
    void droppedMessageIsFailure();

private:
    // Settings for the server on \a port, no log-on, no dial-up.
    void configure(quint16 port);

    // Recreated for each test; holds the mail folder, logo files and the refuse flag.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset in init so settings from one data row do not leak into the next.
    SettingsFile m_settings;
    // A throw-away certificate for 127.0.0.1 and its key.
    QTemporaryDir m_certificate;
    // Paths of cert.pem and key.pem inside m_certificate, set once in initTestCase.
    QString m_cert;
    QString m_key;
};

void TestMailConnection::initTestCase()
{
    QVERIFY(m_certificate.isValid());
    QString error;
    // The error text explains why the certificate could not be made.
    QVERIFY2(makeTestCertificate(m_certificate.path(), &error), qPrintable(error));
    m_cert = m_certificate.filePath(u"cert.pem"_s);
    m_key = m_certificate.filePath(u"key.pem"_s);
}

void TestMailConnection::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"mail"_s));
    m_settings = SettingsFile();
}

void TestMailConnection::configure(quint16 port)
{
    EmailSettings settings;
    settings.server = server(port);
    settings.fromName = u"Site Reports"_s;
    settings.fromAddress = u"reports@site.example"_s;
    // No log-on here; the authentication and POP3 tests read these settings back and change only
    // what they need.
    settings.authType = EmailSettings::AuthType::None;
    QVERIFY(settings.Write(m_settings));
}

void TestMailConnection::sendsReportToRecipients()
{
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    // A 508-byte logo (8 header bytes plus 500 filler bytes), compared byte for byte, hex-encoded,
    // after the round trip.
    const QByteArray logo = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, '\x01');
    QFile logoFile(m_dir->filePath(u"logo.png"_s));
    QVERIFY(logoFile.open(QIODevice::WriteOnly) && logoFile.write(logo) == logo.size());
    logoFile.close();
    // A logo path under LocationLogo is what makes each message carry the file as an attachment.
    m_settings.SetFileValue(SettingsKeys::LocationLogo, logoFile.fileName());

    MailConnection mail(m_settings);
    const QString html = u"<html><body><h1>Daily Summary</h1></body></html>"_s;
    // Two To entries and two copies: the run sends one message per To entry, each with both copies
    // in Cc.
    const bool sent = mail.SendToRecipients(u"Nord - Daily Summary Report - Sunday"_s, html,
        { { u"Manager"_s, u"manager@site.example"_s }, { u"Owner"_s, u"owner@site.example"_s } },
        { { u"Smith, John"_s, u"john@site.example"_s }, { u"Zoë"_s, u"zoe@site.example"_s } });
    QVERIFY2(sent, qPrintable(mail.ErrorText()));
    QCOMPARE(mail.ErrorText(), QString());
    // The connection still reports itself connected after a successful run.
    QVERIFY(mail.mailServerConnected());

    // One message per To entry, each with every copy recipient.
    QCOMPARE(smtp.messageCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject message = smtp.message(n);
        QCOMPARE(message[u"subject"_s].toString(), u"Nord - Daily Summary Report - Sunday"_s);
        // Carriage returns from the wire format are stripped before comparing with the HTML given.
        QCOMPARE(message[u"html"_s].toString().remove(u'\r').trimmed(), html);
        QCOMPARE(
            boxes(message[u"from"_s]), QStringList { u"Site Reports <reports@site.example>"_s });
        // Reply-To carries the from address with no name, hence the leading space from boxes().
        QCOMPARE(boxes(message[u"reply_to"_s]), QStringList { u" <reports@site.example>"_s });
        QCOMPARE(boxes(message[u"cc"_s]),
            QStringList({ u"Smith, John <john@site.example>"_s, u"Zoë <zoe@site.example>"_s }));
        const QJsonArray attachments = message[u"attachments"_s].toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments[0][u"filename"_s].toString(), u"logo.png"_s);
        // The server reports attachment data hex-encoded.
        QCOMPARE(attachments[0][u"data"_s].toString().toLatin1(), logo.toHex());
    }
    QCOMPARE(boxes(smtp.message(1)[u"to"_s]), QStringList { u"Manager <manager@site.example>"_s });
    QCOMPARE(boxes(smtp.message(2)[u"to"_s]), QStringList { u"Owner <owner@site.example>"_s });
    // The log records the server's replies, including its acceptance line.
    QVERIFY(mail.GetActivityLog().contains(u"250 Message accepted for delivery"_s));

    // A logo setting that names no file sends the report without one.
    m_settings.SetFileValue(SettingsKeys::LocationLogo, m_dir->filePath(u"gone.png"_s));
    // The same object runs again, so the logo setting is read afresh for each run, and message 3
    // shows the earlier run's copies are not carried over.
    QVERIFY(
        mail.SendToRecipients(u"S"_s, html, { { u"Manager"_s, u"manager@site.example"_s } }, {}));
    QCOMPARE(smtp.message(3)[u"attachments"_s].toArray().size(), 0);
    QCOMPARE(boxes(smtp.message(3)[u"cc"_s]), QStringList());
}

void TestMailConnection::copyLists()
{
    MailConnection mail(m_settings);
    // No server is involved: these calls only fill the sender's settings, which are read back
    // through sender().settings().
    mail.InitializeConnection(u"Site"_s, u"reports@site.example"_s);
    mail.AddAttachment(u"/a/logo.png"_s);
    mail.AddAttachment(u"/b/map.png"_s);
    mail.SetRecipientInfo(u"Manager"_s, u"manager@site.example"_s);
    // A semicolon inside a name would split the list, so it comes back as a comma and names stay
    // paired with addresses.
    mail.AddCopyRecipientInfo(u"Smith; John"_s, u"john@site.example"_s);
    mail.AddCopyRecipientInfo(u"Zoë"_s, u"zoe@site.example"_s);
    // A reference, so the checks below see later calls change these same settings.
    const SmtpSettings &set = mail.sender().settings();
    QCOMPARE(set.copyAddresses, u"john@site.example;zoe@site.example"_s);
    // The names stay paired with their addresses.
    QCOMPARE(set.copyNames, u"Smith, John;Zoë"_s);
    QCOMPARE(set.attachments, u"/a/logo.png;/b/map.png"_s);
    QCOMPARE(set.replyTo, u"reports@site.example"_s);

    // The next recipient starts with empty copy lists; the attachments stay.
    mail.SetRecipientInfo(u"Owner"_s, u"owner@site.example"_s);
    QCOMPARE(set.copyAddresses, QString());
    QCOMPARE(set.copyNames, QString());
    QCOMPARE(set.attachments, u"/a/logo.png;/b/map.png"_s);
    // A new run forgets them.
    mail.InitializeConnection(u"Site"_s, u"reports@site.example"_s);
    QCOMPARE(set.attachments, QString());
    QCOMPARE(set.recipientAddress, QString());
}

void TestMailConnection::invalidServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("empty") << QString();
    QTest::newRow("URL") << u"smtp://mail.site.example"_s;
    QTest::newRow("blank inside") << u"mail site.example"_s;
    QTest::newRow("port out of range") << u"mail.site.example:70000"_s;
}

void TestMailConnection::invalidServer()
{
    QFETCH(QString, server);
    // configure writes a valid server first; the row's value then replaces it.
    configure(25);
    m_settings.SetFileValue(SettingsKeys::emailServer, server);
    m_settings.SetFileValue(SettingsKeys::UseISP, u"True"_s);
    MailConnection mail(m_settings);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mail.ConnectToInternet());
    QCOMPARE(mail.ErrorText(), MailTexts::InvalidServer);
    // A malformed server is rejected without waiting on the network, well inside two seconds.
    QVERIFY(clock.elapsed() < 2000);
}

void TestMailConnection::unreachableServer_data()
{
    QTest::addColumn<QString>("useIsp");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("LAN") << u"False"_s << MailTexts::Unreachable;
    // Only the exact text "True" selects dial-up; "true" counts as LAN.
    QTest::newRow("LAN, odd flag") << u"true"_s << MailTexts::Unreachable;
    // Headless there is no dial-up to fall back on.
    QTest::newRow("dial-up") << u"True"_s << MailTexts::DialUpFailed;
}

void TestMailConnection::unreachableServer()
{
    QFETCH(QString, useIsp);
    QFETCH(QString, errorText);
    // closedPort gives a loopback port with no listener, so the connection is refused at once.
    configure(closedPort());
    m_settings.SetFileValue(SettingsKeys::UseISP, useIsp);
    MailConnection mail(m_settings);
    QVERIFY(!mail.ConnectToInternet());
    QCOMPARE(mail.ErrorText(), errorText);
    QVERIFY(!mail.mailServerConnected());
}

void TestMailConnection::refusingServer_data()
{
    QTest::addColumn<QString>("useIsp");
    QTest::newRow("LAN") << u"False"_s;
    QTest::newRow("dial-up") << u"True"_s;
}

void TestMailConnection::refusingServer()
{
    QFETCH(QString, useIsp);
    // The server refuses while this file exists; it is made before the server starts so the very
    // first connection is refused.
    const QString refuse = m_dir->filePath(u"refuse"_s);
    QFile flag(refuse);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s), { u"--refuse-while"_s, refuse }),
        qPrintable(smtp.error()));
    configure(smtp.port());
    m_settings.SetFileValue(SettingsKeys::UseISP, useIsp);
    MailConnection mail(m_settings);
    QVERIFY(!mail.ConnectToInternet());
    // The server's own words say why; a failed fallback says so on a line of its own.
    const QStringList lines = mail.ErrorText().split(u"\r\n"_s);
    // Either the server's full reply or its code in the "Server: 554" form is accepted.
    QVERIFY2(lines.first().contains(u"554 5.3.2 No SMTP service here"_s)
            || mail.ErrorText().contains(u"Server: 554"_s),
        qPrintable(mail.ErrorText()));
    // The dial-up line appears exactly when UseISP is "True".
    QCOMPARE(lines.last() == MailTexts::DialUpFailed, useIsp == u"True"_s);
}

void TestMailConnection::authentication_data()
{
    // This server offers no TLS: only a log-on the settings allow in the clear goes out.
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<QString>("refusal"); // empty when the message goes out
    // The server process accepts only kPassword for kUser.
    QTest::newRow("right password") << kPassword << true << QString();
    QTest::newRow("wrong password")
        << u"guessed-it"_s << true << u"535 5.7.8 Authentication credentials invalid"_s;
    QTest::newRow("log-on in the clear not allowed")
        << kPassword << false << u"offers no encryption"_s;
}

void TestMailConnection::authentication()
{
    QFETCH(QString, password);
    QFETCH(bool, allowPlain);
    QFETCH(QString, refusal);
    // An empty refusal marks a row in which the message must go out.
    const bool accepted = refusal.isEmpty();
    SmtpServerProcess smtp;
    QVERIFY2(
        smtp.start(m_dir->filePath(u"mail"_s), { u"--user"_s, kUser, u"--password"_s, kPassword }),
        qPrintable(smtp.error()));
    configure(smtp.port());
    // The settings configure wrote are read back and given the SMTP log-on.
    EmailSettings settings = EmailSettings::Read(m_settings);
    settings.authType = EmailSettings::AuthType::SMTP;
    settings.userName = kUser;
    settings.password = password;
    settings.allowPlainLogon = allowPlain;
    QVERIFY(settings.Write(m_settings));

    MailConnection mail(m_settings);
    const bool sent = mail.SendToRecipients(
        u"S"_s, u"<p>R</p>"_s, { { u"Manager"_s, u"manager@site.example"_s } }, {});
    QCOMPARE(sent, accepted);
    if (accepted) {
        QVERIFY(smtp.message(1)[u"authenticated"_s].toBool());
    } else {
        QVERIFY2(mail.ErrorText().contains(refusal), qPrintable(mail.ErrorText()));
        QCOMPARE(smtp.messageCount(), 0);
    }
    // The server sees a log-on attempt only when plain log-on is allowed; otherwise the run stops
    // before AUTH, as the log check below also shows.
    QCOMPARE(smtp.authAttempts().size(), allowPlain ? 1 : 0);
    // Neither the log nor the error text gives the credentials away, in any encoding.
    const QString log = mail.GetActivityLog();
    QCOMPARE(log.contains(u"C: AUTH "_s), allowPlain);
    const QByteArray user = kUser.toUtf8();
    const QByteArray secret = password.toUtf8();
    // Covers the raw password, its base64 form, the base64 user name and the base64 PLAIN token
    // (NUL, user, NUL, password), the forms an AUTH exchange puts on the wire.
    for (const QByteArray &hidden : { secret, secret.toBase64(), user.toBase64(),
             QByteArray('\0' + user + '\0' + secret).toBase64() }) {
        QVERIFY2(!log.contains(QString::fromUtf8(hidden)), hidden.constData());
        QVERIFY2(!mail.ErrorText().contains(QString::fromUtf8(hidden)), hidden.constData());
    }
}

void TestMailConnection::pop3BeforeSmtp_data()
{
    QTest::addColumn<bool>("tls"); // dovecot offers STLS, its certificate the settings' CA file
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("STLS") << true << false << true;
    QTest::newRow("no TLS, allowed") << false << true << true;
    QTest::newRow("no TLS") << false << false << false;
}

void TestMailConnection::pop3BeforeSmtp()
{
    QFETCH(bool, tls);
    QFETCH(bool, allowPlain);
    QFETCH(bool, accepted);
    DovecotProcess pop3;
    // The POP3 server gets the certificate, and so offers STLS, only in the tls rows; the key is
    // passed either way.
    QVERIFY2(pop3.start(m_dir->path(), kUser, kPassword, tls ? m_cert : QString(), m_key),
        qPrintable(pop3.error()));
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    EmailSettings settings = EmailSettings::Read(m_settings);
    settings.authType = EmailSettings::AuthType::POP3;
    settings.pop3Server = server(pop3.port());
    settings.userName = kUser;
    settings.password = kPassword;
    settings.allowPlainLogon = allowPlain;
    // The server's own certificate named as the CA file lets STLS verify it.
    settings.caFile = m_cert;
    QVERIFY(settings.Write(m_settings));

    MailConnection mail(m_settings);
    const bool sent = mail.SendToRecipients(
        u"S"_s, u"<p>R</p>"_s, { { u"Manager"_s, u"manager@site.example"_s } }, {});
    QVERIFY2(sent == accepted, qPrintable(mail.ErrorText()));
    QCOMPARE(smtp.messageCount(), accepted ? 1 : 0);
    const QString log = mail.GetActivityLog();
    // The POP3 log-on succeeds only in the accepted rows.
    QCOMPARE(log.contains(u"S: +OK Logged in."_s), accepted);
    // STLS is sent exactly when the server offers it.
    QCOMPARE(log.contains(u"C: STLS"_s), tls);
    QVERIFY(!log.contains(kPassword));
    // A refusal comes before any credential goes out: the log has no USER or AUTH command.
    if (!accepted) {
        QVERIFY2(
            mail.ErrorText().contains(u"password was not sent"_s), qPrintable(mail.ErrorText()));
        QVERIFY2(!log.contains(u"C: USER"_s) && !log.contains(u"C: AUTH"_s), qPrintable(log));
    }
}

void TestMailConnection::certificateFromSettings_data()
{
    QTest::addColumn<bool>("caFile"); // the server's certificate named as the CA file
    QTest::newRow("CA file") << true;
    QTest::newRow("no CA file") << false;
}

void TestMailConnection::certificateFromSettings()
{
    QFETCH(bool, caFile);
    SmtpServerProcess smtp;
    // The SMTP server runs with the test certificate and key.
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s), { u"--tls"_s, m_cert, m_key }),
        qPrintable(smtp.error()));
    configure(smtp.port());
    if (caFile)
        m_settings.SetFileValue(SettingsKeys::emailCAFile, m_cert);

    MailConnection mail(m_settings);
    const bool sent = mail.SendToRecipients(
        u"S"_s, u"<p>R</p>"_s, { { u"Manager"_s, u"manager@site.example"_s } }, {});
    // Without a CA file the run fails with an error naming the missing setting instead of sending.
    QVERIFY2(sent == caFile, qPrintable(mail.ErrorText()));
    if (caFile)
        QVERIFY(smtp.message(1)[u"tls"_s].toBool());
    else
        QVERIFY2(mail.ErrorText().contains(u"No CA file is set"_s), qPrintable(mail.ErrorText()));
}

void TestMailConnection::logoInsideTheMessage_data()
{
    QTest::addColumn<bool>("inPage"); // the page shows the logo, as the reports do
    QTest::newRow("logo in the page") << true;
    QTest::newRow("page without the logo") << false;
}

void TestMailConnection::logoInsideTheMessage()
{
    QFETCH(bool, inPage);
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    // A folder name the page has to escape.
    const QString folder = m_dir->filePath(u"Logos & Art"_s);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray logo = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(700, '\x02');
    QFile logoFile(folder + u"/logo.png"_s);
    QVERIFY(logoFile.open(QIODevice::WriteOnly) && logoFile.write(logo) == logo.size());
    logoFile.close();
    m_settings.SetFileValue(SettingsKeys::LocationLogo, logoFile.fileName());
    // LocationHeader reads the shared SettingsFile instance, not m_settings, so the page's logo is
    // set there; the instance is reset first so no earlier value leaks in.
    SettingsFile &pageSettings = SettingsFile::instance();
    pageSettings = SettingsFile();
    pageSettings.SetFileValue(SettingsKeys::LocationName, u"Cine Nord"_s);
    if (inPage)
        pageSettings.SetFileValue(SettingsKeys::LocationLogo, logoFile.fileName());
    const QString html = u"<html><body>"_s + HTMLReports::LocationHeader()
        + u"<p>Daily Summary</p></body></html>"_s;
    // The header holds an IMG tag only when it has a logo to show.
    QCOMPARE(html.contains(u"<IMG SRC="_s), inPage);

    MailConnection mail(m_settings);
    QVERIFY2(
        mail.SendToRecipients(u"S"_s, html, { { u"Manager"_s, u"manager@site.example"_s } }, {}),
        qPrintable(mail.ErrorText()));
    const QJsonObject message = smtp.message(1);
    const QJsonArray parts = message[u"parts"_s].toArray();
    if (!inPage) {
        // The logo goes as it always went: an attachment beside the page.
        QCOMPARE(message[u"structure"_s].toString(),
            u"multipart/mixed(multipart/alternative(text/plain,text/html),image/png)"_s);
        QCOMPARE(message[u"attachments"_s].toArray().size(), 1);
        return;
    }
    // With the logo in the page it moves into a multipart/related part beside the HTML and is no
    // longer an attachment.
    QCOMPARE(message[u"structure"_s].toString(),
        u"multipart/mixed(multipart/alternative(text/plain,"
        "multipart/related(text/html,image/png)))"_s);
    QCOMPARE(message[u"attachments"_s].toArray().size(), 0);
    const QJsonObject image = parts.last().toObject();
    QCOMPARE(image[u"type"_s].toString(), u"image/png"_s);
    QCOMPARE(image[u"disposition"_s].toString(), u"inline"_s);
    QCOMPARE(image[u"data"_s].toString().toLatin1(), logo.toHex());
    // The Content-ID is in angle brackets and ends in the domain of the from address.
    const QString contentId = image[u"content_id"_s].toString();
    QVERIFY2(contentId.startsWith(u'<') && contentId.endsWith(u"@site.example>"_s),
        qPrintable(contentId));
    const QString sentHtml = message[u"html"_s].toString();
    // The page now refers to the image by cid: and the Content-ID without its brackets, in place
    // of the local path.
    QVERIFY2(sentHtml.contains(u"<IMG SRC=\"cid:"_s + contentId.mid(1).chopped(1) + u"\">"_s),
        qPrintable(sentHtml));
    // Nowhere in the message, not even split over quoted-printable lines, is the local path.
    QByteArray raw = smtp.rawMessage(1);
    // Removing soft line breaks (= followed by CR LF) rejoins quoted-printable lines, so a path
    // split across them would still be found.
    raw.replace("=\r\n", "");
    QVERIFY(!raw.isEmpty());
    // "Logos &amp; Art" is the folder name in the escaped form the page would carry.
    for (const QString &local : { m_dir->path(), u"Logos &amp; Art"_s, u"logo.png"_s })
        QVERIFY2(!raw.contains(local.toUtf8()), qPrintable(local));
}

void TestMailConnection::stopsAtFirstFailure()
{
    SmtpServerProcess smtp;
    // The server refuses only the second recipient.
    QVERIFY2(
        smtp.start(m_dir->filePath(u"mail"_s), { u"--refuse-rcpt"_s, u"second@site.example"_s }),
        qPrintable(smtp.error()));
    configure(smtp.port());
    MailConnection mail(m_settings);
    // The spies count per-message outcomes straight from the sender.
    QSignalSpy sent(&mail.sender(), &SmtpSender::SendSuccesful);
    QSignalSpy failed(&mail.sender(), &SmtpSender::SendFailed);
    QVERIFY(!mail.SendToRecipients(u"S"_s, u"<p>R</p>"_s,
        { { u"First"_s, u"first@site.example"_s }, { u"Second"_s, u"second@site.example"_s },
            { u"Third"_s, u"third@site.example"_s } },
        {}));
    // Two attempts; the third recipient is never tried.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(smtp.messageCount(), 1);
    QCOMPARE(boxes(smtp.message(1)[u"to"_s]), QStringList { u"First <first@site.example>"_s });
    QVERIFY2(mail.ErrorText().contains(u"550 5.1.1 <second@site.example>"_s),
        qPrintable(mail.ErrorText() + u"\n"_s + mail.GetActivityLog()));
}

void TestMailConnection::eachFailureNamesItsOwnRecipient()
{
    const QStringList refused { u"first@site.example"_s, u"second@site.example"_s,
        u"third@site.example"_s, u"fourth@site.example"_s };
    QStringList switches;
    for (const QString &address : refused)
        switches << u"--refuse-rcpt"_s << address;
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s), switches), qPrintable(smtp.error()));
    configure(smtp.port());
    MailConnection mail(m_settings);
    // Connect once and set the content once, then send to each recipient in turn.
    QVERIFY2(mail.ConnectToInternet(), qPrintable(mail.ErrorText()));
    mail.SetContent(u"S"_s, u"<p>R</p>"_s, true);
    // As a spooler pass sends: one message per entry through the run's one connection.
    for (const QString &address : refused) {
        mail.SetRecipientInfo(u"Someone"_s, address);
        QVERIFY(!mail.Send());
        const QString error = mail.ErrorText();
        // Each error names only its own recipient, so no text from an earlier failure stays in
        // ErrorText.
        QVERIFY2(error.contains(address), qPrintable(error));
        for (const QString &other : refused) {
            if (other != address)
                QVERIFY2(!error.contains(other), qPrintable(error));
        }
    }
    QCOMPARE(smtp.messageCount(), 0);
}

void TestMailConnection::silentServerIsBounded()
{
    // Takes connections and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    configure(silent.serverPort());
    MailConnection mail(m_settings);
    // Short timeouts bound the wait for a greeting that never comes; the test allows up to 20
    // seconds.
    mail.setTimeouts(2, 2);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mail.ConnectToInternet());
    QVERIFY(!mail.ErrorText().isEmpty());
    // A timeout counts as a failure, not a cancel.
    QVERIFY(!mail.Cancelled());
    QVERIFY(clock.elapsed() < 20000);
}

void TestMailConnection::cancelEndsWaitAtOnce()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    configure(silent.serverPort());
    MailConnection mail(m_settings);
    // Cancel fires after half a second, while ConnectToInternet is waiting on the silent server.
    QTimer::singleShot(500, &mail, [&mail] { mail.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mail.ConnectToInternet());
    // Five seconds bound the whole call, so Cancel must have ended the wait.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(mail.Cancelled());
    QVERIFY2(mail.ErrorText().endsWith(MailTexts::Cancelled), qPrintable(mail.ErrorText()));
    // Nothing more goes out in a cancelled run.
    mail.SetRecipientInfo(u"Manager"_s, u"manager@site.example"_s);
    // In a cancelled run Send fails at once; the clock shows it does not wait.
    QVERIFY(!mail.Send());
    QVERIFY(clock.elapsed() < 5000);
    // The next run starts afresh.
    QVERIFY(mail.InitializeConnection(u"Site"_s, u"reports@site.example"_s));
    QVERIFY(!mail.Cancelled());
    QCOMPARE(mail.ErrorText(), QString());
}

void TestMailConnection::badAddressIsRefused()
{
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s)), qPrintable(smtp.error()));
    configure(smtp.port());
    MailConnection mail(m_settings);
    // The subject carries a CR LF and a header line, and the address carries a display name; the
    // run refuses with an address error before anything reaches the server.
    QVERIFY(!mail.SendToRecipients(u"S\r\nBcc: victim@elsewhere.example"_s, u"<p>R</p>"_s,
        { { u"Manager"_s, u"Manager <manager@site.example>"_s } }, {}));
    QVERIFY2(
        mail.ErrorText().startsWith(u"Invalid e-mail address"_s), qPrintable(mail.ErrorText()));
    QCOMPARE(smtp.messageCount(), 0);
}

void TestMailConnection::droppedMessageIsFailure()
{
    // The server takes the message and drops the connection before it says it has it.
    SmtpServerProcess smtp;
    QVERIFY2(
        smtp.start(m_dir->filePath(u"mail"_s), { u"--drop-data"_s }), qPrintable(smtp.error()));
    configure(smtp.port());
    MailConnection mail(m_settings);
    // A connection dropped before the server's reply counts as a failure: the run returns false
    // with an error text and the server stores nothing.
    QVERIFY(!mail.SendToRecipients(u"S"_s, u"<p>R</p>"_s,
        { { u"First"_s, u"first@site.example"_s }, { u"Second"_s, u"second@site.example"_s } },
        {}));
    QVERIFY(!mail.ErrorText().isEmpty());
    QCOMPARE(smtp.messageCount(), 0);
}

// No widgets are used, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestMailConnection)
#include "tst_mailconnection.moc"
