/*
 * Turns one router message into a response record and gives error codes a readable text.
 * LoadFromMessage keeps the header, access and data parts as received and copies each header field
 * it knows into its own member, turning only the sequence and the error code into numbers.
 * ErrorText prefers the text the header carried and falls back to GetRequestErrorText, a fixed
 * table from code to message.
 */
#include "router/responsedata.h"

#include "router/serverconnectionheader.h"
#include "core/valuetext.h"

void ResponseData::LoadFromMessage(
    const QString &header, const QString &access, const QString &data)
{
    using namespace ServerConnectionHeader;
    // The raw parts are kept alongside the fields, so the message can still be read whole after
    // loading.
    m_header = header;
    m_access = access;
    m_data = data;
    // Every member is assigned on each load, so loading a second message leaves nothing of the
    // first; a field absent from the header gets whatever GetHeaderField returns for that case.
    m_fromClientId = GetHeaderField(header, Field::FromClientID);
    m_fromClientFunction = GetHeaderField(header, Field::FromClientFunction);
    m_toClientId = GetHeaderField(header, Field::ToClientID);
    m_toClientFunction = GetHeaderField(header, Field::ToClientFunction);
    // Sequence and error code are the only fields stored as numbers; ValueText decides what
    // unreadable or missing text becomes.
    m_sequence = ValueText::int32Value(GetHeaderField(header, Field::Sequence));
    m_fromRouterName = GetHeaderField(header, Field::FromRouterName);
    m_fromClientName = GetHeaderField(header, Field::FromClientName);
    m_fromUser = GetHeaderField(header, Field::FromUser);
    m_errorCode = ValueText::int32Value(GetHeaderField(header, Field::ErrorCode));
    m_errorText = GetHeaderField(header, Field::ErrorText);
    m_callbackName = GetHeaderField(header, Field::CallbackName);
}

QString ResponseData::ErrorText() const
{
    // The header's own text wins even when a code is set, and the table is asked only when that
    // text is empty and the code is nonzero. Code 103 with no text gives "Access Denied", and code
    // 0 with no text gives an empty string. Code -1 with no text yields "Valid Response Received",
    // so a nonempty result alone does not mean a failure.
    if (m_errorText.isEmpty() && m_errorCode != 0)
        return GetRequestErrorText(m_errorCode);
    return m_errorText;
}

QString GetRequestErrorText(qint32 code)
{
    // Negative codes describe what became of the request on the sending side (busy, not connected,
    // bad parameters, timed out, cancelled, answered). Zero is success. Positive codes come
    // grouped by range: router, client, user, device, driver, file and other errors.
    switch (code) {
    case -6:
        return QStringLiteral("Send Busy.  Cannot send new request while waiting for answer.");
    case -5:
        return QStringLiteral(
            "Request could not be sent. Client not currently connected to Router.");
    case -4:
        return QStringLiteral("Invalid Request Parameters");
    case -3:
        return QStringLiteral("Request Timed Out without a response.");
    case -2:
        return QStringLiteral("Request Cancelled by User");
    case -1:
        return QStringLiteral("Valid Response Received");
    // Success has no text, which keeps ErrorText empty for a message without error.
    case 0:
        return {};
    case 1:
        return QStringLiteral("Invalid Router Request");
    case 2:
        return QStringLiteral("Error registering client with Router !!!");
    case 3:
        return QStringLiteral("Error registering client object with Router !!!");
    case 50:
        return QStringLiteral("Internal Router Database Error!!!");
    case 101:
        return QStringLiteral("Client off line");
    case 102:
        return QStringLiteral("Client not found");
    case 103:
        return QStringLiteral("Access Denied");
    case 104:
        return QStringLiteral("Client Already Connected");
    case 105:
        return QStringLiteral("Client Version Incompatibility");
    case 201:
        return QStringLiteral("Remote off line");
    case 301:
        return QStringLiteral("Invalid user ID");
    case 302:
        return QStringLiteral("Undetemined user access error");
    case 303:
        return QStringLiteral("User name already exists");
    case 304:
        return QStringLiteral("User name or password missing");
    case 305:
        return QStringLiteral("Invalid Password");
    case 501:
        return QStringLiteral("Halden Location Server Off Line");
    case 1100:
        return QStringLiteral("Invalid Device ID");
    case 1101:
        return QStringLiteral("Invalid Device Block");
    case 1102:
        return QStringLiteral("Device Off Line");
    case 1200:
        return QStringLiteral("Tarvik Gateway Driver ID not set to zero");
    case 1201:
        return QStringLiteral("Tarvik Gateway Driver ID not set to zero (notification)");
    case 2001:
        return QStringLiteral("Remote Device Busy");
    case 2002:
        return QStringLiteral("Command Error");
    case 2004:
        return QStringLiteral("Packing Error");
    case 2005:
        return QStringLiteral("In Progress");
    case 2011:
        return QStringLiteral("Checksum Error");
    case 2020:
        return QStringLiteral("Expansion Error");
    case 2021:
        return QStringLiteral("Expansion Checksum Error");
    case 2030:
        return QStringLiteral("Unknown Compression/Expansion Error");
    case 2040:
        return QStringLiteral("Packet Received");
    case 2041:
        return QStringLiteral("Packet Sent");
    case 3001:
        return QStringLiteral("Tarvik Driver On-line");
    case 3002:
        return QStringLiteral("Tarvik Driver Error: Serial Port Error");
    case 3003:
        return QStringLiteral("Tarvik Driver Error: Invalid Serial Port");
    case 3004:
        return QStringLiteral("Tarvik Driver Error: Serial Port Already In Use");
    case 3005:
        return QStringLiteral("Tarvik Driver Error: Gateway Not Responding");
    case 3006:
        return QStringLiteral("Tarvik Driver Error: Driver Off Line");
    case 3007:
        return QStringLiteral("Tarvik Driver Error: Ethernet Driver");
    case 4001:
        return QStringLiteral("Tarvik Driver Terminating Notifies");
    case 5001:
        return QStringLiteral("Could not save file");
    case 5002:
        return QStringLiteral("Could not open file");
    case 5003:
        return QStringLiteral("Invalid Directory");
    case 5004:
        return QStringLiteral("Reported file length does not match reported file length");
    case 5005:
        return QStringLiteral("Inavlid executable filename");
    case 5006:
        return QStringLiteral("Could not rename file");
    case 6001:
        return QStringLiteral("Invalid Event ID");
    case 7001:
        return QStringLiteral("Driver Request Stack Full");
    case 8001:
        return QStringLiteral("Film not found");
    case 9001:
        return QStringLiteral("Internal Tarvik Driver Database Error!!!");
    // Every code not listed, such as 4 or 1103, falls here, so different unknown codes produce the
    // same text.
    default:
        return QStringLiteral("Unknow Error");
    }
}
