// Times the show statistics on a generated site (by default one year of 20 houses) against one
// plain ordered scan of the event rows a full rebuild reads, in the same run.
//   bench_dailystats [houses] [days] [repetitions]
#include "core/clock.h"
#include "core/database.h"
#include "core/databaseschema.h"
#include "eventgenerator.h"
#include "events/dailystats.h"
#include "siteeventlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace {

// The statistics start at 2 January of the clock's year; the site's year is the clock's.
class YearEndClock : public Clock
{
protected:
    QDateTime now() const override { return QDateTime(QDate(2025, 12, 31), QTime(23, 0)); }
};

double secondsSince(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Median of \a repetitions timings of \a work, in seconds.
double medianSeconds(int repetitions, const std::function<void()> &work)
{
    QList<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; ++i) {
        timer.start();
        work();
        times.append(secondsSince(timer));
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The rows a full rebuild reads: every event of a show, in show and event order.
const char *const kScan = "SELECT ShowID, EvCode, Down, P2, NetID, EventTime FROM EventLog "
                          "WHERE ShowID <> 0 ORDER BY ShowID, Evid";

// One pass over kScan through SQLite's own interface, every value read; the number of rows.
qint64 sqliteScan(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    qint64 rows = 0;
    qint64 checksum = 0;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, kScan, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 5; ++column)
                checksum += sqlite3_column_int64(statement, column);
            checksum += sqlite3_column_bytes(statement, 5);
            checksum += *sqlite3_column_text(statement, 5);
            ++rows;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return checksum == 0 ? 0 : rows;
}

// The same pass through a forward-only QSqlQuery, as a Qt program reads rows.
qint64 qtScan(const QString &file)
{
    const QString name = QStringLiteral("bench_scan");
    qint64 rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        query.setForwardOnly(true);
        qint64 checksum = 0;
        if (db.open() && query.exec(QString::fromLatin1(kScan))) {
            while (query.next()) {
                for (int column = 0; column < 5; ++column)
                    checksum += query.value(column).toLongLong();
                checksum += query.value(5).toString().size();
                ++rows;
            }
        }
        if (checksum == 0)
            rows = 0;
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// SHA-256 of every row of both summary tables, in the order they were written (the numbers rows
// get go on counting after a delete, so they are left out).
QString summaryDigest(Database &database)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &sql :
        { QStringLiteral("SELECT Date, ShowCount, MajorProblem, MinorProblem, DownTime, "
                         "NonMajorDownTime, LastShowID FROM DailySummary ORDER BY UniqueID"),
            QStringLiteral("SELECT ShowID, NetID, Date, Critical, Down, "
                           "UserCodeEntered, Problem FROM ShowSummary ORDER BY UniqueID") }) {
        const auto rows = database.openQuery(sql);
        if (!rows)
            return QStringLiteral("(cannot read)");
        for (; !rows->eof(); rows->moveNext()) {
            for (const QString &field : rows->fieldNames())
                hash.addData(QByteArray(rows->value(field).toString().toUtf8() + '|'));
            hash.addData("\n");
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool clearSummaries(Database &database)
{
    return database.executeStatement(QStringLiteral("DELETE FROM DailySummary"))
        && database.executeStatement(QStringLiteral("DELETE FROM ShowSummary"));
}

QString sums(Database &database)
{
    const auto row = database.openQuery(
        QStringLiteral("SELECT count(*) AS days, sum(showcount) AS shows, sum(majorproblem) AS "
                       "major, sum(minorproblem) AS minor FROM dailysummary"));
    if (!row || row->eof())
        return QStringLiteral("(cannot read)");
    return row->value(QStringLiteral("days")).toString() + QStringLiteral(" days, ")
        + row->value(QStringLiteral("shows")).toString() + QStringLiteral(" shows, ")
        + row->value(QStringLiteral("major")).toString() + QStringLiteral(" major, ")
        + row->value(QStringLiteral("minor")).toString() + QStringLiteral(" minor");
}

} // namespace

int main(int argc, char *argv[])
{
    Clock::settleLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    YearEndClock clock;
    Clock::setInstance(&clock);
    GeneratorOptions options;
    options.houses = args.value(1, QStringLiteral("20")).toInt();
    options.days = args.value(2, QStringLiteral("365")).toInt();
    const int repetitions = std::max(1, args.value(3, QStringLiteral("3")).toInt());
    options.seed = 1;
    options.endDate = QDate(2025, 12, 31);
    QTextStream out(stdout);
    const QString problem = EventGenerator::validate(options);
    if (!problem.isEmpty()) {
        out << problem << "\n";
        return 2;
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Showpulse.mdb"));
    Database database;
    if (!dir.isValid() || !CreateNewDatabase(file) || !database.open(file)) {
        out << "cannot create the database\n";
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    EventGenerator generator(options);
    QString error;
    if (!LoadSiteEventLog(generator, database, &error)) {
        out << error << "\n";
        return 1;
    }
    const qint64 shows = generator.shows().size();
    out << "dailystats: " << options.houses << " houses, " << options.days << " days, "
        << generator.counts().events << " events, " << shows << " shows generated and loaded in "
        << QString::number(secondsSince(timer), 'f', 2) << " s\n";
    out.flush();

    // Once untimed, so that every timing finds the file in the page cache.
    const qint64 scannedRows = sqliteScan(file);
    qint64 qtRows = 0;
    const double scan = medianSeconds(repetitions, [&] { sqliteScan(file); });
    const double qtScanSeconds = medianSeconds(repetitions, [&] { qtRows = qtScan(file); });
    out << "  ordered scan of the rows a full rebuild reads (" << kScan << "): " << scannedRows
        << " rows, SQLite " << QString::number(scan, 'f', 3) << " s, QSqlQuery "
        << QString::number(qtScanSeconds, 'f', 3) << " s (" << qtRows << " rows)\n";

    // Every rebuild starts from empty summaries and must write the same rows.
    QStringList digests;
    QList<double> rebuilds;
    for (int i = 0; i < repetitions; ++i) {
        if (!clearSummaries(database)) {
            out << "cannot clear the statistics\n";
            return 1;
        }
        timer.start();
        if (DailyStats::UpdateShowStatistics(database) != DailyStats::UpdateResult::Completed) {
            out << "the statistics failed\n";
            return 1;
        }
        rebuilds.append(secondsSince(timer));
        digests.append(summaryDigest(database));
    }
    std::sort(rebuilds.begin(), rebuilds.end());
    const double full = rebuilds.at(rebuilds.size() / 2);
    digests.removeDuplicates();
    out << "  full rebuild:  " << QString::number(full, 'f', 2) << " s ("
        << QString::number(static_cast<double>(shows) / full, 'f', 0) << " shows/s, median of "
        << repetitions << "): " << sums(database) << "\n";
    out << "  ratio rebuild / SQLite scan: " << QString::number(full / scan, 'f', 2)
        << ", rebuild / QSqlQuery scan: " << QString::number(full / qtScanSeconds, 'f', 2) << "\n";
    out << "  summary digest" << (digests.size() == 1 ? "" : "s DIFFER") << ": "
        << digests.join(QStringLiteral(" / ")) << "\n";

    // What the summary should hold: the shows of the days after 1 January.
    int counted = 0;
    int major = 0;
    int minor = 0;
    for (const ShowTruth &show : generator.shows()) {
        if (show.showDay <= QDate(2025, 1, 1))
            continue;
        ++counted;
        major += show.expectedClass == 2;
        minor += show.expectedClass == 1;
    }
    out << "  generator truth: " << counted << " shows, " << major << " major, " << minor
        << " minor\n";

    timer.start();
    if (DailyStats::UpdateShowStatistics(database) != DailyStats::UpdateResult::Completed) {
        out << "the statistics failed\n";
        return 1;
    }
    out << "  next run (last day only): " << QString::number(secondsSince(timer) * 1000, 'f', 1)
        << " ms\n";
    Clock::setInstance(nullptr);
    return 0;
}
