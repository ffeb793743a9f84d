#pragma once

#include "connections.h"
#include "enumtypes.h"
#include "phonebook.h"
#include "phonlet_global.h"

#include <QWidget>

class ConnectForm;

/// \brief The dial-up control ("Phonletctrl.Phonlet"): dials a phone-book entry through its
/// connect dialog, shown or hidden, reports the progress as AsyncDialEvent and hangs up. It shows
/// only its icon.
class PHONLET_EXPORT Phonlet : public QWidget
{
    Q_OBJECT

public:
    explicit Phonlet(QWidget *parent = nullptr);
    ~Phonlet() override;

    Phonebook GetPhonebook() const;
    /// An EnumTypes::RASStates value; 0 before the first connection attempt.
    qint32 State() const;
    Connections GetConnections() const;
    /// Dials \a ConnectUsing. With \a DisplayDialog the user sees the dialog and the result says
    /// whether it closed connected; without it the result is false at once and the outcome arrives
    /// as AsyncDialEvent and State().
    bool Connect(const QString &ConnectUsing, const QString &UserName, const QString &UserPassword,
        bool DisplayDialog);
    void Disconnect();
    /// Hangs up \a RASHandle, whoever dialled it.
    void CloseExternalConnection(quint32 RASHandle);

    QString CurrentISP() const;
    QString CurrentUserName() const;
    QString CurrentUserPassword() const;
    quint32 LastErrorCode() const;
    QString LastErrorText() const;

    /// The control's dialog, for hosts and tests that look at it.
    ConnectForm *connectForm() const { return gConnection; }

Q_SIGNALS:
    void AsyncDialEvent(quint32 ConnectionState, const QString &Description, quint32 ErrorCode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ConnectForm *gConnection;
};

/// Registers "Phonletctrl.Phonlet" with ControlFactory (loading the library does it too); true
/// when the identifier creates this control.
PHONLET_EXPORT bool registerPhonlet();
