/*
 * Main window of the report program, with a tab that lists report schedules and spooled reports
 * and a tab that shows HTML reports in an embedded browser. The constructor wires the controls,
 * then creates the router session and the schedule-and-spooler processor in that order, because
 * the processor is built on the session's connection. Each connected tick of the session runs one
 * spooler pass and may then start a push of the event log to the chain database on a worker
 * thread. Generated reports, the chain summary and the start page are all written to Report.htm in
 * the program folder and shown from there. Save and e-mail take whatever page is on screen.
 * Printing for the spooler works in two parts: PrintReport loads a page and waits in a modal
 * dialog, and onDocumentComplete prints the page and ends that wait.
 */
#include "shell/mainform.h"
#include "ui_mainform.h"

#include "chain/chainconnection.h"
#include "chain/chainpush.h"
#include "chain/chainreport.h"
#include "controlfactory.h"
#include "core/chainsettings.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/datetext.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "delivery/addressbook.h"
#include "delivery/gui/activitylog.h"
#include "delivery/gui/emailtoform.h"
#include "delivery/gui/headlessprinting.h"
#include "delivery/gui/printingreport.h"
#include "delivery/gui/schedulereditor.h"
#include "delivery/gui/sendingemail.h"
#include "delivery/processschedulesandspooler.h"
#include "delivery/reportmail.h"
#include "delivery/reportspooler.h"
#include "delivery/schedules.h"
#include "events/eventlog.h"
#include "events/gui/eventeditor.h"
#include "events/gui/operatoridsform.h"
#include "listviewex.h"
#include "reports/htmlreports.h"
#include "router/routersession.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Category for the spooler pass messages and for chain push failures.
Q_LOGGING_CATEGORY(lcSpooler, "showpulse.spooler")

// Outer size the window is never made smaller than, in twips.
constexpr int kMinWidth = 9500;
// These minimums are handed to FormResize::ResizeForm on every resize of the window.
constexpr int kMinHeight = 6000;

// Column widths of the lists, in twips, and the room added to each in pixels.
constexpr double kMaxColumnTwips = 5000;
// A column measured narrower than kNarrowColumnTwips is given kNarrowColumnWidth instead, so a
// tiny measurement jumps to 400 twips. fitColumnsToWidth also never narrows a column below
// kNarrowColumnWidth.
constexpr double kNarrowColumnTwips = 300;
constexpr double kNarrowColumnWidth = 400;
// Padding in pixels, converted to twips with the list's own twips-per-pixel value when it is
// added.
constexpr int kColumnPadding = 20;
// The grid draws its first column this many pixels in.
constexpr int kGridIndent = 6;

// An interactive report asks to synchronise first when the last complete run is older.
constexpr qint64 kRecentSyncSeconds = 60 * 60;
// How long a synchronisation waits while showpulse-cli writes to the same folder.
constexpr std::chrono::seconds kFolderLockWait { 30 };

// These texts are used both as tab captions and as tab data, and ShowTab recognises a tab by its
// data.
const QString kScheduleKey = QStringLiteral("Schedule");
const QString kReportsKey = QStringLiteral("Reports");
const QString kReportFilter = QStringLiteral("HTML Reports *.htm|*.htm||");
// Only pages whose URL ends in this suffix are printed when they finish loading (see
// onDocumentComplete).
const QString kPrintFileSuffix = QStringLiteral("Print.htm");

const QString kSyncQuestion = QStringLiteral(
    "The Event Log has not been synchronized recently.  Would you like to synchronize the Event "
    "Log before generating the report?");
const QString kNotSynchronizedNote
    = QStringLiteral("User choose not to synchronize the event log before generating the report.");

// The button captions also hold state. The disable handlers read the current caption to decide
// whether to disable or enable, so a caption must match these constants exactly.
const QString kYes = QStringLiteral("Yes");
const QString kDisableSched = QStringLiteral("Disable Sched");
const QString kEnableSched = QStringLiteral("Enable Sched");
const QString kDisableReport = QStringLiteral("Disable Report");
const QString kEnableReport = QStringLiteral("Enable Report");
// Columns of the lists (1-based, as the grid counts them).
constexpr int kScheduleNameColumn = 1;
// Columns 7 and 6 hold "Yes" for a disabled schedule or report, and column 7 of the spooler list
// holds the error status text that View Errors shows.
constexpr int kScheduleDisabledColumn = 7;
constexpr int kSpoolDisabledColumn = 6;
constexpr int kSpoolStatusColumn = 7;
// The system colour the lists draw their text in (COLOR_WINDOWTEXT).
constexpr int kWindowTextColor = 8;

// One entry of the report combo box: its caption and its item data.
struct ReportChoice
{
    const char *text;
    int data;
};

// Item data: the report type plus 100 for the previous period or 200 for a date of the user's.
// The chain database's weekly summary, ending on the date box's day.
constexpr int kChainSummary = 302;

// The combo box lists these entries in this order, and index 0 ("Daily - Today") is the one chosen
// at start.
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
    // For "today" entries (1 to 4) and for chain and custom entries (hundreds digit 2 or 3), the
    // date box's date is today.
    const bool previous = data / 100 == 1;
    if (!previous)
        return today;
    // The last two digits give the report type, for example 103 % 100 = 3, a monthly report.
    switch (data % 100) {
    case HTMLReports::DailyReportType:
        return today.addDays(-1);
    // On a Wednesday (Qt weekday 3) the step is 3 % 7 + 1 = 4 days back, which lands on Saturday.
    // On a Sunday (7) it is 1 day back, and on a Saturday (6) it is 7 days back, so a Saturday
    // gives the Saturday before it.
    case HTMLReports::WeeklyReportType:
        // The Saturday that ended last week (weekday counted from Sunday = 1).
        return today.addDays(-(today.dayOfWeek() % 7 + 1));
    case HTMLReports::MonthlyReportType:
        // The day before the first of the month is the last day of the previous month: on 15 May
        // this gives 30 April.
        return QDate(today.year(), today.month(), 1).addDays(-1);
    case HTMLReports::QuarterlyReportType:
        // The quarter's first month is found by integer division. For May, (5 - 1) / 3 * 3 + 1 =
        // 4, so the result is 1 April minus one day, which is 31 March.
        return QDate(today.year(), (today.month() - 1) / 3 * 3 + 1, 1).addDays(-1);
    default:
        return today;
    }
}

// Copies \a source over \a target without ever leaving \a target half written or deleted.
bool copyReport(const QString &source, const QString &target, QString *failure)
{
    // The source must be an existing regular file, so a directory or a missing path fails before
    // anything is read.
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("The report could not be saved: its file ") + source
            + QStringLiteral(" was not found.");
        return false;
    }
    // The whole report is read into memory first, so a read error is found before the target is
    // touched.
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        *failure = QStringLiteral("The report could not be saved: ") + source
            + QStringLiteral(" could not be read.");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A short write
    // or a failed commit therefore leaves any existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        *failure = QStringLiteral("The report could not be saved to ") + target
            + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

// Narrows the widest columns of \a list, all to one width, until every column shows within the
// list's width, room kept for its vertical scroll bar; narrower columns keep their widths. Counted
// in whole pixels, as the grid draws them.
void fitColumnsToWidth(ListviewEx *list)
{
    // Widths are kept in twips by the grid and converted to pixels with the list's horizontal
    // twips-per-pixel value.
    Columns *columns = list->Columns();
    const double px = FormResize::twipsPerPixelX(list);
    const auto pixels
        = [columns, px](int column) { return qRound(columns->Item(column)->Width() / px); };
    // The room available is the drawing surface width minus the grid's indent and one scroll bar
    // width.
    int room = list->surfaceSize().width() - kGridIndent
        - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    QList<int> widths;
    for (int column = 1; column <= columns->Count(); ++column)
        widths.append(pixels(column));
    // Widths are taken in ascending order, so at step i every remaining column is at least
    // widths[i] wide.
    std::sort(widths.begin(), widths.end());
    for (qsizetype i = 0; i < widths.size(); ++i) {
        const int left = int(widths.size() - i);
        // If the remaining columns cannot all fit at the current width, the room left is shared
        // equally among them. For example, with room 500 and widths 100, 200, 300: 100 and 200
        // fit, leaving 200 for the last column, so it is capped at 200.
        if (widths[i] * left > room) {
            // The cap never goes below kNarrowColumnWidth converted to pixels, so a very small or
            // negative room still leaves readable columns. Columns already counted are never wider
            // than room / left, so only the widest columns are changed.
            const int cap = qMax(room / left, qRound(kNarrowColumnWidth / px));
            for (int column = 1; column <= columns->Count(); ++column) {
                if (pixels(column) > cap)
                    columns->Item(column)->SetWidth(qRound(cap * px));
            }
            return;
        }
        // This column fits, so its width is taken off the room left for the wider columns.
        room -= widths[i];
    }
}

} // namespace

MainForm::MainForm(const QString &programFolder)
    : m_ui(std::make_unique<Ui::MainForm>())
    , m_programFolder(programFolder)
{
    // FileDialogs::setFolder must be given the program folder before any dialog opens.
    m_ui->setupUi(this);
    // The first open or save dialog starts in the program folder, wherever that is.
    FileDialogs::setFolder(m_programFolder);

    // The tabs are told apart by their data rather than by their index (see ShowTab).
    QTabBar *tabs = m_ui->TabStrip;
    tabs->setExpanding(false);
    tabs->addTab(kScheduleKey);
    tabs->setTabData(0, kScheduleKey);
    tabs->setTabToolTip(0, QStringLiteral("Create schedule for reports to be e-mailed or printed"));
    tabs->addTab(kReportsKey);
    tabs->setTabData(1, kReportsKey);
    tabs->setTabToolTip(1, QStringLiteral("Reports that can be printed and e-mailed"));
    tabs->setCurrentIndex(0);

    // The stretching status panel holds the messages of SetStatus and setStatusText. The permanent
    // right-hand panel shows the logged-on user.
    m_statusPanel = new QLabel(QStringLiteral("Status"), m_ui->StatusBar);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
    m_statusPanel->setContentsMargins(4, 0, 4, 0);
    m_ui->StatusBar->addWidget(m_statusPanel, 1);
    m_logOnPanel = new QLabel(m_ui->StatusBar);
    m_logOnPanel->setObjectName(QStringLiteral("LogOnPanel"));
    m_logOnPanel->setContentsMargins(4, 0, 4, 0);
    m_ui->StatusBar->addPermanentWidget(m_logOnPanel);

    QMenu *file = m_ui->file;
    ReconnectSep = file->insertSeparator(m_ui->OpenReport);
    ReconnectSep->setObjectName(QStringLiteral("ReconnectSep"));
    QAction *fileSep3 = file->insertSeparator(m_ui->emailReport);
    fileSep3->setObjectName(QStringLiteral("filesep3"));
    QAction *fileSep1 = file->addSeparator();
    fileSep1->setObjectName(QStringLiteral("FileSep1"));
    Reconnect = m_ui->Reconnect;
    // The Reconnect item and its separator start hidden.
    Reconnect->setVisible(false);
    ReconnectSep->setVisible(false);
    SelectDriver = m_ui->SelectDriver;
    RouterConnectionSetup = m_ui->RouterConnectionSetup;
    LogOnMenu = m_ui->LogOnMenu;
    DatabaseSettingsMenu = m_ui->DatabaseSettingsMenu;
    emailSetup = m_ui->emailSetup;
    EditLocationInfo = m_ui->EditLocationInfo;

    // ShowTab is also connected to tabBarClicked, so clicking the tab that is already current
    // refills the schedule lists as well.
    connect(tabs, &QTabBar::currentChanged, this, &MainForm::ShowTab);
    connect(tabs, &QTabBar::tabBarClicked, this, &MainForm::ShowTab);
    // Activating the combo box and, through the event filter, releasing a key in it also refresh
    // the date box, since the index alone may not change.
    connect(m_ui->ReportSelect, &QComboBox::currentIndexChanged, this, &MainForm::UpdateReportDate);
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

    // The lists are created from the Tessel control factory inside host widgets from the form. The
    // column captions come from Schedules and ReportSpooler.
    m_schedules = createList(
        m_ui->SchedulesHost, QStringLiteral("Schedules"), Schedules::ScheduleColumns());
    m_spooledReports = createList(m_ui->SpooledReportsHost, QStringLiteral("SpooledReports"),
        ReportSpooler::SpoolerColumns());
    // A click or a key in either list refreshes that list's buttons, because the button captions
    // and enabled states follow the selected row.
    for (ListviewEx *list : { m_schedules, m_spooledReports }) {
        const auto update = [this, list] {
            if (list == m_schedules)
                UpdateScheduleButtons();
            else
                UpdateSpoolerButtons();
        };
        connect(list, &ListviewEx::Click, this, update);
        connect(list, &ListviewEx::KeyUp, this, update);
    }
    // Id 0 asks the editor for a new schedule.
    connect(m_ui->CreateSchedule, &QPushButton::clicked, this, [this] { editSchedule(0); });
    connect(m_ui->EditSchedule, &QPushButton::clicked, this, [this] {
        if (const qint64 id = selectedSchedule())
            editSchedule(id);
    });
    connect(m_ui->DeleteSchedule, &QPushButton::clicked, this, &MainForm::onDeleteScheduleClicked);
    connect(m_ui->RunSchedule, &QPushButton::clicked, this, &MainForm::onRunScheduleClicked);
    connect(
        m_ui->DisableSchedule, &QPushButton::clicked, this, &MainForm::onDisableScheduleClicked);
    connect(m_ui->SendNow, &QPushButton::clicked, this, &MainForm::onSendNowClicked);
    connect(m_ui->ViewErrors, &QPushButton::clicked, this, &MainForm::onViewErrorsClicked);
    connect(m_ui->DisableReport, &QPushButton::clicked, this, &MainForm::onDisableReportClicked);
    connect(m_ui->DeleteReport, &QPushButton::clicked, this, &MainForm::onDeleteReportClicked);

    // Loading. The controls are recorded where the main window's own layout has put the
    // central widget.
    if (QLayout *windowLayout = layout())
        windowLayout->activate();
    // The width and height returned by RecordLayout are not used afterwards. The recorded layout
    // in m_layout is what resizeEvent uses.
    int width = 0;
    int height = 0;
    FormResize::RecordLayout(this, width, height, m_layout);
    ShowStartPage();
    // The session has to exist before the spooler is constructed, because Router() reads its
    // connection from the session.
    m_session = std::make_unique<RouterSession>(m_programFolder, QStringLiteral("Showpulse"));
    InitReportSelect();
    loadSwitch(m_ui->ScheduleDisable, SettingsKeys::ScheduleDisable);
    loadSwitch(m_ui->SpoolerDisable, SettingsKeys::SpoolerDisable);

    // The report spooler runs on the main timer's connected ticks, before the daily
    // maintenance that start-up hangs on the same ticks.
    m_sendingEmail = std::make_unique<Sendingemail>(this);
    // The window itself prints for the spooler through PrintReport, and Sendingemail delivers its
    // mail.
    m_spooler = std::make_unique<ProcessSchedulesAndSpooler>(Router(), m_programFolder);
    m_spooler->setMailDelivery(m_sendingEmail.get());
    m_spooler->setReportPrinting(this);
    connect(m_session.get(), &RouterSession::connectedTick, this, &MainForm::onConnectedTick);
    connect(m_spooler.get(), &ProcessSchedulesAndSpooler::schedulesChanged, this, [this] {
        FillScheduleList();
        FillSpoolerList();
    });
    connect(m_spooler.get(), &ProcessSchedulesAndSpooler::spoolerChanged, this,
        &MainForm::FillSpoolerList);
    // Ticking the box emits toggled, so onSwitchToggled stores the switch as off and colours the
    // caption red, exactly as a user click would.
    connect(m_spooler.get(), &ProcessSchedulesAndSpooler::spoolerSwitchedOff, this,
        [this] { m_ui->SpoolerDisable->setChecked(true); });

    // Until the lists are filled, their headings set the column widths.
    AutoSizeColumns(m_schedules, false);
    AutoSizeColumns(m_spooledReports, false);
    // ShowTab fills both lists for the Schedule tab that is current. StatusLine then routes status
    // messages from elsewhere to this window.
    ShowTab();
    StatusLine::setCurrent(this);
}

// This is valid only while m_session exists, that is, from the constructor's session step until
// destruction.
ServerConnection &MainForm::Router()
{
    return m_session->Router();
}

MainForm::~MainForm()
{
    // A push reads the database and reports here: it ends before the window does.
    if (m_chainPush)
        m_chainPush->wait();
    // The global status target is cleared only if it is still this window, so another window
    // registered later is left in place.
    if (&StatusLine::current() == this)
        StatusLine::setCurrent(nullptr);
}

void MainForm::SetStatus(const QString &text)
{
    // Only one earlier text is kept. After two SetStatus calls in a row, RestoreStatus brings back
    // the first call's text, not the text before it.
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

// An empty user name clears the panel rather than showing "Logged on as" alone.
void MainForm::setLoggedOnUser(const QString &userName)
{
    m_logOnPanel->setText(
        userName.isEmpty() ? QString() : QStringLiteral("Logged on as ") + userName);
}

QString MainForm::loggedOnText() const
{
    return m_logOnPanel->text();
}

void MainForm::ShowTab()
{
    // A tab bar with no tabs reports index -1, and then nothing changes.
    const int index = m_ui->TabStrip->currentIndex();
    if (index < 0)
        return;
    const QString key = m_ui->TabStrip->tabData(index).toString();
    if (key != kReportsKey && key != kScheduleKey)
        return;
    // The file menu's report actions work on the browser page, so they are enabled only while the
    // Reports tab is shown.
    const bool reports = key == kReportsKey;
    m_ui->HTMLReportFrame->setVisible(reports);
    m_ui->ScheduleFrame->setVisible(!reports);
    m_ui->OpenReport->setEnabled(reports);
    m_ui->SaveReport->setEnabled(reports);
    m_ui->PrintReport->setEnabled(reports);
    m_ui->emailReport->setEnabled(reports);
    if (!reports) {
        FillScheduleList();
        FillSpoolerList();
    }
}

// For each column this takes the widest cell text, and the heading unless skipHeaders is set,
// measured in the list's own font. The width is clamped and then padded. For example, a widest
// text of 120 px at 15 twips per pixel is 1800 twips, plus 300 twips of padding, giving 2100.
void MainForm::AutoSizeColumns(ListviewEx *list, bool skipHeaders)
{
    if (!list)
        return;
    QFont font(list->FontName());
    font.setPointSizeF(list->FontSize());
    const QFontMetrics metrics(font);
    const double px = FormResize::twipsPerPixelX(list);
    Columns *columns = list->Columns();
    for (int column = 1; column <= columns->Count(); ++column) {
        int widest = 0;
        for (int row = 1; row <= list->Rows()->Count(); ++row) {
            if (const ListCell *cell = list->Rows()->Item(row)->Cell(column))
                widest = qMax(widest, metrics.horizontalAdvance(cell->Text()));
        }
        if (!skipHeaders)
            widest = qMax(widest, metrics.horizontalAdvance(columns->Item(column)->Name()));
        double twips = widest * px;
        if (twips > kMaxColumnTwips)
            twips = kMaxColumnTwips;
        else if (twips < kNarrowColumnTwips)
            twips = kNarrowColumnWidth;
        columns->Item(column)->SetWidth(qRound(twips + kColumnPadding * px));
    }
}

void MainForm::sizeColumns(ListviewEx *list)
{
    // Columns are first sized to their content and then narrowed to the list's width.
    AutoSizeColumns(list, false);
    fitColumnsToWidth(list);
}

ListviewEx *MainForm::createList(QWidget *host, const QString &name, const QStringList &columns)
{
    // registerTessel makes the Tessel controls known to the factory, so it must run before create.
    registerTessel();
    auto *list = qobject_cast<ListviewEx *>(
        ControlFactory::create(QStringLiteral("Tessel.ListviewEx"), host));
    // The assertion only checks in debug builds. A release build goes on with whatever the cast
    // returned.
    Q_ASSERT(list);
    list->setObjectName(name);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    list->SetFullRowSelect(true);
    list->SetForeColor(SystemColor(kWindowTextColor));
    for (const QString &caption : columns)
        list->Columns()->Add(0, QString(), caption);
    // The filter lets eventFilter refit the columns after each resize of the list.
    list->installEventFilter(this);
    return list;
}

void MainForm::FillScheduleList()
{
    // The selected row is remembered by key, because clearing the rows destroys the row objects.
    const QString selected
        = m_schedules->SelectedRow() ? m_schedules->SelectedRow()->Key() : QString();
    m_schedules->Rows()->Clear();
    // Before the database is open there is nothing to show.
    QString error;
    // The database is queried only while it is open. Otherwise rows stays empty and no error is
    // shown.
    const auto rows = Database::instance().isOpen() ? Schedules::ScheduleListRows(&error)
                                                    : std::optional<QList<Schedules::ListRow>>();
    // The status line shows the error only when the query failed and gave a reason. An empty
    // result just leaves the list empty.
    if (!rows && !error.isEmpty())
        setStatusText(QStringLiteral("Status: ") + error);
    if (rows && !rows->isEmpty()) {
        for (const Schedules::ListRow &row : *rows) {
            ListRow *item = m_schedules->Rows()->Add(0, row.key);
            // Cells are numbered from 1 in the grid, so cells[0] goes to column 1. A row the grid
            // did not add gets no cells.
            for (int column = 0; item && column < row.cells.size(); ++column)
                item->Cell(column + 1)->SetText(row.cells[column]);
        }
        // The row the user had chosen stays chosen across a refill; else the first one is.
        ListRow *again = selected.isEmpty() ? nullptr : m_schedules->Rows()->Item(selected);
        (again ? again : m_schedules->Rows()->Item(1))->SetSelected(true);
    }
    // With no rows nothing is selected, so the update that follows disables every schedule button.
    sizeColumns(m_schedules);
    UpdateScheduleButtons();
}

void MainForm::FillSpoolerList()
{
    const QString selected
        = m_spooledReports->SelectedRow() ? m_spooledReports->SelectedRow()->Key() : QString();
    m_spooledReports->Rows()->Clear();
    QString error;
    // The spooler list reuses the Schedules row type and follows the same refill steps as
    // FillScheduleList, with the spooler's own query.
    const auto rows = Database::instance().isOpen() ? ReportSpooler::SpoolerListRows(&error)
                                                    : std::optional<QList<Schedules::ListRow>>();
    if (!rows && !error.isEmpty())
        setStatusText(QStringLiteral("Status: ") + error);
    if (rows && !rows->isEmpty()) {
        for (const Schedules::ListRow &row : *rows) {
            ListRow *item = m_spooledReports->Rows()->Add(0, row.key);
            for (int column = 0; item && column < row.cells.size(); ++column)
                item->Cell(column + 1)->SetText(row.cells[column]);
        }
        ListRow *again = selected.isEmpty() ? nullptr : m_spooledReports->Rows()->Item(selected);
        (again ? again : m_spooledReports->Rows()->Item(1))->SetSelected(true);
    }
    sizeColumns(m_spooledReports);
    UpdateSpoolerButtons();
}

// Returns the schedule id of the selected row, or 0 when nothing is selected, in which case ownRow
// is left untouched. A schedule is shown as one row with its fields, followed by rows for further
// recipients whose name cell is empty.
qint64 MainForm::selectedSchedule(ListRow **ownRow) const
{
    const ListRow *row = m_schedules->SelectedRow();
    if (!row)
        return 0;
    const qint64 id = AddressBook::IdFromRowKey(row->Key());
    // Rows of further recipients follow the row that shows the schedule's own fields.
    int index = row->Index();
    // The walk goes back while the row's name cell is empty and the row above carries the same id.
    // For example, if schedule 7 fills rows 3 to 5 and row 5 is selected, the walk stops at row 3.
    while (index > 1
        && m_schedules->Rows()->Item(index)->Cell(kScheduleNameColumn)->Text().isEmpty()
        && AddressBook::IdFromRowKey(m_schedules->Rows()->Item(index - 1)->Key()) == id)
        --index;
    if (ownRow)
        *ownRow = m_schedules->Rows()->Item(index);
    return id;
}

qint64 MainForm::selectedEntry() const
{
    const ListRow *row = m_spooledReports->SelectedRow();
    return row ? AddressBook::IdFromRowKey(row->Key()) : 0;
}

void MainForm::UpdateScheduleButtons()
{
    ListRow *own = nullptr;
    selectedSchedule(&own);
    const bool selected = m_schedules->SelectedRow() != nullptr;
    for (QPushButton *button :
        { m_ui->EditSchedule, m_ui->DeleteSchedule, m_ui->RunSchedule, m_ui->DisableSchedule })
        button->setEnabled(selected);
    // The caption of the Disable button follows the Disabled column of the schedule's own row, not
    // of the recipient row that may be selected.
    const bool disabled = own && own->Cell(kScheduleDisabledColumn)->Text() == kYes;
    m_ui->DisableSchedule->setText(disabled ? kEnableSched : kDisableSched);
}

void MainForm::UpdateSpoolerButtons()
{
    const ListRow *row = m_spooledReports->SelectedRow();
    for (QPushButton *button :
        { m_ui->DeleteReport, m_ui->DisableReport, m_ui->ViewErrors, m_ui->SendNow })
        button->setEnabled(row != nullptr);
    const bool disabled = row && row->Cell(kSpoolDisabledColumn)->Text() == kYes;
    m_ui->DisableReport->setText(disabled ? kEnableReport : kDisableReport);
    // View Errors is disabled when the selected entry has no status text to show.
    if (row && row->Cell(kSpoolStatusColumn)->Text().isEmpty())
        m_ui->ViewErrors->setEnabled(false);
}

void MainForm::editSchedule(qint64 id)
{
    SchedulerEditor editor(this);
    // When ShowForm reports false, the list is not refilled and the switches are not offered.
    if (!editor.ShowForm(id))
        return;
    FillScheduleList();
    offerSwitchesOn();
}

void MainForm::offerSwitchesOn()
{
    QList<QCheckBox *> off;
    QStringList names;
    if (m_ui->ScheduleDisable->isChecked()) {
        off.append(m_ui->ScheduleDisable);
        names.append(QStringLiteral("scheduler"));
    }
    if (m_ui->SpoolerDisable->isChecked()) {
        off.append(m_ui->SpoolerDisable);
        names.append(QStringLiteral("report spooler"));
    }
    if (off.isEmpty())
        return;
    const bool both = off.size() == 2;
    // With both switches off this reads "The scheduler and the report spooler are switched off,
    // ... Switch them on?"; with one it uses "is" and "it".
    const QString question = QStringLiteral("The ") + names.join(QStringLiteral(" and the "))
        + (both ? QStringLiteral(" are") : QStringLiteral(" is"))
        + QStringLiteral(" switched off, so the reports of this schedule will not go out. Switch ")
        + (both ? QStringLiteral("them") : QStringLiteral("it")) + QStringLiteral(" on?");
    if (Messages::question(this, question, Messages::YesNo) != QMessageBox::Yes)
        return;
    // As the user clearing the boxes: the switches are stored and the captions recoloured.
    for (QCheckBox *box : off)
        box->setChecked(false);
}

void MainForm::onDeleteScheduleClicked()
{
    ListRow *own = nullptr;
    const qint64 id = selectedSchedule(&own);
    // No schedule is selected, so the buttons are brought back in line with the empty selection.
    if (id == 0) {
        UpdateScheduleButtons();
        return;
    }
    const QString name = own ? own->Cell(kScheduleNameColumn)->Text() : QString();
    if (Messages::question(this,
            QStringLiteral("Are you sure you wish to delete schedule '") + name
                + QStringLiteral("'?"),
            Messages::YesNo)
        != QMessageBox::Yes)
        return;
    // The warning shows the database's last error, so it depends on DeleteSchedule leaving its
    // reason there.
    if (!Schedules::DeleteSchedule(id))
        Messages::warning(this,
            QStringLiteral("The schedule could not be deleted: ")
                + Database::instance().lastError());
    FillScheduleList();
}

void MainForm::onRunScheduleClicked()
{
    const qint64 id = selectedSchedule();
    if (id == 0)
        return;
    QString error;
    if (!Schedules::RunSchedule(id, &error))
        Messages::warning(this, QStringLiteral("The schedule could not be run: ") + error);
    // The spooler list is refilled after the attempt, whether or not it succeeded.
    FillSpoolerList();
}

void MainForm::onDisableScheduleClicked()
{
    const qint64 id = selectedSchedule();
    if (id == 0)
        return;
    // The caption decides the direction: "Disable Sched" disables the schedule, and "Enable Sched"
    // enables it again.
    if (!Schedules::SetScheduleDisabled(id, m_ui->DisableSchedule->text() == kDisableSched))
        Messages::warning(this,
            QStringLiteral("The schedule could not be changed: ")
                + Database::instance().lastError());
    FillScheduleList();
}

void MainForm::onSendNowClicked()
{
    const qint64 id = selectedEntry();
    if (id == 0)
        return;
    if (!ReportSpooler::SendNow(id))
        Messages::warning(this,
            QStringLiteral("The report could not be changed: ") + Database::instance().lastError());
    FillSpoolerList();
}

void MainForm::onViewErrorsClicked()
{
    const ListRow *row = m_spooledReports->SelectedRow();
    if (row)
        ActivityLog::ShowLog(this, row->Cell(kSpoolStatusColumn)->Text());
}

void MainForm::onDisableReportClicked()
{
    const qint64 id = selectedEntry();
    if (id == 0)
        return;
    // Any caption other than "Enable Report" disables the entry.
    if (!ReportSpooler::SetReportDisabled(id, m_ui->DisableReport->text() != kEnableReport))
        Messages::warning(this,
            QStringLiteral("The report could not be changed: ") + Database::instance().lastError());
    FillSpoolerList();
}

void MainForm::onDeleteReportClicked()
{
    const qint64 id = selectedEntry();
    // The entry is deleted only on Yes; No and Cancel keep it. The list is refilled in every case,
    // even with nothing selected.
    if (id != 0
        && Messages::question(this,
               QStringLiteral("Are you sure you want to delete the selected report?"),
               Messages::YesNoCancel)
            == QMessageBox::Yes
        && !ReportSpooler::DeleteReport(id))
        Messages::warning(this,
            QStringLiteral("The report could not be deleted: ") + Database::instance().lastError());
    FillSpoolerList();
}

void MainForm::onConnectedTick()
{
    // One spooler pass runs per connected tick. A locked pass is postponed, and its reason is
    // shown and logged.
    const ProcessSchedulesAndSpooler::Result result = m_spooler->Run();
    if (result.locked) {
        setStatusText(QStringLiteral("Status: Reports wait: ") + result.lockFailure);
        qCInfo(lcSpooler).noquote() << "pass postponed:" << result.lockFailure;
    }
    // Said when it changes, not on every tick.
    const QStringList clockNotes = ProcessSchedulesAndSpooler::ClockNotes(result);
    // The notes are compared only after a pass that ran, and they are stored only then, so a
    // postponed pass neither repeats nor forgets them.
    if (result.ran && clockNotes != m_clockNotes) {
        for (const QString &note : clockNotes) {
            setStatusText(QStringLiteral("Status: ") + note);
            qCWarning(lcSpooler).noquote() << note;
        }
        m_clockNotes = clockNotes;
    }
    // Failures are shown and logged on every tick they occur. When there are several, the status
    // line ends with the last.
    for (const QString &failure : result.failures) {
        setStatusText(QStringLiteral("Status: ") + failure);
        qCWarning(lcSpooler).noquote() << failure;
    }
    // Each tick may start a push; startChainPush returns at once when no push is due.
    startChainPush();
}

void MainForm::startChainPush()
{
    const SettingsFile &settings = SettingsFile::instance();
    const QDateTime synchronised = EventLog::GetLastSyncTime();
    // A push starts only if none is running, the chain database is configured, a synchronisation
    // has happened, and that synchronisation has not been pushed yet.
    if (m_chainPush || !ChainSettings::Configured(settings) || !synchronised.isValid()
        || synchronised == m_chainPushedSync)
        return;
    // The mark is set before the thread starts, so ticks during the push, and after a successful
    // push, skip this same synchronisation.
    m_chainPushedSync = synchronised;

    struct Outcome
    {
        bool pushed = false;
        Chain::PushResult result;
        QString error;
    };
    // The outcome is shared by the worker and the finished handler. Everything else the worker
    // needs is copied in beforehand, so it reads no members of the window.
    auto outcome = std::make_shared<Outcome>();
    const QString database = ProgramFolder(m_programFolder).databasePath();
    const QString address = settings.GetFileValue(SettingsKeys::ChainDatabase);
    const Chain::PushSite site = Chain::PushSite::fromSettings(settings);
    // The guarded pointer lets the progress callback find out on the window's thread whether the
    // window still exists.
    QPointer<MainForm> self(this);
    // The window goes on while the push runs; a catch-up of weeks shows its progress here.
    m_chainPush = QThread::create([=] {
        outcome->pushed = Chain::PushDatabase(
            database, address, site,
            [self](qint64 done, qint64 total) {
                // Progress is reported only for pushes larger than one batch. Each report is
                // queued to the window's thread, because the status label must not be touched from
                // the worker.
                if (total > Chain::PushBatchEvents) {
                    QMetaObject::invokeMethod(
                        self,
                        [self, done, total] {
                            if (self)
                                self->setStatusText(
                                    QStringLiteral("Status: Pushing to the chain database: %1 "
                                                   "of %2 events")
                                        .arg(done)
                                        .arg(total));
                        },
                        Qt::QueuedConnection);
                }
            },
            &outcome->result, &outcome->error);
    });
    // The finished signal reaches this handler on the window's thread, where the thread object is
    // released and the push can be started again.
    connect(m_chainPush, &QThread::finished, this, [this, outcome] {
        m_chainPush->deleteLater();
        m_chainPush = nullptr;
        // The pushed mark is recorded whether or not the push succeeded.
        Chain::RecordPushedMark(outcome->result, SettingsFile::instance());
        if (outcome->pushed) {
            setStatusText(QStringLiteral("Status: Pushed %1 events to the chain database")
                              .arg(outcome->result.events));
        } else {
            // Tried again after the next synchronisation.
            m_chainPushedSync = QDateTime();
            setStatusText(QStringLiteral("Status: The push to the chain database failed: ")
                + outcome->error);
            qCWarning(lcSpooler).noquote() << "chain push failed:" << outcome->error;
        }
    });
    m_chainPush->start();
}

void MainForm::showReportPage(const QString &html)
{
    // Generated reports, the chain summary and the start page share this one file, so showing a
    // new page overwrites the previous one.
    const QString path = m_programFolder + QStringLiteral("/Report.htm");
    if (!HTMLReports::WriteTextFile(path, html)) {
        Messages::warning(this,
            QStringLiteral("The report could not be written to ") + path + QStringLiteral("."));
        return;
    }
    m_ui->WebBrowser->Navigate(path);
}

void MainForm::showChainSummary()
{
    Chain::Connection chain;
    QString error;
    QString html;
    // The summary's error text comes either from opening the connection or from ChainReport. An
    // empty page is treated as failure in both cases.
    if (!chain.open(SettingsFile::instance().GetFileValue(SettingsKeys::ChainDatabase)))
        error = QStringLiteral("The chain database cannot be reached: ") + chain.lastError();
    else
        html = Chain::ChainReport(
            chain, HTMLReports::WeeklyReportType, m_ui->ToDate->date(), &error);
    if (html.isEmpty()) {
        Messages::warning(this, QStringLiteral("The chain summary could not be made. ") + error);
        return;
    }
    showReportPage(html);
}

// Returns what the waiting dialog's ShowForm returns. onDocumentComplete ends that wait once a
// page whose URL ends in Print.htm has loaded, so a path without that ending is shown but not
// printed. m_printFailure is cleared first, so it describes only this attempt.
bool MainForm::PrintReport(const QString &path, const QString &caption)
{
    m_printFailure.clear();
    m_ui->WebBrowser->Navigate(path);
    PrintingReport waiting(this);
    return waiting.ShowForm(caption);
}

void MainForm::InitReportSelect()
{
    QComboBox *select = m_ui->ReportSelect;
    {
        // Signals are blocked while the items are added, so the date box is set once, after
        // filling, rather than once per item.
        const QSignalBlocker blocker(select);
        select->clear();
        for (const ReportChoice &choice : kReportChoices)
            select->addItem(QString::fromLatin1(choice.text), choice.data);
        // Chain Summary is offered only while the chain database is configured in the settings.
        if (ChainSettings::Configured(SettingsFile::instance()))
            select->addItem(QStringLiteral("Chain Summary"), kChainSummary);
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
    // Custom entries (2xx) and the chain summary (302) let the user choose the date and keep the
    // date already in the box.
    if (data >= 200) {
        m_ui->ToDate->setEnabled(true);
        return;
    }
    m_ui->ToDate->setEnabled(false);
    // Other entries fix the date: for example, "Monthly - Last Month" (103) chosen on 15 May shows
    // 30 April.
    m_ui->ToDate->setDate(reportDate(data, Clock::currentDate()));
}

void MainForm::ShowStartPage()
{
    // The start page has a single space as its title and holds only the location header and
    // footer.
    const QString html = HTMLReports::PageHead(QStringLiteral(" ")) + HTMLReports::LocationHeader()
        + HTMLReports::ReportFooter() + HTMLReports::PageTail();
    const QString path = m_programFolder + QStringLiteral("/Report.htm");
    // An unwritable folder leaves the browser empty rather than showing an older report.
    if (HTMLReports::WriteTextFile(path, html))
        m_ui->WebBrowser->Navigate(path);
}

void MainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The controls are moved and sized from the layout recorded in the constructor, and the window
    // is kept at least kMinWidth by kMinHeight twips.
    FormResize::ResizeForm(this, kMinWidth, kMinHeight, m_layout);
}

void MainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Coming back to the window refreshes the current tab, so the schedule lists pick up changes
    // made while it was inactive.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ShowTab();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // The shutdown handler runs before the base class accepts the close.
    if (m_shutdownHandler)
        m_shutdownHandler();
    QMainWindow::closeEvent(event);
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Once the grid has taken its new size, its columns are fitted to it again.
    if (event->type() == QEvent::Resize && (watched == m_schedules || watched == m_spooledReports))
        QMetaObject::invokeMethod(
            this, [this, list = static_cast<ListviewEx *>(watched)] { sizeColumns(list); },
            Qt::QueuedConnection);
    // Releasing a key in the combo box updates the date box, which covers index changes made from
    // the keyboard.
    if (watched == m_ui->ReportSelect && event->type() == QEvent::KeyRelease)
        UpdateReportDate();
    // The filter never consumes an event, so the lists and the combo box still handle everything
    // themselves.
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::onGenerageReportClicked()
{
    const QComboBox *select = m_ui->ReportSelect;
    if (select->currentIndex() < 0)
        return;
    // The chain summary skips the synchronisation question; it reads the chain database, not the
    // local event log.
    if (select->currentData().toInt() == kChainSummary) {
        showChainSummary();
        return;
    }

    QString note;
    const QDateTime lastSync = EventLog::GetLastSyncTime();
    // The question is asked when there has never been a synchronisation or the last one is more
    // than an hour old. Cancel stops, No adds a note to the report, and Yes synchronises first.
    if (!lastSync.isValid() || lastSync.secsTo(Clock::currentDateTime()) > kRecentSyncSeconds) {
        const QMessageBox::StandardButton answer
            = Messages::question(this, kSyncQuestion, Messages::YesNoCancel);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::No) {
            note = kNotSynchronizedNote;
        } else if (!synchronize()) {
            const QString failure = EventLog::GetLastFailure();
            // After a failed synchronisation the report carries a note of the failure, and the
            // user can still choose to continue.
            note = ProcessSchedulesAndSpooler::SyncFailedNote(failure);
            const QMessageBox::StandardButton goOn = Messages::question(this,
                QStringLiteral("Could not synchronize event log.") + HTMLReports::CRLF + failure
                    + HTMLReports::CRLF
                    + QStringLiteral("Would you still like to generate the report?"),
                Messages::YesNoCancel);
            if (goOn != QMessageBox::Yes)
                return;
        }
    }

    // The report ends at 23:59 on the date box's day. The last two digits of the item data give
    // its type: for example, 202 is a weekly report.
    const QDateTime requestTime = DateText::wallClock(m_ui->ToDate->date(), QTime(23, 59));
    const int type = select->currentData().toInt() % 100;
    QString html;
    QString error;
    if (!HTMLReports::GenerateCheckedReport(type, requestTime, note, &html, &error)) {
        Messages::warning(this, QStringLiteral("The report could not be made. ") + error);
        return;
    }
    showReportPage(html);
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
    // A report page names its report and day, also when opened from a file; what a page does
    // not name is taken from the report chosen on this page.
    const HTMLReports::StatedReport stated = HTMLReports::ReadStatedReport(body);
    const QComboBox *select = m_ui->ReportSelect;
    // The type is taken from the page first, then from the combo box, and is 0 when neither gives
    // one. Any value that is not a report type is named "Blank Summary Report".
    const int type = stated.type != 0 ? stated.type
        : select->currentIndex() < 0  ? 0
                                      : select->currentData().toInt() % 100;
    const QString reportName = Schedules::IsReportType(type)
        ? Schedules::ReportKindName(type)
        : QStringLiteral("Blank Summary Report");
    const QDate day = stated.lastDay.isValid() ? stated.lastDay : m_ui->ToDate->date();
    // The dialog deletes itself when closed, but if Display returns false it is deleted here at
    // once.
    auto *dialog = new emailToForm(this, SettingsFile::instance());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!dialog->Display(ReportMail::Subject(reportName, day), body))
        delete dialog;
}

bool MainForm::synchronize()
{
    // The synchronisation waits up to kFolderLockWait for the folder lock and returns false if it
    // cannot get it or the synchronisation fails.
    if (!EventLog::SyncEventLogLocked(Router(), m_programFolder, kFolderLockWait))
        return false;
    setStatusText(QStringLiteral("Status: Event log synchronized: %1 new events")
                      .arg(EventLog::GetLastNewEvents()));
    // A successful synchronisation may make a chain push due straight away, without waiting for
    // the next tick.
    startChainPush();
    return true;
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
    // Only print pages, whose URL ends in Print.htm, are printed on load. Every other page is just
    // shown.
    if (url.right(kPrintFileSuffix.size()) != kPrintFileSuffix)
        return;
    // A page that could not be read is not printed, and a failed print is no success.
    WebBrowser *browser = m_ui->WebBrowser;
    const bool printed = browser->documentLoaded() && browser->PrintPage(false);
    // The failure text is set only when printing did not succeed, and PrintReport has cleared it
    // before navigating.
    m_printFailure = printed ? QString() : HeadlessPrinting::PrintFailure(*browser);
    // The waiting dialog may be missing, for example when a print page was opened from the menu.
    // The page is still printed then.
    if (PrintingReport *waiting = PrintingReport::active()) {
        if (printed)
            waiting->UnloadSuccessful();
        else
            waiting->UnloadFailed();
    }
}

void MainForm::loadSwitch(QCheckBox *box, const QString &key)
{
    // A stored value of 0 means the switch is off, shown as a ticked box.
    const bool disabled = ValueText::numericValue(SettingsFile::instance().GetFileValue(key)) == 0;
    {
        const QSignalBlocker blocker(box);
        box->setChecked(disabled);
    }
    // onSwitchToggled is called directly because the blocked signal did not fire. This stores the
    // value again, as "0" or "1", and colours the caption to match.
    onSwitchToggled(box, key);
}

void MainForm::onSwitchToggled(QCheckBox *box, const QString &key)
{
    const bool ticked = box->isChecked();
    // A ticked box stores "0" and colours its caption red, so a switched-off scheduler or spooler
    // stands out. Clearing the box stores "1" and restores the normal text colour.
    SettingsFile::instance().SetFileValue(key, ticked ? QStringLiteral("0") : QStringLiteral("1"));
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText,
        ticked ? QColor(255, 0, 0) : QApplication::palette(box).color(QPalette::WindowText));
    box->setPalette(palette);
}
