#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class EditPhoneEntry;
}

/// \brief "Edit Phonebook Entry": the name and address of one address-book entry.
class EditPhoneEntry : public QDialog
{
    Q_OBJECT

public:
    explicit EditPhoneEntry(QWidget *owner);
    ~EditPhoneEntry() override;

    /// Shows the dialog modally with \a name and \a address; true when the user accepted, with
    /// the trimmed texts in GetDisplayName() and GetemailAddress().
    bool Display(const QString &name, const QString &address);

    QString GetDisplayName() const { return m_name; }
    QString GetemailAddress() const { return m_address; }

private:
    void onAddressChanged();
    void onAcceptClicked();

    std::unique_ptr<Ui::EditPhoneEntry> m_ui;
    QString m_name;
    QString m_address;
    bool m_accepted = false;
};
