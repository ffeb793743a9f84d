/*
 * Exercises the main window's schedule page against a fixture database and a frozen test clock.
 * Each test stores data through the helpers below: schedules go through Schedules, and spooler
 * entries are plain SQL inserts. It then opens a MainForm on the fixture folder and drives the two
 * list views and their buttons with simulated clicks and keys. Message boxes are scripted for each
 * test by init and cleanup, so questions are recorded and answered from setNextAnswer, and
 * ModalHelper callbacks act inside the modal editors. The last two tests start a local site server
 * and emit connectedTick themselves to run one spooler pass; one of them also runs a stalling SMTP
 * server.
 */
#include "shell/mainform.h"

#include "core/database.h"
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/addressbook.h"
#include "delivery/gui/activitylog.h"
#include "delivery/gui/schedulereditor.h"
#include "delivery/gui/sendingemail.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "driverdatabase.h"
#include "driverservice.h"
#include "gridfixture.h"
#include "listviewex.h"
#include "modalhelper.h"
#include "privateloopback.h"
#include "reportfixture.h"
#include "router/routersession.h"
#include "router/serverconnection.h"
#include "screenshots.h"
#include "siteserver.h"
#include "smtpserverprocess.h"
#include "testclock.h"
#include "ui/formresize.h"
#include "ui/messages.h"
#include "ui/webbrowser.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Builds a local wall-clock moment through DateText, the same conversion used for the expected
// next-send dates and the stored times these tests compare against.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateText::wallClock(QDate(year, month, day), QTime(hour, minute));
}

// findChild searches every descendant, not only direct children, and yields null when no object
// has the name.
template <typename T> T *child(const QObject &parent, const QString &name)
{
    return parent.findChild<T *>(name);
}

ListviewEx *grid(const MainForm &form, const QString &name)
{
    return child<ListviewEx>(form, name);
}

QPushButton *button(const MainForm &form, const QString &name)
{
    return child<QPushButton>(form, name);
}

// Each row as "key: cell | cell | ...".
QStringList rows(const ListviewEx *list)
{
    QStringList result;
    // Rows, columns and cells of a ListviewEx are indexed from 1, so both loops run from 1 up to
    // Count inclusive.
    for (int i = 1; i <= list->Rows()->Count(); ++i) {
        const ListRow *row = list->Rows()->Item(i);
        QStringList cells;
        for (int c = 1; c <= list->Columns()->Count(); ++c)
            cells << row->Cell(c)->Text();
        // The keys in the expected rows below are a schedule or entry id followed by 'a', plus the
        // address-book id on a recipient's row, e.g. "12a34".
        result << row->Key() + u": "_s + cells.join(u" | "_s);
    }
    return result;
}

void clickRow(ListviewEx *list, int row)
{
    // cellPoint gives the first column of the row in list coordinates, and onDisplay maps it onto
    // the display widget that takes the mouse, so the click follows the path of a user's click.
    const QPoint at = GridFixture::onDisplay(*list, GridFixture::cellPoint(*list, row, 1));
    QTest::mouseClick(GridFixture::display(*list), Qt::LeftButton, {}, at);
}

// Which of \a names are enabled.
QStringList enabled(const MainForm &form, const QStringList &names)
{
    // Keeps the order of names, so the result can be compared directly with kScheduleButtons or
    // kSpoolerButtons.
    QStringList on;
    for (const QString &name : names) {
        if (button(form, name)->isEnabled())
            on << name;
    }
    return on;
}

// Object names of the buttons under each list. Their order matters because enabled() returns names
// in the order given.
const QStringList kScheduleButtons { u"EditSchedule"_s, u"DeleteSchedule"_s, u"RunSchedule"_s,
    u"DisableSchedule"_s };
const QStringList kSpoolerButtons { u"ViewErrors"_s, u"DeleteReport"_s, u"DisableReport"_s,
    u"SendNow"_s };

// The date and time of next become the schedule's start date and time. The result is the id that
// SaveSchedule leaves in schedule.id, or 0 when saving fails, so QVERIFY(addSchedule(...)) catches
// a failed save.
qint64 addSchedule(
    int type, const QDateTime &next, bool printer, bool file, const QList<qint64> &recipients = {})
{
    Schedules::Schedule schedule;
    schedule.reportType = type;
    schedule.startDate = next.date();
    schedule.time = next.time();
    schedule.sendToPrinter = printer;
    schedule.saveToFile = file;
    schedule.recipients = recipients;
    return Schedules::SaveSchedule(schedule) ? schedule.id : 0;
}

// Inserts one Daily Summary Report entry whose Date and NextSendTime are both date. target is an
// address-book id or one of ReportSpooler's PrintTarget and FileTarget. Returns 0 when the insert
// fails.
qint64 addEntry(qint64 target, const QDateTime &date, int disable = 0,
    const QString &status = u"Pending"_s, int attempts = 0)
{
    if (!ExecuteStatement(u"insert into ReportSpooler (Date, EMailAddressRef, ReportType, "
                          "ReportName, Status, Disable, AttemptsMade, NextSendTime) "
                          "values (?, ?, 1, 'Daily Summary Report', ?, ?, ?, ?)"_s,
            { date, target, status, disable, attempts, date }))
        return 0;
    // Takes the largest UniqueID as the id of the row just inserted.
    return OpenQuery(u"select max(UniqueID) as Qty from ReportSpooler"_s)
        ->value(u"Qty"_s)
        .toLongLong();
}

QVariant field(const QString &table, qint64 id, const QString &name)
{
    const auto row = OpenQuery(u"select * from "_s + table + u" where UniqueID = ?"_s, { id });
    // An invalid QVariant means no row has that id, which testScheduleActions uses to prove a
    // schedule was deleted.
    return row && !row->eof() ? row->value(name) : QVariant();
}

QStringList shownTexts()
{
    QStringList texts;
    // Collects the texts of the boxes the scripted Messages recorded since the last resetScript,
    // in the order they were shown.
    for (const Messages::Shown &box : Messages::shown())
        texts << box.text;
    return texts;
}

// The simulated site the program's router connection reaches.
struct Site
{
    // Creates a driver database in folder, starts a SiteServer on a private loopback address, and
    // names the default driver in the settings so the program uses it. On any early return,
    // started stays false. error explains a failed address pick or start, but stays empty when the
    // driver database could not be created.
    explicit Site(const QString &folder)
    {
        DriverDatabase driver;
        if (!driver.create(folder + u"/driver.db"_s))
            return;
        ServeOptions options;
        options.dbPath = folder + u"/driver.db"_s;
        options.address = PickPrivateLoopback(&error);
        if (options.address.isNull())
            return;
        address = options.address.toString();
        server = std::make_unique<SiteServer>(options);
        started = server->start(&error);
        // Written once an address is found, whether or not the server started.
        SettingsFile::instance().SetFileValue(
            SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString());
    }
    // Fails at once when the server never started; otherwise it connects and then waits up to 10 s
    // for Connected() to turn true.
    bool connect(ServerConnection &router)
    {
        router.SetType(2, u"Halden"_s);
        return started && router.Connect(address, u"Booth Showpulse"_s)
            && QTest::qWaitFor([&router] { return router.Connected(); }, 10000);
    }

    // Owned here, so the site stays reachable for as long as the Site object lives in the test.
    std::unique_ptr<SiteServer> server;
    QString address;
    QString error;
    bool started = false;
};

} // namespace

// The schedule page of the main window: its two lists, their buttons, and the report spooler
// running on the main timer's ticks.
class TestSchedulePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sets the default locale to US English, which the expected texts need: dates like "Friday,
    // September 30, 2005 - 3:00 AM".
    void initTestCase();
    void init();
    void cleanup();
    void testListsAndButtons();
    void testScheduleActions();
    void testCreateAndEditSchedule();
    void testSavedScheduleOffersSwitches_data();
    void testSavedScheduleOffersSwitches();
    void testSpoolerActions();
    void testColumnsFitTheWindow();
    void testViewErrorsWrapsTheStatus();
    void testPassOnTick();
    void testCancelSwitchesSpoolerOff();
};

void TestSchedulePage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Scripted boxes are recorded and answered without appearing, so no test blocks on a question.
void TestSchedulePage::init()
{
    Messages::setScripted(true);
}

// Clears the recorded boxes and queued answers, so none carry over into the next test.
void TestSchedulePage::cleanup()
{
    Messages::resetScript();
}

void TestSchedulePage::testListsAndButtons()
{
    TestClock clock(at(2005, 9, 29, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    AddressBook book;
    const qint64 anna = book.Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 ben = book.Add(u"Ben"_s, u"ben@site.example"_s);
    // The recipients are passed in as the second address first. In the expected rows that
    // address's row comes first, and the other recipient gets a further row with blank report and
    // date cells.
    const qint64 weekly = addSchedule(2, at(2005, 10, 3, 6), true, false, { ben, anna });
    const qint64 daily = addSchedule(1, at(2005, 9, 30, 3), false, true);
    QVERIFY(Schedules::SetScheduleDisabled(daily, true));
    const qint64 pending = addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3));
    // A disabled entry after 20 attempts, whose status holds a CRLF line break that the list shows
    // as it is.
    const qint64 failed = addEntry(anna, at(2005, 9, 29, 3), 1, u"refused\r\nMaximum"_s, 20);

    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ListviewEx *schedules = grid(form, u"Schedules"_s);
    ListviewEx *spooled = grid(form, u"SpooledReports"_s);
    // The daily schedule (due 30 September) comes before the weekly one (3 October). The last
    // three cells read Yes for save to file, send to printer and disabled: the daily schedule
    // saves to file and is disabled, while the weekly one only prints.
    QCOMPARE(rows(schedules),
        (QStringList {
            u"%1a: Daily Summary Report | Friday, September 30, 2005 - 3:00 AM |  |  | Yes |  | Yes"_s
                .arg(daily),
            u"%1a%2: Weekly Summary Report | Monday, October 3, 2005 - 6:00 AM | Ben | "
            "ben@site.example |  | Yes | "_s.arg(weekly)
                .arg(ben),
            u"%1a%2:  |  | Anna | anna@site.example |  |  | "_s.arg(weekly).arg(anna) }));
    // The print target appears as "Send to Printer" and a recipient as name and address. Attempts,
    // next send time, a disabled mark and the status follow.
    QCOMPARE(rows(spooled),
        (QStringList {
            u"%1a: Daily Summary Report | Thursday, September 29, 2005 - 3:00 AM | Send to "
            "Printer | 0 | Thursday, September 29, 2005 - 3:00 AM |  | Pending"_s.arg(pending),
            u"%1a: Daily Summary Report | Thursday, September 29, 2005 - 3:00 AM | Anna "
            "(anna@site.example) | 20 | Thursday, September 29, 2005 - 3:00 AM | Yes | "
            "refused\r\nMaximum"_s.arg(failed) }));
    // Columns fit their texts, headings included.
    QVERIFY(schedules->Columns()->Item(2)->Width() > schedules->Columns()->Item(5)->Width());

    // As in any list view, the first row is chosen until the user chooses another.
    QCOMPARE(enabled(form, kScheduleButtons), kScheduleButtons);
    // Both lists start with their first row chosen, so all four buttons under each are enabled.
    QCOMPARE(enabled(form, kSpoolerButtons), kSpoolerButtons);
    // Row 1 is the disabled daily schedule, so the toggle offers to enable it; row 2 is the
    // enabled weekly one.
    clickRow(schedules, 1);
    QCOMPARE(schedules->SelectedRow()->Index(), 1);
    QCOMPARE(button(form, u"DisableSchedule"_s)->text(), u"Enable Sched"_s);
    clickRow(schedules, 2);
    QCOMPARE(button(form, u"DisableSchedule"_s)->text(), u"Disable Sched"_s);
    Screenshots::save(&form, u"schedule-page"_s);

    // A further recipient's row acts for its schedule; the list keeps the row chosen.
    clickRow(schedules, 3);
    // Row 3 belongs to the weekly schedule, so the whole schedule is disabled. After the refill,
    // the selection is found again by the row's key.
    button(form, u"DisableSchedule"_s)->click();
    QCOMPARE(field(u"Schedules"_s, weekly, u"Disable"_s).toInt(), 1);
    QCOMPARE(schedules->SelectedRow()->Key(), u"%1a%2"_s.arg(weekly).arg(anna));
    QCOMPARE(button(form, u"DisableSchedule"_s)->text(), u"Enable Sched"_s);
    // rows() is indexed from 0, so [1] is the weekly schedule's first row; its last cell is the
    // disabled mark.
    QCOMPARE(rows(schedules)[1].section(u" | "_s, -1), u"Yes"_s);

    // Moving with the keyboard updates the buttons too.
    QTest::keyClick(GridFixture::display(*schedules), Qt::Key_Up);
    // Two steps up from row 3 reach the disabled daily schedule, and the toggle text follows.
    QTest::keyClick(GridFixture::display(*schedules), Qt::Key_Up);
    QCOMPARE(schedules->SelectedRow()->Index(), 1);
    QCOMPARE(button(form, u"DisableSchedule"_s)->text(), u"Enable Sched"_s);

    // Row 2 is the disabled entry, hence "Enable Report"; row 1 is pending, hence "Disable
    // Report".
    clickRow(spooled, 2);
    QCOMPARE(enabled(form, kSpoolerButtons), kSpoolerButtons);
    QCOMPARE(button(form, u"DisableReport"_s)->text(), u"Enable Report"_s);
    clickRow(spooled, 1);
    QCOMPARE(button(form, u"DisableReport"_s)->text(), u"Disable Report"_s);
    // Nothing to show without a status.
    QVERIFY(ExecuteStatement(
        u"update ReportSpooler set Status = '' where UniqueID = ?"_s, { pending }));
    // The status was changed behind the form's back, so the list is refilled by hand. The
    // selection stays on row 1, and View Errors alone goes off.
    form.FillSpoolerList();
    QCOMPARE(spooled->SelectedRow()->Index(), 1);
    QCOMPARE(enabled(form, kSpoolerButtons),
        (QStringList { u"DeleteReport"_s, u"DisableReport"_s, u"SendNow"_s }));
}

void TestSchedulePage::testScheduleActions()
{
    // At 16:45 the weekly schedule's next date (26 September, 6:00) is already past.
    TestClock clock(at(2005, 9, 29, 16, 45));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const qint64 anna = AddressBook().Add(u"Anna"_s, u"anna@site.example"_s);
    const qint64 weekly = addSchedule(2, at(2005, 9, 26, 6), true, false, { anna });
    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ListviewEx *schedules = grid(form, u"Schedules"_s);
    ListviewEx *spooled = grid(form, u"SpooledReports"_s);

    clickRow(schedules, 1);
    // Running the schedule spools one entry for the printer and one for the recipient. Both are
    // dated midnight of the clock's day rather than 16:45 or 6:00.
    button(form, u"RunSchedule"_s)->click();
    QCOMPARE(spooled->Rows()->Count(), 2);
    for (int row = 1; row <= 2; ++row)
        QCOMPARE(spooled->Rows()->Item(row)->Cell(2)->Text(),
            u"Thursday, September 29, 2005 - 12:00 AM"_s);
    QCOMPARE(spooled->Rows()->Item(2)->Cell(3)->Text(), u"Anna (anna@site.example)"_s);
    // Running by hand leaves the schedule's own next send date where it was.
    QCOMPARE(field(u"Schedules"_s, weekly, u"NextSendDate"_s).toDateTime(), at(2005, 9, 26, 6));

    const QString question = u"Are you sure you wish to delete schedule 'Weekly Summary Report'?"_s;
    // Answered No, the question is recorded but the row stays; answered Yes, both the row and the
    // database record go.
    Messages::setNextAnswer(QMessageBox::No);
    button(form, u"DeleteSchedule"_s)->click();
    QCOMPARE(shownTexts(), QStringList { question });
    QCOMPARE(schedules->Rows()->Count(), 1);
    Messages::setNextAnswer(QMessageBox::Yes);
    button(form, u"DeleteSchedule"_s)->click();
    QCOMPARE(schedules->Rows()->Count(), 0);
    QVERIFY(!field(u"Schedules"_s, weekly, u"UniqueID"_s).isValid());
    // With the list empty, no schedule button stays enabled.
    QCOMPARE(enabled(form, kScheduleButtons), QStringList());
}

// Create and Edit open the editor; the list is refilled only when it saved.
void TestSchedulePage::testCreateAndEditSchedule()
{
    TestClock clock(at(2005, 9, 28, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ListviewEx *schedules = grid(form, u"Schedules"_s);

    // The helper is set up before the click and acts once the editor shows modally. Row 2 of
    // lstReports, counted from 0, is the monthly report, as the row checked below shows.
    ModalHelper<SchedulerEditor> create([](SchedulerEditor *editor) {
        editor->findChild<QListWidget *>(u"lstReports"_s)->setCurrentRow(2);
        editor->findChild<QCheckBox *>(u"chkSaveReport"_s)->setChecked(true);
        editor->findChild<QPushButton *>(u"Accept"_s)->click();
    });
    button(form, u"CreateSchedule"_s)->click();
    QVERIFY(create.ran());
    QCOMPARE(rows(schedules).size(), 1);
    // With the clock at 28 September, the new monthly schedule's first date is Saturday, 1
    // October.
    QVERIFY2(rows(schedules).first().contains(
                 u"Monthly Summary Report | Saturday, October 1, 2005 - "_s),
        qPrintable(rows(schedules).first()));

    // Edited and cancelled: nothing changes; edited and saved: the list shows it.
    QVERIFY(ExecuteStatement(u"update Schedules set Name = 'changed behind'"_s));
    ModalHelper<SchedulerEditor> cancel([](SchedulerEditor *editor) { editor->reject(); });
    clickRow(schedules, 1);
    button(form, u"EditSchedule"_s)->click();
    QVERIFY(cancel.ran());
    QVERIFY(rows(schedules).first().contains(u"Monthly Summary Report"_s));
    ModalHelper<SchedulerEditor> save([](SchedulerEditor *editor) {
        // The editor opens on the stored schedule, with its report selected again.
        QCOMPARE(editor->findChild<QListWidget *>(u"lstReports"_s)->currentRow(), 2);
        editor->findChild<QListWidget *>(u"lstReports"_s)->setCurrentRow(3);
        editor->findChild<QPushButton *>(u"Accept"_s)->click();
    });
    button(form, u"EditSchedule"_s)->click();
    QVERIFY(save.ran());
    // Saving an edit updates the schedule in place; no second row appears.
    QCOMPARE(rows(schedules).size(), 1);
    QVERIFY2(rows(schedules).first().contains(
                 u"Quarterly Summary Report | Saturday, October 1, 2005 - "_s),
        qPrintable(rows(schedules).first()));
}

void TestSchedulePage::testSavedScheduleOffersSwitches_data()
{
    // The stored switches are "1" for a stage that is on and "0" for one that is off, so both "1"
    // means nothing blocks the schedule.
    QTest::addColumn<bool>("edit"); // Edit Schedule on a stored schedule, else Create Schedule
    QTest::addColumn<QString>("scheduler"); // the stored switches: "0" off, "1" on
    QTest::addColumn<QString>("spooler");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question"); // "" for none

    const QString both = u"The scheduler and the report spooler are switched off, so the reports "
                         "of this schedule will not go out. Switch them on?"_s;
    const QString scheduler = u"The scheduler is switched off, so the reports of this schedule "
                              "will not go out. Switch it on?"_s;
    const QString spooler = u"The report spooler is switched off, so the reports of this "
                            "schedule will not go out. Switch it on?"_s;
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("created, both off, Yes") << false << u"0"_s << u"0"_s << yes << both;
    QTest::newRow("created, both off, No") << false << u"0"_s << u"0"_s << no << both;
    QTest::newRow("created, scheduler off, Yes") << false << u"0"_s << u"1"_s << yes << scheduler;
    QTest::newRow("created, spooler off, No") << false << u"1"_s << u"0"_s << no << spooler;
    // With both stages on, no question is asked, and the answer given is never used.
    QTest::newRow("created, both on") << false << u"1"_s << u"1"_s << yes << QString();
    QTest::newRow("edited, spooler off, Yes") << true << u"1"_s << u"0"_s << yes << spooler;
}

// A schedule the editor saved while a stage is switched off would not go out: the page offers to
// switch the stages on, as clearing their boxes does.
void TestSchedulePage::testSavedScheduleOffersSwitches()
{
    QFETCH(bool, edit);
    QFETCH(QString, scheduler);
    QFETCH(QString, spooler);
    QFETCH(int, answer);
    QFETCH(QString, question);
    TestClock clock(at(2005, 9, 28, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::ScheduleDisable, scheduler);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, spooler);
    // Edit needs a stored schedule to act on. As the first row is chosen by default, the button
    // acts on it without a click.
    if (edit)
        QVERIFY(addSchedule(1, at(2005, 9, 29, 3), true, false));
    MainForm form(fixture.folder());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Cancelled, the editor saved nothing: no question.
    ModalHelper<SchedulerEditor> cancel([](SchedulerEditor *editor) { editor->reject(); });
    button(form, edit ? u"EditSchedule"_s : u"CreateSchedule"_s)->click();
    QVERIFY(cancel.ran());
    QCOMPARE(shownTexts(), QStringList());

    ModalHelper<SchedulerEditor> save([](SchedulerEditor *editor) {
        editor->findChild<QCheckBox *>(u"chkSaveReport"_s)->setChecked(true);
        editor->findChild<QPushButton *>(u"Accept"_s)->click();
    });
    // The answer is queued before the click, because the question comes up while the click is
    // still being handled.
    Messages::setNextAnswer(QMessageBox::StandardButton(answer));
    button(form, edit ? u"EditSchedule"_s : u"CreateSchedule"_s)->click();
    QVERIFY(save.ran());
    QCOMPARE(shownTexts(), question.isEmpty() ? QStringList() : QStringList { question });

    // Yes sets both switches to "1", even one that was already on; No leaves both as stored.
    const bool switchedOn = answer == QMessageBox::Yes;
    const QColor red(255, 0, 0);
    for (const auto &[key, stored] : { std::pair { SettingsKeys::ScheduleDisable, scheduler },
             std::pair { SettingsKeys::SpoolerDisable, spooler } }) {
        const QString now = switchedOn ? u"1"_s : stored;
        QCOMPARE(settings.GetFileValue(key), now);
        // Each check box has the settings key as its object name. It is ticked, and its text red,
        // exactly while its stage stays off ("0").
        auto *box = child<QCheckBox>(form, key);
        QCOMPARE(box->isChecked(), now == u"0"_s);
        QCOMPARE(box->palette().color(QPalette::WindowText) == red, now == u"0"_s);
    }
}

void TestSchedulePage::testSpoolerActions()
{
    TestClock clock(at(2005, 10, 9, 12));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QString status
        = u"Error: refused\r\nMaximum number of attempts reached. Report Disabled"_s;
    // A file entry that was disabled after 20 attempts, with a two-line status.
    const qint64 id = addEntry(ReportSpooler::FileTarget, at(2005, 9, 29, 3), 1, status, 20);
    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ListviewEx *spooled = grid(form, u"SpooledReports"_s);
    clickRow(spooled, 1);

    // Enable Report makes the entry due at once with no attempts; its status stays.
    button(form, u"DisableReport"_s)->click();
    // Enabling clears the disabled mark and the attempts and makes the entry due at the clock's
    // current time. The status text is left as it was.
    auto entry = ReportSpooler::ReadEntry(id);
    QVERIFY(!entry->disabled);
    QCOMPARE(entry->attemptsMade, 0);
    QCOMPARE(entry->nextSendTime, clock.currentDateTime());
    QCOMPARE(entry->status, status);
    QCOMPARE(button(form, u"DisableReport"_s)->text(), u"Disable Report"_s);
    button(form, u"DisableReport"_s)->click();
    QVERIFY(ReportSpooler::ReadEntry(id)->disabled);
    QVERIFY(ExecuteStatement(
        u"update ReportSpooler set AttemptsMade = 7 where UniqueID = ?"_s, { id }));
    // Moving the clock on by a minute lets the Send Now time be told apart from the earlier Enable
    // time. Send Now also enables the entry and zeroes the attempts set to 7 above.
    clock.advanceSeconds(60);
    button(form, u"SendNow"_s)->click();
    entry = ReportSpooler::ReadEntry(id);
    QVERIFY(!entry->disabled);
    QCOMPARE(entry->attemptsMade, 0);
    QCOMPARE(entry->nextSendTime, clock.currentDateTime());

    // View Errors shows the whole status beside the main window, which stays usable.
    button(form, u"ViewErrors"_s)->click();
    // The log window is found as a child of the form, and it is not modal.
    auto *log = form.findChild<ActivityLog *>();
    QVERIFY(log);
    QVERIFY(log->isVisible());
    QVERIFY(!log->isModal());
    QCOMPARE(log->windowTitle(), u"Send e-mail error log"_s);
    // Line ends are made the same on both sides, so only the text itself is compared.
    QCOMPARE(log->log().replace(u"\r\n"_s, u"\n"_s), QString(status).replace(u"\r\n"_s, u"\n"_s));
    log->close();

    const QString question = u"Are you sure you want to delete the selected report?"_s;
    // Cancel and No both keep the entry and its row; each click still asks, which is why three
    // identical questions are recorded by the end.
    for (const QMessageBox::StandardButton answer : { QMessageBox::Cancel, QMessageBox::No }) {
        Messages::setNextAnswer(answer);
        button(form, u"DeleteReport"_s)->click();
        QVERIFY(ReportSpooler::ReadEntry(id));
        QCOMPARE(spooled->Rows()->Count(), 1);
    }
    Messages::setNextAnswer(QMessageBox::Yes);
    button(form, u"DeleteReport"_s)->click();
    QCOMPARE(shownTexts(), (QStringList { question, question, question }));
    QVERIFY(!ReportSpooler::ReadEntry(id));
    QCOMPARE(spooled->Rows()->Count(), 0);
    // With the spooler list empty, none of its buttons stays enabled.
    QCOMPARE(enabled(form, kSpoolerButtons), QStringList());
}

// However narrow the window, every column of both lists shows: the widest give way alike, the
// narrow ones keep their widths; in a wide window every column is as wide as its texts.
void TestSchedulePage::testColumnsFitTheWindow()
{
    TestClock clock(at(2005, 9, 29, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // A long name, address and status make the columns wide enough to need shrinking in a narrow
    // window.
    const qint64 someone
        = AddressBook().Add(u"Projection Booth Manager"_s, u"booth.manager@riverside.example"_s);
    addSchedule(2, at(2005, 10, 3, 6), true, true, { someone });
    addEntry(someone, at(2005, 9, 29, 3), 0,
        u"The mail server mail.riverside.example refused the message: 554 5.7.1 relaying denied "
        "for booth.manager@riverside.example, the sender is not allowed to send from this "
        "address"_s);
    MainForm form(fixture.folder());
    form.resize(1800, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ListviewEx *schedules = grid(form, u"Schedules"_s);
    ListviewEx *spooled = grid(form, u"SpooledReports"_s);
    const auto widths = [](const ListviewEx *list) {
        QList<int> result;
        for (int column = 1; column <= list->Columns()->Count(); ++column)
            result << list->Columns()->Item(column)->Width();
        return result;
    };
    const auto allShown = [](const ListviewEx *list) {
        // The rightmost surface pixel left of the vertical scroll bar. ColumnAt returns 0 there
        // when no column reaches that far, that is, when every column ends inside the view.
        const int right = list->surfaceSize().width()
            - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) - 1;
        return list->ColumnAt(right) == 0;
    };
    // Wide: the status as wide as the lists make the longest texts.
    const int statusWidth = qRound(5000 + 20 * FormResize::twipsPerPixelX(spooled));
    QTRY_COMPARE(spooled->Columns()->Item(7)->Width(), statusWidth);
    const QList<int> natural = widths(spooled);

    // Half a 1920 x 1080 screen, as on a first start: the attempts and the disabled mark keep
    // their widths.
    form.resize(960, 540);
    QTRY_VERIFY(allShown(spooled));
    QVERIFY(allShown(schedules));
    // The QList is indexed from 0, so [3] and [5] are column 4 (attempts) and column 6 (disabled
    // mark), which keep their widths. [6] is the status column, which gives way.
    QCOMPARE(widths(spooled)[3], natural[3]);
    QCOMPARE(widths(spooled)[5], natural[5]);
    QVERIFY(widths(spooled)[6] < natural[6]);

    // The smallest window.
    form.resize(0, 0);
    QTRY_VERIFY(allShown(spooled));
    QVERIFY(allShown(schedules));
    for (const ListviewEx *list : { schedules, spooled }) {
        for (const int width : widths(list))
            QVERIFY(width >= 400);
    }

    form.resize(1800, 800);
    // Widening again brings back exactly the widths measured before.
    QTRY_COMPARE(widths(spooled), natural);
}

// View Errors shows a long status whole, wrapped to the window's width.
void TestSchedulePage::testViewErrorsWrapsTheStatus()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Six copies of one sentence, trimmed of the trailing space, which is far longer than one line
    // of the box.
    const QString status
        = QString(u"The mail server refused the message. "_s).repeated(6).trimmed();
    addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3), 0, status);
    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    clickRow(grid(form, u"SpooledReports"_s), 1);
    button(form, u"ViewErrors"_s)->click();
    auto *log = form.findChild<ActivityLog *>();
    QVERIFY(log);
    QVERIFY(QTest::qWaitForWindowExposed(log));
    const auto *text = log->findChild<QPlainTextEdit *>(u"Log"_s);
    QCOMPARE(text->toPlainText(), status);
    // The box lays its text out when asked for a block's place.
    const QTextBlock block = text->document()->firstBlock();
    // Asking for the block's bounding rectangle makes the box lay the text out. More than one line
    // then shows the text wrapped, and a horizontal scroll range of 0 shows nothing sticks out.
    QTRY_VERIFY(text->document()->documentLayout()->blockBoundingRect(block).isValid()
        && block.layout()->lineCount() > 1);
    QCOMPARE(text->horizontalScrollBar()->maximum(), 0);
    log->close();
}

// A connected tick runs the pass: print jobs go through the browser and the printing wait.
void TestSchedulePage::testPassOnTick()
{
    // At 04:10 the daily schedule stored below, due at 03:00, is already due.
    TestClock clock(at(2005, 9, 29, 4, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    Site site(fixture.folder());
    QVERIFY2(site.started, qPrintable(site.error));
    // "1" switches the scheduler and the spooler on, so the tick both spools and sends.
    SettingsFile::instance().SetFileValue(SettingsKeys::ScheduleDisable, u"1"_s);
    SettingsFile::instance().SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    addSchedule(1, at(2005, 9, 29, 3), true, true);

    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(site.connect(form.Router()));
    // The browser prints through a PDF printer into the fixture folder, so a printed page becomes
    // a non-empty file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fixture.folder() + u"/printed.pdf"_s);
    child<WebBrowser>(form, u"WebBrowser"_s)->setPrinter(&printer);

    // The tick is emitted by hand and handled before emit returns, so the checks that follow see
    // the finished pass.
    Q_EMIT form.Session().connectedTick();
    QCOMPARE(grid(form, u"SpooledReports"_s)->Rows()->Count(), 0);
    QVERIFY(QFile(fixture.folder() + u"/printed.pdf"_s).size() > 0);
    // The saved report's file name carries the day before the clock's date.
    QVERIFY(QFile::exists(fixture.folder() + u"/Daily Summary Report2005_09_28.htm"_s));
    // The schedule's next date has moved on by a day, to 30 September at 3:00.
    QCOMPARE(grid(form, u"Schedules"_s)->Rows()->Item(1)->Cell(2)->Text(),
        u"Friday, September 30, 2005 - 3:00 AM"_s);
    QCOMPARE(form.statusText(), u"Status"_s);

    // A printer that fails: the entry waits with the reason.
    printer.setOutputFileName(fixture.folder() + u"/missing/printed.pdf"_s);
    const qint64 id = addEntry(ReportSpooler::PrintTarget, at(2005, 9, 29, 3));
    clock.advanceSeconds(1);
    Q_EMIT form.Session().connectedTick();
    QCOMPARE(ReportSpooler::ReadEntry(id)->status,
        u"Report did not print: the printer reported an error."_s);
    // The failed entry stays in the list with one attempt counted in column 4, and its status
    // gives the reason.
    QCOMPARE(grid(form, u"SpooledReports"_s)->Rows()->Item(1)->Cell(4)->Text(), u"1"_s);
    form.Router().CloseConnection();
}

// Cancelling the sending window stops the pass and ticks "Disable Report Spooler".
void TestSchedulePage::testCancelSwitchesSpoolerOff()
{
    // At 04:10 both entries added below, dated 03:00, are due.
    TestClock clock(at(2005, 9, 29, 4, 10));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    Site site(fixture.folder());
    QVERIFY2(site.started, qPrintable(site.error));
    QVERIFY(QDir(fixture.folder()).mkdir(u"mail"_s));
    auto smtp = std::make_unique<SmtpServerProcess>();
    // Started with --stall-data, so the first message waits on the server until the test cancels
    // it.
    QVERIFY2(smtp->start(fixture.folder() + u"/mail"_s, { u"--stall-data"_s }),
        qPrintable(smtp->error()));
    SettingsFile &settings = SettingsFile::instance();
    // Only the spooler is switched on here, sending through the local SMTP server with no
    // authentication.
    settings.SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::emailServer, u"127.0.0.1:%1"_s.arg(smtp->port()));
    settings.SetFileValue(SettingsKeys::emailFromAddress, u"reports@cine-nord.example"_s);
    settings.SetFileValue(SettingsKeys::emailAuthType, u"None"_s);
    AddressBook book;
    const qint64 first = addEntry(book.Add(u"Anna"_s, u"anna@site.example"_s), at(2005, 9, 29, 3));
    const qint64 second = addEntry(book.Add(u"Ben"_s, u"ben@site.example"_s), at(2005, 9, 29, 3));

    MainForm form(fixture.folder());
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(site.connect(form.Router()));
    // The check box bears the settings key as its name; unticked means the spooler is on.
    auto *box = child<QCheckBox>(form, SettingsKeys::SpoolerDisable);
    QVERIFY(!box->isChecked());

    // The user cancels while the first message waits for the server.
    Sendingemail &window = form.SendingWindow();
    bool cancelled = false;
    QTimer cancel;
    cancel.setInterval(200);
    // Polls every 200 ms for the sending window. The first time it is visible, it waits 300 ms
    // more, spinning the event loop so the send reaches the stall, then presses Cancel. The flag
    // stops a second press.
    connect(&cancel, &QTimer::timeout, &window, [&] {
        if (window.isVisible() && !cancelled) {
            cancelled = true;
            QTest::qWait(300);
            child<QPushButton>(window, u"CancelButton"_s)->click();
        }
    });
    cancel.start();
    QTimer guard;
    guard.setSingleShot(true);
    // A last resort that cancels the connection directly after 30 s. The window is the context, so
    // the connection is dropped if the window goes away first.
    connect(&guard, &QTimer::timeout, &window, [&window] { window.connection().Cancel(); });
    guard.start(30000);
    Q_EMIT form.Session().connectedTick();
    QVERIFY(cancelled);
    // The guard still running shows that the Cancel button, not the guard, ended the pass.
    QVERIFY(guard.isActive());

    QVERIFY(box->isChecked());
    QCOMPARE(box->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Cancel switched the spooler off: the box is ticked and red, and the stored setting is "0".
    QCOMPARE(settings.GetFileValue(SettingsKeys::SpoolerDisable), u"0"_s);
    // Only the first entry was tried, and it counts one attempt; the second was never reached.
    QCOMPARE(ReportSpooler::ReadEntry(first)->attemptsMade, 1);
    QCOMPARE(ReportSpooler::ReadEntry(second)->attemptsMade, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
    form.Router().CloseConnection();
    // The window closes while the stalled server still holds the connection: the sender's
    // closing QUIT waits only briefly for an answer that never comes.
}

QTEST_MAIN(TestSchedulePage)
#include "tst_schedulepage.moc"
