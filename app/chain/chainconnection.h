#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct pg_conn;
struct pg_result;

/// \brief The chain database: the PostgreSQL database a chain's sites push their events and
/// statistics into, and head office reads its chain reports from.
namespace Chain {

/// The rows of one statement's answer; empty (and failed) when the statement failed.
class Result
{
public:
    Result() = default;
    explicit Result(pg_result *result);
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    bool ok() const { return m_ok; }
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    qint64 number(int row, int column) const;

private:
    pg_result *m_result = nullptr;
    bool m_ok = false;
};

/// \brief One libpq connection to the chain database.
///
/// Statements take their outside values as text parameters ($1, $2, ...), never pasted into the
/// statement. Failures are results; lastError() holds the server's or libpq's reason.
class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    /// Connects to \a address. Unless the address (or PGSSLMODE) says otherwise, a server that is
    /// neither on a Unix socket nor on a loopback address is reached over TLS only
    /// (sslmode=require), and a connection attempt gives up after 10 seconds
    /// (connect_timeout). The password comes from libpq's password file.
    bool open(const QString &address);
    void close();
    bool isOpen() const { return m_connection != nullptr; }

    /// Runs \a sql with \a parameters; the result fails when the statement does.
    Result query(const QString &sql, const QList<QByteArray> &parameters = {});
    /// Runs a statement that returns no rows; false when it fails.
    bool run(const QString &sql, const QList<QByteArray> &parameters = {});

    /// What a COPY's filler says after each call.
    enum class Fill { More, Done, Failed };
    /// Runs the COPY ... FROM STDIN statement \a sql, sending what \a fill appends to its buffer
    /// (COPY text lines, values written by appendCopyText) until it answers Done; Failed abandons
    /// the copy, with \a fill's reason in \a fillError. False when the copy or the statement
    /// failed.
    bool copyIn(const QString &sql, const std::function<Fill(QByteArray &buffer)> &fill,
        const QString &fillError = {});

    /// The reason of the last failure; empty when none.
    QString lastError() const { return m_error; }
    /// The SQLSTATE of the last failed statement ("42501" for missing rights); empty when the
    /// failure had none (a lost connection).
    QByteArray lastState() const { return m_state; }

    /// The role the connection is logged on as.
    QString user() const;

    /// \a name quoted as an SQL identifier.
    QString identifier(const QString &name) const;

private:
    bool noteResult(pg_result *result);

    pg_conn *m_connection = nullptr;
    QString m_error;
    QByteArray m_state;
};

/// Appends \a text to a line of COPY's text format: backslash, tab, line feed and carriage return
/// escaped, so that the value can hold any of them.
void appendCopyText(QByteArray &line, QByteArrayView text);

} // namespace Chain
