#pragma once

#include "delivery/deliverychannels.h"
#include "delivery/mailconnection.h"

#include <QDialog>
#include <QList>
#include <QTimer>

#include <memory>

class Phonlet;
class SettingsFile;

namespace Ui {
class Sendingemail;
}

/// \brief "e-mail": the window every mail of the program leaves through. It shows the progress
/// of a sending run, offers Cancel, dials up through the Phonlet control when the settings ask
/// for it, and keeps the error text and transaction log of the run.
///
/// The run itself is a MailConnection, the headless sender's, with this window as its Window:
/// the window adds what is shown, the dial-up and the close sequence, which hangs up and
/// disconnects before the window goes (in steps of 250 ms).
class Sendingemail : public QDialog, public MailDelivery, private MailConnection::Window
{
    Q_OBJECT

public:
    /// \a owner is the main window; \a settings (not owned) are read at each ConnectToInternet().
    explicit Sendingemail(QWidget *owner, SettingsFile &settings);
    explicit Sendingemail(QWidget *owner);
    ~Sendingemail() override;

    bool InitializeConnection(const QString &FromName, const QString &FromAddress)
    {
        return m_mail.InitializeConnection(FromName, FromAddress);
    }
    bool Connect(const QString &Server) { return m_mail.Connect(Server); }
    bool DoDialUpConnection(
        const QString &Entry, const QString &UserName, const QString &Password) override;
    void SetPOP3Authentication(
        const QString &Pop3Server, const QString &UserName, const QString &Password)
    {
        m_mail.SetPOP3Authentication(Pop3Server, UserName, Password);
    }
    void SetSMTPAuthentication(const QString &UserName, const QString &Password)
    {
        m_mail.SetSMTPAuthentication(UserName, Password);
    }
    void AddCopyRecipientInfo(const QString &Name, const QString &Address)
    {
        m_mail.AddCopyRecipientInfo(Name, Address);
    }
    QString GetActivityLog() const { return m_mail.GetActivityLog(); }

    // MailDelivery
    bool ConnectToInternet() override { return m_mail.ConnectToInternet(); }
    void AddAttachment(const QString &Path) override { m_mail.AddAttachment(Path); }
    void SetRecipientInfo(const QString &Name, const QString &Address) override
    {
        m_mail.SetRecipientInfo(Name, Address);
    }
    void SetContent(const QString &Subject, const QString &Body, bool AsHtml) override
    {
        m_mail.SetContent(Subject, Body, AsHtml);
    }
    bool Send() override { return m_mail.Send(); }
    bool Cancelled() const override { return m_mail.Cancelled(); }
    QString ErrorText() const override { return m_mail.ErrorText(); }
    /// Asks the window to close: it disconnects and hangs up first.
    void Close() override;

    /// The interactive send of the e-mail dialog \a dialog: \a Subject and \a Body to each To
    /// entry with copies to all \a Copies, then closes the window and tells the user how it
    /// went, offering the transaction log after a failure. True when every message was sent.
    bool SendReport(QWidget *dialog, const QString &Subject, const QString &Body,
        const QList<MailRecipient> &To, const QList<MailRecipient> &Copies);

    MailConnection &connection() { return m_mail; }
    /// The dial-up control on this window.
    Phonlet *dialUp() const { return m_phonlet; }
    QString statusText() const;

    /// Every way of closing comes here; refused while a connection or a line is still up.
    void done(int result) override;

private:
    // MailConnection::Window
    void showWindow() override;
    void invalidServer(const QString &text) override;
    void hangUp() override;

    void setStatus(const QString &text);
    void onCancelButtonClicked();
    void onTimer();
    void Phonlet_AsyncDialEvent(
        quint32 ConnectionState, const QString &Description, quint32 ErrorCode);
    bool lineUp() const;

    std::unique_ptr<Ui::Sendingemail> m_ui;
    MailConnection m_mail;
    Phonlet *m_phonlet = nullptr;
    QTimer m_timer;
    bool m_dialling = false;
    bool m_closePending = false;
    bool m_hangingUp = false;
    int m_closeRounds = 0;
};
