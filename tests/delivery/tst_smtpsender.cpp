/*
 * Tests the SMTP sender against local SMTP and POP3 server processes that write each received
 * message out as JSON, covering MIME output, log-on, TLS, POP3-before-SMTP, refusals, timeouts and
 * cancellation. run() starts a Connect() or Send() with spies already attached and waits for the
 * matching signal, reducing it to an Outcome. prepare() applies the common server, timeouts,
 * sender, recipient, subject and body, which tests then override. Two throw-away certificates are
 * made once for the whole run, and each test gets a fresh mail folder. The static address and
 * server-text parsers are tested without any server.
 */
#include "delivery/smtpsender.h"
#include "dovecotprocess.h"
#include "smtpserverprocess.h"
#include "testclock.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The failure of a log-on that was not sent in the clear.
const QString kNoEncryption = u"offers no encryption"_s;

// How a Connect() or Send() ended.
struct Outcome
{
    // Stays false when the wait ran out before the finishing signal arrived.
    bool finished = false; // false: no outcome within the test's limit
    bool ok = false;
    // Collected for Connect() as well, because a refused connect also reports through
    // SendFailed().
    QString failure; // the SendFailed() explanations, one per line
};

// The spies are created before the request is made, so a signal emitted during the call itself is
// still caught. A Connect() finishes on ConnectFinished, and its boolean argument decides ok. A
// Send() finishes on either success or failure, and it counts as ok only if it succeeded with no
// failure signal at all.
Outcome run(SmtpSender &sender, void (SmtpSender::*request)(), int limitMs = 30000)
{
    QSignalSpy connected(&sender, &SmtpSender::ConnectFinished);
    QSignalSpy sent(&sender, &SmtpSender::SendSuccesful);
    QSignalSpy failed(&sender, &SmtpSender::SendFailed);
    (sender.*request)();
    Outcome outcome;
    if (request == &SmtpSender::Connect) {
        outcome.finished = QTest::qWaitFor([&] { return !connected.isEmpty(); }, limitMs);
        outcome.ok = outcome.finished && connected.first().first().toBool();
    } else {
        outcome.finished
            = QTest::qWaitFor([&] { return !sent.isEmpty() || !failed.isEmpty(); }, limitMs);
        outcome.ok = !sent.isEmpty() && failed.isEmpty();
    }
    QStringList failures;
    for (const auto &arguments : std::as_const(failed))
        failures << arguments.first().toString();
    outcome.failure = failures.join(u'\n');
    return outcome;
}

QStringList names(const QJsonValue &boxes)
{
    QStringList result;
    for (const QJsonValue &box : boxes.toArray())
        result << box[u"name"_s].toString() + u" <"_s + box[u"address"_s].toString() + u'>';
    return result;
}

// Flattens a JSON array of strings, e.g. the server's list of message defects, which should be
// empty.
QStringList strings(const QJsonValue &list)
{
    QStringList result;
    for (const QJsonValue &value : list.toArray())
        result << value.toString();
    return result;
}

} // namespace

class TestSmtpSender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sendsMimeMessage();
    void sendsLargeBody();
    void authentication_data();
    void authentication();
    void logOnOnlyEncrypted_data();
    void logOnOnlyEncrypted();
    void startTls_data();
    void startTls();
    void pop3BeforeSmtp_data();
    void pop3BeforeSmtp();
    void refusedRecipientIsNamed_data();
    void refusedRecipientIsNamed();
    void headerLinesStayShort_data();
    void headerLinesStayShort();
    void validAddress_data();
    void validAddress();
    void unreachableServer_data();
    void unreachableServer();
    void droppedMessageIsFailure();
    void cancelEndsWait();
    void headerInjection();
    void refusesBadInput_data();
    void refusesBadInput();
    void serverText_data();
    void serverText();

private:
    // A sender for the server on \a port with the usual sender and recipient.
    void prepare(SmtpSender &sender, quint16 port);

    // Recreated in init() for every test, so message numbers on each server start at 1.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Two throw-away certificates for 127.0.0.1, the server's and one that vouches for nothing.
    QTemporaryDir m_certificates;
    QString m_cert;
    QString m_key;
    QString m_otherCert;
};

// The second certificate is made in its own folder under the same file names, so it can serve as a
// CA file that trusts nothing the server presents.
void TestSmtpSender::initTestCase()
{
    QVERIFY(m_certificates.isValid());
    const QString other = m_certificates.filePath(u"other"_s);
    QVERIFY(QDir().mkpath(other));
    QString error;
    QVERIFY2(makeTestCertificate(m_certificates.path(), &error), qPrintable(error));
    QVERIFY2(makeTestCertificate(other, &error), qPrintable(error));
    m_cert = m_certificates.filePath(u"cert.pem"_s);
    m_key = m_certificates.filePath(u"key.pem"_s);
    m_otherCert = other + u"/cert.pem"_s;
}

void TestSmtpSender::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"mail"_s));
}

void TestSmtpSender::prepare(SmtpSender &sender, quint16 port)
{
    QVERIFY(sender.setServer(u"127.0.0.1:"_s + QString::number(port)));
    // Short timeouts keep a hanging test from running long; the tests that need other limits set
    // their own.
    sender.setTimeouts(5, 10);
    sender.setFromAddress(u"reports@site.example"_s);
    sender.setFromName(u"Site Reports"_s);
    sender.setRecipient(u"manager@site.example"_s, u"Manager"_s);
    sender.setSubject(u"Daily Summary Report"_s);
    sender.setBody(u"<html><body><p>Report</p></body></html>"_s);
}

// Sends one fully featured message: a non-ASCII sender name, a name with a comma, quoted and
// accented copy names, a binary attachment, a long non-ASCII subject, and HTML with entities and a
// line starting with a dot. Every part must read back unchanged, with no MIME defects.
void TestSmtpSender::sendsMimeMessage()
{
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    // A PNG signature followed by 3000 non-ASCII bytes, so the attachment is binary and must
    // survive encoding byte for byte. It is compared as hex.
    const QByteArray logo = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\xfe');
    QFile logoFile(m_dir->filePath(u"logo.png"_s));
    QVERIFY(logoFile.open(QIODevice::WriteOnly) && logoFile.write(logo) == logo.size());
    logoFile.close();

    // A fixed clock, so the Date header can be compared exactly.
    const TestClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 30, 5)));
    SmtpSender sender;
    prepare(sender, server.port());
    sender.setFromName(u"Ciné Nord"_s);
    sender.setReplyTo(u"reports@site.example"_s);
    sender.setRecipient(u"john@site.example"_s, u"Smith, John"_s);
    // Copy addresses and copy names are separate ';'-separated lists, matched by position.
    sender.setCopyAddresses(u"a@site.example;b@site.example"_s);
    sender.setCopyNames(u"He said \"hi\";Zoë Ærø"_s);
    sender.setAttachments(logoFile.fileName());
    const QString subject = u"Nord – Tägliche Übersicht – a subject long enough to need more "
                            "than one encoded word when it is written as a header"_s;
    sender.setSubject(subject);
    const QString html
        = u"<html><head><title>T</title><style>td{}</style></head><body>\n"
          "<h1>Daily&nbsp;Summary</h1><table><tr><td>House 1</td><td>Down "
          "time &amp; faults</td></tr></table>\n<p>.leading dot</p></body></html>\n"_s;
    sender.setBody(html);

    const Outcome connected = run(sender, &SmtpSender::Connect);
    QVERIFY2(connected.finished && connected.ok, qPrintable(connected.failure));
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));

    QCOMPARE(server.messageCount(), 1);
    const QJsonObject message = server.message(1);
    QCOMPARE(strings(message[u"defects"_s]), QStringList());
    QVERIFY(!message[u"tls"_s].toBool()); // this server offers no STARTTLS
    QCOMPARE(message[u"mail_from"_s].toString(), u"reports@site.example"_s);
    QCOMPARE(strings(message[u"rcpt_tos"_s]),
        QStringList({ u"john@site.example"_s, u"a@site.example"_s, u"b@site.example"_s }));
    QCOMPARE(message[u"subject"_s].toString(), subject);
    QCOMPARE(names(message[u"from"_s]), QStringList { u"Ciné Nord <reports@site.example>"_s });
    QCOMPARE(names(message[u"reply_to"_s]), QStringList { u" <reports@site.example>"_s });
    QCOMPARE(names(message[u"to"_s]), QStringList { u"Smith, John <john@site.example>"_s });
    QCOMPARE(names(message[u"cc"_s]),
        QStringList({ u"He said \"hi\" <a@site.example>"_s, u"Zoë Ærø <b@site.example>"_s }));
    QCOMPARE(message[u"date"_s].toString(), u"Sun, 01 Mar 2026 12:30:05 +0000"_s);
    QVERIFY(message[u"message_id"_s].toString().endsWith(u"@site.example>"_s));
    // The message arrives with CRLF line ends, so carriage returns are dropped before comparing.
    QCOMPARE(message[u"html"_s].toString().remove(u'\r'), html);
    // The plain-text alternative is derived from the HTML: head content is dropped, entities are
    // decoded, and table cells are joined by a tab.
    QCOMPARE(message[u"plain"_s].toString().remove(u'\r'),
        u"Daily Summary\nHouse 1\tDown time & faults\n.leading dot\n"_s);
    const QJsonArray attachments = message[u"attachments"_s].toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0][u"filename"_s].toString(), u"logo.png"_s);
    QCOMPARE(attachments[0][u"type"_s].toString(), u"image/png"_s);
    QCOMPARE(attachments[0][u"data"_s].toString().toLatin1(), logo.toHex());

    // The connection carries a second message, to the next recipient.
    sender.setRecipient(u"second@site.example"_s, QString());
    const Outcome again = run(sender, &SmtpSender::Send);
    QVERIFY2(again.finished && again.ok, qPrintable(again.failure));
    QCOMPARE(names(server.message(2)[u"to"_s]), QStringList { u" <second@site.example>"_s });
}

void TestSmtpSender::sendsLargeBody()
{
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    // Six megabytes, most of it on one line far longer than SMTP allows.
    const QString html = u"<html><body><p>"_s + QString(3'000'000, u'x') + u"</p>\n"_s
        + u"<table><tr><td>ä</td></tr></table>\n"_s.repeated(100'000) + u"</body></html>"_s;
    sender.setBody(html);
    QSignalSpy progress(&sender, &SmtpSender::Progress);
    // The 60-second limit allows for a body this size.
    const Outcome sent = run(sender, &SmtpSender::Send, 60000);
    QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));
    QCOMPARE(server.message(1)[u"html"_s].toString().remove(u'\r'), html);
    // More than two progress signals, ending at 100, show that progress is reported during the
    // transfer and not just at its start and end.
    QVERIFY(progress.size() > 2);
    QCOMPARE(progress.last().first().toInt(), 100);
}

void TestSmtpSender::authentication_data()
{
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("LOGIN") << u"LOGIN"_s << u"Pässw0rd!"_s << true;
    QTest::newRow("PLAIN") << u"PLAIN"_s << u"Pässw0rd!"_s << true;
    QTest::newRow("LOGIN, wrong password") << u"LOGIN"_s << u"guessed-it"_s << false;
    QTest::newRow("PLAIN, wrong password") << u"PLAIN"_s << u"guessed-it"_s << false;
}

// Each mechanism is tried with the right and a wrong password. A refusal must carry the server's
// own 535 reply. In every case neither the log nor the failure may contain the password, the
// base64 user name or password, or the base64 PLAIN token.
void TestSmtpSender::authentication()
{
    QFETCH(QString, mechanism);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s),
                 { u"--user"_s, u"mailer"_s, u"--password"_s, u"Pässw0rd!"_s, u"--mechanism"_s,
                     mechanism }),
        qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    sender.setSmtpAuthentication(true);
    sender.setUserName(u"mailer"_s);
    sender.setPassword(password);
    // Without this, the sender would refuse to log on over an unencrypted connection.
    sender.setAllowPlainLogon(true); // this server offers no TLS
    QString log;
    connect(&sender, &SmtpSender::LogActivity, this, [&log](const QString &text) { log += text; });

    const Outcome connected = run(sender, &SmtpSender::Connect);
    QVERIFY(connected.finished);
    QCOMPARE(connected.ok, accepted);
    if (accepted) {
        const Outcome sent = run(sender, &SmtpSender::Send);
        QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));
        QVERIFY(server.message(1)[u"authenticated"_s].toBool());
    } else {
        // The server's own explanation reaches the caller.
        QVERIFY2(connected.failure.contains(u"535 5.7.8 Authentication credentials invalid"_s),
            qPrintable(connected.failure));
        QCOMPARE(server.messageCount(), 0);
    }

    QVERIFY2(log.contains(u"AUTH "_s + mechanism), qPrintable(log));
    const QByteArray user = "mailer";
    const QByteArray secret = password.toUtf8();
    // Covers the forms in which LOGIN and PLAIN send the credentials: base64 user and password, or
    // base64 of NUL, user, NUL, password.
    for (const QByteArray &hidden : { secret, secret.toBase64(), user.toBase64(),
             QByteArray('\0' + user + '\0' + secret).toBase64() }) {
        QVERIFY2(!log.contains(QString::fromUtf8(hidden)), hidden.constData());
        QVERIFY2(!connected.failure.contains(QString::fromUtf8(hidden)), hidden.constData());
    }
}

void TestSmtpSender::logOnOnlyEncrypted_data()
{
    QTest::addColumn<QString>("server"); // "plain", "refuses STARTTLS" or "STARTTLS"
    QTest::addColumn<bool>("logOn");
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<QString>("authSeen"); // how the server saw AUTH; empty: never
    QTest::newRow("no TLS offered") << u"plain"_s << true << false << QString();
    QTest::newRow("STARTTLS answered 454") << u"refuses STARTTLS"_s << true << false << QString();
    QTest::newRow("no TLS offered, allowed") << u"plain"_s << true << true << u"plain"_s;
    QTest::newRow("STARTTLS answered 454, allowed")
        << u"refuses STARTTLS"_s << true << true << u"plain"_s;
    QTest::newRow("STARTTLS") << u"STARTTLS"_s << true << false << u"tls"_s;
    QTest::newRow("no log-on, no TLS offered") << u"plain"_s << false << false << QString();
    QTest::newRow("no log-on, STARTTLS answered 454")
        << u"refuses STARTTLS"_s << false << false << QString();
}

// A log-on is only allowed over TLS, unless plain log-on is allowed. Without it the connect fails
// and the server sees no AUTH at all. Without a log-on, encryption is not required.
void TestSmtpSender::logOnOnlyEncrypted()
{
    QFETCH(QString, server);
    QFETCH(bool, logOn);
    QFETCH(bool, allowPlain);
    QFETCH(QString, authSeen);
    QStringList arguments;
    if (logOn)
        arguments << u"--user"_s << u"mailer"_s << u"--password"_s << u"secret"_s;
    if (server == u"STARTTLS"_s)
        arguments << u"--tls"_s << m_cert << m_key;
    else if (server == u"refuses STARTTLS"_s)
        arguments << u"--refuse-starttls"_s;
    SmtpServerProcess smtp;
    QVERIFY2(smtp.start(m_dir->filePath(u"mail"_s), arguments), qPrintable(smtp.error()));
    SmtpSender sender;
    prepare(sender, smtp.port());
    // Trusting the server's own certificate lets the STARTTLS row succeed.
    sender.setCaCertificates(m_cert);
    sender.setSmtpAuthentication(logOn);
    sender.setUserName(u"mailer"_s);
    sender.setPassword(u"secret"_s);
    sender.setAllowPlainLogon(allowPlain);

    const Outcome connected = run(sender, &SmtpSender::Connect);
    QVERIFY(connected.finished);
    // A row expecting no AUTH while a log-on is configured is the refusal case, e.g. "no TLS
    // offered" with allowPlain false.
    const bool refused = logOn && authSeen.isEmpty();
    QCOMPARE(connected.ok, !refused);
    if (refused) {
        for (const QString &says :
            { kNoEncryption, u"password was not sent"_s, u"\"Allow log-on without encryption\""_s })
            QVERIFY2(connected.failure.contains(says), qPrintable(connected.failure));
        // Nothing reached the server, not even a failed AUTH.
        QCOMPARE(smtp.authAttempts(), QStringList());
        return;
    }
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));
    QCOMPARE(smtp.message(1)[u"tls"_s].toBool(), server == u"STARTTLS"_s);
    const QStringList seen = smtp.authAttempts();
    // The server's record of an AUTH ends with how it was sent, " plain" or " tls".
    QCOMPARE(seen.size(), authSeen.isEmpty() ? 0 : 1);
    if (!authSeen.isEmpty())
        QVERIFY2(seen.first().endsWith(u' ' + authSeen), qPrintable(seen.first()));
}

void TestSmtpSender::startTls_data()
{
    QTest::addColumn<bool>("implicit");
    // The CA file: "server" (the server's own certificate), "other" (another one), "missing"
    // (a name without a file) or "" (the system's store).
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("explanation"); // a pattern; empty when the message goes out
    const QString unverified = u"certificate could not be verified"_s;
    const QString noCaFile = unverified + u".*No CA file is set.*\"CA file\" in e-mail Setup"_s;
    const QString otherCaFile = unverified + u".*The CA file in use, .*/other/cert.pem, does not"_s;
    const QString unreadable = u"The CA file .*/gone.pem could not be read"_s;
    QTest::newRow("STARTTLS, trusted certificate") << false << u"server"_s << QString();
    QTest::newRow("STARTTLS, unknown certificate") << false << QString() << noCaFile;
    QTest::newRow("STARTTLS, another CA file") << false << u"other"_s << otherCaFile;
    QTest::newRow("STARTTLS, CA file missing") << false << u"missing"_s << unreadable;
    QTest::newRow("implicit TLS, trusted certificate") << true << u"server"_s << QString();
    QTest::newRow("implicit TLS, unknown certificate") << true << QString() << noCaFile;
    QTest::newRow("implicit TLS, another CA file") << true << u"other"_s << otherCaFile;
}

// A certificate must be verified against the configured CA file before any log-on, both after
// STARTTLS and with implicit TLS. Each failure explains what to change, and names the CA file when
// one is set.
void TestSmtpSender::startTls()
{
    QFETCH(bool, implicit);
    QFETCH(QString, caFile);
    QFETCH(QString, explanation);
    const bool trusted = explanation.isEmpty();
    SmtpServerProcess server;
    QStringList arguments { u"--tls"_s, m_cert, m_key, u"--user"_s, u"mailer"_s, u"--password"_s,
        u"secret"_s };
    if (implicit)
        arguments << u"--implicit-tls"_s;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s), arguments), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    sender.setImplicitTls(implicit);
    sender.setSmtpAuthentication(true);
    sender.setUserName(u"mailer"_s);
    sender.setPassword(u"secret"_s);
    const QHash<QString, QString> caFiles { { u"server"_s, m_cert }, { u"other"_s, m_otherCert },
        { u"missing"_s, m_dir->filePath(u"gone.pem"_s) } };
    // The key "" is not in the table, so value() gives an empty path, and the system store is
    // used.
    sender.setCaCertificates(caFiles.value(caFile));
    QString log;
    connect(&sender, &SmtpSender::LogActivity, this, [&log](const QString &text) { log += text; });

    // Send() without a prior Connect() opens the connection itself.
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY(sent.finished);
    QCOMPARE(log.contains(u"C: STARTTLS"_s), !implicit);
    if (trusted) {
        QVERIFY2(sent.ok, qPrintable(sent.failure));
        QVERIFY(server.message(1)[u"tls"_s].toBool());
    } else {
        // A certificate nobody vouches for ends the session before the log-on, and the failure
        // says what to do about it.
        QVERIFY(!sent.ok);
        // The pattern spans line breaks, since the explanation runs over several lines.
        const QRegularExpression says(explanation, QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(sent.failure.contains(says), qPrintable(sent.failure));
        QVERIFY(!log.contains(u"C: AUTH"_s));
        QCOMPARE(server.messageCount(), 0);
    }
}

void TestSmtpSender::pop3BeforeSmtp_data()
{
    QTest::addColumn<bool>("tls"); // dovecot offers STLS
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal"); // empty when the log-on is accepted
    const QString wrongPassword = u"-ERR [AUTH] Authentication failed."_s;
    QTest::newRow("STLS, right password") << true << false << u"Pässw0rd!"_s << QString();
    QTest::newRow("STLS, wrong password") << true << false << u"guessed-it"_s << wrongPassword;
    QTest::newRow("no TLS, right password") << false << false << u"Pässw0rd!"_s << kNoEncryption;
    QTest::newRow("no TLS, allowed, right password")
        << false << true << u"Pässw0rd!"_s << QString();
    QTest::newRow("no TLS, allowed, wrong password")
        << false << true << u"guessed-it"_s << wrongPassword;
}

// A POP3 log-on before sending replaces the SMTP one. The POP3 server offers STLS only when it is
// given a certificate. Without it the log-on is refused unless plain log-on is allowed, and then
// no credential command may be sent.
void TestSmtpSender::pop3BeforeSmtp()
{
    QFETCH(bool, tls);
    QFETCH(bool, allowPlain);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    const bool accepted = refusal.isEmpty();
    DovecotProcess pop3;
    // Passing an empty certificate path starts the POP3 server without STLS.
    QVERIFY2(
        pop3.start(m_dir->path(), u"mailer"_s, u"Pässw0rd!"_s, tls ? m_cert : QString(), m_key),
        qPrintable(pop3.error()));
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    QVERIFY(sender.setPop3Server(u"127.0.0.1:"_s + QString::number(pop3.port())));
    sender.setPop3Authentication(true);
    sender.setUserName(u"mailer"_s);
    sender.setPassword(password);
    sender.setAllowPlainLogon(allowPlain);
    sender.setCaCertificates(m_cert);
    QString log;
    connect(&sender, &SmtpSender::LogActivity, this, [&log](const QString &text) { log += text; });

    const Outcome connected = run(sender, &SmtpSender::Connect);
    QVERIFY(connected.finished);
    QCOMPARE(connected.ok, accepted);
    // STLS is sent exactly when the server offers it.
    QCOMPARE(log.contains(u"C: STLS"_s), tls);
    if (accepted) {
        const Outcome sent = run(sender, &SmtpSender::Send);
        QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));
        // The POP3 log-on stood for the SMTP one.
        QVERIFY(!server.message(1)[u"authenticated"_s].toBool());
    } else {
        QVERIFY2(connected.failure.contains(refusal), qPrintable(connected.failure));
        QCOMPARE(server.messageCount(), 0);
    }
    // Refused for want of encryption, the credentials never left.
    if (refusal == kNoEncryption)
        QVERIFY2(!log.contains(QRegularExpression(u"C: (AUTH|USER|PASS|APOP)"_s)), qPrintable(log));
    QCOMPARE(log.contains(u"S: +OK Logged in."_s), accepted);
    const QByteArray secret = password.toUtf8();
    // Neither the raw password nor the base64 PLAIN token may appear in the log, whatever the
    // outcome.
    QVERIFY2(!log.contains(password), qPrintable(log));
    QVERIFY2(!log.contains(QString::fromLatin1(QByteArray("\0mailer\0" + secret).toBase64())),
        qPrintable(log));
}

void TestSmtpSender::refusedRecipientIsNamed_data()
{
    QTest::addColumn<QString>("refused");
    QTest::newRow("recipient") << u"manager@site.example"_s;
    QTest::newRow("first copy") << u"a@site.example"_s;
    QTest::newRow("second copy") << u"b@site.example"_s;
}

// The server refuses one of three recipients without naming it. The failure must name exactly that
// address, carry the server's reply, and mention none of the others.
void TestSmtpSender::refusedRecipientIsNamed()
{
    QFETCH(QString, refused);
    // The server's refusal does not name the address it refuses.
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s), { u"--refuse-rcpt-unnamed"_s, refused }),
        qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    sender.setCopyAddresses(u"a@site.example;b@site.example"_s);
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY(sent.finished);
    QVERIFY(!sent.ok);
    QVERIFY2(
        sent.failure.contains(u"refused the recipient "_s + refused), qPrintable(sent.failure));
    QVERIFY2(sent.failure.contains(u"550 5.1.1 Mailbox unavailable"_s), qPrintable(sent.failure));
    for (const QString &other :
        { u"manager@site.example"_s, u"a@site.example"_s, u"b@site.example"_s }) {
        if (other != refused)
            QVERIFY2(!sent.failure.contains(other), qPrintable(sent.failure));
    }
    QCOMPARE(server.messageCount(), 0);
}

void TestSmtpSender::headerLinesStayShort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subject");
    QTest::newRow("name without blanks") << QString(1200, u'x') << u"Report"_s;
    QTest::newRow("quoted name without blanks") << u"Projection,"_s.repeated(100) << u"Report"_s;
    QTest::newRow("name with a long word")
        << u"Site "_s + QString(995, u'y') + u" Reports"_s << u"Report"_s;
    QTest::newRow("accented name without blanks") << u"é"_s.repeated(1000) << u"Report"_s;
    QTest::newRow("subject without blanks") << u"Site"_s << QString(1500, u's');
}

// Long names and subjects, with or without blanks, plain or accented, must be folded or encoded so
// that no raw line exceeds 998 characters, and must still decode whole.
void TestSmtpSender::headerLinesStayShort()
{
    QFETCH(QString, name);
    QFETCH(QString, subject);
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    sender.setFromName(name);
    sender.setRecipient(u"manager@site.example"_s, name);
    sender.setCopyAddresses(u"a@site.example"_s);
    sender.setCopyNames(name);
    sender.setSubject(subject);
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));

    // Split on LF only, so each line keeps its CR, hence the extra 1 in the limit.
    const QList<QByteArray> lines = server.rawMessage(1).split('\n');
    // More than ten lines shows that the raw message was actually read and split.
    QVERIFY(lines.size() > 10);
    for (const QByteArray &line : lines)
        QVERIFY2(line.size() <= 998 + 1, line.left(80).constData()); // + the CR
    // Folded or encoded, every text reads back whole.
    const QJsonObject message = server.message(1);
    QCOMPARE(strings(message[u"defects"_s]), QStringList());
    QCOMPARE(names(message[u"from"_s]), QStringList { name + u" <reports@site.example>"_s });
    QCOMPARE(names(message[u"to"_s]), QStringList { name + u" <manager@site.example>"_s });
    QCOMPARE(names(message[u"cc"_s]), QStringList { name + u" <a@site.example>"_s });
    QCOMPARE(message[u"subject"_s].toString(), subject);
}

void TestSmtpSender::validAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"bob@site.example"_s << true;
    QTest::newRow("dots, plus and hyphens") << u"bob.o+reports@mail-1.site.example"_s << true;
    QTest::newRow("one label") << u"bob@localhost"_s << true;
    QTest::newRow("IPv4 literal") << u"bob@[192.0.2.1]"_s << true;
    QTest::newRow("IPv6 literal") << u"bob@[IPv6:2001:db8::1]"_s << true;
    QTest::newRow("only dots") << u"bob@.."_s << false;
    QTest::newRow("open bracket") << u"bob@["_s << false;
    QTest::newRow("no domain") << u"bob@"_s << false;
    QTest::newRow("no local part") << u"@site.example"_s << false;
    QTest::newRow("leading dot in domain") << u"bob@.site.example"_s << false;
    QTest::newRow("trailing dot in domain") << u"bob@site.example."_s << false;
    QTest::newRow("two dots in domain") << u"bob@site..example"_s << false;
    QTest::newRow("label starts with hyphen") << u"bob@-site.example"_s << false;
    QTest::newRow("label ends with hyphen") << u"bob@site-.example"_s << false;
    QTest::newRow("underscore in domain") << u"bob@site_1.example"_s << false;
    QTest::newRow("IPv4 literal unclosed") << u"bob@[192.0.2.1"_s << false;
    QTest::newRow("IPv4 literal, three parts") << u"bob@[192.0.2]"_s << false;
    QTest::newRow("IPv4 literal out of range") << u"bob@[192.0.2.256]"_s << false;
    QTest::newRow("text after literal") << u"bob@[192.0.2.1]x"_s << false;
    QTest::newRow("IPv6 literal without tag") << u"bob@[2001:db8::1]"_s << false;
    QTest::newRow("IPv6 literal not an address") << u"bob@[IPv6:2001:zz::1]"_s << false;
    QTest::newRow("two @") << u"bob@mail@site.example"_s << false;
    QTest::newRow("leading dot") << u".bob@site.example"_s << false;
    QTest::newRow("trailing dot in local part") << u"bob.@site.example"_s << false;
    QTest::newRow("two dots in local part") << u"b..ob@site.example"_s << false;
    // 65 characters, one more than the local part may hold.
    QTest::newRow("local part of 65") << QString(65, u'b') + u"@site.example"_s << false;
    // "bob@" (4) + 24 × 10 + 10 = 254 characters, the accepted maximum. The row after it adds one
    // character.
    QTest::newRow("254 characters")
        << u"bob@"_s + u"abcdefghi."_s.repeated(24) + u"example.ex"_s << true;
    QTest::newRow("255 characters")
        << u"bob@"_s + u"abcdefghi."_s.repeated(24) + u"example.exa"_s << false;
    QTest::newRow("angle brackets") << u"<bob@site.example>"_s << false;
    QTest::newRow("blank") << u"bob smith@site.example"_s << false;
}

void TestSmtpSender::validAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(SmtpSender::isValidAddress(address), valid);
}

void TestSmtpSender::unreachableServer_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << false << u"Couldn't connect"_s;
    QTest::newRow("never answers") << true << u"time(d )?out"_s;
}

// With the listener closed, the connection is refused. With it open, the connection is accepted
// but never answered, so the 2-second timeouts decide.
void TestSmtpSender::unreachableServer()
{
    QFETCH(bool, listening);
    QFETCH(QString, reason);
    // A port that refuses, or one whose server takes connections and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const quint16 port = silent.serverPort();
    // Closing the listener right after getting its port leaves a port that refuses connections.
    if (!listening)
        silent.close();

    SmtpSender sender;
    prepare(sender, port);
    sender.setTimeouts(2, 2);
    QElapsedTimer clock;
    clock.start();
    const Outcome connected = run(sender, &SmtpSender::Connect);
    QVERIFY(connected.finished);
    QVERIFY(!connected.ok);
    QVERIFY(!connected.failure.isEmpty());
    // Send() after a failed Connect() tries again and fails with the same kind of reason. The
    // pattern accepts "timeout" or "timed out".
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY(sent.finished);
    QVERIFY(!sent.ok);
    QVERIFY2(sent.failure.contains(QRegularExpression(reason)), qPrintable(sent.failure));
    QVERIFY(clock.elapsed() < 20000);
}

// A server that drops the message data must make Send() fail rather than report success.
void TestSmtpSender::droppedMessageIsFailure()
{
    SmtpServerProcess server;
    QVERIFY2(
        server.start(m_dir->filePath(u"mail"_s), { u"--drop-data"_s }), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY(sent.finished);
    QVERIFY(!sent.ok);
    QVERIFY(!sent.failure.isEmpty());
}

// With 60-second timeouts, only cancel() can end both requests within ten seconds. Send() is
// queued behind the pending Connect(), and both end with "Cancelled" while ConnectFinished reports
// false.
void TestSmtpSender::cancelEndsWait()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SmtpSender sender;
    prepare(sender, silent.serverPort());
    sender.setTimeouts(60, 60);
    QSignalSpy connected(&sender, &SmtpSender::ConnectFinished);
    QSignalSpy failed(&sender, &SmtpSender::SendFailed);
    QElapsedTimer clock;
    clock.start();
    sender.Connect();
    sender.Send();
    // Lets the connection attempt start before cancelling.
    QTest::qWait(300);
    sender.cancel();
    // Both the running request and the one waiting behind it end.
    QVERIFY(QTest::qWaitFor([&] { return failed.size() == 2; }, 10000));
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toBool(), false);
    QCOMPARE(failed.at(0).first().toString(), u"Cancelled"_s);
    QCOMPARE(failed.at(1).first().toString(), u"Cancelled"_s);
    QVERIFY(clock.elapsed() < 10000);
}

void TestSmtpSender::headerInjection()
{
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    SmtpSender sender;
    prepare(sender, server.port());
    // Line breaks in the subject and in a recipient name must not start new header lines. They
    // become blanks, no Bcc header appears, and the only envelope recipient is the given address.
    sender.setSubject(u"Report\r\nBcc: evil@attacker.example\r\n\r\nforged body"_s);
    sender.setRecipient(u"manager@site.example"_s, u"Manager\nBcc: evil@attacker.example"_s);
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY2(sent.finished && sent.ok, qPrintable(sent.failure));

    const QJsonObject message = server.message(1);
    QCOMPARE(message[u"subject"_s].toString(), u"Report Bcc: evil@attacker.example forged body"_s);
    QVERIFY(!strings(message[u"header_names"_s]).contains(u"Bcc"_s, Qt::CaseInsensitive));
    QCOMPARE(strings(message[u"rcpt_tos"_s]), QStringList { u"manager@site.example"_s });
    QCOMPARE(names(message[u"to"_s]),
        QStringList { u"Manager Bcc: evil@attacker.example <manager@site.example>"_s });

    // A name longer than a header line may be still arrives whole.
    const QString longName = u"Projection, "_s.repeated(150).trimmed();
    sender.setRecipient(u"manager@site.example"_s, longName);
    const Outcome again = run(sender, &SmtpSender::Send);
    QVERIFY2(again.finished && again.ok, qPrintable(again.failure));
    QCOMPARE(
        names(server.message(2)[u"to"_s]), QStringList { longName + u" <manager@site.example>"_s });
    QCOMPARE(strings(server.message(2)[u"defects"_s]), QStringList());
}

void TestSmtpSender::refusesBadInput_data()
{
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("copies");
    QTest::addColumn<QString>("attachments");
    QTest::addColumn<QString>("explanation");
    const QString ok = u"manager@site.example"_s;
    QTest::newRow("command in address") << u"a@site.example>\r\nRCPT TO:<evil@attacker.example"_s
                                        << QString() << QString() << u"Invalid e-mail address"_s;
    QTest::newRow("non-ASCII address")
        << u"jörg@site.example"_s << QString() << QString() << u"Invalid e-mail address"_s;
    QTest::newRow("no address") << QString() << QString() << QString()
                                << u"Invalid e-mail address"_s;
    QTest::newRow("name in address field")
        << u"Jo <jo@site.example>"_s << QString() << QString() << u"Invalid e-mail address"_s;
    QTest::newRow("bad copy") << ok << u"a@site.example;not an address"_s << QString()
                              << u"not an address"_s;
    QTest::newRow("missing attachment")
        << ok << QString() << u"logo.png;missing.png"_s << u"missing.png"_s;
    QTest::newRow("folder as attachment") << ok << QString() << u"."_s << u"Cannot read"_s;
}

// Each row holds one input that must be refused before any connection: a bad recipient, a bad
// copy, a missing attachment or a folder as attachment. The failure names the cause, and the
// activity log stays empty.
void TestSmtpSender::refusesBadInput()
{
    QFETCH(QString, recipient);
    QFETCH(QString, copies);
    QFETCH(QString, attachments);
    QFETCH(QString, explanation);
    SmtpServerProcess server;
    QVERIFY2(server.start(m_dir->filePath(u"mail"_s)), qPrintable(server.error()));
    QFile logo(m_dir->filePath(u"logo.png"_s));
    // logo.png exists, so in "logo.png;missing.png" only the second path is at fault.
    QVERIFY(logo.open(QIODevice::WriteOnly) && logo.write("png") == 3);
    logo.close();
    QStringList paths;
    // Names are made into paths in the test folder; "." becomes the folder itself.
    for (const QString &name : attachments.split(u';', Qt::SkipEmptyParts))
        paths << m_dir->filePath(name);

    SmtpSender sender;
    prepare(sender, server.port());
    sender.setRecipient(recipient, u"Someone"_s);
    sender.setCopyAddresses(copies);
    sender.setAttachments(paths.join(u';'));
    QString log;
    connect(&sender, &SmtpSender::LogActivity, this, [&log](const QString &text) { log += text; });
    const Outcome sent = run(sender, &SmtpSender::Send);
    QVERIFY(sent.finished);
    QVERIFY(!sent.ok);
    QVERIFY2(sent.failure.contains(explanation), qPrintable(sent.failure));
    // Refused before any word went to the server.
    QVERIFY2(log.isEmpty(), qPrintable(log));
    QCOMPARE(server.messageCount(), 0);
}

void TestSmtpSender::serverText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("host") << u"mail.site.example"_s << u"mail.site.example"_s << 25;
    QTest::newRow("host and port") << u" mail.site.example:587 "_s << u"mail.site.example"_s << 587;
    QTest::newRow("IPv6 and port") << u"[::1]:465"_s << u"::1"_s << 465;
    QTest::newRow("empty") << QString() << QString() << 25;
    QTest::newRow("URL") << u"smtp://mail.site.example"_s << QString() << 25;
    QTest::newRow("port out of range") << u"mail.site.example:70000"_s << QString() << 25;
    QTest::newRow("blank inside") << u"mail site"_s << QString() << 25;
}

// setServer() accepts "host", "host:port" and "[IPv6]:port" with surrounding blanks trimmed. It
// rejects a URL, an out-of-range port and a blank inside, and a rejected text leaves the host
// empty and the port at 25. Port 465 switches on implicit TLS.
void TestSmtpSender::serverText()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    SmtpSender sender;
    QCOMPARE(sender.setServer(text), !host.isEmpty());
    QCOMPARE(sender.smtpHost(), host);
    QCOMPARE(sender.smtpPort(), port);
    QCOMPARE(sender.implicitTls(), port == 465);
}

QTEST_GUILESS_MAIN(TestSmtpSender)
#include "tst_smtpsender.moc"
