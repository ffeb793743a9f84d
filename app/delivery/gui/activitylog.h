#pragma once

#include "ui/formresize.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ActivityLog;
}

/// \brief "Send e-mail error log": shows a mail transaction log or a spooled report's error,
/// beside the window that opened it.
class ActivityLog : public QDialog
{
    Q_OBJECT

public:
    explicit ActivityLog(QWidget *owner);
    ~ActivityLog() override;

    /// Opens a new log window owned by \a owner with \a text, without blocking; it deletes
    /// itself when closed.
    static ActivityLog *ShowLog(QWidget *owner, const QString &text);

    void SetLog(const QString &text);
    QString log() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::ActivityLog> m_ui;
    FormResize::LayoutRecord m_layout;
};
