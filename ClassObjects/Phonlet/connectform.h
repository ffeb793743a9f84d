#pragma once

#include "phonlet_global.h"

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class ConnectForm;
}

/// \brief "Connect To": dials a phone-book entry, shown to the user or hidden with the values the
/// control passes, follows the progress reports and hangs up. Unloading it (closing) resets its
/// controls; its fields survive for the control to read.
class PHONLET_EXPORT ConnectForm : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectForm(QWidget *parent = nullptr);
    ~ConnectForm() override;

    /// Fills the dialog and either shows it modally (true when it closed connected) or presses
    /// Connect without showing it (false at once; the outcome arrives as fPhonletEvent).
    bool ShowForm(const QString &ConnectUsing, const QString &UserName, const QString &UserPassword,
        bool DisplayDialog);
    /// Hangs up the current line; the disconnect timer reports when it is down.
    void Disconnect();
    /// Handles a dial progress report (\a iMsg the dial-event type, \a wParam the state, \a lParam
    /// the error); non-zero when handled, 0 for every other event.
    qint32 SubclassProcess(QObject *hWnd, int iMsg, quint32 wParam, quint32 lParam);

    qint32 GetState() const { return m_state; }
    quint32 GetLastErrorCode() const { return m_lastErrorCode; }
    QString GetLastErrorText() const;
    QString GetCurrentISP() const { return m_currentISP; }
    QString GetCurrentUserName() const { return m_currentUserName; }
    QString GetCurrentPassword() const { return m_currentPassword; }

    /// Closing: refused while a line is up that has not connected; it is hung up first.
    void reject() override;

Q_SIGNALS:
    void fPhonletEvent(quint32 state, quint32 error);

private:
    void onConnectButtonClicked();
    void onCancelButtonClicked();
    void onDisconnectTimer();
    void FillLocations();
    void setInputsEnabled(bool enabled);
    void resetControls();

    std::unique_ptr<Ui::ConnectForm> m_ui;
    QTimer m_disconnectTimer;
    qint32 m_state = 0;
    quint32 m_handle = 0;
    bool m_connected = false;
    bool m_closeRequested = false;
    quint32 m_lastErrorCode = 0;
    QString m_lastErrorText;
    QString m_currentISP;
    QString m_currentUserName;
    QString m_currentPassword;
};
