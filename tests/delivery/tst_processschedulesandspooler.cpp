/*
 * Exercises ProcessSchedulesAndSpooler end to end against real collaborators. Each test gets a
 * fresh folder, a simulated router on a private loopback address, a local SMTP server process and
 * a PDF-writing printer from init. It then calls Run and checks the returned Result, the
 * ReportSpooler and Schedules tables, the files written and the messages the SMTP server captured.
 * A TestClock fixed at 29 September 2005 04:10 stands in for time, and tests move it with
 * advanceSeconds or set to reach due times, backoff steps and fresh seconds. WatchedMail sits
 * between the pass and the MailConnection to count connects, sends and closes, and cleanup tears
 * everything down in the reverse order of creation.
 */
#include "delivery/processschedulesandspooler.h"

#include "core/database.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/statusline.h"
#include "damagedfiles.h"
#include "delivery/addressbook.h"
#include "delivery/gui/headlessprinting.h"
#include "delivery/mailconnection.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "driverdatabase.h"
#include "driverservice.h"
#include "privateloopback.h"
#include "reportfixture.h"
#include "router/serverconnection.h"
#include "siteserver.h"
#include "smtpserverprocess.h"
#include "testclock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QPrinter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Delivery = ProcessSchedulesAndSpooler::Delivery;

namespace {

// Builds a wall-clock time through DateText::wallClock, with hour and minute defaulting to
// midnight; at(2005, 9, 29, 3) is 03:00 on the test's "today".
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the test rather than as an error here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the reports generated: each one shows the progress window once.
class CountingProgress : public Progress
{
public:
    // Installing itself as the current Progress in the constructor and clearing it in the
    // destructor limits recording to the test that holds the object on its stack.
    CountingProgress() { Progress::setCurrent(this); }
    ~CountingProgress() override { Progress::setCurrent(nullptr); }
    // Only Display is recorded, so `shown` gets one line per Display call; message updates and
    // progress values are dropped.
    void Display(const QString &message, bool) override { shown.append(message); }
    void SetMessage(const QString &, bool) override { }
    void SetProgress(int) override { }
    // Never reports a cancel, so a pass is never stopped through the progress window.
    bool Cancelled() const override { return false; }
    void Close() override { }
    QStringList shown;
};

// The status line as the main window keeps it: one remembered text.
class RecordingStatus : public StatusLine
{
public:
    RecordingStatus() { StatusLine::setCurrent(this); }
    ~RecordingStatus() override { StatusLine::setCurrent(nullptr); }
    // Remembers only the text shown just before this call, so RestoreStatus undoes one SetStatus;
    // `messages` keeps every text ever set, in order.
    void SetStatus(const QString &text) override
    {
        saved = shown;
        shown = u"Status: "_s + text;
        messages.append(text);
    }
    void RestoreStatus() override { shown = saved; }
    // Starts as the bare "Status" that testScheduleToDelivery expects to see again once the pass
    // has restored the line.
    QString shown = u"Status"_s;
    QString saved;
    QStringList messages;
};

// The headless sending run, with a record of what the pass asked of it; cancels itself after
// \a cancelAfterSends messages when asked to.
class WatchedMail : public MailDelivery
{
public:
    // Holds a reference, so the MailConnection must outlive this object; cleanup resets m_mail
    // before m_mailConnection to keep that order.
    explicit WatchedMail(MailConnection &mail)
        : m_mail(mail)
    {
    }
    // Counts every connect the pass asks for, whether it succeeds or not, before forwarding it.
    bool ConnectToInternet() override
    {
        ++connects;
        return m_mail.ConnectToInternet();
    }
    // Records each path before forwarding it, so tests can compare the attachments the pass added.
    void AddAttachment(const QString &path) override
    {
        attachments.append(path);
        m_mail.AddAttachment(path);
    }
    void SetRecipientInfo(const QString &name, const QString &address) override
    {
        m_mail.SetRecipientInfo(name, address);
    }
    void SetContent(const QString &subject, const QString &body, bool asHtml) override
    {
        m_mail.SetContent(subject, body, asHtml);
    }
    // The send runs first and its result is returned unchanged. The counter is checked afterwards,
    // so with cancelAfterSends = 1 the first message still goes out and Cancelled() is true from
    // then on. Because `sends` starts at 0 and only grows, the default of -1 never matches.
    bool Send() override
    {
        const bool sent = m_mail.Send();
        if (++sends == cancelAfterSends)
            m_mail.Cancel();
        return sent;
    }
    bool Cancelled() const override { return m_mail.Cancelled(); }
    QString ErrorText() const override { return m_mail.ErrorText(); }
    // Counts closes, so tests can check that the sending run was closed exactly once, or never
    // when no mail was due.
    void Close() override
    {
        ++closes;
        m_mail.Close();
    }

    int connects = 0;
    int sends = 0;
    int closes = 0;
    // -1 means never cancel; a positive n cancels right after the n-th send.
    int cancelAfterSends = -1;
    QStringList attachments;

private:
    MailConnection &m_mail;
};

QString entryLine(const Delivery &delivery)
{
    return delivery.target + (delivery.delivered ? u": delivered"_s : u": "_s + delivery.status);
}

// Keeps the order of the result, so comparing these lists checks the delivery order as well as the
// outcomes.
QStringList lines(const QList<Delivery> &deliveries)
{
    QStringList list;
    for (const Delivery &delivery : deliveries)
        list.append(entryLine(delivery));
    return list;
}

qint64 count(const QString &table)
{
    // Returns -1 when the query fails or yields no row, which keeps a broken query apart from an
    // empty table (0).
    const auto rows = OpenQuery(u"select count(*) as Qty from "_s + table);
    return rows && !rows->eof() ? rows->value(u"Qty"_s).toLongLong() : -1;
}

qint64 addEntry(qint64 target, const QDateTime &date, int type = 1,
    const QString &name = u"Daily Summary Report"_s)
{
    // Inserts a Pending entry with no attempts, due at the same moment as its report date. The
    // target goes into EMailAddressRef: either an address-book id or one of the ReportSpooler
    // target constants. The default name is the one the tests later find in saved file names.
    if (!ExecuteStatement(u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, "
                          "ReportName, Status, Disable, AttemptsMade, NextSendTime) "
                          "values (?, ?, ?, ?, 'Pending', 0, 0, ?)"_s,
            { date, target, type, name, date }))
        return 0;
    // Reads the new id back as the largest UniqueID, which assumes the row just inserted has the
    // highest id; a failed insert returns 0 instead.
    return OpenQuery(u"select max(UniqueID) as Qty from ReportSpooler"_s)
        ->value(u"Qty"_s)
        .toLongLong();
}

qint64 addSchedule(
    int type, const QDateTime &next, bool printer, bool file, const QList<qint64> &recipients = {})
{
    // Splits the due time into start date and time of day. The recipients keep their given order,
    // and testScheduleToDelivery expects mail in that order. Returns the id SaveSchedule filled
    // in, or 0 when saving fails.
    Schedules::Schedule schedule;
    schedule.reportType = type;
    schedule.startDate = next.date();
    schedule.time = next.time();
    schedule.sendToPrinter = printer;
    schedule.saveToFile = file;
    schedule.recipients = recipients;
    return Schedules::SaveSchedule(schedule) ? schedule.id : 0;
}

// A loopback port on which nothing listens.
quint16 closedPort()
{
    // Binds an ephemeral loopback port only to learn its number; the server closes when it goes
    // out of scope on return, so connects to that port are refused. Returns 0 if listening fails,
    // which the caller checks.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort();
}

} // namespace

// Schedules and spool entries delivered through a simulated router, a real SMTP server and a
// PDF printer.
class TestProcessSchedulesAndSpooler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testScheduleToDelivery();
    void testOnePassPerSecondAndOnlyConnected();
    void testSwitchesMissing();
    void testNoDueEntries();
    void testOnlyPrintAndFileDue();
    void testMailServerDownBacksOffAndDisables();
    void testSyncFailureNote();
    void testCancelStopsPassAndSwitchesSpoolerOff();
    void testClockAhead_data();
    void testClockAhead();
    void testClockGoneBack();
    void testCatchUp_data();
    void testCatchUp();
    void testEntriesThatCannotBeDelivered_data();
    void testEntriesThatCannotBeDelivered();
    void testFolderLocked_data();
    void testFolderLocked();
    void testNoPrinting();

private:
    // The fixture's per-test folder, valid only between init and cleanup.
    QString folder() const { return m_fixture->folder(); }
    void setMailServer(quint16 port);

    // Each test builds these in init; cleanup resets them explicitly in the reverse of that order.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ReportFixture> m_fixture;
    std::unique_ptr<SiteServer> m_site;
    std::unique_ptr<ServerConnection> m_router;
    std::unique_ptr<SmtpServerProcess> m_smtp;
    std::unique_ptr<MailConnection> m_mailConnection;
    std::unique_ptr<WatchedMail> m_mail;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<HeadlessPrinting> m_printing;
    std::unique_ptr<ProcessSchedulesAndSpooler> m_pass;
};

void TestProcessSchedulesAndSpooler::initTestCase()
{
    // A fixed US English locale makes dates render as in "Wednesday, September 28, 2005", which
    // the page, subject and file checks compare against.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestProcessSchedulesAndSpooler::init()
{
    // Every date in the tests is reckoned from this moment, 29 September 2005 at 04:10.
    m_clock = std::make_unique<TestClock>(at(2005, 9, 29, 4, 10));
    m_fixture = std::make_unique<ReportFixture>();
    QVERIFY(m_fixture->isReady());
    {
        // The driver database is created in its own scope so that its handle is closed before the
        // simulated router opens the same file.
        DriverDatabase driver;
        QVERIFY2(driver.create(folder() + u"/driver.db"_s), qPrintable(driver.lastError()));
    }
    ServeOptions options;
    options.dbPath = folder() + u"/driver.db"_s;
    QString error;
    // Returns a null address with an error text when no private loopback address can be used.
    options.address = PickPrivateLoopback(&error);
    QVERIFY2(!options.address.isNull(), qPrintable(error));
    m_site = std::make_unique<SiteServer>(options);
    QVERIFY2(m_site->start(&error), qPrintable(u"The simulated router cannot start: "_s + error));

    SettingsFile &settings = SettingsFile::instance();
    // The default driver id lets synchronisation succeed; testSyncFailureNote swaps in an unknown
    // id to make it fail.
    settings.SetFileValue(SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString());
    // The tests show that the value 1 turns the scheduler and spooler stages on, while an empty
    // value or 0 leaves a stage off (see testSwitchesMissing and
    // testCancelStopsPassAndSwitchesSpoolerOff).
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::LocationName, u"Cine Nord"_s);
    settings.SetFileValue(SettingsKeys::emailFromName, u"Cine Nord reports"_s);
    settings.SetFileValue(SettingsKeys::emailFromAddress, u"reports@cine-nord.example"_s);
    // No authentication, so the local SMTP server takes mail without a login.
    settings.SetFileValue(SettingsKeys::emailAuthType, u"None"_s);

    m_router = std::make_unique<ServerConnection>(folder());
    m_router->SetType(2, u"Halden"_s);
    // Connect only starts the connection; the wait of up to ten seconds covers the asynchronous
    // handshake before any test calls Run.
    QVERIFY(m_router->Connect(options.address.toString(), u"Booth Showpulse"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_router->Connected(), 10000);

    m_smtp = std::make_unique<SmtpServerProcess>();
    // The SMTP server keeps the messages it receives in this folder, and messageCount and message
    // read them back.
    QVERIFY(QDir(folder()).mkdir(u"mail"_s));
    QVERIFY2(m_smtp->start(folder() + u"/mail"_s), qPrintable(m_smtp->error()));
    // Mail is aimed at the local server before the MailConnection is built from the settings;
    // testMailServerDownBacksOffAndDisables rewrites this setting to redirect mail.
    setMailServer(m_smtp->port());
    m_mailConnection = std::make_unique<MailConnection>(settings);
    m_mail = std::make_unique<WatchedMail>(*m_mailConnection);

    // PDF output into the test folder lets printing be checked by the file's "%PDF" header instead
    // of a real device.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setOutputFileName(folder() + u"/printed.pdf"_s);
    m_printing = std::make_unique<HeadlessPrinting>();
    m_printing->setPrinter(m_printer.get());

    // The pass gets WatchedMail rather than the raw connection, so every test can see what the
    // pass asked of the mail side.
    m_pass = std::make_unique<ProcessSchedulesAndSpooler>(*m_router, folder());
    m_pass->setMailDelivery(m_mail.get());
    m_pass->setReportPrinting(m_printing.get());
}

void TestProcessSchedulesAndSpooler::cleanup()
{
    m_pass.reset();
    m_printing.reset();
    m_printer.reset();
    m_mail.reset();
    m_mailConnection.reset();
    m_smtp.reset();
    // The router may not exist if init stopped early; the connection is closed before the object
    // is destroyed.
    if (m_router)
        m_router->CloseConnection();
    m_router.reset();
    m_site.reset();
    m_fixture.reset();
    m_clock.reset();
}

void TestProcessSchedulesAndSpooler::setMailServer(quint16 port)
{
    SettingsFile::instance().SetFileValue(
        SettingsKeys::emailServer, u"127.0.0.1:"_s + QString::number(port));
}

// A schedule with the printer, a file and three recipients: spooled in the order printer, file,
// recipients, and delivered from one generated report.
void TestProcessSchedulesAndSpooler::testScheduleToDelivery()
{
    // Both recorders must exist before Run, because they install themselves as the current
    // progress and status only while they are alive.
    CountingProgress progress;
    RecordingStatus status;
    const QString logo = folder() + u"/logo.png"_s;
    // An empty logo file is enough. Its path is the one attachment WatchedMail records, while each
    // delivered message carries no separate attachment and embeds the logo in a multipart/related
    // body.
    QVERIFY(QFile(logo).open(QIODevice::WriteOnly));
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationLogo, logo);
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    const qint64 cleo = book.Add(u"Cleo"_s, u"cleo@site.example"_s);
    // Due at 03:00 today, which is before the clock's 04:10, so the schedule is due. Recipients
    // are given as Ben, Anna, Cleo, and that order is expected in delivery, not the address-book
    // order.
    const qint64 id = addSchedule(1, at(2005, 9, 29, 3), true, true, { ben, anna, cleo });
    QVERIFY(id > 0);
    QSignalSpy schedulesChanged(m_pass.get(), &ProcessSchedulesAndSpooler::schedulesChanged);
    QSignalSpy spoolerChanged(m_pass.get(), &ProcessSchedulesAndSpooler::spoolerChanged);

    // The scheduler spools, and the spooler delivers what it spooled in the same pass.
    QSignalSpy finished(m_pass.get(), &ProcessSchedulesAndSpooler::entryFinished);
    // Runs when schedulesChanged fires, before the spooler stage removes anything: 1 printer + 1
    // file + 3 recipients = 5 entries must already be in the table.
    connect(m_pass.get(), &ProcessSchedulesAndSpooler::schedulesChanged, this,
        [&] { QCOMPARE(count(u"ReportSpooler"_s), 5); });
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(result.ran);
    QCOMPARE(result.schedulesSpooled, 1);
    QCOMPARE(schedulesChanged.size(), 1);
    QCOMPARE(status.messages.first(), u"Running Scheduled Reports"_s);
    QCOMPARE(result.dueEntries, 5);
    QCOMPARE(finished.size(), 5);
    QCOMPARE(lines(result.deliveries),
        (QStringList { u"Send to Printer: delivered"_s, u"Save to File: delivered"_s,
            u"Ben (ben@site.example): delivered"_s, u"Anna (anna@site.example): delivered"_s,
            u"Cleo (cleo@site.example): delivered"_s }));
    QVERIFY(result.allDelivered());
    QVERIFY(result.syncFailure.isEmpty());
    // Delivered entries leave the table, and spoolerChanged fires once for each of the five.
    QCOMPARE(count(u"ReportSpooler"_s), 0);
    QCOMPARE(spoolerChanged.size(), 5);
    // One report is generated for all five targets, so its progress message appears once.
    QCOMPARE(progress.shown.count(u"Generating Daily Summary Report"_s), 1);
    QCOMPARE(status.messages.last(), u"Printing, Saving, e-mailing reports"_s);
    QCOMPARE(status.shown, u"Status"_s);
    QCOMPARE(m_mail->connects, 1);
    QCOMPARE(m_mail->attachments, QStringList { logo });
    QCOMPARE(m_mail->closes, 1);

    // Every target got the same page.
    const QByteArray saved = readFile(folder() + u"/Daily Summary Report2005_09_28.htm"_s);
    QVERIFY(saved.contains("Daily Summary Report for Wednesday, September 28, 2005"));
    // The page handed to the printer is the same one saved to file.
    QCOMPARE(readFile(folder() + u"/Print.htm"_s), saved);
    QVERIFY(readFile(folder() + u"/printed.pdf"_s).startsWith("%PDF"));
    QCOMPARE(m_smtp->messageCount(), 3);
    const QStringList to { u"ben@site.example"_s, u"anna@site.example"_s, u"cleo@site.example"_s };
    for (int n = 1; n <= 3; ++n) {
        const QJsonObject message = m_smtp->message(n);
        QCOMPARE(message[u"rcpt_tos"_s].toArray().first().toString(), to[n - 1]);
        QCOMPARE(message[u"subject"_s].toString(),
            u"Cine Nord - Daily Summary Report - Wednesday, September 28, 2005"_s);
        QVERIFY(message[u"html"_s].toString().contains(
            u"Daily Summary Report for Wednesday, September 28, 2005"_s));
        // The page shows the logo from inside the message.
        QCOMPARE(message[u"attachments"_s].toArray().size(), 0);
        QVERIFY(message[u"structure"_s].toString().contains(u"multipart/related(text/html,"_s));
    }
    // The schedule's start date stays as it was, while NextSendDate moves one day on to 30
    // September at 03:00.
    QCOMPARE(Schedules::LoadSchedule(id)->startDate, QDate(2005, 9, 29));
    const auto next = OpenQuery(u"select NextSendDate from Schedules"_s);
    QCOMPARE(next->value(u"NextSendDate"_s).toDateTime(), at(2005, 9, 30, 3));
}

void TestProcessSchedulesAndSpooler::testOnePassPerSecondAndOnlyConnected()
{
    // The first pass at 04:10:00 delivers the file entry and empties the table.
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3));
    QVERIFY(m_pass->Run().ran);
    QCOMPARE(count(u"ReportSpooler"_s), 0);

    // Not twice in one clock second; a clock set back is another second.
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 28, 3));
    // A second Run in the same clock second does nothing and leaves the new entry.
    QVERIFY(!m_pass->Run().ran);
    QCOMPARE(count(u"ReportSpooler"_s), 1);
    // Going back 60 seconds lands in a different second, so the pass runs; the later +120 leaves
    // the clock a minute past its start, clear of any second already used.
    m_clock->advanceSeconds(-60);
    QVERIFY(m_pass->Run().ran);
    QCOMPARE(count(u"ReportSpooler"_s), 0);
    m_clock->advanceSeconds(120);

    // Nothing while the router is away.
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 27, 3));
    // Once the router connection is closed and seen as gone, Run refuses to work and the entry
    // stays spooled.
    m_router->CloseConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!m_router->Connected(), 5000);
    QVERIFY(!m_pass->Run().ran);
    QCOMPARE(count(u"ReportSpooler"_s), 1);
}

// Settings without the switches: both stages are off, nothing is spooled or delivered.
void TestProcessSchedulesAndSpooler::testSwitchesMissing()
{
    SettingsFile &settings = SettingsFile::instance();
    // Empty values for both switches count as off.
    for (const QString &key : { SettingsKeys::ScheduleDisable, SettingsKeys::SpoolerDisable })
        settings.SetFileValue(key, QString());
    addSchedule(1, at(2005, 9, 29, 3), false, true);
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 28, 3));

    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(!result.schedulerOn);
    QVERIFY(!result.spoolerOn);
    QCOMPARE(count(u"ReportSpooler"_s), 1);
    QVERIFY(result.deliveries.isEmpty());

    // Each switch alone.
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"1"_s);
    // Each Run is preceded by a one-second step, because a pass runs at most once per clock
    // second.
    m_clock->advanceSeconds(1);
    // With only the scheduler on, the schedule adds its file entry beside the one already spooled,
    // giving 2.
    QCOMPARE(m_pass->Run().schedulesSpooled, 1);
    QCOMPARE(count(u"ReportSpooler"_s), 2);
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"0"_s);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    m_clock->advanceSeconds(1);
    // With only the spooler on, both spooled entries are delivered.
    QCOMPARE(m_pass->Run().deliveries.size(), 2);
    QCOMPARE(count(u"ReportSpooler"_s), 0);
}

// Nothing due: no synchronisation, no status text, no mail connection.
void TestProcessSchedulesAndSpooler::testNoDueEntries()
{
    RecordingStatus status;
    // Target 5 is only an id here; the entry's date is 03:00, but its NextSendTime is moved to
    // 05:00, after the clock's 04:10, so it is not due.
    const qint64 later = addEntry(5, at(2005, 9, 29, 3));
    QVERIFY(ExecuteStatement(u"update ReportSpooler set NextSendTime = ? where UniqueID = ?"_s,
        { at(2005, 9, 29, 5), later }));
    // This schedule falls due tomorrow, so the scheduler adds nothing either; the pass runs but
    // touches neither status nor mail.
    addSchedule(1, at(2005, 9, 30, 3), false, true);
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(result.ran);
    QCOMPARE(result.dueEntries, 0);
    QVERIFY(status.messages.isEmpty());
    QCOMPARE(m_mail->connects, 0);
}

void TestProcessSchedulesAndSpooler::testOnlyPrintAndFileDue()
{
    // With only print and file targets due, the mail side is never connected, given attachments or
    // closed.
    addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3));
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3));
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(result.allDelivered());
    QCOMPARE(result.deliveries.size(), 2);
    QCOMPARE(m_mail->connects, 0);
    QVERIFY(m_mail->attachments.isEmpty());
    QCOMPARE(m_mail->closes, 0);
}

// The mail server is away: attempts at 1, 2, 4 ... minutes, switched off after the twentieth;
// a print entry of the same pass goes out regardless.
void TestProcessSchedulesAndSpooler::testMailServerDownBacksOffAndDisables()
{
    // Mail goes to a port nothing listens on, so every mail attempt fails as unreachable.
    const quint16 closed = closedPort();
    QVERIFY(closed);
    setMailServer(closed);
    const qint64 anna = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 printed = addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3));
    const qint64 mailed = addEntry(anna, at(2005, 9, 29, 3));
    // Spooling time is the clock's 04:10, the base from which attempt minutes are measured.
    const QDateTime spooled = m_clock->currentDateTime();

    QList<qint64> minutes;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
        QVERIFY(result.ran);
        // The first pass also delivers the print entry, so it has two deliveries; later passes
        // hold only the mail entry, which is always last.
        QCOMPARE(result.deliveries.size(), attempt == 1 ? 2 : 1);
        const Delivery &delivery = result.deliveries.last();
        QCOMPARE(delivery.id, mailed);
        QVERIFY(!delivery.delivered);
        // Only the first line of the status is compared; the text can go on after a CRLF.
        QCOMPARE(delivery.status.section(u"\r\n"_s, 0, 0), MailTexts::Unreachable);
        // The entry is switched off only on the twentieth attempt.
        QCOMPARE(delivery.disabled, attempt == 20);
        QVERIFY(!result.allDelivered());
        // Minutes from spooling to this attempt. With each wait twice the last (1, 2, 4, 8, 16),
        // attempts fall at 0, 1, 3, 7, 15, 31 minutes.
        minutes.append(spooled.secsTo(m_clock->currentDateTime()) / 60);
        // Not due a second before its time, due at its time.
        m_clock->set(delivery.nextAttempt.addSecs(-1));
        QCOMPARE(m_pass->Run().deliveries.size(), 0);
        m_clock->advanceSeconds(1);
    }
    // The print entry left the table after the first pass, despite the mail failures.
    QVERIFY(!ReportSpooler::ReadEntry(printed));
    QCOMPARE(minutes.mid(0, 6), (QList<qint64> { 0, 1, 3, 7, 15, 31 }));
    const auto entry = ReportSpooler::ReadEntry(mailed);
    QVERIFY(entry->disabled);
    QCOMPARE(entry->attemptsMade, 20);
    QVERIFY(entry->status.endsWith(u"\r\nMaximum number of attempts reached. Report Disabled"_s));
    // Even a week later a switched-off entry is not tried again.
    m_clock->advanceSeconds(7 * 86400);
    QVERIFY(m_pass->Run().deliveries.isEmpty());

    // Send Now after the server is back: delivered at the next pass.
    setMailServer(m_smtp->port());
    // SendNow makes the disabled entry due again; after a fresh second it goes to the restored
    // server and one message arrives.
    QVERIFY(ReportSpooler::SendNow(mailed));
    m_clock->advanceSeconds(1);
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QCOMPARE(lines(result.deliveries), QStringList { u"Anna (anna@site.example): delivered"_s });
    QCOMPARE(m_smtp->messageCount(), 1);
}

void TestProcessSchedulesAndSpooler::testSyncFailureNote()
{
    // An unknown driver id makes synchronisation fail, yet the file entry is still delivered.
    SettingsFile::instance().SetFileValue(SettingsKeys::TarvikDriverID, u"9-9"_s);
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3));
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(!result.syncFailure.isEmpty());
    QVERIFY(result.allDelivered());
    const QString page
        = QString::fromLatin1(readFile(folder() + u"/Daily Summary Report2005_09_28.htm"_s));
    // The saved page carries the failure reason, HTML-escaped, after a fixed lead-in text.
    QVERIFY2(page.contains(u"Sychronizing Event Log database failed because: "_s
                 + result.syncFailure.toHtmlEscaped()),
        qPrintable(page.left(2000)));
}

// Cancelling the sending window stops the pass after the entry and switches the spooler off.
void TestProcessSchedulesAndSpooler::testCancelStopsPassAndSwitchesSpoolerOff()
{
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    // Two mail entries are spooled before a file entry, so cancelling after the first send leaves
    // one entry of each kind untouched.
    const qint64 first = addEntry(anna, at(2005, 9, 29, 3));
    const qint64 second = addEntry(ben, at(2005, 9, 29, 3));
    const qint64 third = addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3));
    m_mail->cancelAfterSends = 1;
    QSignalSpy switchedOff(m_pass.get(), &ProcessSchedulesAndSpooler::spoolerSwitchedOff);

    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QVERIFY(result.cancelled);
    QVERIFY(!result.allDelivered());
    // The pass stops right after the cancelled entry, reporting only the first.
    QCOMPARE(result.deliveries.size(), 1);
    QCOMPARE(result.deliveries.first().id, first);
    QCOMPARE(switchedOff.size(), 1);
    // Cancelling writes 0 to SpoolerDisable, which switches the spooler off, and emits
    // spoolerSwitchedOff once.
    QCOMPARE(SettingsFile::instance().GetFileValue(SettingsKeys::SpoolerDisable), u"0"_s);
    QCOMPARE(m_mail->closes, 1);
    // Entries after the cancel were not attempted: still Pending with no attempts.
    for (const qint64 id : { second, third }) {
        const auto entry = ReportSpooler::ReadEntry(id);
        QVERIFY(entry);
        QCOMPARE(entry->attemptsMade, 0);
        QCOMPARE(entry->status, u"Pending"_s);
    }
    // With the spooler now off, a later pass delivers nothing.
    m_clock->advanceSeconds(1);
    QVERIFY(m_pass->Run().deliveries.isEmpty());
}

void TestProcessSchedulesAndSpooler::testClockAhead_data()
{
    // Rows judge a run due 28 September at 06:00 against the clock's 29 September 04:10. Events up
    // to the evening of the 27th are within a day of the run, so it is spooled; events ending on
    // the 20th are not, so it is held; with no events at all nothing can be judged and it is
    // spooled. The rows with SQL check that an empty or text Disable does not switch a schedule
    // off, and that a missing name still spools.
    QTest::addColumn<QDateTime>("newestEvent"); // invalid: no events at all
    QTest::addColumn<int>("spooled");
    QTest::addColumn<QString>("setup"); // SQL on the schedule

    // Today is 29 September 2005, 04:10; the schedule's run fell due on the 28th at 06:00.
    QTest::newRow("events up to the evening before the run")
        << at(2005, 9, 27, 23) << 1 << QString();
    QTest::newRow("the site's events stop a week before: held")
        << at(2005, 9, 20, 23) << 0 << QString();
    QTest::newRow("no events to judge by") << QDateTime() << 1 << QString();
    // Only a number other than 0 switches a schedule off, as the list shows it.
    QTest::newRow("Disable empty")
        << at(2005, 9, 27, 23) << 1 << u"update Schedules set Disable = NULL"_s;
    QTest::newRow("Disable text") << at(2005, 9, 27, 23) << 1
                                  << u"update Schedules set Disable = 'no'"_s;
    QTest::newRow("no name") << at(2005, 9, 27, 23) << 1 << u"update Schedules set Name = NULL"_s;
}

// The site's newest event witnesses the clock: a run more than a day after it waits, and goes
// when newer events come.
void TestProcessSchedulesAndSpooler::testClockAhead()
{
    QFETCH(QDateTime, newestEvent);
    QFETCH(int, spooled);
    QFETCH(QString, setup);
    // Adds one show starting two hours before newestEvent and spanning 7200 seconds, which makes
    // newestEvent the site's newest event.
    if (newestEvent.isValid())
        QVERIFY(m_fixture->addShow(1, 1, newestEvent.addSecs(-7200), 7200, 0));
    const QDateTime next = at(2005, 9, 28, 6);
    const qint64 id = addSchedule(1, next, false, true);
    QVERIFY(id > 0);
    if (!setup.isEmpty())
        QVERIFY(ExecuteStatement(setup));

    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QCOMPARE(result.schedulesSpooled, spooled);
    // A held schedule is listed by id in `held` and gives exactly one clock note naming it.
    QCOMPARE(result.held, spooled ? QList<qint64>() : QList<qint64> { id });
    const QStringList notes = ProcessSchedulesAndSpooler::ClockNotes(result);
    QCOMPARE(notes.size(), spooled ? 0 : 1);
    if (spooled) {
        // Saved under the report's name, whatever the schedule was called.
        QVERIFY(QFile::exists(folder() + u"/Daily Summary Report2005_09_27.htm"_s));
        return;
    }
    QVERIFY2(notes.first().contains(u"Schedule %1"_s.arg(id)), qPrintable(notes.first()));
    QVERIFY2(notes.first().contains(u"is held"_s), qPrintable(notes.first()));
    QCOMPARE(count(u"ReportSpooler"_s), 0);
    // A held schedule keeps both its start date and NextSendDate, so it is still due at the next
    // pass.
    QCOMPARE(Schedules::LoadSchedule(id)->startDate, next.date());
    const auto stored = OpenQuery(u"select NextSendDate from Schedules"_s);
    QCOMPARE(stored->value(u"NextSendDate"_s).toDateTime(), next);

    // Run Schedule is the user's own word: never held.
    QVERIFY(Schedules::RunSchedule(id));
    QCOMPARE(count(u"ReportSpooler"_s), 1);
    QVERIFY(ExecuteStatement(u"delete from ReportSpooler"_s));

    // Newer events release it.
    QVERIFY(m_fixture->addShow(2, 1, at(2005, 9, 28, 20), 3600, 0));
    m_clock->advanceSeconds(1);
    const ProcessSchedulesAndSpooler::Result released = m_pass->Run();
    QCOMPARE(released.schedulesSpooled, 1);
    QVERIFY(released.held.isEmpty());
}

// A clock set back more than an hour since the last pass is said once.
void TestProcessSchedulesAndSpooler::testClockGoneBack()
{
    // The first pass has no earlier pass to compare with.
    QVERIFY(!m_pass->Run().clockWentBackFrom.isValid());
    // Thirty minutes back is within an hour and not reported.
    m_clock->advanceSeconds(-30 * 60);
    QVERIFY(!m_pass->Run().clockWentBackFrom.isValid());
    // Two more hours back takes the clock from 03:40 to 01:40. That is more than an hour before
    // the previous pass, so the pass reports that it went back from 03:40.
    m_clock->advanceSeconds(-2 * 3600);
    const ProcessSchedulesAndSpooler::Result back = m_pass->Run();
    QCOMPARE(back.clockWentBackFrom, at(2005, 9, 29, 3, 40));
    QVERIFY2(ProcessSchedulesAndSpooler::ClockNotes(back).value(0).contains(u"gone back"_s),
        qPrintable(ProcessSchedulesAndSpooler::ClockNotes(back).join(u'\n')));
    // The next pass, one second later, does not repeat the report.
    m_clock->advanceSeconds(1);
    QVERIFY(!m_pass->Run().clockWentBackFrom.isValid());
}

void TestProcessSchedulesAndSpooler::testCatchUp_data()
{
    // The limit caps how many missed periods one pass spools. With 1 and three missed days the
    // passes spool 1, 1, 1, 0. With CatchUpLimit and forty days they spool 31, 9, 0.
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("missed");
    QTest::addColumn<QList<int>>("spooledPerPass");

    // The program's timer ticks every few seconds: one period a pass.
    QTest::newRow("one a pass") << 1 << 3 << QList<int> { 1, 1, 1, 0 };
    // A command run from cron catches up at once, at most 31 periods a run.
    QTest::newRow("all at once") << ProcessSchedulesAndSpooler::CatchUpLimit << 3
                                 << QList<int> { 3, 0 };
    QTest::newRow("forty days behind")
        << ProcessSchedulesAndSpooler::CatchUpLimit << 40 << QList<int> { 31, 9, 0 };
}

// A daily schedule that missed some days gets a report for every day, in the order of the days.
void TestProcessSchedulesAndSpooler::testCatchUp()
{
    QFETCH(int, limit);
    QFETCH(int, missed);
    QFETCH(QList<int>, spooledPerPass);
    // The value 0 switches the spooler off, so spooled entries stay in the table to be counted and
    // dated.
    SettingsFile::instance().SetFileValue(SettingsKeys::SpoolerDisable, u"0"_s);
    const QDateTime now = m_clock->currentDateTime();
    // The first due time is `missed` days ago plus a minute, so exactly `missed` runs are due. For
    // example, with 3 at 04:10 the runs fall on the 26th, 27th and 28th at 04:11, while the 29th's
    // 04:11 is still ahead.
    const QDateTime first = now.addDays(-missed).addSecs(60);
    const qint64 id = addSchedule(1, first, false, true);
    QVERIFY(id > 0);
    m_pass->setCatchUpLimit(limit);
    for (qsizetype pass = 0; pass < spooledPerPass.size(); ++pass) {
        // One second per pass, so each Run is in a new second and actually runs.
        m_clock->advanceSeconds(1);
        const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
        QVERIFY(result.ran);
        QCOMPARE(result.schedulesSpooled, spooledPerPass[pass]);
        // catchUpLimited names the schedule exactly when the following pass still has periods to
        // spool.
        const bool more = pass + 1 < spooledPerPass.size() && spooledPerPass[pass + 1] > 0;
        QCOMPARE(result.catchUpLimited, more ? QList<qint64> { id } : QList<qint64>());
    }
    // One entry per missed day, dated one day apart in order from the first due time.
    const auto entries = ReportSpooler::AllEntries();
    QVERIFY(entries);
    QCOMPARE(entries->size(), missed);
    for (int day = 0; day < missed; ++day)
        QCOMPARE(entries->at(day).date, first.addDays(day));
}

void TestProcessSchedulesAndSpooler::testEntriesThatCannotBeDelivered_data()
{
    // A setup starting with "mkdir:" makes a folder of the named file instead of running SQL.
    // `never` marks failures no retry can cure: the entry is switched off after its first attempt.
    // The folder and deleted-recipient rows stay retryable.
    QTest::addColumn<QString>("setup"); // SQL on the one entry
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QString>("status");
    // No attempt can ever do better: switched off at once instead of tried for two weeks.
    QTest::addColumn<bool>("never");

    QTest::newRow("unknown report type")
        << u"update ReportSpooler set ReportType = 7"_s << qint64(ReportSpooler::FileTarget)
        << u"The report type 7 is unknown"_s << true;
    QTest::newRow("unreadable date")
        << u"update ReportSpooler set Date = 'yesterday'"_s << qint64(ReportSpooler::PrintTarget)
        << u"The report date \"yesterday\" cannot be read"_s << true;
    QTest::newRow("slash in the name") << u"update ReportSpooler set ReportName = '../../escaped'"_s
                                       << qint64(ReportSpooler::FileTarget)
                                       << u"holds characters a file name cannot hold"_s << true;
    QTest::newRow("colon in the name") << u"update ReportSpooler set ReportName = 'Daily: 1'"_s
                                       << qint64(ReportSpooler::FileTarget)
                                       << u"holds characters a file name cannot hold"_s << true;
    QTest::newRow("line break in the name")
        << u"update ReportSpooler set ReportName = 'Daily' || char(13) || char(10) || 'x'"_s
        << qint64(ReportSpooler::FileTarget) << u"holds characters a file name cannot hold"_s
        << true;
    QTest::newRow("a folder in the file's place")
        << u"mkdir:Daily Summary Report2005_09_28.htm"_s << qint64(ReportSpooler::FileTarget)
        << u"could not be saved as "_s << false;
    QTest::newRow("recipient deleted after spooling")
        << u"delete from EMailAddress"_s << qint64(1) << u"no longer in the address book"_s
        << false;
    QTest::newRow("an address no mail server takes")
        << u"update EMailAddress set emailAddress = 'anna at site.example'"_s << qint64(1)
        << u"no e-mail address a mail server takes"_s << true;
    QTest::newRow("unknown target") << QString() << qint64(-5) << u"target -5 is unknown"_s << true;
}

void TestProcessSchedulesAndSpooler::testEntriesThatCannotBeDelivered()
{
    QFETCH(QString, setup);
    QFETCH(qint64, target);
    QFETCH(QString, status);
    QFETCH(bool, never);
    const qint64 anna = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    // Rows aim at recipient 1, so Anna has to get id 1 in the fresh address book.
    QCOMPARE(anna, 1);
    const qint64 id = addEntry(target, at(2005, 9, 29, 3));
    if (setup.startsWith(u"mkdir:"_s))
        QVERIFY(QDir(folder()).mkdir(setup.mid(6)));
    else if (!setup.isEmpty())
        QVERIFY(ExecuteStatement(setup));
    // The folder listing is taken before Run so that any file the pass writes shows up as a
    // difference.
    const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QCOMPARE(result.deliveries.size(), 1);
    QVERIFY(!result.deliveries.first().delivered);
    const auto entry = ReportSpooler::ReadEntry(id);
    QVERIFY(entry);
    QVERIFY2(entry->status.contains(status), qPrintable(entry->status));
    // One attempt is counted whatever the failure; only `never` rows are disabled at once, and
    // IsStuck agrees with them.
    QCOMPARE(entry->attemptsMade, 1);
    QCOMPARE(entry->disabled, never);
    QCOMPARE(ReportSpooler::IsStuck(*entry), never);
    QCOMPARE(result.deliveries.first().disabled, never);
    QCOMPARE(m_smtp->messageCount(), 0);
    // Nothing was written outside the folder, and nothing but the print page in it.
    QStringList after = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The print page and the database journal may appear during the pass and are left out of the
    // comparison.
    after.removeAll(u"Print.htm"_s);
    after.removeAll(u"Showpulse.mdb-journal"_s);
    QCOMPARE(after, before);
    // A name with "../" must not let a file land above the folder.
    for (const QString &escaped :
        { u"../escaped2005_09_28.htm"_s, u"../../escaped2005_09_28.htm"_s })
        QVERIFY(!QFile::exists(QDir(folder()).absoluteFilePath(escaped)));
}

void TestProcessSchedulesAndSpooler::testFolderLocked_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("held by another pass") << false;
    QTest::newRow("lock file cannot be written") << true;
}

// Another process delivering, or a folder the lock cannot be written in: nothing is done.
void TestProcessSchedulesAndSpooler::testFolderLocked()
{
    QFETCH(bool, readOnly);
    addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3));
    // Either the second lock takes the folder with no wait, or the folder is made read-only so
    // that no lock file can be written.
    FolderLock other(folder());
    QString error;
    if (readOnly)
        QVERIFY2(MakeFolderReadOnly(folder(), &error), qPrintable(error));
    else
        QVERIFY2(other.acquire(std::chrono::milliseconds(0), &error), qPrintable(error));
    // Write access is restored on every exit from the test, including a check that fails and
    // returns early.
    const auto writable = qScopeGuard([&] {
        if (readOnly)
            MakeFolderWritable(folder());
    });

    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    // The pass still counts as run, but reports the lock, leaves the entry spooled and writes no
    // report file.
    QVERIFY(result.ran);
    QVERIFY(result.locked);
    QVERIFY2(result.lockFailure.contains(readOnly ? u"cannot be locked"_s : u"is busy"_s),
        qPrintable(result.lockFailure));
    QVERIFY(!result.allDelivered());
    QCOMPARE(count(u"ReportSpooler"_s), 1);
    QVERIFY(!QFile::exists(folder() + u"/Daily Summary Report2005_09_28.htm"_s));
}

// Without a printer the entry fails with a text that says so, and is retried.
void TestProcessSchedulesAndSpooler::testNoPrinting()
{
    // With printing unset, the print entry fails with a text saying so and counts one attempt.
    m_pass->setReportPrinting(nullptr);
    const qint64 id = addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3));
    const ProcessSchedulesAndSpooler::Result result = m_pass->Run();
    QCOMPARE(result.deliveries.size(), 1);
    QVERIFY2(result.deliveries.first().status.contains(u"no printing is set up"_s),
        qPrintable(result.deliveries.first().status));
    QCOMPARE(ReportSpooler::ReadEntry(id)->attemptsMade, 1);

    // A printer that reports an error is no success either.
    m_printer->setOutputFileName(folder() + u"/missing/printed.pdf"_s);
    m_pass->setReportPrinting(m_printing.get());
    // An hour on is well past the first retry delay, so the entry is due again and its attempts
    // reach 2.
    m_clock->advanceSeconds(3600);
    const ProcessSchedulesAndSpooler::Result again = m_pass->Run();
    QCOMPARE(again.deliveries.size(), 1);
    QVERIFY2(again.deliveries.first().status.contains(u"printer reported an error"_s),
        qPrintable(again.deliveries.first().status));
    QCOMPARE(ReportSpooler::ReadEntry(id)->attemptsMade, 2);
}

// Builds the application object and runs every private slot in turn, with init and cleanup around
// each test.
QTEST_MAIN(TestProcessSchedulesAndSpooler)
#include "tst_processschedulesandspooler.moc"
