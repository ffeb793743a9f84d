#pragma once

#include "connections.h"
#include "phonebook.h"
#include "phonlet_global.h"

#include <QEvent>
#include <QString>

#include <array>
#include <span>

class QObject;
class RasBackend;

/// The error codes the dial-up layer produces, with the values of the remote access service.
namespace RasError {
constexpr quint32 AccessDenied = 5;
constexpr quint32 InvalidHandle = 6; // also the answer for a line that is down
constexpr quint32 InvalidParameter = 87;
constexpr quint32 CannotFindPhonebookEntry = 623;
constexpr quint32 Disconnection = 628;
constexpr quint32 HardwareFailure = 630;
constexpr quint32 UserDisconnection = 631;
constexpr quint32 PortNotAvailable = 633;
constexpr quint32 Unknown = 635;
constexpr quint32 RequestTimeout = 638;
constexpr quint32 FromDevice = 651;
constexpr quint32 AuthenticationFailure = 691;
constexpr quint32 ServiceUnavailable = 711;
constexpr quint32 NoProtocols = 720;
// The connect dialog's own error ("No Location Selected"); codes from here on are not the
// service's.
constexpr quint32 FirstOwnError = 16384;
} // namespace RasError

/// The dial parameters as the service takes them: fixed, zero-terminated 8-bit fields.
struct RasDialParams
{
    static constexpr int FieldSize = 257; // 256 characters and the terminating zero
    std::array<char, FieldSize> szEntryName {};
    std::array<char, FieldSize> szUserName {};
    std::array<char, FieldSize> szPassword {};
};

/// \brief The dial progress report ("RasDialEvent") posted to the dialog's window during a
/// dial: the connection state and the error code (0 when none).
class PHONLET_EXPORT RasDialEvent : public QEvent
{
public:
    RasDialEvent(quint32 state, quint32 error);

    quint32 state() const { return m_state; }
    quint32 error() const { return m_error; }

private:
    quint32 m_state;
    quint32 m_error;
};

/// \brief The remote access calls the dial-up control uses, over the selected backend.
namespace RASAPI {

/// Obtains the dial-event type once for the life of the library; returns it.
PHONLET_EXPORT int RegisterDialEventMessage();
/// The dial-event type, 0 until RegisterDialEventMessage() ran.
PHONLET_EXPORT int DialEventMessage();

// EnumPhonebookEntries() and EnumConnections() are declared beside the collections they fill.

/// Starts an asynchronous dial of \a entry; 0 when it started (progress then arrives at \a window
/// as RasDialEvent), otherwise a remote access error code. A value over 256 characters or with a
/// character outside Latin-1 is refused with RasError::InvalidParameter before anything is dialled.
PHONLET_EXPORT quint32 DialEntry(const QString &entry, const QString &userName,
    const QString &password, quint32 &handle, QObject *window);
PHONLET_EXPORT quint32 HangUpConnection(quint32 handle);
/// 0 while the connection of \a handle exists, RasError::InvalidHandle once it is gone.
PHONLET_EXPORT quint32 GetConnectStatus(quint32 handle);
/// The text of a remote access error code ("" for 0).
PHONLET_EXPORT QString GetErrorString(quint32 code);
PHONLET_EXPORT QString ConnectStateText(quint32 state);
/// (size / alignment + 1) × alignment: a full step more when size is already a multiple;
/// 0 for an alignment of 0.
PHONLET_EXPORT quint32 AlignedSize(quint32 size, quint32 alignment);

/// The field's characters up to its first zero byte (or its end), trimmed of blanks.
PHONLET_EXPORT QString FixedToString(std::span<const char> field);
/// The same without trimming, for values such as passwords where blanks count.
PHONLET_EXPORT QString FixedToRawString(std::span<const char> field);
/// Writes \a text as Latin-1 into the zeroed \a field, leaving room for the terminating zero;
/// false, with the field left zero, when it does not fit or is not Latin-1.
PHONLET_EXPORT bool StringToFixed(const QString &text, std::span<char> field);

/// The backend in use: the one given to SetBackend(), else the one PHONLET_BACKEND selects.
PHONLET_EXPORT RasBackend *Backend();
/// Makes \a backend (owned from now on) the one in use; the previous one is deleted. With
/// nullptr the next use selects one by PHONLET_BACKEND again.
PHONLET_EXPORT void SetBackend(RasBackend *backend);

} // namespace RASAPI
