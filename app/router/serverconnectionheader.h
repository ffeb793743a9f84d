#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <utility>

/// \brief The router's text message format: marker tokens, headers, sections, items and records.
///
/// A message is header, access and data sections, each between its begin and end tokens,
/// followed by the message end token. Nothing is escaped: values must not contain a token (and
/// header values no colon), which isWireSafe() and isHeaderSafe() check before sending.
/// Messages travel as Latin-1: one character per byte, every byte value kept.
namespace ServerConnectionHeader {

inline constexpr QLatin1StringView HeadBegin { "\rBEGINHEAD\r" };
inline constexpr QLatin1StringView HeadEnd { "\rENDHEAD\r" };
inline constexpr QLatin1StringView AccessBegin { "\rBEGINACCESS\r" };
inline constexpr QLatin1StringView AccessEnd { "\rENDACCESS\r" };
inline constexpr QLatin1StringView DataBegin { "\rBEGINDATA\r" };
inline constexpr QLatin1StringView DataEnd { "\rENDDATA\r" };
inline constexpr QLatin1StringView MessageEnd { "\rEND\r" };
inline constexpr QLatin1StringView ItemToken { "\rITEM\r" };
inline constexpr QLatin1StringView RecordToken { "\rRECORD\r" };

/// Section numbers for GetSection().
namespace Section {
enum : int { Header = 1, Access = 2, Data = 3 };
}

/// Logical header field numbers for GetHeaderField(), in the order of the response record.
namespace Field {
enum : int {
    FromClientID = 1,
    FromClientFunction,
    ToClientID,
    ToClientFunction,
    Sequence,
    FromRouterName,
    FromClientName,
    FromUser,
    ErrorCode,
    ErrorText,
    CallbackName
};
}

/// Who sends: the connection's own client ID, router name, client name and logged-on user.
struct SenderIdentity
{
    QString clientId;
    QString routerName;
    QString clientName;
    QString userName;
};

/// The complete header section, head begin and head end tokens included.
QString BuildHeader(const SenderIdentity &from, const QString &toClientId,
    const QString &toClientFunction, const QString &fromClientFunction, qint32 sequence,
    qint32 errorCode, const QString &errorText, const QString &callbackName);

/// The text of section 1 (header), 2 (access) or 3 (data) of a message; empty when missing.
QString GetSection(QStringView message, int section);

/// Header field by logical number 1 to 11 (see Field); fields 1 to 5 and 9 come back upper-cased.
/// Empty for another number, a missing field or an empty value.
QString GetHeaderField(QStringView header, int field);

/// The n-th (1-based) value terminated by \a separator; empty when there is none.
QString GetField(QStringView text, QLatin1StringView separator, int n);
QString GetItem(QStringView text, int n);
QString GetRecord(QStringView text, int n);

/// Where \a token (a marker token, or any non-empty text) first occurs in \a text at or after
/// \a from; -1 when it does not.
qsizetype findToken(QStringView text, QLatin1StringView token, qsizetype from = 0);
/// Whether \a token occurs in \a text at \a at.
inline bool startsWithToken(QStringView text, qsizetype at, QLatin1StringView token)
{
    if (at < 0 || at > text.size() - token.size())
        return false;
    const char16_t *chars = text.utf16() + at;
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (chars[i] != uchar(token.data()[i]))
            return false;
    }
    return true;
}

/// The items of one record, as forEachRecord() hands them over.
using RecordItems = QVarLengthArray<QStringView, 32>;

/// Calls \a take(record, items) for every record of \a text (values terminated by RecordToken)
/// with the record's items (its values terminated by ItemToken), in order, until it returns
/// false: the same values as splitFields() on the text and then on each record, in one pass.
template <typename Take> void forEachRecord(QStringView text, Take take)
{
    const char16_t *chars = text.utf16();
    RecordItems items;
    qsizetype recordStart = 0;
    qsizetype itemStart = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (chars[at] != u'\r') {
            ++at;
        } else if (startsWithToken(text, at, RecordToken)) {
            if (!take(text.sliced(recordStart, at - recordStart), std::as_const(items)))
                return;
            items.clear();
            at += RecordToken.size();
            recordStart = itemStart = at;
        } else if (startsWithToken(text, at, ItemToken)
            // An item token whose last CR begins a record token ends no item: the record ends
            // before that CR.
            && !startsWithToken(text, at + ItemToken.size() - 1, RecordToken)) {
            items.append(text.sliced(itemStart, at - itemStart));
            at += ItemToken.size();
            itemStart = at;
        } else {
            ++at;
        }
    }
}

/// Calls \a take(value) for every value of the text that is terminated by \a separator, in
/// order, until it returns false; text after the last separator is not a value. The values are
/// views into \a text.
template <typename Take> void forEachField(QStringView text, QLatin1StringView separator, Take take)
{
    if (separator.isEmpty())
        return;
    qsizetype start = 0;
    for (qsizetype at = findToken(text, separator); at >= 0;
         at = findToken(text, separator, start)) {
        if (!take(text.sliced(start, at - start)))
            return;
        start = at + separator.size();
    }
}

/// Every value of the text that is terminated by \a separator, in order; text after the last
/// separator is not a value. Same reading as GetField() for n = 1, 2, ... in one pass.
QList<QStringView> splitFields(QStringView text, QLatin1StringView separator);

/// Bytes received from the router as text: one character per byte.
QString fromWire(QByteArrayView bytes);

/// Text as bytes for the router. \a ok (when given) is false if a character has no Latin-1
/// byte; such characters are sent as '?'.
QByteArray toWire(QStringView text, bool *ok = nullptr);

/// True when the value can travel inside a section: Latin-1 only and no CR, so it can neither
/// form nor complete a marker token.
bool isWireSafe(QStringView value);

/// isWireSafe() and no colon, which would shift every later header field.
bool isHeaderSafe(QStringView value);

} // namespace ServerConnectionHeader
