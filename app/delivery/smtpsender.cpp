#include "smtpsender.h"

#include "core/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Splits a ";"-separated list; an empty text is an empty list.
QStringList splitList(const QString &list)
{
    return list.isEmpty() ? QStringList() : list.split(u';');
}

// Header texts become one line: every run of control characters (CR, LF among them) is one
// blank, so no text can start a header of its own.
QString oneLine(const QString &text)
{
    static const QRegularExpression controls(u"[\\x00-\\x1f\\x7f]+"_s);
    return QString(text).replace(controls, u" "_s).trimmed();
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// A bare address, local@domain, in printable ASCII and at most 254 characters: the local part
// dot-separated words, the domain dot-separated labels of letters, digits and hyphens or a whole
// address literal ([192.0.2.1], [IPv6:2001:db8::1]). Nothing in it can break out of the angle
// brackets of the envelope or the header.
bool isValidAddress(const QString &address)
{
    static const QRegularExpression pattern(
        u"^(%1(?:\\.%1)*)@(.+)$"_s.arg(u"[!#-'*+\\-/0-9=?A-Z^-~]+"_s));
    static const QRegularExpression hostName(
        u"^%1(?:\\.%1)*$"_s.arg(u"[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"_s));
    static const QRegularExpression ipv4(
        u"^\\[(?:%1\\.){3}%1\\]$"_s.arg(u"(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"_s));
    static const QRegularExpression ipv6(u"^\\[IPv6:([0-9A-Fa-f:.]+)\\]$"_s);
    const auto match = pattern.match(address);
    if (!match.hasMatch() || address.size() > 254 || match.capturedLength(1) > 64)
        return false;
    const QString domain = match.captured(2);
    if (hostName.match(domain).hasMatch() || ipv4.match(domain).hasMatch())
        return true;
    const auto literal = ipv6.match(domain);
    return literal.hasMatch()
        && QHostAddress(literal.captured(1)).protocol() == QAbstractSocket::IPv6Protocol;
}

QByteArray envelopeAddress(const QString &address)
{
    return QByteArray('<' + address.toLatin1() + '>');
}

// RFC 2047 encoded words of at most 45 bytes of UTF-8 each (60 base64 characters, 72 with the
// wrapping), folded onto continuation lines; a character is never split between two words.
QString encodedWords(const QString &text)
{
    QStringList words;
    QByteArray chunk;
    for (int i = 0; i < text.size(); ++i) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length - 1;
        if (chunk.size() + bytes.size() > 45) {
            words << u"=?UTF-8?B?"_s + QString::fromLatin1(chunk.toBase64()) + u"?="_s;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << u"=?UTF-8?B?"_s + QString::fromLatin1(chunk.toBase64()) + u"?="_s;
    return words.join(u"\r\n "_s);
}

// A header text: as it is when it is short ASCII, else encoded words.
QString headerText(const QString &text)
{
    const QString line = oneLine(text);
    return isAscii(line) && line.size() <= 900 ? line : encodedWords(line);
}

// Folds \a text before blanks so that no line grows much past 70 characters; unfolding takes
// out the line breaks only, so the text reads back exactly.
QString foldAtBlanks(const QString &text)
{
    QString folded;
    qsizetype lineStart = 0;
    for (const QChar c : text) {
        if (c == u' ' && folded.size() - lineStart > 70) {
            folded += u"\r\n"_s;
            lineStart = folded.size();
        }
        folded += c;
    }
    return folded;
}

// "Name <address>": the name plain when it is only letters, digits and blanks, quoted when it
// holds other ASCII (commas, quotes), encoded words when it holds anything else or a run without
// blanks too long to fold (header lines end at 998 characters).
QString mailbox(const QString &name, const QString &address)
{
    const QString display = oneLine(name);
    if (display.isEmpty())
        return u'<' + address + u'>';
    static const QRegularExpression plain(u"^[A-Za-z0-9 !#$%&'*+\\-/=?^_`{|}~]+$"_s);
    static const QRegularExpression longWord(u"\\S{71}"_s);
    QString phrase;
    if (display.size() <= 70 && plain.match(display).hasMatch())
        phrase = display;
    else if (isAscii(display) && !longWord.match(display).hasMatch())
        phrase = foldAtBlanks(
            u'"' + QString(display).replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s) + u'"');
    else
        phrase = encodedWords(display);
    return phrase + u" <"_s + address + u'>';
}

// \a text with its character references (&amp;, &#233;, &#xE9;) turned into the characters;
// one it does not know stays as it is.
QString decodeEntities(const QString &text)
{
    static const QRegularExpression entity(u"&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"_s);
    static const QHash<QString, char32_t> named { { u"nbsp"_s, u' ' }, { u"amp"_s, u'&' },
        { u"lt"_s, u'<' }, { u"gt"_s, u'>' }, { u"quot"_s, u'"' }, { u"apos"_s, u'\'' } };
    QString decoded;
    decoded.reserve(text.size());
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        decoded += QStringView(text).mid(at, match.capturedStart() - at);
        const QString name = match.captured(1);
        char32_t code = 0;
        if (name.startsWith(u"#x"_s, Qt::CaseInsensitive))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt();
        if (!code)
            code = named.value(name.toLower());
        if (code && code <= 0x10ffff && code != u'\0')
            decoded += QString::fromUcs4(&code, 1);
        else
            decoded += match.captured();
        at = match.capturedEnd();
    }
    decoded += QStringView(text).mid(at);
    return decoded;
}

// The plain-text alternative: the page's text with line breaks where blocks end and tabs
// between table cells.
QString plainTextFromHtml(const QString &html)
{
    static const QRegularExpression hidden(u"<(head|style|script|title)\\b.*?</\\1\\s*>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comments(
        u"<!--.*?-->"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression sourceSpace(u"\\s+"_s);
    static const QRegularExpression lineBreak(u"<(br|/p|/div|/tr|/h[1-6]|/li|/table|hr)\\b[^>]*>"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cellEnd(
        u"</t[dh]\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(u"<[^>]*>"_s);
    static const QRegularExpression lineEdges(u"[ \\t]*\\n[ \\t]*"_s);
    static const QRegularExpression blankLines(u"\\n{2,}"_s);

    QString text = html;
    text.remove(hidden).remove(comments);
    text.replace(sourceSpace, u" "_s);
    text.replace(lineBreak, u"\n"_s).replace(cellEnd, u"\t"_s).remove(tags);
    QString decoded = decodeEntities(text);
    decoded.replace(lineEdges, u"\n"_s).replace(blankLines, u"\n"_s);
    return decoded.trimmed().replace(u"\n"_s, u"\r\n"_s) + u"\r\n"_s;
}

// About how many bytes quoted-printable makes of \a text: curl tells no size for a message it
// encodes, and the progress needs one.
qint64 quotedPrintableSize(const QByteArray &text)
{
    qint64 size = 0;
    for (const char c : text)
        size += (c >= ' ' && c <= '~' && c != '=') || c == '\n' ? 1 : 3;
    return size + size / 75 * 3; // soft line breaks
}

// "host", "host:port" or "[v6 address]:port" into \a host and \a port; a text that names no
// usable host (a URL among them) empties \a host.
bool parseServer(const QString &text, int defaultPort, QString *host, int *port)
{
    static const QRegularExpression pattern(
        u"^\\s*(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9_.\\-]+))(?::([0-9]{1,5}))?\\s*$"_s);
    const auto match = pattern.match(text);
    const int number = match.captured(3).isEmpty() ? defaultPort : match.captured(3).toInt();
    if (!match.hasMatch() || number < 1 || number > 65535) {
        host->clear();
        return false;
    }
    *host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    *port = number;
    return true;
}

// A file a message carries; with a Content-ID it is a picture the HTML page shows.
struct Attachment
{
    QString path;
    QString name;
    QByteArray type;
    QByteArray data;
    QString contentId;
};

// Points every <img src> of \a html that names the path of one of \a attachments at it by a
// Content-ID (made in \a domain), so that the picture travels inside the message: a local path
// means nothing to the recipient and tells a stranger about this computer.
QString linkImages(const QString &html, QList<Attachment> &attachments, const QString &domain)
{
    static const QRegularExpression source(
        u"<img\\b[^>]*?\\bsrc\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString linked;
    qsizetype at = 0;
    for (auto it = source.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const QString path
            = decodeEntities(match.captured(2) + match.captured(3) + match.captured(4));
        const auto attachment = std::find_if(attachments.begin(), attachments.end(),
            [&path](const Attachment &candidate) { return candidate.path == path; });
        if (attachment == attachments.end())
            continue;
        if (attachment->contentId.isEmpty())
            attachment->contentId
                = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' + domain;
        linked += QStringView(html).mid(at, match.capturedStart(1) - at);
        linked += u"\"cid:"_s + attachment->contentId + u'"';
        at = match.capturedEnd(1);
    }
    return linked + QStringView(html).mid(at);
}

// A log-on that would go out in the clear is not sent; this says so.
const QString kNoEncryption
    = u"The server offers no encryption (%1), so the password was not sent. The setting "
      "\"Allow log-on without encryption\" in e-mail Setup allows a log-on without it."_s;
const QString kNameCaFile
    = u"No CA file is set, so only the system's certificates were trusted: name the file of the "
      "certificate that vouches for the server as \"CA file\" in e-mail Setup (the setting "
      "emailCAFile)."_s;

// TLS from the first byte when \a implicitTls; else STARTTLS (STLS) when the server offers it,
// and when \a required the connection fails without it.
void useSsl(CURL *curl, bool implicitTls, bool required)
{
    curl_easy_setopt(
        curl, CURLOPT_USE_SSL, long(implicitTls || required ? CURLUSESSL_ALL : CURLUSESSL_TRY));
}

// The URL of \a host and \a port; v6 addresses in brackets.
QByteArray serverUrl(const char *scheme, const QString &host, int port)
{
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    return QByteArray(scheme) + "://" + name.toUtf8() + ':' + QByteArray::number(port) + '/';
}

} // namespace

/// The curl side: one easy handle, kept between requests so that the connection of Connect()
/// carries the messages of the following Send()s.
class SmtpWorker : public QObject
{
    Q_OBJECT

public:
    explicit SmtpWorker(std::shared_ptr<std::atomic<quint64>> cancelledUpTo)
        : m_cancelledUpTo(std::move(cancelledUpTo))
    {
    }
    ~SmtpWorker() override { closeConnection(); }

    void connectToServer(const SmtpSettings &settings, quint64 request);
    void send(const SmtpSettings &settings, quint64 request);
    void disconnectFromServer(const SmtpSettings &, quint64) { closeConnection(); }

Q_SIGNALS:
    void Progress(int percent);
    void Status(const QString &text);
    void SendSuccesful();
    void SendFailed(const QString &explanation);
    void LogActivity(const QString &text);
    void ConnectFinished(bool connected);

private:
    struct Transfer;

    enum class Close { Quit, Abandon };
    void closeConnection(Close how = Close::Quit);
    // Options every SMTP request shares, the callbacks pointed at \a transfer.
    void applyCommonOptions(CURL *curl, const SmtpSettings &settings, Transfer &transfer);
    bool pop3Login(const SmtpSettings &settings, Transfer &transfer);
    // Runs the prepared request; an empty text on success, else the explanation.
    QString perform(CURL *curl, Transfer &transfer);
    bool cancelled(quint64 request) const { return request <= m_cancelledUpTo->load(); }

    static int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user);
    static int progressCallback(
        void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
    static size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

    std::shared_ptr<std::atomic<quint64>> m_cancelledUpTo;
    CURL *m_curl = nullptr;
};

// The state of one request, reached from curl's callbacks.
struct SmtpWorker::Transfer
{
    Transfer(SmtpWorker *worker, quint64 request)
        : worker(worker)
        , request(request)
    {
    }

    SmtpWorker *worker;
    quint64 request;
    QStringList secrets; // texts that never reach the log
    bool inAuthentication = false;
    QString lastReply; // the server's last answer
    // The server's last refusal, for the explanation of a failure: curl may say QUIT after it.
    QString lastRefusal;
    QString pendingRecipient; // the address of a RCPT TO awaiting its answer
    QString refusedRecipient; // the address whose RCPT TO the server refused
    QString caFile; // the certificates trusted, for the explanation of a failed verification
    int percent = -1;
    qint64 expectedBytes = 0; // the size of the message, for the progress
    char error[CURL_ERROR_SIZE] = {};

    QString hide(QString text) const
    {
        for (const QString &secret : secrets)
            text.replace(secret, u"[hidden]"_s);
        return text;
    }
};

int SmtpWorker::debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const QString text = QString::fromUtf8(data, qsizetype(size));
    QString line;
    switch (type) {
    case CURLINFO_TEXT:
        line = u"* "_s + text;
        break;
    case CURLINFO_HEADER_IN: {
        line = u"S: "_s + text;
        transfer->lastReply = text.trimmed();
        if (transfer->lastReply.startsWith(u'4') || transfer->lastReply.startsWith(u'5')
            || transfer->lastReply.startsWith(u"-ERR"_s)) {
            transfer->lastRefusal = transfer->lastReply;
            // The server's words need not name the address it refused.
            if (!transfer->pendingRecipient.isEmpty())
                transfer->refusedRecipient = transfer->pendingRecipient;
        }
        // "334" (SMTP) or "+" (POP3) asks for the next part of the credentials; any other answer
        // ends the exchange.
        const QString &reply = transfer->lastReply;
        if (!reply.startsWith(u"334"_s) && reply != u"+"_s && !reply.startsWith(u"+ "_s))
            transfer->inAuthentication = false;
        break;
    }
    case CURLINFO_HEADER_OUT: {
        static const QRegularExpression recipient(
            u"^RCPT TO:\\s*<([^>]*)>"_s, QRegularExpression::CaseInsensitiveOption);
        transfer->pendingRecipient = recipient.match(text).captured(1);
        static const QRegularExpression credentials(
            u"^(AUTH|USER|PASS|APOP)\\b\\s*(\\S*)\\s*(\\S*)"_s,
            QRegularExpression::CaseInsensitiveOption);
        const auto match = credentials.match(text);
        if (match.hasMatch()) {
            const bool auth = match.captured(1).compare(u"AUTH"_s, Qt::CaseInsensitive) == 0;
            // AUTH names its mechanism in the open; anything after it is a credential.
            const bool secret = !(auth ? match.captured(3) : match.captured(2)).isEmpty();
            line = u"C: "_s + match.captured(1) + (auth ? u' ' + match.captured(2) : QString())
                + (secret ? u" [hidden]"_s : QString()) + u"\r\n"_s;
            transfer->inAuthentication = auth;
        } else if (transfer->inAuthentication) {
            line = u"C: [hidden]\r\n"_s;
        } else {
            line = u"C: "_s + text;
        }
        break;
    }
    default: // the message itself and TLS records stay out of the log
        return 0;
    }
    if (!line.endsWith(u'\n'))
        line += u'\n';
    Q_EMIT transfer->worker->LogActivity(transfer->hide(line));
    return 0;
}

int SmtpWorker::progressCallback(
    void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *transfer = static_cast<Transfer *>(user);
    if (transfer->worker->cancelled(transfer->request))
        return 1;
    const qint64 total = ultotal > 0 ? ultotal : transfer->expectedBytes;
    if (total > 0) {
        // The last percent is left for the server's acceptance.
        const int percent = int(qMin<qint64>(99, ulnow * 100 / total));
        if (percent != transfer->percent) {
            transfer->percent = percent;
            Q_EMIT transfer->worker->Progress(percent);
        }
    }
    return 0;
}

void SmtpWorker::closeConnection(Close how)
{
    if (!m_curl)
        return;
    if (how == Close::Abandon) {
        // A server that failed or stalled the request may never answer QUIT, and curl waits
        // minutes for that answer: with the reading side shut, it reads the end at once.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(m_curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK
            && socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RD);
    }
    curl_easy_cleanup(m_curl); // says QUIT on a live connection
    m_curl = nullptr;
}

void SmtpWorker::applyCommonOptions(CURL *curl, const SmtpSettings &settings, Transfer &transfer)
{
    curl_easy_reset(curl); // keeps the open connection
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SmtpWorker::debugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SmtpWorker::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &SmtpWorker::discard);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.responseTimeoutSeconds));
    // A transfer that stops moving for as long as an answer may take has failed.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(settings.responseTimeoutSeconds));
    transfer.caFile = settings.caCertificates;
    if (!settings.caCertificates.isEmpty())
        curl_easy_setopt(
            curl, CURLOPT_CAINFO, QFile::encodeName(settings.caCertificates).constData());
    if (settings.smtpAuthentication) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.userName.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.toUtf8().constData());
    }

    const bool implicitTls = settings.implicitTls;
    curl_easy_setopt(curl, CURLOPT_URL,
        serverUrl(implicitTls ? "smtps" : "smtp", settings.smtpHost, settings.smtpPort)
            .constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    useSsl(curl, implicitTls, settings.smtpAuthentication && !settings.allowPlainLogon);

    // Neither the password nor its encodings in AUTH PLAIN and AUTH LOGIN reach the log.
    transfer.secrets.clear();
    if (!settings.password.isEmpty()) {
        const QByteArray user = settings.userName.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        transfer.secrets << settings.password << QString::fromLatin1(password.toBase64())
                         << QString::fromLatin1(
                                QByteArray('\0' + user + '\0' + password).toBase64())
                         << QString::fromLatin1(
                                QByteArray(user + '\0' + user + '\0' + password).toBase64());
        if (!user.isEmpty())
            transfer.secrets << QString::fromLatin1(user.toBase64());
    }
}

QString SmtpWorker::perform(CURL *curl, Transfer &transfer)
{
    transfer.error[0] = '\0';
    transfer.lastReply.clear();
    transfer.lastRefusal.clear();
    transfer.pendingRecipient.clear();
    transfer.refusedRecipient.clear();
    transfer.inAuthentication = false;
    const CURLcode code = curl_easy_perform(curl);
    // The transfer ends here, the connection may live on: closing it later must not call back
    // into this finished request.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK)
        return {};
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return u"Cancelled"_s;
    const QString detail = transfer.error[0] ? QString::fromUtf8(transfer.error)
                                             : QString::fromUtf8(curl_easy_strerror(code));
    QString explanation = detail;
    if (code == CURLE_USE_SSL_FAILED)
        explanation = kNoEncryption.arg(detail);
    else if (code == CURLE_PEER_FAILED_VERIFICATION)
        explanation = u"The server's certificate could not be verified (%1). "_s.arg(detail)
            + (transfer.caFile.isEmpty()
                    ? kNameCaFile
                    : u"The CA file in use, %1, does not vouch for it."_s.arg(transfer.caFile));
    else if (code == CURLE_SSL_CACERT_BADFILE)
        explanation = u"The CA file %1 could not be read as certificates (%2)."_s.arg(
            transfer.caFile, detail);
    else if (!transfer.refusedRecipient.isEmpty())
        explanation
            = u"The server refused the recipient %1 (%2)."_s.arg(transfer.refusedRecipient, detail);
    // The server's own words say most, e.g. why it refused the log-on.
    if (!transfer.lastRefusal.isEmpty())
        explanation += u"\r\nServer: "_s + transfer.lastRefusal;
    return transfer.hide(explanation);
}

bool SmtpWorker::pop3Login(const SmtpSettings &settings, Transfer &transfer)
{
    CURL *curl = curl_easy_init();
    applyCommonOptions(curl, settings, transfer);
    const bool implicitTls = settings.pop3Port == 995;
    curl_easy_setopt(curl, CURLOPT_URL,
        serverUrl(implicitTls ? "pop3s" : "pop3", settings.pop3Host, settings.pop3Port)
            .constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
    useSsl(curl, implicitTls, !settings.allowPlainLogon);
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.userName.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Q_EMIT Status(u"Logging in to POP3 server "_s + settings.pop3Host);
    const QString failure = perform(curl, transfer);
    curl_easy_cleanup(curl);
    if (failure.isEmpty())
        return true;
    Q_EMIT SendFailed(u"POP3 log-in failed: "_s + failure);
    return false;
}

void SmtpWorker::connectToServer(const SmtpSettings &settings, quint64 request)
{
    Transfer transfer(this, request);
    const auto fail = [&](const QString &explanation) {
        Q_EMIT SendFailed(explanation);
        Q_EMIT ConnectFinished(false);
    };
    if (cancelled(request))
        return fail(u"Cancelled"_s);
    if (settings.smtpHost.isEmpty())
        return fail(u"No SMTP server"_s);
    if (settings.pop3Authentication && settings.pop3Host.isEmpty())
        return fail(u"No POP3 server"_s);
    if (settings.pop3Authentication && !pop3Login(settings, transfer))
        return Q_EMIT ConnectFinished(false);

    if (!m_curl)
        m_curl = curl_easy_init();
    applyCommonOptions(m_curl, settings, transfer);
    // A harmless command: the connection, STARTTLS and the log-on happen on the way to it.
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    Q_EMIT Status(u"Connecting to "_s + settings.smtpHost);
    const QString failure = perform(m_curl, transfer);
    if (!failure.isEmpty()) {
        closeConnection(Close::Abandon);
        return fail(failure);
    }
    Q_EMIT Status(u"Connected to "_s + settings.smtpHost);
    Q_EMIT ConnectFinished(true);
}

void SmtpWorker::send(const SmtpSettings &settings, quint64 request)
{
    if (cancelled(request))
        return Q_EMIT SendFailed(u"Cancelled"_s);
    if (settings.smtpHost.isEmpty())
        return Q_EMIT SendFailed(u"No SMTP server"_s);

    // Every address and attachment is checked before anything goes out.
    const QStringList copies = splitList(settings.copyAddresses);
    const QStringList copyNames = splitList(settings.copyNames);
    for (const QString &address :
        QStringList { settings.fromAddress, settings.recipientAddress } + copies) {
        if (!isValidAddress(address.trimmed()))
            return Q_EMIT SendFailed(u"Invalid e-mail address: \""_s + address + u'"');
    }
    if (!settings.replyTo.isEmpty() && !isValidAddress(settings.replyTo.trimmed()))
        return Q_EMIT SendFailed(u"Invalid e-mail address: \""_s + settings.replyTo + u'"');
    QList<Attachment> attachments;
    for (const QString &path : splitList(settings.attachments)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Q_EMIT SendFailed(
                u"Cannot read the attachment \""_s + path + u"\": "_s + file.errorString());
        attachments.append({ path, QFileInfo(path).fileName(),
            QMimeDatabase().mimeTypeForFile(path).name().toLatin1(), file.readAll(), {} });
        if (file.error() != QFileDevice::NoError)
            return Q_EMIT SendFailed(
                u"Cannot read the attachment \""_s + path + u"\": "_s + file.errorString());
    }

    Transfer transfer(this, request);
    if (!m_curl)
        m_curl = curl_easy_init();
    applyCommonOptions(m_curl, settings, transfer);

    const QString from = settings.fromAddress.trimmed();
    const QString to = settings.recipientAddress.trimmed();
    curl_slist *headers = nullptr;
    const auto addHeader = [&headers](const QString &header) {
        headers = curl_slist_append(headers, header.toUtf8().constData());
    };
    addHeader(u"Date: "_s + Clock::currentDateTime().toString(Qt::RFC2822Date));
    addHeader(u"Message-ID: <"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@'
        + from.section(u'@', 1) + u'>');
    addHeader(u"From: "_s + mailbox(settings.fromName, from));
    if (!settings.replyTo.isEmpty())
        addHeader(u"Reply-To: "_s + u'<' + settings.replyTo.trimmed() + u'>');
    addHeader(u"To: "_s + mailbox(settings.recipientName, to));
    curl_slist *recipients = curl_slist_append(nullptr, envelopeAddress(to).constData());
    QStringList copyBoxes;
    for (int i = 0; i < copies.size(); ++i) {
        const QString address = copies.at(i).trimmed();
        copyBoxes << mailbox(copyNames.value(i), address);
        recipients = curl_slist_append(recipients, envelopeAddress(address).constData());
    }
    if (!copyBoxes.isEmpty())
        addHeader(u"Cc: "_s + copyBoxes.join(u",\r\n "_s));
    addHeader(u"Subject: "_s + headerText(settings.subject));

    curl_mime *mime = curl_mime_init(m_curl);
    const auto addText = [&transfer](curl_mime *into, const QByteArray &text, const char *type) {
        transfer.expectedBytes += quotedPrintableSize(text);
        curl_mimepart *part = curl_mime_addpart(into);
        curl_mime_data(part, text.constData(), size_t(text.size()));
        curl_mime_type(part, type);
        // Quoted-printable keeps lines short and the bytes exact, whatever the page holds.
        curl_mime_encoder(part, "quoted-printable");
    };
    const auto addFile = [&transfer](curl_mime *into, const Attachment &attachment) {
        transfer.expectedBytes += attachment.data.size() * 4 / 3 * 78 / 76; // base64 lines
        curl_mimepart *part = curl_mime_addpart(into);
        curl_mime_data(part, attachment.data.constData(), size_t(attachment.data.size()));
        curl_mime_type(part, attachment.type.constData());
        curl_mime_encoder(part, "base64");
        if (attachment.contentId.isEmpty()) {
            curl_mime_filename(part, attachment.name.toUtf8().constData());
            return;
        }
        curl_slist *headers = curl_slist_append(nullptr,
            QByteArray("Content-ID: <" + attachment.contentId.toLatin1() + '>').constData());
        headers = curl_slist_append(headers, "Content-Disposition: inline");
        curl_mime_headers(part, headers, 1);
    };
    const auto addSubparts = [](curl_mime *into, curl_mime *subparts, const char *type) {
        curl_mimepart *part = curl_mime_addpart(into);
        curl_mime_subparts(part, subparts);
        curl_mime_type(part, type);
    };
    if (settings.bodyIsHtml) {
        const QString html = linkImages(settings.body, attachments, from.section(u'@', 1));
        curl_mime *alternative = curl_mime_init(m_curl);
        addText(
            alternative, plainTextFromHtml(settings.body).toUtf8(), "text/plain; charset=utf-8");
        const bool related = std::any_of(attachments.cbegin(), attachments.cend(),
            [](const Attachment &attachment) { return !attachment.contentId.isEmpty(); });
        curl_mime *page = related ? curl_mime_init(m_curl) : alternative;
        addText(page, html.toUtf8(), "text/html; charset=utf-8");
        if (related) {
            for (const Attachment &attachment : std::as_const(attachments)) {
                if (!attachment.contentId.isEmpty())
                    addFile(page, attachment);
            }
            addSubparts(alternative, page, "multipart/related; type=\"text/html\"");
        }
        addSubparts(mime, alternative, "multipart/alternative");
    } else {
        addText(mime, settings.body.toUtf8(), "text/plain; charset=utf-8");
    }
    for (const Attachment &attachment : std::as_const(attachments)) {
        if (attachment.contentId.isEmpty())
            addFile(mime, attachment);
    }

    curl_easy_setopt(m_curl, CURLOPT_MAIL_FROM, envelopeAddress(from).constData());
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, mime);

    Q_EMIT Status(u"Sending message to "_s + to);
    Q_EMIT Progress(0);
    const QString failure = perform(m_curl, transfer);
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_mime_free(mime);
    curl_slist_free_all(recipients);
    curl_slist_free_all(headers);
    if (!failure.isEmpty()) {
        closeConnection(Close::Abandon); // a half-finished transaction is not reused
        return Q_EMIT SendFailed(failure);
    }
    Q_EMIT Progress(100);
    Q_EMIT Status(u"Message sent to "_s + to);
    Q_EMIT SendSuccesful();
}

SmtpSender::SmtpSender(QObject *parent)
    : QObject(parent)
    , m_cancelledUpTo(std::make_shared<std::atomic<quint64>>(0))
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_worker = new SmtpWorker(m_cancelledUpTo);
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &SmtpWorker::Progress, this, &SmtpSender::Progress);
    connect(m_worker, &SmtpWorker::Status, this, &SmtpSender::Status);
    connect(m_worker, &SmtpWorker::SendSuccesful, this, &SmtpSender::SendSuccesful);
    connect(m_worker, &SmtpWorker::SendFailed, this, &SmtpSender::SendFailed);
    connect(m_worker, &SmtpWorker::LogActivity, this, &SmtpSender::LogActivity);
    connect(m_worker, &SmtpWorker::ConnectFinished, this, &SmtpSender::ConnectFinished);
    // The TLS library keeps state per thread (its random generators) and frees it when the thread
    // is gone; but the thread ends detached, and a process that exits right after its last mail
    // may outrun it and leave that state behind. So the thread frees it itself, as its last act.
    connect(
        &m_thread, &QThread::finished, this, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
    m_thread.setObjectName(u"SmtpSender"_s);
    m_thread.start();
}

SmtpSender::~SmtpSender()
{
    cancel();
    m_thread.quit();
    m_thread.wait();
    delete m_worker; // its thread has ended; closes the connection from here
}

bool SmtpSender::isValidAddress(const QString &address)
{
    return ::isValidAddress(address);
}

bool SmtpSender::isValidServer(const QString &server)
{
    QString host;
    int port = 0;
    return parseServer(server, 25, &host, &port);
}

void SmtpSender::setRecipient(const QString &address, const QString &name)
{
    m_settings.recipientAddress = address;
    m_settings.recipientName = name;
}

bool SmtpSender::setServer(const QString &server)
{
    const bool ok = parseServer(server, 25, &m_settings.smtpHost, &m_settings.smtpPort);
    m_settings.implicitTls = m_settings.smtpPort == 465;
    return ok;
}

bool SmtpSender::setPop3Server(const QString &server)
{
    return parseServer(server, 110, &m_settings.pop3Host, &m_settings.pop3Port);
}

void SmtpSender::setTimeouts(int connectSeconds, int responseSeconds)
{
    m_settings.connectTimeoutSeconds = qMax(1, connectSeconds);
    m_settings.responseTimeoutSeconds = qMax(1, responseSeconds);
}

void SmtpSender::post(void (SmtpWorker::*job)(const SmtpSettings &, quint64))
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, job, settings = m_settings, request = ++m_lastRequest] {
            (worker->*job)(settings, request);
        });
}

void SmtpSender::Connect()
{
    post(&SmtpWorker::connectToServer);
}

void SmtpSender::Disconnect()
{
    post(&SmtpWorker::disconnectFromServer);
}

void SmtpSender::Send()
{
    post(&SmtpWorker::send);
}

void SmtpSender::cancel()
{
    m_cancelledUpTo->store(m_lastRequest);
}

#include "smtpsender.moc"
