/*
 * Wraps libpq for the chain database. Connection opens a session from an address that
 * ChainSettings may refuse, runs parameterised queries and COPY FROM STDIN uploads, and records
 * the last error text and SQLSTATE, which each operation clears first. Result owns one pg_result,
 * frees it on destruction or move assignment, and reads cells as text or 64-bit numbers. A failed
 * result reads as empty. appendCopyText and identifier escape data for COPY lines and SQL
 * identifiers.
 */
#include "chain/chainconnection.h"

#include "core/chainsettings.h"


#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace Chain {

namespace {

// Prefers the result's own message and falls back to the connection's when there is no result or
// its message is empty.
QString resultError(const pg_result *result, const pg_conn *connection)
{
    const char *text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(connection);
    QString error = QString::fromUtf8(text).trimmed();
    // libpq starts its own texts with "ERROR:  " and runs details on over further lines.
    if (error.startsWith(QLatin1String("ERROR:")))
        error = error.mid(6).trimmed();
    return error.replace(u'\n', u' ').simplified();
}

} // namespace

Result::Result(pg_result *result)
    : m_result(result)
{
    // A null result, as libpq gives when it runs out of memory, counts as a fatal error, so m_ok
    // is false.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

Result::~Result()
{
    PQclear(m_result);
}

Result::Result(Result &&other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
    , m_ok(std::exchange(other.m_ok, false))
{
}

Result &Result::operator=(Result &&other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
        m_ok = std::exchange(other.m_ok, false);
    }
    return *this;
}

int Result::rows() const
{
    // A failed result reports 0 rows and 0 columns, so loops over it never run.
    return m_ok ? PQntuples(m_result) : 0;
}

int Result::columns() const
{
    return m_ok ? PQnfields(m_result) : 0;
}

bool Result::isNull(int row, int column) const
{
    // Any cell of a failed result reads as null, so text() and number() return empty and 0 without
    // touching libpq.
    return !m_ok || PQgetisnull(m_result, row, column);
}

QString Result::text(int row, int column) const
{
    return isNull(row, column) ? QString() : QString::fromUtf8(PQgetvalue(m_result, row, column));
}

qint64 Result::number(int row, int column) const
{
    // Text that does not parse as a number also gives 0.
    return isNull(row, column) ? 0 : QByteArray(PQgetvalue(m_result, row, column)).toLongLong();
}

Connection::~Connection()
{
    close();
}

bool Connection::open(const QString &address)
{
    // Reopening drops any earlier session first, so one Connection never holds two.
    close();
    m_error.clear();
    m_state.clear();
    const QString refusal = ChainSettings::AddressRefusal(address);
    if (!refusal.isEmpty()) {
        m_error = refusal;
        return false;
    }
    // Defaults first: the address, expanded last, overrides them.
    const QList<std::pair<QByteArray, QByteArray>> defaults
        = ChainSettings::ConnectionDefaults(address);
    // These hold pointers into the defaults list and the dbname array, which must outlive the
    // PQconnectdbParams call below.
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    for (const auto &[keyword, value] : defaults) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back("application_name");
    values.push_back("showpulse");
    // dbname goes last, and with expand_dbname set to 1 an address holding connection settings
    // overrides the defaults and application_name above.
    const QByteArray dbname = address.toUtf8();
    keywords.push_back("dbname");
    values.push_back(dbname.constData());
    // libpq finds the end of both arrays by these null pointers.
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    m_connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    // libpq returns an object even for a failed connection, so close() must still finish it.
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) {
        m_error = m_connection ? resultError(nullptr, m_connection)
                               : QStringLiteral("out of memory");
        close();
        return false;
    }
    return true;
}

void Connection::close()
{
    if (m_connection) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
}

bool Connection::noteResult(pg_result *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // COPY_IN counts as success because copyIn's opening statement leaves the connection in that
    // state.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return true;
    m_error = resultError(result, m_connection);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    m_state = state ? QByteArray(state) : QByteArray();
    return false;
}

Result Connection::query(const QString &sql, const QList<QByteArray> &parameters)
{
    m_error.clear();
    m_state.clear();
    if (!m_connection) {
        m_error = QStringLiteral("not connected to the chain database");
        return Result();
    }
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const QByteArray &parameter : parameters)
        values.push_back(parameter.isNull() ? nullptr : parameter.constData());
    pg_result *result = PQexecParams(m_connection, sql.toUtf8().constData(),
        int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    // Records the error and SQLSTATE on the connection, while the returned Result takes ownership
    // of the pg_result and frees it.
    noteResult(result);
    return Result(result);
}

bool Connection::run(const QString &sql, const QList<QByteArray> &parameters)
{
    return query(sql, parameters).ok();
}

bool Connection::copyIn(
    const QString &sql, const std::function<Fill(QByteArray &buffer)> &fill, const QString &fillError)
{
    m_error.clear();
    m_state.clear();
    if (!m_connection) {
        m_error = QStringLiteral("not connected to the chain database");
        return false;
    }
    pg_result *start = PQexec(m_connection, sql.toUtf8().constData());
    // Anything other than COPY_IN means the statement did not start a copy, so its error is
    // recorded and nothing is sent.
    const bool copying = start && PQresultStatus(start) == PGRES_COPY_IN;
    if (!copying)
        noteResult(start);
    PQclear(start);
    if (!copying)
        return false;

    QByteArray buffer;
    Fill state = Fill::More;
    bool sent = true;
    // fill runs until it returns something other than More or a send fails; an empty buffer is
    // skipped rather than sent.
    while (state == Fill::More && sent) {
        buffer.clear();
        state = fill(buffer);
        if (!buffer.isEmpty())
            sent = PQputCopyData(m_connection, buffer.constData(), int(buffer.size())) == 1;
    }
    const bool abandon = state == Fill::Failed || !sent;
    const QByteArray reason = fillError.toUtf8();
    // A non-null message tells the server to abort the copy, so nothing that was sent is kept.
    if (PQputCopyEnd(m_connection, abandon ? (reason.isEmpty() ? "abandoned" : reason.constData())
                                           : nullptr)
        != 1) {
        m_error = resultError(nullptr, m_connection);
        return false;
    }
    bool ok = !abandon;
    // Every pending result must be read before the connection can take another command, and any
    // failed one turns ok false.
    while (pg_result *result = PQgetResult(m_connection)) {
        if (!noteResult(result))
            ok = false;
        PQclear(result);
    }
    // The caller's fillError wins over the server's abort message when fill failed; otherwise,
    // after a failed send, the connection's error is used unless a result already supplied one.
    if (state == Fill::Failed && !fillError.isEmpty())
        m_error = fillError;
    else if (!sent && m_error.isEmpty())
        m_error = resultError(nullptr, m_connection);
    return ok;
}

QString Connection::user() const
{
    return m_connection ? QString::fromUtf8(PQuser(m_connection)) : QString();
}

void appendCopyText(QByteArray &line, QByteArrayView text)
{
    // In the COPY text format, tab separates columns and newline ends rows, so these are escaped:
    // "a<TAB>b" becomes "a\tb" as two characters.
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

QString Connection::identifier(const QString &name) const
{
    const QByteArray bytes = name.toUtf8();
    // Returns the name in double quotes with inner quotes doubled; without a connection or on
    // failure, the result is an empty string.
    char *quoted = m_connection ? PQescapeIdentifier(m_connection, bytes.constData(), bytes.size())
                                : nullptr;
    if (!quoted)
        return {};
    const QString text = QString::fromUtf8(quoted);
    // Memory that libpq allocates must be freed with PQfreemem, so it is freed only after the text
    // has been copied out.
    PQfreemem(quoted);
    return text;
}

} // namespace Chain
