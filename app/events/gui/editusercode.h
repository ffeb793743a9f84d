#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class EditUserCode;
}

/// \brief "Add/Edit User Code": the name and number of one user code.
class EditUserCode : public QDialog
{
    Q_OBJECT

public:
    explicit EditUserCode(QWidget *owner);
    ~EditUserCode() override;

    /// Shows the dialog modally with \a name and \a number (blanks around them removed); true
    /// when the user accepted a name and a number from 0 to 32766.
    bool ShowForm(const QString &name, const QString &number);

    /// The accepted name and number, without blanks around them.
    QString GetName() const { return m_name; }
    QString GetNumber() const { return m_number; }

private:
    void onAcceptClicked();

    std::unique_ptr<Ui::EditUserCode> m_ui;
    bool m_accepted = false;
    QString m_name;
    QString m_number;
};
