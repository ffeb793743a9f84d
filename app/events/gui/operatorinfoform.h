#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class OperatorInfoForm;
}

/// \brief "Enter Operator Information": the name and ID of an operator to add at the driver.
class OperatorInfoForm : public QDialog
{
    Q_OBJECT

public:
    explicit OperatorInfoForm(QWidget *owner);
    ~OperatorInfoForm() override;

    /// Shows the dialog modally with \a name and \a id; true when the user accepted a name and an
    /// ID from 0 to 2147483647.
    bool ShowForm(const QString &name, qint32 id);

    /// The accepted name as typed, and ID.
    QString GetName() const { return m_name; }
    qint32 GetID() const { return m_id; }

public Q_SLOTS:
    /// Cancel, Esc or the close box: nothing accepted.
    void reject() override;

private:
    void onAcceptClicked();

    std::unique_ptr<Ui::OperatorInfoForm> m_ui;
    bool m_accepted = false;
    QString m_name;
    qint32 m_id = 0;
};
