#pragma once

#include "core/statusline.h"
#include "delivery/deliverychannels.h"
#include "ui/formresize.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ListRow;
class ListviewEx;
class ProcessSchedulesAndSpooler;
class QAction;
class QCheckBox;
class QLabel;
class QThread;
class RouterSession;
class Sendingemail;
class ServerConnection;

namespace Ui {
class MainForm;
}

/// \brief The program's only top-level window: the report page with the embedded browser, the
/// schedule page, the menus and the one-panel status line.
///
/// Constructing it runs the window's loading: the layout is recorded, the start page is shown,
/// the router connection object is created, the report list is filled and the two switches of
/// the schedule page are read from the settings. It installs itself as StatusLine::current().
///
/// Each connected tick of the main timer runs the report spooler's pass; the window prints its
/// print jobs through the browser and the printing wait (as the pass's ReportPrinting), mails
/// through the sending window, and shows the two lists of the schedule page.
class MainForm : public QMainWindow, public StatusLine, public ReportPrinting
{
    Q_OBJECT

public:
    /// \a programFolder holds Report.htm, Print.htm and the router's client ID file.
    explicit MainForm(const QString &programFolder);
    ~MainForm() override;

    QString programFolder() const { return m_programFolder; }
    /// The program's stay at the router, owned by this window.
    RouterSession &Session() { return *m_session; }
    /// The program's one router connection.
    ServerConnection &Router();

    /// Remembers the status text shown now (one slot) and shows "Status: " + \a text.
    void SetStatus(const QString &text) override;
    /// Puts the remembered status text back.
    void RestoreStatus() override;
    /// The text of the status panel.
    QString statusText() const;
    /// Shows \a text in the status panel as it stands, leaving the remembered text alone.
    void setStatusText(const QString &text);
    /// Shows who is logged on at the router beside the status panel; nobody for an empty name.
    void setLoggedOnUser(const QString &userName);
    /// What that panel shows: "Logged on as NAME", or nothing.
    QString loggedOnText() const;

    /// Shows the page of the selected tab and enables the report commands on the report page.
    void ShowTab();
    /// Fits every column of \a list to its widest text (header text too unless \a skipHeaders),
    /// held between 400 and 5000 twips, plus 20 pixels.
    static void AutoSizeColumns(ListviewEx *list, bool skipHeaders);

    /// Rebuilds the schedule list from the database and updates its buttons.
    void FillScheduleList();
    /// Rebuilds the spool list from the database and updates its buttons.
    void FillSpoolerList();
    /// Enables and captions the schedule buttons for the selected row.
    void UpdateScheduleButtons();
    /// Enables and captions the spool buttons for the selected row.
    void UpdateSpoolerButtons();
    /// The report spooler's pass that the main timer runs.
    ProcessSchedulesAndSpooler &Spooler() { return *m_spooler; }
    /// The sending window the pass mails through.
    Sendingemail &SendingWindow() { return *m_sendingEmail; }

    /// Prints \a path through the browser while the printing wait shows \a caption.
    bool PrintReport(const QString &path, const QString &caption) override;
    QString ErrorText() const override { return m_printFailure; }

    /// Fills ReportSelect with the report types and selects "Daily - Today".
    void InitReportSelect();
    /// Sets ToDate for the selected report: fixed for the current and previous periods, left to
    /// the user (and enabled) for the custom ones.
    void UpdateReportDate();
    /// Writes the empty report page (site header and footer) to Report.htm and shows it.
    void ShowStartPage();

    /// Runs when the window is closed, before it goes (start-up saves the settings there).
    void setShutdownHandler(std::function<void()> handler)
    {
        m_shutdownHandler = std::move(handler);
    }

    // Menu entries start-up wires to its own routines.
    QAction *Reconnect = nullptr;
    QAction *ReconnectSep = nullptr;
    QAction *SelectDriver = nullptr;
    QAction *RouterConnectionSetup = nullptr;
    QAction *LogOnMenu = nullptr;
    QAction *DatabaseSettingsMenu = nullptr;
    QAction *emailSetup = nullptr;
    QAction *EditLocationInfo = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onGenerageReportClicked();
    void onOpenReport();
    void onSaveReport();
    void onPrintReport();
    // Mails the report on show through the e-mail dialog.
    void onEmailReport();
    void onGetTarvikEvents();
    void onSetupProblemCodes();
    void onSetupOperatorIDs();
    // Copies the driver's new events under the program folder's lock; the status line says how
    // many came.
    bool synchronize();
    // The browser's completion handler: a page named Print.htm is printed at once.
    void onDocumentComplete(const QString &url);
    // The two switches of the schedule page: stored inverted ("0" when the box is ticked) and
    // shown in red while ticked.
    void onSwitchToggled(QCheckBox *box, const QString &key);
    void loadSwitch(QCheckBox *box, const QString &key);

    // The schedule page.
    ListviewEx *createList(QWidget *host, const QString &name, const QStringList &columns);
    // Fits the columns of \a list to their texts, then narrows the widest so that every column
    // shows in the list's width.
    void sizeColumns(ListviewEx *list);
    // The schedule of the selected row (0 for none), and the row that shows its own fields.
    qint64 selectedSchedule(ListRow **ownRow = nullptr) const;
    qint64 selectedEntry() const;
    // The schedule editor on schedule \a id (0: a new one); the list is refilled when it saved.
    void editSchedule(qint64 id);
    // A saved schedule runs only while the scheduler and the spooler are on: asks to switch on
    // those that are off.
    void offerSwitchesOn();
    void onDeleteScheduleClicked();
    void onRunScheduleClicked();
    void onDisableScheduleClicked();
    void onSendNowClicked();
    void onViewErrorsClicked();
    void onDisableReportClicked();
    void onDeleteReportClicked();
    // The main timer's connected tick: one pass of the report spooler.
    void onConnectedTick();
    // After a synchronisation that succeeded, pushes the new data to the chain database (when
    // one is set) in a thread of its own; its outcome goes to the status line.
    void startChainPush();
    // The chain summary of the week ending on the date box's day.
    void showChainSummary();
    // Shows a report page through Report.htm in the program folder.
    void showReportPage(const QString &html);

    std::unique_ptr<Ui::MainForm> m_ui;
    QString m_programFolder;
    QLabel *m_statusPanel = nullptr;
    QLabel *m_logOnPanel = nullptr;
    QString m_savedStatus;
    FormResize::LayoutRecord m_layout;
    std::unique_ptr<RouterSession> m_session;
    std::function<void()> m_shutdownHandler;
    ListviewEx *m_schedules = nullptr;
    ListviewEx *m_spooledReports = nullptr;
    std::unique_ptr<Sendingemail> m_sendingEmail;
    std::unique_ptr<ProcessSchedulesAndSpooler> m_spooler;
    // What the last pass said about held schedules and the clock.
    QStringList m_clockNotes;
    // The push running now, and the synchronisation the last push followed.
    QThread *m_chainPush = nullptr;
    QDateTime m_chainPushedSync;
    // Why the last print job failed, when more is known than that it timed out.
    QString m_printFailure;
};
