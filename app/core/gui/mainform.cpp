/*
 * Runs the main window. A tab strip switches between the schedule frame and the HTML report frame
 * and enables the report menu actions only on the report tab. The report selector sets the end
 * date or lets the user pick it. Generating a report asks to synchronise the event log when it is
 * stale, writes Report.htm into the program folder and shows it. Save, e-mail and print act on the
 * page being shown. The window owns the RouterSession whose connection the synchronisation and the
 * operator IDs dialog use. Pages whose name ends in Print.htm are printed when they finish
 * loading, and the result is reported to the active PrintingReport.
 */
#include "core/gui/mainform.h"
#include "ui_mainform.h"

#include "core/clock.h"
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "delivery/gui/emailtoform.h"
#include "delivery/gui/printingreport.h"
#include "events/eventlog.h"
#include "events/gui/eventeditor.h"
#include "events/gui/operatoridsform.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"
#include "router/routersession.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QSaveFile>

namespace {

// Outer size the window is never made smaller than, in twips.
constexpr int kMinWidth = 9500;
constexpr int kMinHeight = 6000;

// Column widths of the lists, in twips, and the room added to each in pixels.
constexpr double kMaxColumnTwips = 5000;
// Columns narrower than this are widened to kNarrowColumnWidth. At 15 twips per pixel, a 10-pixel
// column (150 twips) becomes 400 twips, or 27 pixels.
constexpr double kNarrowColumnTwips = 300;
constexpr double kNarrowColumnWidth = 400;
// Added after the twips are converted back to pixels, so the maximum and the narrow width are
// exceeded by this much.
constexpr int kColumnPadding = 20;

// An interactive report asks to synchronise first when the last complete run is older.
constexpr qint64 kRecentSyncSeconds = 60 * 60;
// How long a synchronisation waits while showpulse-cli writes to the same folder.
constexpr std::chrono::seconds kFolderLockWait { 30 };

// Each key is used as both the tab text and the tab data; ShowTab compares the data.
const QString kScheduleKey = QStringLiteral("Schedule");
const QString kReportsKey = QStringLiteral("Reports");
const QString kReportFilter = QStringLiteral("HTML Reports *.htm|*.htm||");
// onDocumentComplete prints only pages whose location ends in this suffix.
const QString kPrintFileSuffix = QStringLiteral("Print.htm");

// Answering No turns into kNotSynchronizedNote, and a failed synchronisation into kSyncFailedNote;
// either note is passed to the report generator.
const QString kSyncQuestion = QStringLiteral(
    "The Event Log has not been synchronized recently.  Would you like to synchronize the Event "
    "Log before generating the report?");
const QString kNotSynchronizedNote
    = QStringLiteral("User choose not to synchronize the event log before generating the report.");
const QString kSyncFailedNote = QStringLiteral("Sychronizing Event Log database failed because: ");

// One selector entry: the text shown and the number stored as its item data.
struct ReportChoice
{
    const char *text;
    int data;
};

// Item data: the report type plus 100 for the previous period or 200 for a date of the user's.
constexpr ReportChoice kReportChoices[] = {
    { "Daily - Today", 1 },
    { "Daily - Yesterday", 101 },
    { "Daily - Custom", 201 },
    { "Weekly - This Week", 2 },
    { "Weekly - Last Week", 102 },
    { "Weekly - Custom", 202 },
    { "Monthly - This Month", 3 },
    { "Monthly - Last Month", 103 },
    { "Monthly - Custom", 203 },
    { "Quarterly - This Quarter", 4 },
    { "Quarterly - Last Quarter", 104 },
    { "Quarterly - Custom", 204 },
};

// The end date a report of \a data ends on when asked for on \a today.
QDate reportDate(int data, const QDate &today)
{
    // data / 100 is 0 for the current period, 1 for the previous one and 2 for a custom date.
    // Current and custom both return today, but custom entries never reach this function through
    // UpdateReportDate.
    const bool previous = data / 100 == 1;
    if (!previous)
        return today;
    // The units give the report type, for example 104 gives the quarterly type.
    switch (data % 100) {
    case HTMLReports::DailyReportType:
        return today.addDays(-1);
    case HTMLReports::WeeklyReportType:
        // The Saturday that ended last week (weekday counted from Sunday = 1).
        return today.addDays(-(today.dayOfWeek() % 7 + 1));
    case HTMLReports::MonthlyReportType:
        // The day before the 1st of this month is the last day of the previous month, so any day
        // in March gives the last day of February.
        return QDate(today.year(), today.month(), 1).addDays(-1);
    case HTMLReports::QuarterlyReportType:
        // (month - 1) / 3 * 3 + 1 is the first month of the quarter. August gives 7 / 3 * 3 + 1 =
        // 7, so the result is the day before 1 July, which is 30 June.
        return QDate(today.year(), (today.month() - 1) / 3 * 3 + 1, 1).addDays(-1);
    default:
        return today;
    }
}

// Copies \a source over \a target without ever leaving \a target half written or deleted.
bool copyReport(const QString &source, const QString &target, QString *failure)
{
    QFile in(source);
    // isFile rejects directories as well as missing paths before the file is opened.
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("The report could not be saved: its file ") + source
            + QStringLiteral(" was not found.");
        return false;
    }
    const QByteArray content = in.readAll();
    // A partial read is caught here, before anything is written to the target.
    if (in.error() != QFileDevice::NoError) {
        *failure = QStringLiteral("The report could not be saved: ") + source
            + QStringLiteral(" could not be read.");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the existing target untouched.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        *failure = QStringLiteral("The report could not be saved to ") + target
            + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

} // namespace

MainForm::MainForm(const QString &programFolder)
    : m_ui(std::make_unique<Ui::MainForm>())
    , m_programFolder(programFolder)
{
    m_ui->setupUi(this);
    // The first open or save dialog starts in the program folder, wherever that is.
    FileDialogs::setFolder(m_programFolder);

    QTabBar *tabs = m_ui->TabStrip;
    tabs->setExpanding(false);
    tabs->addTab(kScheduleKey);
    tabs->setTabData(0, kScheduleKey);
    tabs->setTabToolTip(0, QStringLiteral("Create schedule for reports to be e-mailed or printed"));
    tabs->addTab(kReportsKey);
    tabs->setTabData(1, kReportsKey);
    tabs->setTabToolTip(1, QStringLiteral("Reports that can be printed and e-mailed"));
    tabs->setCurrentIndex(0);

    m_statusPanel = new QLabel(QStringLiteral("Status"), m_ui->StatusBar);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
    m_statusPanel->setContentsMargins(4, 0, 4, 0);
    m_ui->StatusBar->addWidget(m_statusPanel, 1);

    QMenu *file = m_ui->file;
    // The Reconnect action and its separator stay hidden until the startup code shows them on
    // connection events.
    ReconnectSep = file->insertSeparator(m_ui->OpenReport);
    ReconnectSep->setObjectName(QStringLiteral("ReconnectSep"));
    QAction *fileSep3 = file->insertSeparator(m_ui->emailReport);
    fileSep3->setObjectName(QStringLiteral("filesep3"));
    QAction *fileSep1 = file->addSeparator();
    fileSep1->setObjectName(QStringLiteral("FileSep1"));
    // These public pointers let the startup code connect and toggle the menu actions without
    // reaching into m_ui.
    Reconnect = m_ui->Reconnect;
    Reconnect->setVisible(false);
    ReconnectSep->setVisible(false);
    SelectDriver = m_ui->SelectDriver;
    RouterConnectionSetup = m_ui->RouterConnectionSetup;
    LogOnMenu = m_ui->LogOnMenu;
    DatabaseSettingsMenu = m_ui->DatabaseSettingsMenu;
    emailSetup = m_ui->emailSetup;
    EditLocationInfo = m_ui->EditLocationInfo;

    connect(tabs, &QTabBar::currentChanged, this, &MainForm::ShowTab);
    // tabBarClicked also fires when the current tab is clicked again, which currentChanged does
    // not, so ShowTab runs either way.
    connect(tabs, &QTabBar::tabBarClicked, this, &MainForm::ShowTab);
    connect(m_ui->ReportSelect, &QComboBox::currentIndexChanged, this, &MainForm::UpdateReportDate);
    // activated covers choosing the same entry again, and the KeyRelease filter covers keyboard
    // changes. Either way the date is refreshed, for example after midnight.
    connect(m_ui->ReportSelect, &QComboBox::activated, this, &MainForm::UpdateReportDate);
    m_ui->ReportSelect->installEventFilter(this);
    connect(m_ui->GenerageReport, &QPushButton::clicked, this, &MainForm::onGenerageReportClicked);
    connect(m_ui->OpenReport, &QAction::triggered, this, &MainForm::onOpenReport);
    connect(m_ui->SaveReport, &QAction::triggered, this, &MainForm::onSaveReport);
    connect(m_ui->PrintReport, &QAction::triggered, this, &MainForm::onPrintReport);
    connect(m_ui->emailReport, &QAction::triggered, this, &MainForm::onEmailReport);
    connect(m_ui->GetTarvikEvents, &QAction::triggered, this, &MainForm::onGetTarvikEvents);
    connect(m_ui->SetupProblemCodes, &QAction::triggered, this, &MainForm::onSetupProblemCodes);
    connect(m_ui->SetupOperatorIDs, &QAction::triggered, this, &MainForm::onSetupOperatorIDs);
    connect(m_ui->WebBrowser, &WebBrowser::DocumentComplete, this, &MainForm::onDocumentComplete);
    connect(m_ui->ScheduleDisable, &QCheckBox::toggled, this,
        [this] { onSwitchToggled(m_ui->ScheduleDisable, SettingsKeys::ScheduleDisable); });
    connect(m_ui->SpoolerDisable, &QCheckBox::toggled, this,
        [this] { onSwitchToggled(m_ui->SpoolerDisable, SettingsKeys::SpoolerDisable); });

    // Loading. The controls are recorded where the main window's own layout has put the
    // central widget.
    if (QLayout *windowLayout = layout())
        windowLayout->activate();
    int width = 0;
    int height = 0;
    // m_layout keeps the positions recorded here; resizeEvent scales the controls from them.
    FormResize::RecordLayout(this, width, height, m_layout);
    ShowStartPage();
    // Router() dereferences m_session, so nothing may reach the router before this line.
    m_session = std::make_unique<RouterSession>(m_programFolder, QStringLiteral("Showpulse"));
    InitReportSelect();
    // loadSwitch also writes the switch's value back and colours its text through onSwitchToggled.
    loadSwitch(m_ui->ScheduleDisable, SettingsKeys::ScheduleDisable);
    loadSwitch(m_ui->SpoolerDisable, SettingsKeys::SpoolerDisable);

    // Until the lists are filled, their headings set the column widths.
    AutoSizeColumns(m_ui->Schedules, false);
    AutoSizeColumns(m_ui->SpooledReports, false);
    ShowTab();
    // From here on, status messages go to this window.
    StatusLine::setCurrent(this);
}

ServerConnection &MainForm::Router()
{
    return m_session->Router();
}

MainForm::~MainForm()
{
    // Cleared only when this window is still the current one, so a newer status line is left in
    // place.
    if (&StatusLine::current() == this)
        StatusLine::setCurrent(nullptr);
}

void MainForm::SetStatus(const QString &text)
{
    // Only one earlier text is kept: two SetStatus calls in a row make RestoreStatus bring back
    // the first status text, not the one before it.
    m_savedStatus = m_statusPanel->text();
    m_statusPanel->setText(QStringLiteral("Status: ") + text);
    // Long operations call this before they keep the event loop busy.
    if (m_statusPanel->isVisible())
        m_statusPanel->repaint();
}

void MainForm::RestoreStatus()
{
    m_statusPanel->setText(m_savedStatus);
}

QString MainForm::statusText() const
{
    return m_statusPanel->text();
}

void MainForm::setStatusText(const QString &text)
{
    m_statusPanel->setText(text);
}

void MainForm::ShowTab()
{
    const int index = m_ui->TabStrip->currentIndex();
    // With no tab selected or an unknown key, the frames and actions stay as they are.
    if (index < 0)
        return;
    const QString key = m_ui->TabStrip->tabData(index).toString();
    if (key != kReportsKey && key != kScheduleKey)
        return;
    const bool reports = key == kReportsKey;
    m_ui->HTMLReportFrame->setVisible(reports);
    m_ui->ScheduleFrame->setVisible(!reports);
    m_ui->OpenReport->setEnabled(reports);
    m_ui->SaveReport->setEnabled(reports);
    m_ui->PrintReport->setEnabled(reports);
    m_ui->emailReport->setEnabled(reports);
}

void MainForm::AutoSizeColumns(QTreeWidget *list, bool skipHeaders)
{
    if (!list)
        return;
    const QFontMetrics metrics(list->font());
    const double px = FormResize::twipsPerPixelX(list);
    const QTreeWidgetItem *header = list->headerItem();
    for (int column = 0; column < list->columnCount(); ++column) {
        int widest = 0;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            widest = qMax(widest, metrics.horizontalAdvance(list->topLevelItem(row)->text(column)));
        // With skipHeaders, only the rows decide the width, so a long heading can be cut off.
        if (!skipHeaders && header)
            widest = qMax(widest, metrics.horizontalAdvance(header->text(column)));
        // At 15 twips per pixel, a widest text of 50 pixels is 750 twips, so the column becomes 50
        // + 20 = 70 pixels. A very wide column is capped at 5000 / 15, or 333 pixels, plus 20.
        double twips = widest * px;
        if (twips > kMaxColumnTwips)
            twips = kMaxColumnTwips;
        else if (twips < kNarrowColumnTwips)
            twips = kNarrowColumnWidth;
        list->setColumnWidth(column, qRound(twips / px) + kColumnPadding);
    }
}

void MainForm::InitReportSelect()
{
    QComboBox *select = m_ui->ReportSelect;
    {
        // The blocker keeps each addItem from triggering UpdateReportDate; the update runs once,
        // afterwards.
        const QSignalBlocker blocker(select);
        select->clear();
        for (const ReportChoice &choice : kReportChoices)
            select->addItem(QString::fromLatin1(choice.text), choice.data);
        select->setCurrentIndex(0);
    }
    UpdateReportDate();
}

void MainForm::UpdateReportDate()
{
    const QComboBox *select = m_ui->ReportSelect;
    if (select->currentIndex() < 0)
        return;
    const int data = select->currentData().toInt();
    // A custom entry makes the date editable and keeps whatever date is there.
    if (data >= 200) {
        m_ui->ToDate->setEnabled(true);
        return;
    }
    m_ui->ToDate->setEnabled(false);
    m_ui->ToDate->setDate(reportDate(data, Clock::currentDate()));
}

void MainForm::ShowStartPage()
{
    const QString html = HTMLReports::PageHead(QStringLiteral(" ")) + HTMLReports::LocationHeader()
        + HTMLReports::ReportFooter() + HTMLReports::PageTail();
    // This is the same file the generated reports overwrite.
    const QString path = m_programFolder + QStringLiteral("/Report.htm");
    // An unwritable folder leaves the browser empty rather than showing an older report.
    if (HTMLReports::WriteTextFile(path, html))
        m_ui->WebBrowser->Navigate(path);
}

void MainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize::ResizeForm(this, kMinWidth, kMinHeight, m_layout);
}

void MainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Each reactivation re-applies the visibility and the enabled actions of the current tab.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ShowTab();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // The startup code installs this handler to save the settings before the window closes.
    if (m_shutdownHandler)
        m_shutdownHandler();
    QMainWindow::closeEvent(event);
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->ReportSelect && event->type() == QEvent::KeyRelease)
        UpdateReportDate();
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::onGenerageReportClicked()
{
    const QComboBox *select = m_ui->ReportSelect;
    if (select->currentIndex() < 0)
        return;

    QString note;
    const QDateTime lastSync = EventLog::GetLastSyncTime();
    // A log that was never synchronised counts as stale. So does one last synchronised 61 minutes
    // ago, since 3660 seconds is more than 3600.
    if (!lastSync.isValid() || lastSync.secsTo(Clock::currentDateTime()) > kRecentSyncSeconds) {
        const QMessageBox::StandardButton answer
            = Messages::question(this, kSyncQuestion, Messages::YesNoCancel);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::No) {
            note = kNotSynchronizedNote;
        } else if (!synchronize()) {
            const QString failure = EventLog::GetLastFailure();
            note = kSyncFailedNote + failure;
            const QMessageBox::StandardButton goOn = Messages::question(this,
                QStringLiteral("Could not synchronize event log.") + HTMLReports::CRLF + failure
                    + HTMLReports::CRLF
                    + QStringLiteral("Would you still like to generate the report?"),
                Messages::YesNoCancel);
            // Only Yes continues; No or Cancel drops the report.
            if (goOn != QMessageBox::Yes)
                return;
        }
    }

    // The report ends at 23:59 on the chosen date.
    const QDateTime requestTime = DateText::wallClock(m_ui->ToDate->date(), QTime(23, 59));
    // % 100 removes the period offset, so 102 (last week) and 202 (custom week) both give the
    // weekly type 2.
    const int type = select->currentData().toInt() % 100;
    QString html;
    QString error;
    if (!HTMLReports::GenerateCheckedReport(type, requestTime, note, &html, &error)) {
        Messages::warning(this, QStringLiteral("The report could not be made. ") + error);
        return;
    }
    const QString path = m_programFolder + QStringLiteral("/Report.htm");
    if (!HTMLReports::WriteTextFile(path, html)) {
        Messages::warning(this,
            QStringLiteral("The report could not be written to ") + path + QStringLiteral("."));
        return;
    }
    m_ui->WebBrowser->Navigate(path);
}

void MainForm::onOpenReport()
{
    const QString path = FileDialogs::ShowOpenFileDialog(this, QString(), kReportFilter);
    if (!path.isEmpty())
        m_ui->WebBrowser->Navigate(path);
}

void MainForm::onSaveReport()
{
    const QString target = FileDialogs::ShowSaveFileDialog(this, QString(), kReportFilter);
    if (target.isEmpty())
        return;
    // The file on screen, wherever it was opened from: a same-named file of the program folder
    // may be another report.
    const QString source = m_ui->WebBrowser->LocationURL();
    QString failure;
    if (source.isEmpty() || !m_ui->WebBrowser->documentLoaded()) {
        Messages::warning(
            this, QStringLiteral("The report could not be saved: no report is shown."));
    } else if (!copyReport(source, target, &failure)) {
        Messages::warning(this, failure);
    }
}

void MainForm::onPrintReport()
{
    m_ui->WebBrowser->PrintPage(true);
}

void MainForm::onEmailReport()
{
    static const QString kReportNames[] = { QStringLiteral("Daily Summary Report"),
        QStringLiteral("Weekly Summary Report"), QStringLiteral("Monthly Summary Report"),
        QStringLiteral("Quarterly Summary Report") };
    const QComboBox *select = m_ui->ReportSelect;
    // With no selection the type is 0, which takes the blank name below.
    const int type = select->currentIndex() < 0 ? 0 : select->currentData().toInt() % 100;
    const QString reportName
        = type >= 1 && type <= 4 ? kReportNames[type - 1] : QStringLiteral("Blank Summary Report");
    const QString subject = SettingsFile::instance().GetFileValue(SettingsKeys::LocationName)
        + QStringLiteral(" - ") + reportName + QStringLiteral(" - ")
        + ReportFormat::LongDate(m_ui->ToDate->date());
    // The page on screen, wherever it was opened from, as Save Report takes it.
    const QString source = m_ui->WebBrowser->LocationURL();
    const QString body = source.isEmpty() || !m_ui->WebBrowser->documentLoaded()
        ? QString()
        : HTMLReports::ReadTextFile(source, m_programFolder);
    if (body.isEmpty()) {
        Messages::warning(this,
            QStringLiteral("The report could not be e-mailed: no report is shown, or its file "
                           "could not be read."));
        return;
    }
    // The dialog deletes itself when closed; when Display returns false it is deleted here.
    auto *dialog = new emailToForm(this, SettingsFile::instance());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!dialog->Display(subject, body))
        delete dialog;
}

bool MainForm::synchronize()
{
    // Waits up to kFolderLockWait for another writer of the program folder to finish.
    return EventLog::SyncEventLogLocked(Router(), m_programFolder, kFolderLockWait);
}

void MainForm::onGetTarvikEvents()
{
    if (!synchronize()) {
        Messages::warning(this,
            QStringLiteral("Could not syncronize event log.") + HTMLReports::CRLF
                + EventLog::GetLastFailure());
    }
}

void MainForm::onSetupProblemCodes()
{
    EventEditor editor(this);
    editor.ShowForm();
}

void MainForm::onSetupOperatorIDs()
{
    OperatorIDsForm operators(Router(), this);
    operators.ShowForm();
}

void MainForm::onDocumentComplete(const QString &url)
{
    if (url.right(kPrintFileSuffix.size()) != kPrintFileSuffix)
        return;
    // A page that could not be read is not printed, and a failed print is no success.
    WebBrowser *browser = m_ui->WebBrowser;
    // PrintPage is not called when the page failed to load, thanks to &&.
    const bool printed = browser->documentLoaded() && browser->PrintPage(false);
    // A print with no waiting PrintingReport reports its result to no one.
    if (PrintingReport *waiting = PrintingReport::active()) {
        if (printed)
            waiting->UnloadSuccessful();
        else
            waiting->UnloadFailed();
    }
}

void MainForm::loadSwitch(QCheckBox *box, const QString &key)
{
    // A stored value equal to 0 means disabled, which shows as a ticked box.
    const bool disabled = ValueText::numericValue(SettingsFile::instance().GetFileValue(key)) == 0;
    {
        const QSignalBlocker blocker(box);
        // Signals are blocked here, so onSwitchToggled is called explicitly below to store the
        // value and set the colour.
        box->setChecked(disabled);
    }
    onSwitchToggled(box, key);
}

void MainForm::onSwitchToggled(QCheckBox *box, const QString &key)
{
    const bool ticked = box->isChecked();
    // Ticked stores "0" and unticked stores "1", the reverse of the box's checked state.
    SettingsFile::instance().SetFileValue(key, ticked ? QStringLiteral("0") : QStringLiteral("1"));
    QPalette palette = box->palette();
    // Red text marks a disabled feature; otherwise the application's normal text colour for the
    // box is restored.
    palette.setColor(QPalette::WindowText,
        ticked ? QColor(255, 0, 0) : QApplication::palette(box).color(QPalette::WindowText));
    box->setPalette(palette);
}
