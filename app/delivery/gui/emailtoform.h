#pragma once

#include "delivery/addressbook.h"

#include <QDialog>

#include <memory>

class ListviewEx;
class ListRow;
class Sendingemail;
class SettingsFile;

namespace Ui {
class emailToForm;
}

/// \brief "Send Report": mails the report shown in the main window to entries of the address
/// book, each To entry its own message with copies to every Copy entry; it also maintains the
/// address book.
///
/// The three lists are Tessel grids; a row's key is its entry's RowKey(). The dialog stays
/// beside the main window until Close and may send several times; its lists are not kept.
class emailToForm : public QDialog
{
    Q_OBJECT

public:
    /// \a owner is the main window, which also owns the sending window; \a settings (not owned)
    /// are what the sending window reads.
    emailToForm(QWidget *owner, SettingsFile &settings);
    ~emailToForm() override;

    /// Keeps \a Subject and the HTML \a Body, fills the address book and shows the dialog
    /// without blocking. False, showing nothing, when the address book cannot be read.
    bool Display(const QString &Subject, const QString &Body);

    int GetToListQty() const;
    /// Name and address of To row \a Index (1-based).
    QString GetToListName(int Index) const;
    QString GetToListemail(int Index) const;
    int GetToCCQty() const;
    QString GetToCCName(int Index) const;
    QString GetToCCemail(int Index) const;

    /// The subject and HTML body Display() was given.
    QString Subject() const { return m_subject; }
    QString Body() const { return m_body; }

    /// The sending window of the last send, if any.
    Sendingemail *sendingWindow() const { return m_sending.get(); }

private:
    ListviewEx *createGrid(QWidget *host, const QString &name);
    bool FillPhoneBook();
    void updatePhoneBookButtons();
    void updateListButtons();
    void addRow(ListviewEx *grid, const AddressBook::Entry &entry);
    // Appends the selected address-book row to \a target unless it is there already.
    void addSelectedTo(ListviewEx *target);
    void removeSelected(ListviewEx *list);
    void onAddToListClicked();
    void onAddEntryClicked();
    void onEditEntryClicked();
    void onDeleteEntryClicked();
    void onSendButtonClicked();
    void onPhoneBookDblClick();
    void reportFailure(const QString &what);

    std::unique_ptr<Ui::emailToForm> m_ui;
    SettingsFile &m_settings;
    AddressBook m_book;
    ListviewEx *m_phoneBook = nullptr;
    ListviewEx *m_toList = nullptr;
    ListviewEx *m_ccList = nullptr;
    QString m_subject;
    QString m_body;
    bool m_copyWarningShown = false;
    bool m_sendingNow = false;
    std::unique_ptr<Sendingemail> m_sending;
};
