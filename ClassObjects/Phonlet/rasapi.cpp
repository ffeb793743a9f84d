/*
 * Puts the dial-up control's remote access calls over a replaceable RasBackend. Dialling, hang-up,
 * status and the phone book all go through Backend(), which on first use builds the backend that
 * PHONLET_BACKEND names and falls back to "none" when that fails. Dial progress comes back as
 * RasDialEvent objects, and their event type is registered once and then kept. Helpers convert
 * between QString and the fixed, zero-terminated 8-bit fields of RasDialParams, refusing values
 * that would not survive the round trip. Other helpers turn error codes and connection states into
 * display text.
 */
#include "rasapi.h"

#include "enumtypes.h"
#include "rasbackend.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Zero means "not registered yet"; once it is set, the value is kept for the rest of the process.
int s_dialEventMessage = 0;
// This is a QPointer, so a backend that its parent (the application) deletes leaves this null, and
// the next Backend() call builds a new one.
QPointer<RasBackend> s_backend;

} // namespace

// Calls RegisterDialEventMessage() rather than DialEventMessage(), so the first event built also
// registers the type and every event carries the same number.
RasDialEvent::RasDialEvent(quint32 state, quint32 error)
    : QEvent(QEvent::Type(RASAPI::RegisterDialEventMessage()))
    , m_state(state)
    , m_error(error)
{
}

int RASAPI::RegisterDialEventMessage()
{
    if (s_dialEventMessage == 0)
        s_dialEventMessage = QEvent::registerEventType();
    return s_dialEventMessage;
}

int RASAPI::DialEventMessage()
{
    return s_dialEventMessage;
}

Phonebook RASAPI::EnumPhonebookEntries()
{
    Phonebook phonebook;
    for (const QString &name : Backend()->entries())
        phonebook.Add(name);
    return phonebook;
}

Connections RASAPI::EnumConnections()
{
    Connections connections;
    for (const RasBackend::Connection &c : Backend()->connections())
        connections.Add(c.handle, c.entryName, c.deviceType, c.deviceName);
    return connections;
}

quint32 RASAPI::DialEntry(const QString &entry, const QString &userName, const QString &password,
    quint32 &handle, QObject *window)
{
    // Cleared first, so every early return, the parameter refusal included, leaves the caller
    // holding 0 rather than a stale handle.
    handle = 0;
    RasDialParams params;
    // The conversions run left to right and stop at the first refusal; the fields of params start
    // zeroed, so no partial value reaches the backend.
    if (!StringToFixed(entry, params.szEntryName) || !StringToFixed(userName, params.szUserName)
        || !StringToFixed(password, params.szPassword))
        return RasError::InvalidParameter;
    const quint32 result = Backend()->dial(params, window, handle);
    // A failed dial that already holds a line would otherwise stay half open.
    if (result != 0 && handle != 0) {
        HangUpConnection(handle);
        handle = 0;
    }
    return result;
}

quint32 RASAPI::HangUpConnection(quint32 handle)
{
    return Backend()->hangUp(handle);
}

quint32 RASAPI::GetConnectStatus(quint32 handle)
{
    return Backend()->connectStatus(handle);
}

QString RASAPI::GetErrorString(quint32 code)
{
    switch (code) {
    case 0:
        return {};
    case RasError::AccessDenied:
        return u"You are not allowed to use this connection."_s;
    case RasError::InvalidHandle:
        return u"The connection handle is not valid."_s;
    case RasError::InvalidParameter:
        return u"A value is too long or contains characters that cannot be dialled."_s;
    case RasError::CannotFindPhonebookEntry:
        return u"The phone book entry for this connection was not found."_s;
    case RasError::Disconnection:
        return u"The connection was closed."_s;
    case 629:
        return u"The connection was closed by the remote computer."_s;
    case RasError::HardwareFailure:
        return u"The connection was closed because of a hardware failure."_s;
    case RasError::UserDisconnection:
        return u"The connection was closed by the user."_s;
    case RasError::PortNotAvailable:
        return u"The modem or other connecting device is in use or not configured."_s;
    case RasError::Unknown:
        return u"An unknown error occurred."_s;
    case RasError::RequestTimeout:
        return u"The remote computer did not respond in time."_s;
    case RasError::FromDevice:
        return u"The modem or other connecting device reported an error."_s;
    case 676:
        return u"The phone line is busy."_s;
    case 678:
        return u"There is no answer."_s;
    case 679:
        return u"No carrier was detected."_s;
    case 680:
        return u"There is no dial tone."_s;
    case RasError::AuthenticationFailure:
        return u"Access was denied because the user name or password is not valid."_s;
    case RasError::ServiceUnavailable:
        return u"The dial-up service is not available."_s;
    case RasError::NoProtocols:
        return u"No network protocols could be agreed with the remote computer."_s;
    default:
        // Any code without a case of its own, such as the connect dialog's codes from
        // RasError::FirstOwnError up, is shown by number: 12345 gives "Dial-up error 12345.".
        return u"Dial-up error %1."_s.arg(code);
    }
}

QString RASAPI::ConnectStateText(quint32 state)
{
    using namespace EnumTypes;
    switch (state) {
    case RASCS_OpenPort:
        return u"Opening Port"_s;
    case RASCS_PortOpened:
        return u"Port Opened"_s;
    case RASCS_ConnectDevice:
        return u"Connecting"_s;
    case RASCS_DeviceConnected:
        return u"Connected"_s;
    case RASCS_AllDevicesConnected:
        return u"Connected All"_s;
    case RASCS_Authenticate:
        return u"Authenticating"_s;
    case RASCS_AuthNotify:
        return u"Authenticating Notify"_s;
    case RASCS_AuthRetry:
        return u"Authenticating Retry"_s;
    case RASCS_AuthCallback:
        return u"Authenticating Callback"_s;
    case RASCS_AuthChangePassword:
        return u"Authenticating Change Password"_s;
    case RASCS_AuthProject:
        return u"Authenticating Project"_s;
    case RASCS_AuthLinkSpeed:
        return u"Authenticating Link Speed"_s;
    case RASCS_AuthAck:
        return u"Authenticating Ack"_s;
    case RASCS_ReAuthenticate:
        return u"Retry Authenticating"_s;
    case RASCS_AUTHENTICATED:
        return u"Authenticated"_s;
    case RASCS_PrepareForCallback:
        return u"Preparing for callback"_s;
    case RASCS_WaitForModemReset:
        return u"Waiting for Modem reset"_s;
    case RASCS_WaitForCallback:
        return u"Waiting for Callback"_s;
    case RASCS_Projected:
        return u"Projected"_s;
    case RASCS_StartAuthentication:
        return u"Start Authenticating"_s;
    case RASCS_CallbackComplete:
        return u"Callback Complete"_s;
    case RASCS_LogonNetwork:
        return u"Log on Network"_s;
    case RASCS_SubEntryConnected:
        return u"Sub Entry Connected"_s;
    case RASCS_SubEntryDisconnected:
        return u"Sub Entry Disconnected"_s;
    case RASCS_Interactive:
        return u"Paused"_s;
    case RASCS_RetryAuthentication:
        return u"Retry Authentication"_s;
    case RASCS_CallbackSetByCaller:
        return u"Callback Set by Caller"_s;
    case RASCS_PasswordExpired:
        return u"Password Expired"_s;
    case RASCS_Connected:
        return u"Connected"_s;
    case RASCS_Disconnected:
        return u"Disconnected"_s;
    default:
        // The number with its leading blank, after the blank of the label.
        return "Unknown #  "_L1 + QString::number(state);
    }
}

quint32 RASAPI::AlignedSize(quint32 size, quint32 alignment)
{
    // Rounds up by at least one step: size 10 with alignment 4 gives (2 + 1) × 4 = 12, and size 8
    // also gives 12.
    return alignment == 0 ? 0 : (size / alignment + 1) * alignment;
}

QString RASAPI::FixedToRawString(std::span<const char> field)
{
    // Stops at the first zero byte; a field without one is taken whole, so a 257-byte field filled
    // to the end yields 257 characters.
    const auto *zero = static_cast<const char *>(std::memchr(field.data(), 0, field.size()));
    const qsizetype length = zero ? zero - field.data() : qsizetype(field.size());
    return QString::fromLatin1(field.data(), length);
}

QString RASAPI::FixedToString(std::span<const char> field)
{
    return FixedToRawString(field).trimmed();
}

bool RASAPI::StringToFixed(const QString &text, std::span<char> field)
{
    // Zeroed before any check, so a refused value leaves an empty field and an accepted one is
    // followed by zeros to the field's end.
    std::fill(field.begin(), field.end(), '\0');
    // One byte is kept for the terminator, so a 257-byte field takes at most 256 characters; a
    // zero-sized field refuses everything, even an empty string.
    if (field.empty() || text.size() > qsizetype(field.size()) - 1)
        return false;
    for (QChar c : text) {
        // A character the field cannot carry would dial a different value than the one given.
        if (c.unicode() > 0xff || c.isNull())
            return false;
    }
    // Every character is now at most 0xff, so each maps to one byte and the copy fits within the
    // room checked above.
    const QByteArray bytes = text.toLatin1();
    std::memcpy(field.data(), bytes.constData(), size_t(bytes.size()));
    return true;
}

RasBackend *RASAPI::Backend()
{
    if (!s_backend) {
        // Read on each creation, so after SetBackend(nullptr) the backend is rebuilt from the
        // variable's current value.
        const QString choice = qEnvironmentVariable("PHONLET_BACKEND");
        QString error;
        RasBackend *backend = RasBackend::create(choice, &error);
        if (!backend) {
            qWarning("Phonlet: %s; dialling is not available", qPrintable(error));
            // For "none", create returns NoBackend without consulting error, so callers still get
            // a backend, one that refuses every dial.
            backend = RasBackend::create(u"none"_s, &error);
        }
        SetBackend(backend);
    }
    return s_backend;
}

void RASAPI::SetBackend(RasBackend *backend)
{
    // Reinstalling the current backend must not delete it, which the next step would otherwise do.
    if (backend == s_backend)
        return;
    // Deleting through data() also accepts a null pointer, so the first call and a null current
    // backend need no separate check.
    delete s_backend.data();
    s_backend = backend;
    // Goes with the application, while the event loop and the bus connections still exist.
    if (backend)
        backend->setParent(QCoreApplication::instance());
}
