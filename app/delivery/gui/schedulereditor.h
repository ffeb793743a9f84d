#pragma once

#include <QDialog>

#include <memory>

class QListWidget;
class QListWidgetItem;

namespace Ui {
class SchedulerEditor;
}

/// \brief "Report Scheduler Editor": one report schedule (which report, first run date, time of
/// day, recipients, printer and file), and the address book's entries to choose from, which can
/// be added, changed and deleted here too.
///
/// Every ShowForm() starts afresh; the schedule is stored only by Accept, address-book changes
/// at once.
class SchedulerEditor : public QDialog
{
    Q_OBJECT

public:
    explicit SchedulerEditor(QWidget *owner);
    ~SchedulerEditor() override;

    /// Shows schedule \a ScheduleId (0: a new one) modally; true when the user saved it.
    bool ShowForm(qint64 ScheduleId);
    /// Puts stored schedule \a ScheduleId into the controls; true when the dialog may be shown.
    bool UpdateForm(qint64 ScheduleId);
    /// Stores the controls as the schedule; true on success, when ScheduleId() names its row.
    bool SaveSchedule();

    qint64 ScheduleId() const { return m_scheduleId; }

private:
    // Fills the report list and the address list.
    void InitForm();
    void FillAddressList();
    // Sets dtDate to the selected report's default date.
    void applyDefaultDate();
    void onAcceptClicked();

    // Moving entries between the lists. \a from gives up the entries, \a to takes copies; entries
    // of the same text go together.
    void moveEntries(QListWidget *from, QListWidget *to, const QList<QListWidgetItem *> &entries);
    void moveCurrent(QListWidget *from);
    void onAddSelected();
    void onAddAll();
    void onRemoveSelected();
    void onRemoveAll();
    void onDropped(QListWidget *target, const QString &source);
    // Whether the schedule goes anywhere: a recipient, the printer or a file.
    bool hasTarget() const;
    // Accept after entries left the recipients: off when no delivery target is left.
    void updateAcceptAfterRemoval();
    void onTargetBoxToggled(bool ticked);

    void onNewRecipient();
    void onEditRecipient();
    void onDeleteRecipient();

    std::unique_ptr<Ui::SchedulerEditor> m_ui;
    qint64 m_scheduleId = 0;
    bool m_saved = false;
};
