/*
 * The dial-up control is a thin widget over one ConnectForm, created in the constructor. Each
 * public call is forwarded to that form or to RASAPI. The form's fPhonletEvent is re-emitted as
 * AsyncDialEvent with the state's text added. The control draws a fixed 32×30 telephone icon and
 * registers itself with ControlFactory when the library loads.
 */
#include "phonlet.h"

#include "connectform.h"
#include "controlfactory.h"
#include "rasapi.h"
#include "subclass.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

Phonlet::Phonlet(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(32, 30);
    RASAPI::RegisterDialEventMessage();
    gConnection = new ConnectForm(this);
    // The description is derived from the state code here, so listeners receive both together.
    connect(gConnection, &ConnectForm::fPhonletEvent, this, [this](quint32 state, quint32 error) {
        Q_EMIT AsyncDialEvent(state, RASAPI::ConnectStateText(state), error);
    });
}

Phonlet::~Phonlet()
{
    SubClass::UnhookWindow(gConnection);
    // A dial nobody hears of any more would stay half open; a connected line stays up for the
    // host to close, as it would without the control.
    if (gConnection->GetState() == EnumTypes::RAS_Connecting)
        gConnection->Disconnect();
    gConnection->hide();
}

Phonebook Phonlet::GetPhonebook() const
{
    return RASAPI::EnumPhonebookEntries();
}

qint32 Phonlet::State() const
{
    return gConnection->GetState();
}

Connections Phonlet::GetConnections() const
{
    return RASAPI::EnumConnections();
}

bool Phonlet::Connect(const QString &ConnectUsing, const QString &UserName,
    const QString &UserPassword, bool DisplayDialog)
{
    return gConnection->ShowForm(ConnectUsing, UserName, UserPassword, DisplayDialog);
}

void Phonlet::Disconnect()
{
    gConnection->Disconnect();
    SubClass::UnhookWindow(gConnection);
}

void Phonlet::CloseExternalConnection(quint32 RASHandle)
{
    // This skips the form, so any handle RASAPI knows can be closed, not only one the form
    // dialled.
    RASAPI::HangUpConnection(RASHandle);
}

QString Phonlet::CurrentISP() const
{
    return gConnection->GetCurrentISP();
}

QString Phonlet::CurrentUserName() const
{
    return gConnection->GetCurrentUserName();
}

QString Phonlet::CurrentUserPassword() const
{
    return gConnection->GetCurrentPassword();
}

quint32 Phonlet::LastErrorCode() const
{
    return gConnection->GetLastErrorCode();
}

QString Phonlet::LastErrorText() const
{
    return gConnection->GetLastErrorText();
}

void Phonlet::paintEvent(QPaintEvent *)
{
    // A desk telephone: the handset resting on the body, with a dial.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.setPen(QPen(ink, 1.2));

    QPainterPath body;
    // The body is a trapezoid, 16 wide at the top (8…24) and 24 at the base (4…28), spanning y 14
    // to 26.
    body.moveTo(8, 14);
    body.lineTo(24, 14);
    body.lineTo(28, 26);
    body.lineTo(4, 26);
    body.closeSubpath();
    painter.setBrush(QColor(0x2f, 0x6d, 0xb5));
    painter.drawPath(body);

    painter.setBrush(QColor(0x1d, 0x45, 0x78));
    // The handset is a rounded bar from x 3 to 29 and y 6 to 12, leaving a 2-pixel gap above the
    // body.
    painter.drawRoundedRect(QRectF(3, 6, 26, 6), 3, 3);

    painter.setBrush(palette().color(QPalette::Base));
    // The dial is centred in the body at (16, 20.5) and filled with the palette's base colour.
    painter.drawEllipse(QPointF(16, 20.5), 3.5, 3.5);
}

bool registerPhonlet()
{
    // As a function-local static, the registration runs once, whether it is reached from
    // s_registered at load or from a host's call.
    static const bool registered = ControlFactory::registerControl(
        u"Phonletctrl.Phonlet"_s, [](QWidget *parent) -> QWidget * { return new Phonlet(parent); });
    return registered;
}

namespace {
// Loading the library is enough to make the control creatable by its identifier.
const bool s_registered = registerPhonlet();
} // namespace
