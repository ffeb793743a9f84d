/*
 * Checks EmailSettings, the value type that moves the mail settings into and out of a SettingsFile
 * and judges them. Write stores the fields, with log-on names and passwords scrambled and the
 * flags as "True" or "False". Read brings the texts back trimmed and takes a flag as set, or an
 * authentication type as known, only on an exact match. Write refuses a value that would break the
 * file's "*key*" layout or has no Latin-1 form, and then stores nothing at all. isAcceptable()
 * gives the yes or no a form needs, and refusal() gives a reason text together with the key at
 * fault.
 */
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using AuthType = EmailSettings::AuthType;

class TestEmailSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsWhatWasWritten();
    void secretsAreScrambled();
    void authTypeIsExact_data();
    void authTypeIsExact();
    void useIspOnlyWhenTrue();
    void refusesValuesTheFileCannotHold();
    void acceptable_data();
    void acceptable();
    void refusal_data();
    void refusal();

private:
    // initTestCase puts an empty ca.pem in this folder, so the CA-file rows of refusal_data have a
    // real file and a real folder to point at.
    QTemporaryDir m_dir; // holds a CA file
};

void TestEmailSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Only the file's existence matters, so it is opened for writing and left empty.
    QFile ca(m_dir.filePath(u"ca.pem"_s));
    QVERIFY(ca.open(QIODevice::WriteOnly));
}

namespace {

// Fills each field, with spaces around the server, password and CA file, so that a round trip
// shows trimming as well as storage.
EmailSettings sample()
{
    EmailSettings s;
    s.server = u"  mail.site.example:587 "_s;
    s.fromName = u"Ciné Nord"_s;
    s.fromAddress = u"reports@site.example"_s;
    s.authType = AuthType::POP3;
    s.pop3Server = u"pop.site.example"_s;
    s.userName = u"mailer"_s;
    s.password = u" Secret pass "_s;
    s.useIsp = true;
    s.isp = u"Office ISP"_s;
    s.ispLogOnName = u"dialer"_s;
    s.ispPassword = u"line-pass"_s;
    s.allowPlainLogon = true;
    s.caFile = u" /etc/site/ca.pem "_s;
    return s;
}

} // namespace

void TestEmailSettings::readsWhatWasWritten()
{
    SettingsFile file;
    QVERIFY(sample().Write(file));
    const EmailSettings read = EmailSettings::Read(file);
    QCOMPARE(read.server, u"mail.site.example:587"_s); // trimmed
    QCOMPARE(read.fromName, u"Ciné Nord"_s);
    QCOMPARE(read.fromAddress, u"reports@site.example"_s);
    QCOMPARE(read.authType, AuthType::POP3);
    QCOMPARE(read.pop3Server, u"pop.site.example"_s);
    QCOMPARE(read.userName, u"mailer"_s);
    QCOMPARE(read.password, u"Secret pass"_s);
    QVERIFY(read.useIsp);
    QCOMPARE(read.isp, u"Office ISP"_s);
    QCOMPARE(read.ispLogOnName, u"dialer"_s);
    QCOMPARE(read.ispPassword, u"line-pass"_s);
    QVERIFY(read.allowPlainLogon);
    QCOMPARE(read.caFile, u"/etc/site/ca.pem"_s);
    // The stored forms are fixed words: the name of the authentication type, and "True" for a set
    // flag.
    QCOMPARE(file.GetFileValue(SettingsKeys::emailAuthType), u"POP3"_s);
    QCOMPARE(file.GetFileValue(SettingsKeys::UseISP), u"True"_s);
    QCOMPARE(file.GetFileValue(SettingsKeys::emailAllowPlainLogon), u"True"_s);

    // Off unless it reads exactly "True", as "Use ISP".
    EmailSettings plain = sample();
    plain.allowPlainLogon = false;
    QVERIFY(plain.Write(file));
    QCOMPARE(file.GetFileValue(SettingsKeys::emailAllowPlainLogon), u"False"_s);
    // A lower-case "true" is written directly to show that Read takes no other spelling.
    file.SetFileValue(SettingsKeys::emailAllowPlainLogon, u"true"_s);
    QVERIFY(!EmailSettings::Read(file).allowPlainLogon);
}

void TestEmailSettings::secretsAreScrambled()
{
    SettingsFile file;
    QVERIFY(sample().Write(file));
    const QString &content = file.content();
    // None of the four log-on texts may appear in the file as written.
    for (const char *secret : { "mailer", "Secret pass", "dialer", "line-pass" })
        QVERIFY2(!content.contains(QLatin1String(secret)), secret);
    // Each scrambled value follows its key in asterisks with "#" straight after, whereas the plain
    // values below have a space after the key.
    for (const QString &key : { SettingsKeys::emailUserName, SettingsKeys::emailUserPassword,
             SettingsKeys::ISPLogOnName, SettingsKeys::ISPPassword })
        QVERIFY2(content.contains(u'*' + key + u"*#"_s), qPrintable(key));
    // Plain values stay readable.
    QVERIFY(content.contains(u"*emailServer* mail.site.example:587"_s));
    QVERIFY(content.contains(u"*ISP* Office ISP"_s));
}

void TestEmailSettings::authTypeIsExact_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<AuthType>("type");
    QTest::newRow("None") << u"None"_s << AuthType::None;
    QTest::newRow("POP3") << u"POP3"_s << AuthType::POP3;
    QTest::newRow("SMTP") << u"SMTP"_s << AuthType::SMTP;
    // The match is case-sensitive and untrimmed: any text other than the three exact names, and a
    // missing key, reads as Other.
    QTest::newRow("pop3") << u"pop3"_s << AuthType::Other;
    QTest::newRow("Smtp") << u"Smtp"_s << AuthType::Other;
    QTest::newRow("blank around") << u"SMTP "_s << AuthType::Other;
    QTest::newRow("absent") << QString() << AuthType::Other;
}

void TestEmailSettings::authTypeIsExact()
{
    QFETCH(QString, stored);
    QFETCH(AuthType, type);
    SettingsFile file;
    // A null string marks the "absent" row, where the key is never written.
    if (!stored.isNull())
        file.SetFileValue(SettingsKeys::emailAuthType, stored);
    QCOMPARE(EmailSettings::Read(file).authType, type);
}

void TestEmailSettings::useIspOnlyWhenTrue()
{
    SettingsFile file;
    // An empty file reads as no ISP.
    QVERIFY(!EmailSettings::Read(file).useIsp);
    // Other common spellings of yes are all refused; only "True" turns it on.
    for (const QString &value : { u"true"_s, u"TRUE"_s, u"1"_s, u"Yes"_s }) {
        file.SetFileValue(SettingsKeys::UseISP, value);
        QVERIFY2(!EmailSettings::Read(file).useIsp, qPrintable(value));
    }
    EmailSettings lan = sample();
    lan.useIsp = false;
    QVERIFY(lan.Write(file));
    QCOMPARE(file.GetFileValue(SettingsKeys::UseISP), u"False"_s);
}

void TestEmailSettings::refusesValuesTheFileCannotHold()
{
    SettingsFile file;
    QVERIFY(sample().Write(file));
    const QString before = file.content();
    EmailSettings bad = sample();
    // Write refuses the value and reports emailFromName as the key at fault.
    bad.fromName = u"Site *emailServer* evil"_s; // would read as a key of its own
    QString refused;
    QVERIFY(!bad.Write(file, &refused));
    QCOMPARE(refused, SettingsKeys::emailFromName);
    bad = sample();
    // The refused key is the password's, so the check covers scrambled values too.
    bad.password = u"p\u0436ss"_s; // no Latin-1 form
    QVERIFY(!bad.Write(file, &refused));
    QCOMPARE(refused, SettingsKeys::emailUserPassword);
    // Nothing was stored, not even the good values before the bad one.
    QCOMPARE(file.content(), before);
}

void TestEmailSettings::acceptable_data()
{
    QTest::addColumn<EmailSettings>("settings");
    QTest::addColumn<bool>("acceptable");

    // The base for the rows below: a server and a sender with dots, no log-on and no dial-up; each
    // row changes one thing from lan, dial or pop.
    EmailSettings lan;
    lan.server = u"mail.site.example"_s;
    lan.fromAddress = u"reports@site.example"_s;
    lan.authType = AuthType::None;
    QTest::newRow("LAN, no log-on") << lan << true;

    // The server and the sender's domain both need a dot, and the sender also needs "@".
    EmailSettings s = lan;
    s.server = u"localhost"_s;
    QTest::newRow("server without a dot") << s << false;
    s = lan;
    s.fromAddress = u"reports@localhost"_s;
    QTest::newRow("sender without a dot") << s << false;
    s = lan;
    s.fromAddress = u"reports.site.example"_s;
    QTest::newRow("sender without @") << s << false;

    EmailSettings dial = lan;
    dial.useIsp = true;
    dial.isp = u"Office ISP"_s;
    dial.ispLogOnName = u"dialer"_s;
    dial.ispPassword = u"line-pass"_s;
    QTest::newRow("dial-up complete") << dial << true;
    s = dial;
    s.ispPassword = QString();
    QTest::newRow("dial-up, empty password") << s << false;
    s = dial;
    // Blank-only texts count as empty, so a password of spaces fails just like a missing one.
    s.ispPassword = u"   "_s;
    QTest::newRow("dial-up, blank password") << s << false;
    s = dial;
    s.isp = u" "_s;
    QTest::newRow("dial-up, no entry") << s << false;
    s = dial;
    s.ispLogOnName = QString();
    QTest::newRow("dial-up, no name") << s << false;
    s = dial;
    s.useIsp = false;
    // With dial-up off, the three dial-up fields may all be empty.
    s.isp = s.ispLogOnName = s.ispPassword = QString();
    QTest::newRow("LAN ignores dial-up fields") << s << true;

    EmailSettings pop = lan;
    pop.authType = AuthType::POP3;
    pop.pop3Server = u"pop.site.example"_s;
    pop.userName = u"mailer"_s;
    pop.password = u"secret"_s;
    QTest::newRow("POP3 complete") << pop << true;
    s = pop;
    s.pop3Server = u"pophost"_s;
    QTest::newRow("POP3 server without a dot") << s << false;
    s = pop;
    s.password = u"  "_s;
    QTest::newRow("POP3 blank password") << s << false;
    s = pop;
    // SMTP log-on needs the user name and password but not the POP3 server; the next row clears
    // the user from this same SMTP state.
    s.authType = AuthType::SMTP;
    s.pop3Server = QString();
    QTest::newRow("SMTP needs no POP3 server") << s << true;
    s.userName = QString();
    QTest::newRow("SMTP without user") << s << false;
    s = lan;
    s.userName = s.password = s.pop3Server = QString();
    // None needs no user, password or POP3 server.
    QTest::newRow("None needs no log-on") << s << true;
}

void TestEmailSettings::acceptable()
{
    QFETCH(EmailSettings, settings);
    QFETCH(bool, acceptable);
    QCOMPARE(settings.isAcceptable(), acceptable);
}

void TestEmailSettings::refusal_data()
{
    QTest::addColumn<EmailSettings>("settings");
    QTest::addColumn<QString>("key"); // the setting at fault; empty when none is
    QTest::addColumn<QString>("reason"); // the start of the reason

    EmailSettings good;
    good.server = u"mail.site.example:587"_s;
    good.fromAddress = u"reports@site.example"_s;
    good.authType = AuthType::None;
    QTest::newRow("acceptable") << good << QString() << QString();

    using namespace SettingsKeys;
    EmailSettings s = good;
    s.server = u"localhost:2525"_s;
    QTest::newRow("server without a dot")
        << s << emailServer << u"The SMTP server needs a full name with a dot"_s;
    // A URL form and, below, a port above 65535 both fail the host rule rather than the dot rule.
    s.server = u"smtp://mail.site.example"_s;
    QTest::newRow("server as a URL") << s << emailServer << u"The SMTP server must be a host"_s;
    s.server = u"mail.site.example:70000"_s;
    QTest::newRow("port out of range") << s << emailServer << u"The SMTP server must be a host"_s;
    s = good;
    s.fromAddress = u"Site <reports@site.example>"_s;
    QTest::newRow("sender with a name")
        << s << emailFromAddress << u"The sender e-mail address must be"_s;
    s.fromAddress = u"reports@site..example"_s;
    QTest::newRow("sender with two dots")
        << s << emailFromAddress << u"The sender e-mail address must be"_s;
    s.fromAddress = u"reports.site.example"_s;
    QTest::newRow("sender without @")
        << s << emailFromAddress << u"The sender e-mail address must be"_s;
    s = good;
    s.authType = AuthType::POP3;
    s.userName = u"mailer"_s;
    s.password = u"secret"_s;
    s.pop3Server = u"pop.site example"_s;
    QTest::newRow("POP3 server with a blank")
        << s << POP3Server << u"The POP3 server must be a host"_s;
    s.pop3Server = u"pophost"_s;
    QTest::newRow("POP3 server without a dot")
        << s << POP3Server << u"The POP3 server needs a full name"_s;
    s.pop3Server = u"pop.site.example"_s;
    // A blank password is reported under the user-name key, with the log-on reason.
    s.password = u" "_s;
    QTest::newRow("log-on without password")
        << s << emailUserName << u"Logging on to the mail server needs"_s;
    s = good;
    s.useIsp = true;
    // Dial-up turned on with no provider is refused under the ISP key.
    QTest::newRow("dial-up without provider") << s << ISP << u"Dialling up needs"_s;
    s = good;
    s.caFile = u"/nonexistent/ca.pem"_s;
    QTest::newRow("CA file missing")
        << s << emailCAFile << u"The CA file /nonexistent/ca.pem does not exist"_s;
    // A folder path is refused as well; only the start "The CA file " is fixed for it.
    s.caFile = m_dir.path();
    QTest::newRow("CA file a folder") << s << emailCAFile << u"The CA file "_s;
    s.caFile = m_dir.filePath(u"ca.pem"_s);
    // A file that exists clears the refusal, leaving both the text and the key empty.
    QTest::newRow("CA file present") << s << QString() << QString();
}

void TestEmailSettings::refusal()
{
    QFETCH(EmailSettings, settings);
    QFETCH(QString, key);
    QFETCH(QString, reason);
    QString refusedKey;
    const QString text = settings.refusal(&refusedKey);
    // startsWith is true for an empty reason, so the next line is what makes the acceptable rows
    // require an empty text.
    QVERIFY2(text.startsWith(reason), qPrintable(text));
    QCOMPARE(text.isEmpty(), reason.isEmpty());
    QCOMPARE(refusedKey, key);
    // Whatever isAcceptable() refuses has its reason too.
    if (!settings.isAcceptable())
        QVERIFY(!text.isEmpty());
}

// No application object is created, as these tests make no widgets.
QTEST_APPLESS_MAIN(TestEmailSettings)
#include "tst_emailsettings.moc"
