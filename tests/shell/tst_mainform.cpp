/*
 * A Qt Test suite that drives the main report window only through its child widgets, menu actions
 * and static helpers. Each test builds a ReportFixture program folder and checks that it is ready,
 * constructs MainForm on that folder, finds children by object name, clicks or triggers them, then
 * checks widget state, settings values, the written Report.htm and what the browser shows. init
 * puts Messages and FileDialogs into scripted mode so that queued answers and paths take the place
 * of real dialogs, and cleanup empties those scripts after every row. Tests that depend on the
 * time fix it with TestClock, and the synchronisation tests also start a simulated router or a
 * PostgreSQL process.
 */
#include "shell/mainform.h"
#include "chain/chainconnection.h"
#include "chain/chainschema.h"
#include "chainsite.h"

#include "controlfactory.h"
#include "core/chainsettings.h"
#include "listviewex.h"

#include "core/database.h"
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/gui/emailtoform.h"
#include "delivery/gui/printingreport.h"
#include "driverdatabase.h"
#include "driverservice.h"
#include "eventgenerator.h"
#include "events/eventlog.h"
#include "events/gui/eventeditor.h"
#include "modalhelper.h"
#include "postgresprocess.h"
#include "privateloopback.h"
#include "reportfixture.h"
#include "reports/htmlreports.h"
#include "router/serverconnection.h"
#include "siteserver.h"
#include "testclock.h"
#include "ui/filedialogs.h"
#include "ui/formresize.h"
#include "ui/messages.h"
#include "ui/webbrowser.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The exact text of the first box that GenerageReport shows when the last event log
// synchronisation is stale. Tests compare whole lists of shown texts against it, so any change in
// the form's wording must be made here as well.
const QString kSyncQuestion
    = u"The Event Log has not been synchronized recently.  Would you like to synchronize the "
      "Event Log before generating the report?"_s;
// The note that a report carries when the user answers No to the synchronisation question.
// testGenerageReport looks for it right after the "<BR>*&nbsp&nbsp&nbsp" marker.
const QString kNotSynchronizedNote
    = u"User choose not to synchronize the event log before generating the report."_s;
// Long after the synchronisation of testRecentSynchronisation: the last run is always stale.
const QDateTime kStaleNow(QDate(2027, 1, 13), QTime(10, 0));

// Returns an empty array when the file cannot be opened, so a missing report reads the same as an
// empty one. Tests that must tell the two apart call QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only if the file opens and every byte is written. A short write therefore counts as a
// failure, and the QVERIFY around each call stops the test before a half-written page is used.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// findChild searches the whole subtree by default, so each object name looked up here must be
// unique under the form. It returns null when nothing matches. Most callers use the result without
// checking it, so their names must match the form exactly.
template <typename T> T *child(const QObject &parent, const QString &name)
{
    return parent.findChild<T *>(name);
}

// The report viewer, found by its object name. The tests navigate it, give it a printer, and read
// its location, its loaded state and its plain text.
WebBrowser *browser(const MainForm &form)
{
    return child<WebBrowser>(form, u"WebBrowser"_s);
}

// Chooses the visible text by widget kind: the button text, the label text or the group box title.
// Any other widget gives an empty string, which matches the data rows that leave the text empty
// for frames, combo boxes and date edits.
QString caption(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return QString();
}

// Flattens the recorded message boxes into their texts, in the order they were shown. Callers
// compare the whole list, so both the number of boxes and their order matter; mid(1) is used
// elsewhere to drop the synchronisation question.
QStringList shownTexts()
{
    QStringList texts;
    const QList<Messages::Shown> shown = Messages::shown();
    for (const Messages::Shown &box : shown)
        texts.append(box.text);
    return texts;
}

// findData returns -1 for a value that is not in the list, and setCurrentIndex(-1) clears the
// selection. testUpdateReportDate uses 401 to make a call that changes nothing, and
// testEmailReport passes -1 to leave no report selected.
void selectReport(MainForm &form, int itemData)
{
    auto *select = child<QComboBox>(form, u"ReportSelect"_s);
    select->setCurrentIndex(select->findData(itemData));
}

// Matches each tab on its data key, not its caption. The loop does not stop at the first match, so
// with duplicate keys the last matching tab wins. Setting the current index is what makes the form
// switch pages, as testTabs checks.
void showTab(MainForm &form, const QString &key)
{
    QTabBar *tabs = child<QTabBar>(form, u"TabStrip"_s);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabData(i).toString() == key)
            tabs->setCurrentIndex(i);
    }
}

// A PDF printer writing to \a path.
std::unique_ptr<QPrinter> pdfPrinter(const QString &path)
{
    // Printing to PDF means that no real printer is needed. The tests then read the file's first
    // bytes for "%PDF" to tell whether a print reached it.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
}

// Runs ShowForm of a printing dialog owned by \a form; a guard ends a wait that hangs.
bool showPrinting(MainForm &form, int timeoutMs = 5000)
{
    // The dialog's own "Timer" is set to timeoutMs so that its wait ends on its own schedule. The
    // guard fires 10 s later and rejects the dialog so that a wait which never ends still returns.
    // With the default of 5000 ms the guard fires at 15000 ms. ShowForm's return value is what
    // callers compare.
    PrintingReport dialog(&form);
    child<QTimer>(dialog, u"Timer"_s)->setInterval(timeoutMs);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(
        &guard, &QTimer::timeout, &dialog, [&dialog] { dialog.done(QDialog::Rejected); });
    guard.start(timeoutMs + 10000);
    return dialog.ShowForm(u"Printing Report ...\r\nDaily Summary"_s);
}

} // namespace

// QTest runs the private slots in the order they are declared. Each _data slot feeds rows to the
// test of the same name, and init and cleanup run around every row, so every row starts with empty
// message and file dialog scripts.
class TestMainForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void testOpensWithSpecifiedControls_data();
    void testOpensWithSpecifiedControls();
    void testOpensWithSpecifiedMenus();
    void testSettingsMenuOpensItsWindows();
    void testLoading();
    void testSwitches_data();
    void testSwitches();
    void testTabs();
    void testStatusLine();
    void testUpdateReportDate_data();
    void testUpdateReportDate();
    void testGenerageReport_data();
    void testGenerageReport();
    void testReportFromUnreadableTable();
    void testSynchronizeMenuFailure();
    void testRecentSynchronisation();
    void testChainPushAfterSynchronisation();
    void testPrintHook_data();
    void testPrintHook();
    void testOpenReport();
    void testPrintReportAsksForPrinter();
    void testEmailReport_data();
    void testEmailReport();
    void testSaveReport_data();
    void testSaveReport();
    void testSaveReportAddsSuffix();
    void testAutoSizeColumns_data();
    void testAutoSizeColumns();
    void testResize();
    void testShutdownHandler();
};

void TestMainForm::initTestCase()
{
    // A fixed en-US locale makes QLocale().toString(date, LongFormat) give the same text in the
    // expected report titles and mail subjects as in what the form produces, whatever the
    // machine's locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMainForm::init()
{
    // In scripted mode the boxes and file dialogs are recorded in their shown() lists and answered
    // from queues filled by setNextAnswer and setNextPath, so no test blocks on a modal window.
    Messages::setScripted(true);
    FileDialogs::setScripted(true);
}

void TestMainForm::cleanup()
{
    // Clears both the recorded boxes and any answers left unused, so that leftovers from one row
    // cannot answer a question in the next.
    Messages::resetScript();
    FileDialogs::resetScript();
}

void TestMainForm::testOpensWithSpecifiedControls_data()
{
    // One row per widget: its object name, its caption as read by caption(), its FormResize tag
    // property, its tool tip and whether it starts enabled.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");

    // The tool tip defaults to empty and the enabled flag to true, so most rows give only a name,
    // a caption and a tag. The row is named after the widget.
    const auto row = [](const QString &name, const QString &text, const QString &tag,
                         const QString &toolTip = {}, bool enabled = true) {
        QTest::newRow(qPrintable(name)) << name << text << tag << toolTip << enabled;
    };
    // The tags are compared as whole strings, so the order of the keywords counts: "posbottom
    // posright" would not match "posright posbottom".
    const QString bottom = u"posbottom"_s;
    const QString corner = u"posbottom posright"_s;
    const QString stretch = u"holdright holdbottom"_s;
    row(u"StatusBar"_s, {}, u"posbottom holdright"_s);
    row(u"TabStrip"_s, {}, stretch);
    row(u"HTMLReportFrame"_s, {}, stretch);
    row(u"WebBrowser"_s, {}, stretch);
    row(u"Label1"_s, u"Report Type:"_s, bottom);
    row(u"ReportSelect"_s, {}, bottom);
    row(u"Label2"_s, u"Report End Date"_s, bottom);
    // The end date box starts disabled because the first report in the list is selected at
    // start-up, and testUpdateReportDate shows that only the custom items enable it.
    row(u"ToDate"_s, {}, bottom, {}, false);
    row(u"GenerageReport"_s, u"Generate Report"_s, bottom);
    row(u"ScheduleFrame"_s, {}, stretch);
    row(u"Frame3"_s, u"Schedules"_s, u"scalebottom holdright"_s);
    // The grids fill hosts that carry their layout keywords.
    row(u"SchedulesHost"_s, {}, u"holdbottom holdright"_s);
    row(u"ScheduleDisable"_s, u"Disable Scheduler"_s, bottom);
    // Of the schedule buttons, only CreateSchedule starts enabled; the others wait for a
    // selection. The tool tips are compared character for character, spacing included.
    row(u"CreateSchedule"_s, u"Create Schedule"_s, corner,
        u"Click here to create a new report schedule."_s);
    row(u"EditSchedule"_s, u"Edit Schedule"_s, corner,
        u"Click here to edit the selected report schedule."_s, false);
    row(u"DeleteSchedule"_s, u"Delete Schedule"_s, corner,
        u"Click here to delete the selected report schedule."_s, false);
    row(u"RunSchedule"_s, u"Run Schedule"_s, corner,
        u"Click here to run the selected  schedule now."_s, false);
    row(u"DisableSchedule"_s, u"Disable Sched"_s, corner,
        u"Click here to disable/enable the selected  schedule"_s, false);
    row(u"Frame1"_s, u"Reports waiting to be e-mailed/printed"_s,
        u"scaletop holdright holdbottom"_s);
    row(u"SpooledReportsHost"_s, {}, u"holdright holdbottom"_s);
    row(u"SpoolerDisable"_s, u"Disable Report Spooler"_s, bottom);
    // The spooler buttons also start disabled until a report is selected in the grid.
    row(u"ViewErrors"_s, u"View Errors"_s, corner, u"Click here to view all status error details"_s,
        false);
    row(u"DeleteReport"_s, u"Delete Report"_s, corner,
        u"Click here to delete the selected report schedule."_s, false);
    row(u"DisableReport"_s, u"Disable Report"_s, corner,
        u"Click here to enable/disable the selected report"_s, false);
    row(u"SendNow"_s, u"Send Now"_s, corner,
        u"Click here to send selected report now (resets 'Attempts' and 'Next Send Time')"_s,
        false);
    row(u"Frame2"_s, {}, u"holdbottom novertsize holdright"_s);
}

void TestMainForm::testOpensWithSpecifiedControls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    // Each row gets a fresh fixture and form, and isReady is checked first because MainForm is
    // built on the fixture's folder.
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    QCOMPARE(form.windowTitle(), u"Showpulse"_s);

    // A missing widget gives null. QVERIFY ends the row there, before caption() or property()
    // would use the pointer.
    const QWidget *widget = child<QWidget>(form, name);
    QVERIFY(widget);
    QCOMPARE(caption(widget), text);
    // The layout keywords are read from the dynamic property that FormResize uses, compared as a
    // string.
    QCOMPARE(widget->property(FormResize::tagProperty).toString(), tag);
    QCOMPARE(widget->toolTip(), toolTip);
    QCOMPARE(widget->isEnabled(), enabled);
}

void TestMainForm::testOpensWithSpecifiedMenus()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());

    // Entry: object name, caption ("-" for a separator), enabled, visible.
    struct Entry
    {
        QString name;
        QString text;
        bool enabled;
        bool visible;
    };
    // Menus and their entries are listed in the order the menu bar must hold them. The counts are
    // compared first, so an extra or missing action fails on size before any entry is checked.
    const QList<std::pair<QString, QList<Entry>>> menus {
        { u"File"_s,
            { { u"Reconnect"_s, u"Reconnect to Router"_s, true, false },
                { u"ReconnectSep"_s, u"-"_s, true, false },
                { u"OpenReport"_s, u"Open Report"_s, false, true },
                { u"SaveReport"_s, u"Save Report"_s, false, true },
                { u"filesep3"_s, u"-"_s, true, true },
                { u"emailReport"_s, u"e-mail Report"_s, false, true },
                { u"PrintReport"_s, u"Print Report"_s, false, true },
                { u"FileSep1"_s, u"-"_s, true, true } } },
        { u"Admin"_s,
            { { u"SelectDriver"_s, u"Select Tarvik Driver"_s, true, true },
                { u"RouterConnectionSetup"_s, u"Router Connection Setup"_s, true, true },
                { u"EditLocationInfo"_s, u"Location Info"_s, true, true },
                { u"DatabaseSettingsMenu"_s, u"Database Settings"_s, true, true },
                { u"emailSetup"_s, u"e-mail Setup"_s, true, true } } },
        { u"Settings"_s,
            { { u"SetupProblemCodes"_s, u"Problem Codes"_s, true, true },
                { u"SetupOperatorIDs"_s, u"Operator IDs"_s, true, true } } },
        { u"Utilities"_s,
            { { u"GetTarvikEvents"_s, u"Synchronize Tarvik Events"_s, true, true } } },
        { u"Users"_s, { { u"LogOnMenu"_s, u"Log On"_s, true, true } } },
    };
    // The menus' object names, paired by index with the titles above. They differ from the titles
    // ("file" for File, "UserSettings" for Settings, "UserS" for Users), so both are checked.
    const QStringList menuNames { u"file"_s, u"Admin"_s, u"UserSettings"_s, u"Utilities"_s,
        u"UserS"_s };

    const QList<QAction *> bar = form.menuBar()->actions();
    QCOMPARE(bar.size(), menus.size());
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QMenu *menu = bar.at(m)->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), menuNames.at(m));
        QCOMPARE(menu->title(), menus.at(m).first);
        const QList<QAction *> actions = menu->actions();
        const QList<Entry> &entries = menus.at(m).second;
        QCOMPARE(actions.size(), entries.size());
        for (qsizetype e = 0; e < entries.size(); ++e) {
            const QAction *action = actions.at(e);
            const Entry &entry = entries.at(e);
            QCOMPARE(action->objectName(), entry.name);
            // A separator is compared as "-", which lets the entry list name separators alongside
            // real captions.
            QCOMPARE(action->isSeparator() ? u"-"_s : action->text(), entry.text);
            QCOMPARE(action->isVisible(), entry.visible);
            // A hidden entry reads as disabled whatever it will be when shown.
            if (entry.visible)
                QVERIFY2(action->isEnabled() == entry.enabled, qPrintable(entry.name));
        }
    }

    // The entries start-up wires itself.
    QCOMPARE(form.Reconnect, child<QAction>(form, u"Reconnect"_s));
    // Each public action pointer must be the same QAction that the menu holds under that name. A
    // member pointing at another action would pass the menu checks above but fail here.
    QCOMPARE(form.ReconnectSep, child<QAction>(form, u"ReconnectSep"_s));
    QCOMPARE(form.SelectDriver, child<QAction>(form, u"SelectDriver"_s));
    QCOMPARE(form.RouterConnectionSetup, child<QAction>(form, u"RouterConnectionSetup"_s));
    QCOMPARE(form.LogOnMenu, child<QAction>(form, u"LogOnMenu"_s));
    QCOMPARE(form.EditLocationInfo, child<QAction>(form, u"EditLocationInfo"_s));
}

void TestMainForm::testSettingsMenuOpensItsWindows()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());

    // Records the dialog's parent from inside the callback, then rejects the dialog so that the
    // triggered action can return.
    QWidget *editorOwner = nullptr;
    ModalHelper<EventEditor> editor([&](EventEditor *dialog) {
        editorOwner = dialog->parentWidget();
        dialog->reject();
    });
    // trigger() runs the slot at once, so ran() can be checked on the very next line.
    child<QAction>(form, u"SetupProblemCodes"_s)->trigger();
    QVERIFY(editor.ran());
    // The problem code editor must be owned by the main form.
    QCOMPARE(editorOwner, &form);

    // Without a connection the operator list cannot be had, and says so instead of opening.
    child<QAction>(form, u"SetupOperatorIDs"_s)->trigger();
    // Exactly one box, whose text starts with the fixed first line. The rest holds the error
    // detail and is not compared.
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.constFirst().text.startsWith(u"Could not get Operator ID information.\r\n"_s),
        qPrintable(shown.constFirst().text));
}

void TestMainForm::testLoading()
{
    // The clock is fixed before the form exists because the form fills the end date box while it
    // is being built; the later check expects the clock's day.
    TestClock clock(QDateTime(QDate(2026, 3, 11), QTime(9, 30)));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // The location name is stored before the form is built because the start page is written
    // during construction, and its header must carry the name.
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationName, u"Riverside 8"_s);
    MainForm form(fixture.folder());

    // The start page: the site header in Report.htm, shown in the browser.
    const QString report = fixture.folder() + u"/Report.htm"_s;
    // The start page holds only the site header. The absence of "Summary Report" shows that no
    // report was generated at start-up.
    const QByteArray page = readFile(report);
    QVERIFY(page.startsWith("<html><head><title> </title></head>"));
    QVERIFY(page.contains("Riverside 8"));
    QVERIFY(!page.contains("Summary Report"));
    QCOMPARE(browser(form)->LocationURL(), report);
    // The browser loads asynchronously, so its text is polled for up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(browser(form)->toPlainText().contains(u"Riverside 8"_s), 5000);

    // The router connection object, not connected yet, keeping its files in the program folder.
    QVERIFY(!form.Router().Connected());
    // The router object's client id file lives in the fixture folder, next to the other program
    // files.
    QCOMPARE(QFileInfo(form.Router().clientIdFilePath()).absolutePath(), fixture.folder());

    const auto *select = child<QComboBox>(form, u"ReportSelect"_s);
    const QStringList texts { u"Daily - Today"_s, u"Daily - Yesterday"_s, u"Daily - Custom"_s,
        u"Weekly - This Week"_s, u"Weekly - Last Week"_s, u"Weekly - Custom"_s,
        u"Monthly - This Month"_s, u"Monthly - Last Month"_s, u"Monthly - Custom"_s,
        u"Quarterly - This Quarter"_s, u"Quarterly - Last Quarter"_s, u"Quarterly - Custom"_s };
    // Item data paired by index with the texts: the last digit follows the period (1 daily, 2
    // weekly, 3 monthly, 4 quarterly), and the hundreds follow the variant (0 current, 100 last,
    // 200 custom).
    const QList<int> data { 1, 101, 201, 2, 102, 202, 3, 103, 203, 4, 104, 204 };
    QCOMPARE(select->count(), texts.size());
    for (int i = 0; i < select->count(); ++i) {
        QCOMPARE(select->itemText(i), texts.at(i));
        QCOMPARE(select->itemData(i).toInt(), data.at(i));
    }
    QCOMPARE(select->currentText(), u"Daily - Today"_s);
    const auto *toDate = child<QDateEdit>(form, u"ToDate"_s);
    QCOMPARE(toDate->date(), QDate(2026, 3, 11));
    QVERIFY(!toDate->isEnabled());
    QVERIFY(toDate->calendarPopup());
    // A key released in the list brings the date up to the clock again.
    clock.advanceSeconds(24 * 60 * 60);
    QTest::keyRelease(child<QComboBox>(form, u"ReportSelect"_s), Qt::Key_Shift);
    QCOMPARE(toDate->date(), QDate(2026, 3, 12));

    QTabBar *tabs = child<QTabBar>(form, u"TabStrip"_s);
    // Two tabs, Schedule first and current. showTab finds them by their data keys, "Schedule" and
    // "Reports".
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabData(0).toString(), u"Schedule"_s);
    QCOMPARE(tabs->tabText(0), u"Schedule"_s);
    QCOMPARE(tabs->tabToolTip(0), u"Create schedule for reports to be e-mailed or printed"_s);
    QCOMPARE(tabs->tabData(1).toString(), u"Reports"_s);
    QCOMPARE(tabs->tabText(1), u"Reports"_s);
    QCOMPARE(tabs->tabToolTip(1), u"Reports that can be printed and e-mailed"_s);

    // With no message set, the status line reads just "Status", and the form has registered itself
    // as the current StatusLine.
    QCOMPARE(form.statusText(), u"Status"_s);
    QCOMPARE(&StatusLine::current(), &form);
}

void TestMainForm::testSwitches_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("written");
    // stored is the value written before the form opens (null for no key at all), ticked is the
    // box state the form shows, and written is the value the form stores back at start-up.
    QTest::newRow("absent: stage disabled") << QString() << true << u"0"_s;
    QTest::newRow("0") << u"0"_s << true << u"0"_s;
    QTest::newRow("1: stage runs") << u"1"_s << false << u"1"_s;
    QTest::newRow("not a number reads as 0") << u"yes"_s << true << u"0"_s;
    // " 2" reads as a number other than 0, so the stage runs: the box stays unticked and the value
    // is written back as "1".
    QTest::newRow("other numbers run") << u" 2"_s << false << u"1"_s;
}

void TestMainForm::testSwitches()
{
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    QFETCH(QString, written);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    SettingsFile &settings = SettingsFile::instance();
    // A null string leaves the keys unset, which tests the absent case apart from an explicit "0".
    if (!stored.isNull()) {
        settings.SetFileValue(SettingsKeys::ScheduleDisable, stored);
        settings.SetFileValue(SettingsKeys::SpoolerDisable, stored);
    }
    MainForm form(fixture.folder());

    // A red caption marks a ticked box, and ticked goes with a stored "0".
    const QColor red(255, 0, 0);
    // Each checkbox's object name is the settings key it stores, so the same string finds the
    // widget and reads the value.
    for (const QString &key : { SettingsKeys::ScheduleDisable, SettingsKeys::SpoolerDisable }) {
        auto *box = child<QCheckBox>(form, key);
        QCOMPARE(box->isChecked(), ticked);
        QCOMPARE(settings.GetFileValue(key), written);
        QCOMPARE(box->palette().color(QPalette::WindowText) == red, ticked);

        // Every click stores the switch and recolours the caption.
        box->click();
        // A click flips the box, so the stored value becomes the inverse of the new tick. For
        // example, a box ticked with "0" becomes unticked, stores "1" and loses its red caption.
        QCOMPARE(settings.GetFileValue(key), ticked ? u"1"_s : u"0"_s);
        QCOMPARE(box->palette().color(QPalette::WindowText) == red, !ticked);
    }
}

void TestMainForm::testTabs()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    // isVisible is only true for widgets in a shown window, so the form must be shown before the
    // pages are checked.
    form.show();
    const QWidget *reportPage = child<QWidget>(form, u"HTMLReportFrame"_s);
    const QWidget *schedulePage = child<QWidget>(form, u"ScheduleFrame"_s);
    const QList<QAction *> reportCommands { child<QAction>(form, u"OpenReport"_s),
        child<QAction>(form, u"SaveReport"_s), child<QAction>(form, u"emailReport"_s),
        child<QAction>(form, u"PrintReport"_s) };

    // Visiting Reports, then Schedule, then Reports again checks the switch in both directions and
    // the return to a page already seen.
    for (const QString &key : { u"Reports"_s, u"Schedule"_s, u"Reports"_s }) {
        showTab(form, key);
        const bool reports = key == u"Reports"_s;
        QCOMPARE(reportPage->isVisible(), reports);
        QCOMPARE(schedulePage->isVisible(), !reports);
        // All four report commands are enabled only while the Reports page is shown.
        for (const QAction *command : reportCommands)
            QCOMPARE(command->isEnabled(), reports);
    }
}

void TestMainForm::testStatusLine()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    {
        // The inner scope destroys the form before the final SetStatus call below.
        MainForm form(fixture.folder());
        StatusLine &line = StatusLine::current();
        QCOMPARE(&line, &form);
        // SetStatus shows its text after "Status: " and saves what it replaces.
        line.SetStatus(u"Running Scheduled Reports"_s);
        QCOMPARE(form.statusText(), u"Status: Running Scheduled Reports"_s);
        line.RestoreStatus();
        QCOMPARE(form.statusText(), u"Status"_s);

        // One slot: a second message overwrites what the first one saved.
        line.SetStatus(u"first"_s);
        // The second call saves "Status: first", so one RestoreStatus goes back only one step.
        line.SetStatus(u"second"_s);
        QCOMPARE(form.statusText(), u"Status: second"_s);
        line.RestoreStatus();
        QCOMPARE(form.statusText(), u"Status: first"_s);
    }
    // Gone with the window.
    StatusLine::current().SetStatus(u"after"_s);
}

void TestMainForm::testUpdateReportDate_data()
{
    // today drives TestClock, itemData picks the list item, and expected and enabled are the end
    // date box's resulting date and state.
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("itemData");
    QTest::addColumn<QDate>("expected");
    QTest::addColumn<bool>("enabled");

    const QDate wednesday(2026, 3, 11);
    QTest::newRow("Daily - Today") << wednesday << 1 << wednesday << false;
    QTest::newRow("Daily - Yesterday") << wednesday << 101 << QDate(2026, 3, 10) << false;
    // The day before the first of March in a leap year is the 29th of February.
    QTest::newRow("Daily - Yesterday on 1 March")
        << QDate(2028, 3, 1) << 101 << QDate(2028, 2, 29) << false;
    QTest::newRow("Weekly - This Week") << wednesday << 2 << wednesday << false;
    // "Last Week" ends on a Saturday. A Wednesday gives the Saturday four days earlier, a Sunday
    // gives the day before, and a Saturday gives the Saturday one week earlier, not itself.
    QTest::newRow("Weekly - Last Week on a Wednesday: Saturday")
        << wednesday << 102 << QDate(2026, 3, 7) << false;
    QTest::newRow("Weekly - Last Week on a Sunday")
        << QDate(2026, 3, 15) << 102 << QDate(2026, 3, 14) << false;
    QTest::newRow("Weekly - Last Week on a Saturday")
        << QDate(2026, 3, 14) << 102 << QDate(2026, 3, 7) << false;
    QTest::newRow("Monthly - This Month") << wednesday << 3 << wednesday << false;
    QTest::newRow("Monthly - Last Month") << wednesday << 103 << QDate(2026, 2, 28) << false;
    // "Last Month" gives the last day of the previous month, and in January that is the 31st of
    // December of the year before.
    QTest::newRow("Monthly - Last Month in January")
        << QDate(2026, 1, 20) << 103 << QDate(2025, 12, 31) << false;
    QTest::newRow("Quarterly - This Quarter") << wednesday << 4 << wednesday << false;
    // "Last Quarter" gives the last day of the quarter before. A day in May gives the end of
    // March, the first day of October gives the end of September, and the end of March, being in
    // the first quarter, gives the end of the previous December.
    QTest::newRow("Quarterly - Last Quarter")
        << QDate(2026, 5, 20) << 104 << QDate(2026, 3, 31) << false;
    QTest::newRow("Quarterly - Last Quarter on its first day")
        << QDate(2026, 10, 1) << 104 << QDate(2026, 9, 30) << false;
    QTest::newRow("Quarterly - Last Quarter in March")
        << QDate(2026, 3, 31) << 104 << QDate(2025, 12, 31) << false;
    // The custom items keep whatever the box held, here the date set by the test, and enable the
    // box for editing.
    for (int data : { 201, 202, 203, 204 })
        QTest::addRow("custom %d keeps the date", data)
            << wednesday << data << QDate(2025, 7, 4) << true;
}

void TestMainForm::testUpdateReportDate()
{
    QFETCH(QDate, today);
    QFETCH(int, itemData);
    QFETCH(QDate, expected);
    QFETCH(bool, enabled);
    TestClock clock(QDateTime(today, QTime(16, 45)));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    auto *toDate = child<QDateEdit>(form, u"ToDate"_s);
    // What the user left in the box; custom reports keep it.
    toDate->setDate(QDate(2025, 7, 4));

    selectReport(form, 401); // nothing: no such item
    selectReport(form, itemData);
    // The selection alone sets the date and the box's enabled state; no button is pressed.
    QCOMPARE(toDate->date(), expected);
    QCOMPARE(toDate->isEnabled(), enabled);
}

void TestMainForm::testGenerageReport_data()
{
    // answers are queued in the order the boxes appear, questions is how many boxes must appear,
    // generated says whether the report title must be in Report.htm, and note is the line the page
    // must carry. A note of "FAILURE" is expanded after the click into the failure text.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("generated");
    QTest::addColumn<QString>("note");

    using B = QMessageBox::StandardButton;
    // Cancel at the first question stops before anything is written.
    QTest::newRow("Cancel stops") << QList<int> { B::Cancel } << 1 << false << QString();
    QTest::newRow("No: the note says so")
        << QList<int> { B::No } << 1 << true << kNotSynchronizedNote;
    // Yes makes the form try to synchronise, which fails, and a second question follows: Yes
    // generates the report with the failure as its note, while No and Cancel both stop.
    QTest::newRow("Yes, sync fails, Yes: the failure is the note")
        << QList<int> { B::Yes, B::Yes } << 2 << true << u"FAILURE"_s;
    QTest::newRow("Yes, sync fails, No") << QList<int> { B::Yes, B::No } << 2 << false << QString();
    QTest::newRow("Yes, sync fails, Cancel")
        << QList<int> { B::Yes, B::Cancel } << 2 << false << QString();
}

void TestMainForm::testGenerageReport()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(bool, generated);
    QFETCH(QString, note);
    // The clock is long after any synchronisation, so the question always comes.
    TestClock clock(kStaleNow);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    const QDate day(2026, 12, 1);
    // Gives the report day one show so that the generated page has data.
    QVERIFY(fixture.addShow(1, 1, QDateTime(day, QTime(19, 0)), 7200, 0));
    MainForm form(fixture.folder());
    showTab(form, u"Reports"_s);
    // Item 201 is "Daily - Custom", which enables the box, so the date set next becomes the report
    // day.
    selectReport(form, 201);
    child<QDateEdit>(form, u"ToDate"_s)->setDate(day);

    // The answers are queued before the click because the boxes are answered from the queue while
    // the click is handled.
    for (int answer : answers)
        Messages::setNextAnswer(QMessageBox::StandardButton(answer));
    child<QPushButton>(form, u"GenerageReport"_s)->click();

    // Without a driver the synchronisation fails at once.
    const QString failure = EventLog::GetLastFailure();
    // The second box quotes the failure text between fixed lines, so it can only be built after
    // the click.
    QStringList expected { kSyncQuestion };
    if (questions > 1) {
        QVERIFY(!failure.isEmpty());
        expected.append(u"Could not synchronize event log.\r\n"_s + failure
            + u"\r\nWould you still like to generate the report?"_s);
    }
    QCOMPARE(shownTexts(), expected);
    // Every box offers Yes, No and Cancel.
    for (const Messages::Shown &box : Messages::shown())
        QCOMPARE(box.buttons, Messages::YesNoCancel);

    const QString report = fixture.folder() + u"/Report.htm"_s;
    const QString page = QString::fromLatin1(readFile(report));
    // The title uses the en-US long date set in initTestCase.
    const QString title
        = u"Daily Summary Report for "_s + QLocale().toString(day, QLocale::LongFormat);
    QCOMPARE(page.contains(title), generated);
    // The browser points at Report.htm whether or not a new report was written.
    QCOMPARE(browser(form)->LocationURL(), report);
    if (note == u"FAILURE"_s)
        note = u"Sychronizing Event Log database failed because: "_s + failure;
    if (!note.isEmpty())
        QVERIFY2(page.contains(u"<BR>*&nbsp&nbsp&nbsp"_s + note), qPrintable(page));
    if (generated)
        QTRY_VERIFY_WITH_TIMEOUT(browser(form)->toPlainText().contains(title), 5000);
}

void TestMainForm::testReportFromUnreadableTable()
{
    TestClock clock(kStaleNow);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // Renaming the column makes the DailySummary read fail once the report is generated.
    QVERIFY(ExecuteStatement(u"ALTER TABLE DailySummary RENAME COLUMN ShowCount TO Shows"_s));
    MainForm form(fixture.folder());
    showTab(form, u"Reports"_s);
    const QString report = fixture.folder() + u"/Report.htm"_s;
    // A snapshot of the start page, used to prove that a failed read leaves the file untouched.
    const QByteArray shown = readFile(report);

    // Said so, instead of a page of days without shows.
    Messages::setNextAnswer(QMessageBox::No);
    child<QPushButton>(form, u"GenerageReport"_s)->click();
    // mid(1) drops the synchronisation question, leaving only the read error box.
    const QStringList boxes = shownTexts().mid(1);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.constFirst().contains(u"cannot be read: no such column: ShowCount"_s),
        qPrintable(boxes.constFirst()));
    QCOMPARE(readFile(report), shown);
}

void TestMainForm::testSynchronizeMenuFailure()
{
    TestClock clock(kStaleNow);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // With a driver id stored but no router connected, the menu's synchronisation fails.
    SettingsFile::instance().SetFileValue(SettingsKeys::TarvikDriverID, u"1-3"_s);
    MainForm form(fixture.folder());

    child<QAction>(form, u"GetTarvikEvents"_s)->trigger();
    const QString failure = EventLog::GetLastFailure();
    QVERIFY(!failure.isEmpty());
    // The menu path has its own wording and a warning icon, different from GenerageReport's
    // question, and both are compared verbatim.
    QCOMPARE(shownTexts(), QStringList { u"Could not syncronize event log.\r\n"_s + failure });
    QCOMPARE(Messages::shown().constFirst().icon, QMessageBox::Warning);
}

void TestMainForm::testRecentSynchronisation()
{
    // The clock stays at the synchronisation time until it is advanced, so GetLastSyncTime can be
    // compared with it exactly.
    const QDateTime syncTime(QDate(2026, 3, 11), QTime(10, 0));
    TestClock clock(syncTime);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    {
        // Two days of shows in one house, before the synchronisation.
        DriverDatabase driver;
        // The block ends the DriverDatabase before the simulated router opens the same file.
        QVERIFY2(driver.create(fixture.folder() + u"/driver.db"_s), qPrintable(driver.lastError()));
        GeneratorOptions shows;
        shows.houses = 1;
        shows.days = 2;
        // Events end the day before the synchronisation time, so every event is earlier than the
        // sync.
        shows.endDate = syncTime.date().addDays(-1);
        EventGenerator generator(shows);
        QVERIFY2(generator.writeDatabase(driver), qPrintable(generator.errorString()));
    }
    ServeOptions options;
    options.dbPath = fixture.folder() + u"/driver.db"_s;
    QString error;
    // A null address means that no private loopback address could be picked; error says why.
    options.address = PickPrivateLoopback(&error);
    QVERIFY2(!options.address.isNull(), qPrintable(error));
    SiteServer site(options);
    QVERIFY2(site.start(&error), qPrintable(u"The simulated router cannot start: "_s + error));
    // The default driver id makes the form synchronise against the driver service that the
    // simulated router serves.
    SettingsFile::instance().SetFileValue(
        SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString());

    MainForm form(fixture.folder());
    ServerConnection &router = form.Router();
    router.SetType(2, u"Halden"_s);
    QVERIFY(router.Connect(options.address.toString(), u"Booth Showpulse"_s));
    // Connecting is asynchronous, so the state is polled for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(router.Connected(), 10000);

    // A successful synchronisation shows no box and stores the clock's current time as the last
    // sync.
    child<QAction>(form, u"GetTarvikEvents"_s)->trigger();
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(EventLog::GetLastSyncTime(), syncTime);
    // The status line tells how many events came.
    const qint64 copied
        = OpenQuery(u"select count(*) as Qty from EventLog"_s)->value(u"Qty"_s).toLongLong();
    QVERIFY(copied > 0);
    QCOMPARE(form.statusText(), u"Status: Event log synchronized: %1 new events"_s.arg(copied));

    // Within the hour: no question, no note.
    showTab(form, u"Reports"_s);
    auto *generate = child<QPushButton>(form, u"GenerageReport"_s);
    // Exactly one hour later no question is asked, so the check treats a full hour as still
    // recent. One second more brings the question back below.
    clock.advanceSeconds(60 * 60);
    generate->click();
    QCOMPARE(shownTexts(), QStringList());
    const QByteArray page = readFile(fixture.folder() + u"/Report.htm"_s);
    QVERIFY(page.contains("Daily Summary Report for "));
    QVERIFY(!page.contains("User choose"));
    QVERIFY(!page.contains("Sychronizing"));

    // Later the question comes back; Yes synchronises and the report carries no note.
    QVERIFY(QFile::remove(fixture.folder() + u"/Report.htm"_s));
    clock.advanceSeconds(1);
    Messages::setNextAnswer(QMessageBox::Yes);
    generate->click();
    QCOMPARE(shownTexts(), QStringList { kSyncQuestion });
    // Yes synchronised again, so the stored time is the clock's time, one hour and one second
    // after the first sync.
    QCOMPARE(EventLog::GetLastSyncTime(), Clock::currentDateTime());
    // The second synchronisation finds no events it does not already have.
    QCOMPARE(form.statusText(), u"Status: Event log synchronized: 0 new events"_s);
    const QByteArray later = readFile(fixture.folder() + u"/Report.htm"_s);
    QVERIFY(later.contains("Daily Summary Report for "));
    QVERIFY(!later.contains("Sychronizing"));
    // The connection is closed while the form and the simulated router still exist.
    router.CloseConnection();
}

void TestMainForm::testChainPushAfterSynchronisation()
{
    // A local PostgreSQL process stands in as the chain database. The owner connection creates the
    // schema and registers the site "booth-1".
    PostgresProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    Chain::Connection owner;
    QVERIFY(owner.open(server.address()));
    QString done;
    QVERIFY2(Chain::InitSchema(owner, &done, &error), qPrintable(error));
    QVERIFY2(Chain::AddSite(owner, u"booth-1"_s, &error), qPrintable(error));

    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    {
        DriverDatabase driver;
        QVERIFY2(driver.create(fixture.folder() + u"/driver.db"_s), qPrintable(driver.lastError()));
        GeneratorOptions shows;
        // Two houses over three days, with the generator's default end date.
        shows.houses = 2;
        shows.days = 3;
        EventGenerator generator(shows);
        QVERIFY2(generator.writeDatabase(driver), qPrintable(generator.errorString()));
    }
    ServeOptions options;
    options.dbPath = fixture.folder() + u"/driver.db"_s;
    options.address = PickPrivateLoopback(&error);
    QVERIFY2(!options.address.isNull(), qPrintable(error));
    SiteServer site(options);
    QVERIFY2(site.start(&error), qPrintable(u"The simulated router cannot start: "_s + error));
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::TarvikDriverID, DriverService::DefaultId.toString());
    // First a chain database nobody answers at.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    QVERIFY(ChainSettings::Store(u"booth-1"_s,
        u"host=127.0.0.1 port=%1 user=booth-1 dbname=chain"_s.arg(probe.serverPort()), settings));
    probe.close();

    MainForm form(fixture.folder());
    ServerConnection &router = form.Router();
    router.SetType(2, u"Halden"_s);
    QVERIFY(router.Connect(options.address.toString(), u"Booth Showpulse"_s));
    QTRY_VERIFY_WITH_TIMEOUT(router.Connected(), 10000);

    auto *synchronise = child<QAction>(form, u"GetTarvikEvents"_s);
    synchronise->trigger();
    QCOMPARE(shownTexts(), QStringList());
    // The push runs after the synchronisation and reports only through the status line, so the
    // line is polled for up to 20 s. No box is shown for the failure.
    QTRY_VERIFY_WITH_TIMEOUT(
        form.statusText().startsWith(u"Status: The push to the chain database failed"_s), 20000);

    // The next synchronisation tries again, and the push goes through.
    QVERIFY(ChainSettings::Store(u"booth-1"_s, server.address(u"booth-1"_s), settings));
    synchronise->trigger();
    const qint64 copied
        = OpenQuery(u"select count(*) as Qty from EventLog"_s)->value(u"Qty"_s).toLongLong();
    QVERIFY(copied > 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        form.statusText(), u"Status: Pushed %1 events to the chain database"_s.arg(copied), 20000);
    QCOMPARE(ChainEventCount(owner, u"booth-1"_s), copied);
    // After a successful push, the driver id is stored under ChainPushedDriver.
    QCOMPARE(settings.GetFileValue(SettingsKeys::ChainPushedDriver),
        DriverService::DefaultId.toString());
    router.CloseConnection();

    // The chain summary is one of the reports.
    showTab(form, u"Reports"_s);
    auto *select = child<QComboBox>(form, u"ReportSelect"_s);
    // The chain summary item is found by its text, and selecting it enables the end date box.
    const int chainSummary = select->findText(u"Chain Summary"_s);
    QVERIFY(chainSummary >= 0);
    select->setCurrentIndex(chainSummary);
    QVERIFY(child<QDateEdit>(form, u"ToDate"_s)->isEnabled());
    child<QPushButton>(form, u"GenerageReport"_s)->click();
    QCOMPARE(shownTexts(), QStringList());
    const QByteArray page = readFile(fixture.folder() + u"/Report.htm"_s);
    // The chain page names itself and the pushed site.
    QVERIFY(page.contains("Chain Weekly Summary"));
    QVERIFY(page.contains("booth-1"));
}

void TestMainForm::testPrintHook_data()
{
    // page is the file name opened in the browser, pageExists says whether it is written, output
    // is the PDF path under the folder, result is what ShowForm must return, and printed says
    // whether a PDF must appear.
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("pageExists");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("printed");

    QTest::newRow("Print.htm is printed") << u"Print.htm"_s << true << u"out.pdf"_s << true << true;
    QTest::newRow("missing page fails at once")
        << u"Print.htm"_s << false << u"out.pdf"_s << false << false;
    // The subfolder does not exist, so the PDF cannot be written and the dialog reports failure.
    QTest::newRow("failed print is no success")
        << u"Print.htm"_s << true << u"missing/out.pdf"_s << false << false;
    // Only a page named Print.htm is printed. Any other page leaves the dialog to time out with
    // false.
    QTest::newRow("other pages are not printed: time-out")
        << u"Report.htm"_s << true << u"out.pdf"_s << false << false;
}

void TestMainForm::testPrintHook()
{
    QFETCH(QString, page);
    QFETCH(bool, pageExists);
    QFETCH(QString, output);
    QFETCH(bool, result);
    QFETCH(bool, printed);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    const QString pdf = fixture.folder() + u'/' + output;
    const auto printer = pdfPrinter(pdf);
    // Giving the browser a printer lets it print without asking for one.
    browser(form)->setPrinter(printer.get());

    const QString path = fixture.folder() + u'/' + page;
    // Any earlier page is removed so that the missing-page row really has no file.
    QFile::remove(path);
    if (pageExists)
        QVERIFY(writeFile(path, "<html><body>Daily Summary Report</body></html>"));
    browser(form)->Navigate(path);
    // A page that is never printed ends with the time-out, here shortened.
    QCOMPARE(showPrinting(form, page == u"Print.htm"_s ? 5000 : 300), result);
    const QByteArray bytes = readFile(pdf);
    // A PDF file starts with "%PDF"; a missing or empty file means that nothing was printed.
    QCOMPARE(bytes.startsWith("%PDF"), printed);
}

void TestMainForm::testOpenReport()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    const QString pdf = fixture.folder() + u"/out.pdf"_s;
    const auto printer = pdfPrinter(pdf);
    browser(form)->setPrinter(printer.get());
    // The Reports tab is shown so that the report commands are enabled.
    showTab(form, u"Reports"_s);
    QAction *open = child<QAction>(form, u"OpenReport"_s);

    QVERIFY(QDir(fixture.folder()).mkpath(u"saved"_s));
    const QString saved = fixture.folder() + u"/saved/March.htm"_s;
    QVERIFY(writeFile(saved, "<html><body>March report</body></html>"));
    // The scripted open dialog returns this path when it is shown.
    FileDialogs::setNextPath(saved);
    open->trigger();
    QCOMPARE(browser(form)->LocationURL(), saved);
    QTRY_VERIFY_WITH_TIMEOUT(browser(form)->toPlainText().contains(u"March report"_s), 5000);
    // The first recorded dialog holds the title, the filters, the initial name and the start
    // folder that the form asked for.
    const FileDialogs::Shown dialog = FileDialogs::shown().constFirst();
    QCOMPARE(dialog.title, u"Select File to Open"_s);
    QCOMPARE(dialog.nameFilters, QStringList { u"HTML Reports (*.htm)"_s });
    QCOMPARE(dialog.initialName, QString());
    // The first dialog starts in the program folder, not where the executable lies.
    QCOMPARE(dialog.folder, fixture.folder());

    // Cancelled: the shown report stays. The dialog started where the last file was chosen.
    FileDialogs::setNextPath(QString());
    open->trigger();
    QCOMPARE(browser(form)->LocationURL(), saved);
    // The second dialog starts in the folder of the file chosen before, the saved subfolder.
    QCOMPARE(FileDialogs::shown().at(1).folder, fixture.folder() + u"/saved"_s);

    // A file named Print.htm is printed as soon as it has loaded.
    const QString print = fixture.folder() + u"/saved/Print.htm"_s;
    QVERIFY(writeFile(print, "<html><body>printed by hand</body></html>"));
    FileDialogs::setNextPath(print);
    open->trigger();
    // Printing follows the load, so the PDF is polled for. No box may appear along the way.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(pdf).startsWith("%PDF"), 5000);
    QCOMPARE(shownTexts(), QStringList());
}

void TestMainForm::testEmailReport_data()
{
    QTest::addColumn<int>("itemData");
    // The report the opened page was generated as, asked for on pageDay; 0: a page that names no
    // report, mailed under the report chosen and the end date box's day.
    QTest::addColumn<int>("pageType");
    QTest::addColumn<QDate>("pageDay");
    QTest::addColumn<QString>("reportName");
    const QDate none;
    // Plain pages are mailed under the selected item's period name and the end date box's day.
    QTest::newRow("daily") << 1 << 0 << none << u"Daily Summary Report"_s;
    QTest::newRow("last week") << 102 << 0 << none << u"Weekly Summary Report"_s;
    QTest::newRow("custom month") << 203 << 0 << none << u"Monthly Summary Report"_s;
    QTest::newRow("last quarter") << 104 << 0 << none << u"Quarterly Summary Report"_s;
    // With no item selected, the period name reads "Blank".
    QTest::newRow("nothing selected") << -1 << 0 << none << u"Blank Summary Report"_s;
    // A saved report opened from a file is mailed under its own name and day.
    QTest::newRow("saved daily report of the day before")
        << 1 << 1 << QDate(2026, 12, 12) << u"Daily Summary Report"_s;
    QTest::newRow("saved weekly report, daily chosen")
        << 1 << 2 << QDate(2026, 12, 5) << u"Weekly Summary Report"_s;
    QTest::newRow("saved quarterly report, nothing selected")
        << -1 << 4 << QDate(2026, 9, 30) << u"Quarterly Summary Report"_s;
}

void TestMainForm::testEmailReport()
{
    QFETCH(int, itemData);
    QFETCH(int, pageType);
    QFETCH(QDate, pageDay);
    QFETCH(QString, reportName);
    // The clock is one day after the saved daily report's day.
    TestClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    // A location name with a non-ASCII letter, which the subject must carry unchanged.
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationName, u"Ciné Nord"_s);
    MainForm form(fixture.folder());
    // The form is shown so that the mail dialog can be checked for visibility.
    form.show();
    showTab(form, u"Reports"_s);
    selectReport(form, itemData);
    // The end date box's day after selection is the expected subject date for plain pages.
    const QDate toDate = child<QDateEdit>(form, u"ToDate"_s)->date();

    // The page on screen is mailed, wherever it was opened from.
    const QString page = fixture.folder() + u"/saved.htm"_s;
    // GenerateReport builds a real report of the given type ending at 23:59 on pageDay, so the
    // page names its own report and day.
    const QString html = pageType == 0
        ? u"<html><body>Mailed report</body></html>"_s
        : HTMLReports::GenerateReport(pageType, DateText::wallClock(pageDay, QTime(23, 59)), {});
    QVERIFY(HTMLReports::WriteTextFile(page, html));
    FileDialogs::setNextPath(page);
    child<QAction>(form, u"OpenReport"_s)->trigger();
    // The mail is built from the shown page, so the test waits for it to load.
    QTRY_VERIFY_WITH_TIMEOUT(browser(form)->documentLoaded(), 5000);
    child<QAction>(form, u"emailReport"_s)->trigger();

    // The mail dialog is found by type as a child of the form.
    auto *dialog = form.findChild<emailToForm *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Subject format: location, " - ", report name, " - ", then the long date.
    QCOMPARE(dialog->Subject(),
        u"Ciné Nord - "_s + reportName + u" - "_s
            + QLocale().toString(pageType == 0 ? toDate : pageDay, QLocale::LongFormat));
    // The body is the page's HTML; surrounding whitespace is ignored.
    QCOMPARE(dialog->Body().trimmed(), html.trimmed());
    QCOMPARE(shownTexts(), QStringList());
    dialog->close();
}

void TestMainForm::testPrintReportAsksForPrinter()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    const QString pdf = fixture.folder() + u"/out.pdf"_s;
    const auto printer = pdfPrinter(pdf);
    browser(form)->setPrinter(printer.get());
    showTab(form, u"Reports"_s);

    // The print dialog is rejected as soon as it shows.
    ModalHelper<QPrintDialog> helper([](QPrintDialog *dialog) { dialog->reject(); });
    child<QAction>(form, u"PrintReport"_s)->trigger();
    QVERIFY(helper.ran());
    // Cancelled in the dialog: nothing printed, not even on the silent printer.
    QVERIFY(!QFile::exists(pdf));
}

void TestMainForm::testSaveReport_data()
{
    QTest::addColumn<QString>("opened"); // a report opened from another folder; "" for none
    QTest::addColumn<bool>("chosen");

    QTest::newRow("generated report is copied") << QString() << true;
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("report from another folder is copied") << u"Other.htm"_s << true;
    // Not the program folder's report of the same name.
    QTest::newRow("report from another folder named like the generated one")
        << u"Report.htm"_s << true;
}

void TestMainForm::testSaveReport()
{
    QFETCH(QString, opened);
    QFETCH(bool, chosen);
    TestClock clock(kStaleNow);
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    showTab(form, u"Reports"_s);
    // No skips synchronising, so a report is generated, carrying a note.
    Messages::setNextAnswer(QMessageBox::No);
    child<QPushButton>(form, u"GenerageReport"_s)->click();
    // The bytes that Save must copy. They are replaced below when another page is opened.
    QByteArray shown = readFile(fixture.folder() + u"/Report.htm"_s);
    QVERIFY(shown.contains("Daily Summary Report for "));

    QVERIFY(QDir(fixture.folder()).mkpath(u"elsewhere"_s));
    if (!opened.isEmpty()) {
        const QString other = fixture.folder() + u"/elsewhere/"_s + opened;
        shown = "<html><body>other</body></html>";
        QVERIFY(writeFile(other, shown));
        // The browser now shows the other page, so Save must copy that file.
        browser(form)->Navigate(other);
    }
    const QString target = fixture.folder() + u"/elsewhere/Saved.htm"_s;
    // The target already holds other text, so a copy overwrites it and a cancel leaves it as it
    // was.
    QVERIFY(writeFile(target, "older file"));
    FileDialogs::setNextPath(chosen ? target : QString());
    child<QAction>(form, u"SaveReport"_s)->trigger();

    // The save dialog is always shown, even when it is cancelled.
    QCOMPARE(FileDialogs::shown().constFirst().title, u"Select Name to save file"_s);
    // The chosen target receives the shown file's bytes; a cancel leaves the old text.
    QCOMPARE(readFile(target), chosen ? shown : QByteArray("older file"));
    // mid(1) drops the synchronisation question; saving shows no box of its own.
    QCOMPARE(shownTexts().mid(1), QStringList());
}

// A name typed without ".htm" is saved with it, as the open dialog lists only such files.
void TestMainForm::testSaveReportAddsSuffix()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    showTab(form, u"Reports"_s);
    // A real QFileDialog is used here, so that the suffix is added on the path a typed name takes.
    FileDialogs::setScripted(false);
    QString initial;
    // Reads the name field's initial text, types a name without a suffix, and accepts.
    ModalHelper<QFileDialog> save([&initial](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        initial = name->text();
        name->setText(u"March"_s);
        static_cast<QDialog *>(dialog)->accept();
    });
    child<QAction>(form, u"SaveReport"_s)->trigger();
    QVERIFY(save.ran());
    // The save dialog opens with an empty file name.
    QCOMPARE(initial, QString());
    QCOMPARE(readFile(fixture.folder() + u"/March.htm"_s),
        readFile(fixture.folder() + u"/Report.htm"_s));
    // The file is saved with ".htm" added, and no file is written under the bare name.
    QVERIFY(!QFile::exists(fixture.folder() + u"/March"_s));
}

void TestMainForm::testAutoSizeColumns_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("skipHeaders");
    QTest::addColumn<QString>("widest"); // "min", "max" or the text that sets the width

    // Three hundred letters surely measure past the 5000 twip cap.
    const QString longText = QString(300, u'W');
    QTest::newRow("short text: 400 twips") << u"a"_s << u"b"_s << false << u"min"_s;
    QTest::newRow("long text: 5000 twips") << longText << u"b"_s << false << u"max"_s;
    QTest::newRow("long header") << u"a"_s << longText << false << u"max"_s;
    QTest::newRow("long header skipped") << u"a"_s << longText << true << u"min"_s;
    QTest::newRow("header wider than the items")
        << u"Yes"_s << u"Send to Printer"_s << false << u"Send to Printer"_s;
    QTest::newRow("items wider than the header")
        << u"Daily Summary Report"_s << u"Name"_s << false << u"Daily Summary Report"_s;
}

void TestMainForm::testAutoSizeColumns()
{
    QFETCH(QString, item);
    QFETCH(QString, header);
    QFETCH(bool, skipHeaders);
    QFETCH(QString, widest);
    // The control type must be registered before ControlFactory can create it. A failed create or
    // a wrong type gives null, which QVERIFY catches.
    registerTessel();
    std::unique_ptr<ListviewEx> list(
        qobject_cast<ListviewEx *>(ControlFactory::create(u"Tessel.ListviewEx"_s)));
    QVERIFY(list);
    // Two columns with the same header, so both are sized by the same rule.
    list->Columns()->Add(0, {}, header);
    list->Columns()->Add(0, {}, header);
    // Two rows, the item text and "i", so the wider text sets the width.
    for (const QString &text : { item, u"i"_s }) {
        ListRow *row = list->Rows()->Add();
        row->Cell(1)->SetText(text);
        row->Cell(2)->SetText(text);
    }

    MainForm::AutoSizeColumns(list.get(), skipHeaders);
    const double px = FormResize::twipsPerPixelX(list.get());
    QFont font(list->FontName());
    font.setPointSizeF(list->FontSize());
    double expected = 0;
    if (widest == u"min"_s)
        expected = 400;
    else if (widest == u"max"_s)
        expected = 5000;
    else
        expected = QFontMetrics(font).horizontalAdvance(widest) * px;
    QCOMPARE(list->Columns()->Item(1)->Width(), qRound(expected + 20 * px));
    QCOMPARE(list->Columns()->Item(2)->Width(), qRound(expected + 20 * px));
}

void TestMainForm::testResize()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    const auto *page = child<QWidget>(form, u"HTMLReportFrame"_s);
    const auto *generate = child<QWidget>(form, u"GenerageReport"_s);
    const auto *browserWidget = child<QWidget>(form, u"WebBrowser"_s);
    const auto *upper = child<QWidget>(form, u"Frame3"_s);
    const auto *lower = child<QWidget>(form, u"Frame1"_s);
    const auto *status = child<QWidget>(form, u"StatusBar"_s);
    // The design gaps are measured before any resize, on the form as built.
    const int buttonGap = page->height() - generate->geometry().bottom();
    const int browserRightGap = page->width() - browserWidget->geometry().right();
    // The upper frame's bottom as a share of the lower frame's bottom. Resizing must keep this
    // share within 0.02.
    const double upperShare = double(upper->geometry().bottom()) / lower->geometry().bottom();
    // After any resize, the button keeps its gap to the page bottom, the browser keeps its right
    // margin, and the status bar fills the bottom of the central widget across its full width.
    const auto keepsDesign = [&] {
        QCOMPARE(page->height() - generate->geometry().bottom(), buttonGap);
        QCOMPARE(page->width() - browserWidget->geometry().right(), browserRightGap);
        QVERIFY(qAbs(double(upper->geometry().bottom()) / lower->geometry().bottom() - upperShare)
            < 0.02);
        QCOMPARE(status->geometry().bottom(), form.centralWidget()->height() - 1);
        QCOMPARE(status->width(), form.centralWidget()->width());
    };

    // Start-up sizes the window before showing it.
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The width set before showing survives being shown.
    QCOMPARE(form.width(), 1100);
    keepsDesign();

    form.resize(1200, 900);
    // Resizing a shown window is asynchronous, so the new width is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(form.width(), 1200, 5000);
    keepsDesign();

    // Never smaller than 9500 x 6000 twips, frame included.
    const double px = FormResize::twipsPerPixelX(&form);
    const double py = FormResize::twipsPerPixelY(&form);
    form.resize(200, 150);
    QTRY_COMPARE_WITH_TIMEOUT(form.frameGeometry().width(), qRound(9500 / px), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form.frameGeometry().height(), qRound(6000 / py), 5000);
    keepsDesign();
}

void TestMainForm::testShutdownHandler()
{
    ReportFixture fixture;
    QVERIFY(fixture.isReady());
    MainForm form(fixture.folder());
    form.show();
    int calls = 0;
    // The handler counts its calls, and close must succeed and call it exactly once.
    form.setShutdownHandler([&calls] { ++calls; });
    QVERIFY(form.close());
    QCOMPARE(calls, 1);
}

// QTEST_MAIN builds the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
