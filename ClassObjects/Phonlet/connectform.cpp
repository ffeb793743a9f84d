/*
 * A dialog that dials a RAS phone-book entry. ShowForm resets the state, refills the locations,
 * then either runs the dialog modally or dials at once. While a dial is in progress the window is
 * hooked, and progress reports arrive through SubclassProcess, which updates the fields and then
 * emits fPhonletEvent. Hanging up starts a 250 ms timer that polls the handle until it is gone,
 * then restores the controls and finishes any close that was asked for meanwhile.
 */
#include "connectform.h"
#include "ui_connectform.h"

#include "enumtypes.h"
#include "rasapi.h"
#include "subclass.h"

using namespace Qt::StringLiterals;
using namespace EnumTypes;

namespace {
const QString NoLocationSelected = u"No Location Selected"_s;
}

ConnectForm::ConnectForm(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ConnectForm>())
{
    m_ui->setupUi(this);
    // Every typed character shows as "*", whatever the style's own mask character.
    m_ui->Password->setStyleSheet(u"lineedit-password-character: 42"_s);
    m_disconnectTimer.setObjectName(u"DisconnectTimer"_s);
    m_disconnectTimer.setInterval(250);
    connect(m_ui->ConnectButton, &QPushButton::clicked, this, &ConnectForm::onConnectButtonClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &ConnectForm::onCancelButtonClicked);
    connect(&m_disconnectTimer, &QTimer::timeout, this, &ConnectForm::onDisconnectTimer);
}

ConnectForm::~ConnectForm()
{
    // Unhooking here keeps progress reports from reaching a destroyed form.
    SubClass::UnhookWindow(this);
}

bool ConnectForm::ShowForm(const QString &ConnectUsing, const QString &UserName,
    const QString &UserPassword, bool DisplayDialog)
{
    m_state = RAS_NotConnected;
    m_closeRequested = false;
    m_ui->Status2->clear();
    m_ui->CancelButton->setText(u"Close"_s);
    FillLocations();
    m_ui->UserName->setText(UserName);
    m_ui->Password->setText(UserPassword);
    // A name that is not in the list selects nothing, so the connect step sees an empty location
    // and reports NoLocationSelected.
    m_ui->Location->setCurrentIndex(m_ui->Location->findText(ConnectUsing, Qt::MatchExactly));
    if (DisplayDialog) {
        exec();
        return m_connected;
    }
    // Without the dialog the result is always false. The outcome arrives later as fPhonletEvent.
    onConnectButtonClicked();
    return false;
}

void ConnectForm::FillLocations()
{
    // The list is filled afresh each time, so a repeated use does not list an entry twice.
    m_ui->Location->clear();
    const Phonebook phonebook = RASAPI::EnumPhonebookEntries();
    for (qint32 i = 1; i <= phonebook.Count(); ++i)
        m_ui->Location->addItem(phonebook.Member(i));
}

void ConnectForm::onConnectButtonClicked()
{
    m_ui->Status->setText(u"Status: Connecting"_s);
    m_ui->Status2->clear();
    const QString location = m_ui->Location->currentText();
    // The form's own error code is paired with stored text; GetLastErrorText returns that text for
    // any code at or above FirstOwnError.
    if (location.trimmed().isEmpty()) {
        m_lastErrorCode = RasError::FirstOwnError;
        m_lastErrorText = NoLocationSelected;
        m_ui->Status2->setText(m_lastErrorText);
        Q_EMIT fPhonletEvent(RASCS_Disconnected, RasError::FirstOwnError);
        return;
    }
    m_connected = false;
    m_ui->CancelButton->setText(u"Cancel"_s);
    setInputsEnabled(false);
    m_currentISP = location;
    m_currentUserName = m_ui->UserName->text();
    m_currentPassword = m_ui->Password->text();
    m_state = RAS_Connecting;

    // The hook is installed before dialling, so reports that come during DialEntry are not missed.
    SubClass::HookWindow(this);
    quint32 handle = 0;
    m_lastErrorCode
        = RASAPI::DialEntry(m_currentISP, m_currentUserName, m_currentPassword, handle, this);
    // A failed dial undoes the connecting state, the button text, the disabled inputs and the
    // hook.
    if (m_lastErrorCode != 0) {
        m_state = RAS_NotConnected;
        m_ui->CancelButton->setText(u"Close"_s);
        m_ui->Status->setText(u"Status: Unable to Connect"_s);
        m_ui->Status2->setText(GetLastErrorText());
        setInputsEnabled(true);
        SubClass::UnhookWindow(this);
        return;
    }
    m_handle = handle;
}

qint32 ConnectForm::SubclassProcess(QObject *, int iMsg, quint32 wParam, quint32 lParam)
{
    // Every event other than the dial-event message is left unhandled with 0.
    if (iMsg == 0 || iMsg != RASAPI::DialEventMessage())
        return 0;
    m_ui->Status->setText(u"Status: "_s + RASAPI::ConnectStateText(wParam));
    // The fields are up to date before the host hears of the report, so a host that reads State
    // or LastErrorCode in its handler sees the state the report announces.
    const bool connected = wParam == RASCS_Connected;
    if (connected) {
        m_connected = true;
        m_state = RAS_Connected;
    }
    if (lParam != 0)
        m_lastErrorCode = lParam;
    Q_EMIT fPhonletEvent(wParam, lParam);
    // Because m_connected is already true, reject closes the dialog without hanging up.
    if (connected) {
        SubClass::UnhookWindow(this);
        reject();
    }
    // An error in a report hangs up the line, and the disconnect timer then restores the controls.
    if (lParam != 0) {
        m_ui->Status2->setText(GetLastErrorText());
        Disconnect();
        SubClass::UnhookWindow(this);
    }
    return -1;
}

void ConnectForm::Disconnect()
{
    m_ui->Status->setText(u"Status: Disconnecting - please wait"_s);
    RASAPI::HangUpConnection(m_handle);
    m_disconnectTimer.start();
}

void ConnectForm::onDisconnectTimer()
{
    m_disconnectTimer.stop();
    // The handle is polled every 250 ms until the status check reports it as invalid.
    if (RASAPI::GetConnectStatus(m_handle) != RasError::InvalidHandle) {
        m_disconnectTimer.start();
        return;
    }
    m_handle = 0;
    // The line is down: a later close or modal ShowForm must not report it as connected.
    m_connected = false;
    m_ui->Status->setText(u"Status: Disconnected"_s);
    setInputsEnabled(true);
    m_state = RAS_NotConnected;
    m_ui->CancelButton->setText(u"Close"_s);
    if (m_closeRequested)
        reject();
}

void ConnectForm::reject()
{
    // A close while not connected is remembered. If a line is open, the close waits for
    // onDisconnectTimer; with no handle, the dialog closes at once.
    if (!m_connected) {
        m_closeRequested = true;
        if (m_handle != 0) {
            // The disconnect timer closes the dialog once the line is down.
            Disconnect();
            return;
        }
    }
    resetControls();
    QDialog::reject();
}

void ConnectForm::onCancelButtonClicked()
{
    // When not idle, Cancel hangs up and the dialog stays open.
    if (m_state == RAS_NotConnected)
        reject();
    else
        Disconnect();
}

QString ConnectForm::GetLastErrorText() const
{
    return m_lastErrorCode < RasError::FirstOwnError ? RASAPI::GetErrorString(m_lastErrorCode)
                                                     : m_lastErrorText;
}

void ConnectForm::setInputsEnabled(bool enabled)
{
    m_ui->ConnectButton->setEnabled(enabled);
    m_ui->Location->setEnabled(enabled);
    m_ui->UserName->setEnabled(enabled);
    m_ui->Password->setEnabled(enabled);
}

void ConnectForm::resetControls()
{
    // What a freshly loaded dialog shows; the fields are kept.
    m_ui->Location->clear();
    // ShowForm refills the location list on its next use.
    m_ui->UserName->clear();
    m_ui->Password->clear();
    m_ui->Status->setText(u"Status: Select Connect"_s);
    m_ui->Status2->clear();
    m_ui->CancelButton->setText(u"Close"_s);
    setInputsEnabled(true);
}
