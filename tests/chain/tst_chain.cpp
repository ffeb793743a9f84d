#include "chain/chainconnection.h"
#include "chain/chainpush.h"
#include "chain/chainreport.h"
#include "chain/chainschema.h"
#include "chainsite.h"
#include "core/chainsettings.h"
#include "core/database.h"
#include "core/databasemaintenance.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "eventgenerator.h"
#include "postgresprocess.h"
#include "reports/htmlreports.h"
#include "reports/reportformat.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kNorth = "north-1";
constexpr auto kSouth = "south-2";

Chain::PushSite site(const QString &code, const QString &name = u"North <Cinema> & Co"_s)
{
    Chain::PushSite site;
    site.code = code;
    site.driver = u"1-3"_s;
    site.location.name = name;
    site.location.city = u"Lyon"_s;
    return site;
}

GeneratorOptions options(int houses, int days, quint64 seed)
{
    GeneratorOptions options;
    options.houses = houses;
    options.days = days;
    options.seed = seed;
    options.endDate = QDate(2026, 11, 30);
    return options;
}

} // namespace

class TestChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectionDefaults_data();
    void connectionDefaults();
    void settingsRefusal_data();
    void settingsRefusal();

    void pushMirrorsTheLocalDatabase();
    void siteRoleSeesOnlyItsOwnRows();
    void anotherDriverAndBack();
    void chainReportSaysWhatTheSiteSays_data();
    void chainReportSaysWhatTheSiteSays();
    void failedPushes_data();
    void failedPushes();
    void passwordFromThePasswordFile();
    void newerSchemaIsRefused();
    void purgeKeepsWhatIsNotPushed();

private:
    // A push of \a local as \a pushSite, logged on as \a user.
    bool push(const QString &local, const Chain::PushSite &pushSite, const QString &user,
        Chain::PushResult *result, QString *error);
    qint64 scalar(const QString &sql, const QList<QByteArray> &parameters = {});

    PostgresProcess m_server;
    Chain::Connection m_owner;
    QTemporaryDir m_dir;
    QString m_north; // the whole log of the northern site
    QString m_northFirstHalf; // its first half, as an earlier synchronisation left it
    QString m_south;
};

void TestChain::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_owner.open(m_server.address()), qPrintable(m_owner.lastError()));
    QString done;
    QVERIFY2(Chain::InitSchema(m_owner, &done, &error), qPrintable(error));
    QVERIFY2(Chain::InitSchema(m_owner, &done, &error), qPrintable(error));
    QVERIFY(done.contains(u"already"_s));
    for (const char *code : { kNorth, kSouth })
        QVERIFY2(Chain::AddSite(m_owner, QString::fromLatin1(code), &error), qPrintable(error));
    // A log-on that is no site's, with a site row of its name: it has no rights on the tables.
    QVERIFY(m_owner.run(u"CREATE ROLE \"idle-3\" LOGIN"_s));
    QVERIFY(m_owner.run(u"INSERT INTO site (site) VALUES ('idle-3')"_s));

    m_north = m_dir.filePath(u"north.mdb"_s);
    m_northFirstHalf = m_dir.filePath(u"north-half.mdb"_s);
    m_south = m_dir.filePath(u"south.mdb"_s);
    QVERIFY2(MakeSiteDatabase(m_north, options(4, 20, 11), &error), qPrintable(error));
    QVERIFY2(MakeSiteDatabase(m_south, options(3, 20, 12), &error), qPrintable(error));
    QVERIFY(QFile::copy(m_north, m_northFirstHalf));
    Database half;
    QVERIFY(half.open(m_northFirstHalf));
    QVERIFY(half.executeStatement(
        u"DELETE FROM EventLog WHERE Evid > (SELECT max(Evid) / 2 FROM EventLog)"_s));
}

bool TestChain::push(const QString &local, const Chain::PushSite &pushSite, const QString &user,
    Chain::PushResult *result, QString *error)
{
    return Chain::PushDatabase(local, m_server.address(user), pushSite, {}, result, error);
}

qint64 TestChain::scalar(const QString &sql, const QList<QByteArray> &parameters)
{
    const Chain::Result result = m_owner.query(sql, parameters);
    return result.ok() && result.rows() == 1 ? result.number(0, 0) : -1;
}

void TestChain::connectionDefaults_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("defaults");
    QTest::newRow("remote server") << u"postgresql://north-1@chain.example.com/showpulse"_s
                                   << u"sslmode=require connect_timeout=10"_s;
    QTest::newRow("remote server, own mode and time-out")
        << u"postgresql://north-1@chain.example.com/showpulse?sslmode=verify-full&connect_timeout=3"_s
        << QString();
    QTest::newRow("loopback name") << u"postgresql://north-1@localhost:5433/showpulse"_s
                                   << u"connect_timeout=10"_s;
    QTest::newRow("loopback address") << u"host=127.0.0.1 dbname=showpulse"_s
                                      << u"connect_timeout=10"_s;
    QTest::newRow("IPv6 loopback") << u"postgresql://north-1@[::1]/showpulse"_s
                                   << u"connect_timeout=10"_s;
    QTest::newRow("unix socket") << u"host=/run/postgresql dbname=showpulse"_s
                                 << u"connect_timeout=10"_s;
    QTest::newRow("one of two servers remote")
        << u"host=localhost,chain.example.com dbname=showpulse"_s
        << u"sslmode=require connect_timeout=10"_s;
}

void TestChain::connectionDefaults()
{
    QFETCH(QString, address);
    QFETCH(QString, defaults);
    QStringList given;
    for (const auto &[keyword, value] : ChainSettings::ConnectionDefaults(address))
        given.append(QString::fromLatin1(keyword + '=' + value));
    QCOMPARE(given.join(u' '), defaults);
}

void TestChain::settingsRefusal_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusal"); // a part of it; empty: accepted
    QTest::newRow("none") << QString() << QString() << QString();
    QTest::newRow("both") << u"Paris_01-b"_s << u"postgresql://Paris_01-b@db.example.com/c"_s
                          << QString();
    QTest::newRow("a chain database without a code")
        << QString() << u"postgresql://x@db.example.com/c"_s << u"Enter the site code"_s;
    QTest::newRow("quotes and SQL in the code")
        << u"x'; DROP TABLE site; --"_s << u"host=/tmp dbname=c"_s << u"only letters"_s;
    QTest::newRow("blank in the code") << u"paris 01"_s << u"host=/tmp dbname=c"_s
                                       << u"only letters"_s;
    QTest::newRow("code too long for a role name") << QString(64, QChar(u'a')) << u"host=/tmp dbname=c"_s
                                                   << u"63 at most"_s;
    QTest::newRow("password in the address")
        << u"paris"_s << u"postgresql://paris:secret@db.example.com/c"_s << u"~/.pgpass"_s;
    QTest::newRow("password keyword") << u"paris"_s << u"host=db dbname=c password=secret"_s
                                      << u"~/.pgpass"_s;
    QTest::newRow("unreadable address") << u"paris"_s << u"host=db dbname"_s
                                        << u"cannot be read"_s;
}

void TestChain::settingsRefusal()
{
    QFETCH(QString, code);
    QFETCH(QString, address);
    QFETCH(QString, refusal);
    const QString given = ChainSettings::Refusal(code, address);
    if (refusal.isEmpty())
        QVERIFY2(given.isEmpty(), qPrintable(given));
    else
        QVERIFY2(given.contains(refusal), qPrintable(given));
    SettingsFile settings;
    QCOMPARE(ChainSettings::Store(code, address, settings), refusal.isEmpty());
}

void TestChain::pushMirrorsTheLocalDatabase()
{
    const QString north = QString::fromLatin1(kNorth);
    Chain::PushResult result;
    QString error;
    // An earlier state first, then the whole log: the second push sends only the rest.
    QVERIFY2(push(m_northFirstHalf, site(north), north, &result, &error), qPrintable(error));
    const qint64 firstEvents = result.events;
    QVERIFY(firstEvents > 0);
    QVERIFY2(push(m_north, site(north), north, &result, &error), qPrintable(error));
    Database local;
    QVERIFY(local.open(m_north, Database::Access::ReadOnly));
    const auto localScalar = [&local](const QString &sql) {
        const auto rows = local.openQuery(sql);
        return rows && !rows->eof() ? rows->value(u"V"_s).toLongLong() : -1;
    };
    const qint64 events = localScalar(u"SELECT count(*) AS V FROM EventLog"_s);
    QCOMPARE(firstEvents + result.events, events);
    QCOMPARE(result.mark, localScalar(u"SELECT max(Evid) AS V FROM EventLog"_s));
    QCOMPARE(result.driver, u"1-3"_s);
    QVERIFY2(ChainAfterChecks(m_owner, m_north, north).isEmpty(),
        qPrintable(ChainAfterChecks(m_owner, m_north, north)));

    // Every column arrives as it stands, text with tabs and quotes included.
    const QList<QByteArray> northCode { north.toUtf8() };
    QCOMPARE(scalar(u"SELECT sum(p1 + p2 + flag1 + down) FROM eventlog WHERE site = $1"_s, northCode),
        localScalar(u"SELECT sum(P1 + P2 + Flag1 + Down) AS V FROM EventLog"_s));
    QCOMPARE(scalar(u"SELECT count(*) FROM eventlog WHERE site = $1 AND eventtime IS NULL"_s,
                 northCode),
        0);
    const Chain::Result operatorRow = m_owner.query(
        u"SELECT proname FROM operators WHERE site = $1 AND id = 1"_s, northCode);
    QCOMPARE(operatorRow.text(0, 0), u"Ann \"Tab\"\tO'Neil"_s);
    QCOMPARE(scalar(u"SELECT count(*) FROM eventcodes WHERE site = $1"_s, northCode),
        localScalar(u"SELECT count(*) AS V FROM EventCodes"_s));
    for (const QString &table : { u"DailySummary"_s, u"ShowSummary"_s }) {
        QCOMPARE(scalar(u"SELECT count(*) FROM %1 WHERE site = $1"_s.arg(table.toLower()),
                     northCode),
            localScalar(u"SELECT count(*) AS V FROM %1"_s.arg(table)));
    }
    QCOMPARE(scalar(u"SELECT sum(showcount * 7 + majorproblem * 3 + downtime) FROM dailysummary "
                    "WHERE site = $1"_s,
                 northCode),
        localScalar(u"SELECT sum(ShowCount * 7 + MajorProblem * 3 + DownTime) AS V FROM DailySummary"_s));

    // Nothing new: no event and no day goes again, and the push time moves on.
    QVERIFY2(push(m_north, site(north), north, &result, &error), qPrintable(error));
    QCOMPARE(result.events, 0);
    QCOMPARE(result.days, 0);
    QCOMPARE(scalar(u"SELECT count(*) FROM site WHERE site = $1 AND lastpush > now() - "
                    "interval '1 minute'"_s,
                 northCode),
        1);

    // A changed day goes again, with its shows.
    Database changed;
    QVERIFY(changed.open(m_north));
    QVERIFY(changed.executeStatement(
        u"UPDATE DailySummary SET ShowCount = ShowCount + 1 WHERE Date = (SELECT max(Date) FROM "
        "DailySummary)"_s));
    QVERIFY2(push(m_north, site(north), north, &result, &error), qPrintable(error));
    QCOMPARE(result.days, 1);
    QVERIFY(changed.executeStatement(
        u"UPDATE DailySummary SET ShowCount = ShowCount - 1 WHERE Date = (SELECT max(Date) FROM "
        "DailySummary)"_s));
    QVERIFY2(push(m_north, site(north), north, &result, &error), qPrintable(error));
    QCOMPARE(result.days, 1);

    QVERIFY2(push(m_south, site(QString::fromLatin1(kSouth), u"South"_s),
                 QString::fromLatin1(kSouth), &result, &error),
        qPrintable(error));
}

void TestChain::siteRoleSeesOnlyItsOwnRows()
{
    Chain::Connection north;
    QVERIFY(north.open(m_server.address(QString::fromLatin1(kNorth))));
    const Chain::Result seen = north.query(u"SELECT count(DISTINCT site) FROM eventlog"_s);
    QCOMPARE(seen.number(0, 0), 1);
    QCOMPARE(north.query(u"SELECT site FROM site"_s).rows(), 1);
    // Another site's rows cannot be changed, nor added, and nothing can be deleted.
    QVERIFY(north.run(u"UPDATE site SET pushedevid = 0 WHERE site = 'south-2'"_s));
    QVERIFY(scalar(u"SELECT pushedevid FROM site WHERE site = 'south-2'"_s) > 0);
    QVERIFY(!north.run(u"INSERT INTO dailysummary (site, date) VALUES ('south-2', '2026-01-01')"_s));
    QVERIFY2(north.lastError().contains(u"row-level security"_s), qPrintable(north.lastError()));
    QVERIFY(!north.run(u"DELETE FROM eventlog WHERE site = 'north-1'"_s));
    QCOMPARE(north.lastState(), QByteArray("42501"));
}

void TestChain::anotherDriverAndBack()
{
    // Another driver numbers anew: its events are its own, and going back to the first one sends
    // that one's events again without doubling any.
    const QString south = QString::fromLatin1(kSouth);
    const QList<QByteArray> southCode { south.toUtf8() };
    const qint64 events = scalar(u"SELECT count(*) FROM eventlog WHERE site = $1"_s, southCode);
    Chain::PushSite other = site(south, u"South"_s);
    other.driver = u"2-1"_s;
    Chain::PushResult result;
    QString error;
    QVERIFY2(push(m_south, other, south, &result, &error), qPrintable(error));
    QCOMPARE(result.events, events);
    QVERIFY2(push(m_south, site(south, u"South"_s), south, &result, &error), qPrintable(error));
    QCOMPARE(result.events, events);
    QCOMPARE(scalar(u"SELECT count(*) FROM eventlog WHERE site = $1 AND driver = '1-3'"_s,
                 southCode),
        events);
    QCOMPARE(scalar(u"SELECT count(*) FROM eventlog WHERE site = $1"_s, southCode), 2 * events);
    QCOMPARE(scalar(u"SELECT pushedevid FROM site WHERE site = $1 AND driver = '1-3'"_s, southCode),
        result.mark);
}

void TestChain::chainReportSaysWhatTheSiteSays_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("daily") << int(HTMLReports::DailyReportType);
    QTest::newRow("weekly") << int(HTMLReports::WeeklyReportType);
    QTest::newRow("monthly") << int(HTMLReports::MonthlyReportType);
}

void TestChain::chainReportSaysWhatTheSiteSays()
{
    QFETCH(int, type);
    const QDate date(2026, 11, 29);
    QString error;
    const QString html = Chain::ChainReport(m_owner, type, date, &error);
    QVERIFY2(!html.isEmpty(), qPrintable(error));

    // The site's own figures for the same days, from its own database.
    Database &local = Database::instance();
    QVERIFY(local.open(m_north, Database::Access::ReadOnly));
    const HTMLReports::ReportPeriod period = HTMLReports::Period(
        type, HTMLReports::ReportEnd(QDateTime(date, QTime(23, 59))));
    const ReportFormat::DayTotals totals = ReportFormat::SumDailySummary(
        u"Date >= ? and Date < ?"_s, { period.start.date(), period.end.date() });
    local.close();
    QVERIFY(totals.shows > 0);
    const QString row = u"north-1 - North &lt;Cinema&gt; &amp; Co"_s;
    const qsizetype at = html.indexOf(row);
    QVERIFY2(at > 0, "the site's name is missing or not escaped");
    const QString rest = html.mid(at, 600);
    for (const QString &figure : { QString::number(totals.shows), totals.interruptions(),
             totals.major == 0 ? u"N/A"_s : totals.averageDown(), totals.faults() })
        QVERIFY2(rest.contains(u'>' + figure + u'<'), qPrintable(figure + u" in "_s + rest));
    QVERIFY(html.contains(u"Houses with the Most Interruptions"_s));
    QVERIFY(html.contains(u"Most Frequent Problem Types"_s));
    // The site that never pushed is flagged.
    QVERIFY(html.contains(u"idle-3"_s));
    QVERIFY(html.contains(u"(not reporting)"_s));
    QVERIFY(!html.contains(u"<Cinema>"_s));
}

void TestChain::failedPushes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("refused"); // no server at the address
    QTest::addColumn<QString>("reason");
    QTest::newRow("connection refused") << u"north-1"_s << u"north-1"_s << true
                                        << u"cannot be reached"_s;
    QTest::newRow("a role without rights") << u"idle-3"_s << u"idle-3"_s << false
                                           << u"permission denied"_s;
    QTest::newRow("another site's code") << u"south-2"_s << u"north-1"_s << false
                                         << u"no site south-2 that the log-on north-1 may push"_s;
    QTest::newRow("quotes and SQL in the code") << u"north-1'; DELETE FROM eventlog; --"_s
                                                << u"north-1"_s << false << u"only letters"_s;
    QTest::newRow("no role of the name") << u"west-9"_s << u"west-9"_s << false
                                         << u"role \"west-9\" does not exist"_s;
}

void TestChain::failedPushes()
{
    QFETCH(QString, code);
    QFETCH(QString, user);
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    const qint64 before = scalar(u"SELECT count(*) FROM eventlog"_s);
    QString address = m_server.address(user);
    if (refused) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        address = u"host=127.0.0.1 port=%1 user=%2 dbname=chain"_s.arg(probe.serverPort()).arg(user);
    }
    Chain::PushResult result;
    QString error;
    QVERIFY(!Chain::PushDatabase(m_north, address, site(code), {}, &result, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(result.events, 0);

    // Nothing changed, and the next push of the site succeeds.
    QCOMPARE(scalar(u"SELECT count(*) FROM eventlog"_s), before);
    QVERIFY2(push(m_north, site(QString::fromLatin1(kNorth)), QString::fromLatin1(kNorth), &result,
                 &error),
        qPrintable(error));
    const QString checks = ChainAfterChecks(m_owner, m_north, QString::fromLatin1(kNorth));
    QVERIFY2(checks.isEmpty(), qPrintable(checks));
}

void TestChain::passwordFromThePasswordFile()
{
    QVERIFY(m_owner.run(u"ALTER ROLE \"north-1\" PASSWORD 'right horse'"_s));
    const QString passwords = m_dir.filePath(u"pgpass"_s);
    const auto usePassword = [&](const QByteArray &password) {
        QFile file(passwords);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1:" + QByteArray::number(m_server.port()) + ":chain:north-1:" + password
            + '\n');
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    };
    qputenv("PGPASSFILE", QFile::encodeName(passwords));
    const auto unset = qScopeGuard([] { qunsetenv("PGPASSFILE"); });
    Chain::PushResult result;
    QString error;
    const QString address = m_server.tcpAddress(QString::fromLatin1(kNorth));

    usePassword("wrong horse");
    QVERIFY(!Chain::PushDatabase(m_north, address, site(QString::fromLatin1(kNorth)), {}, &result,
        &error));
    QVERIFY2(error.contains(u"password authentication failed"_s), qPrintable(error));

    usePassword("right horse");
    QVERIFY2(Chain::PushDatabase(m_north, address, site(QString::fromLatin1(kNorth)), {}, &result,
                 &error),
        qPrintable(error));
}

void TestChain::newerSchemaIsRefused()
{
    QVERIFY(m_owner.run(u"UPDATE schemaversion SET version = 2"_s));
    const auto restore
        = qScopeGuard([this] { m_owner.run(u"UPDATE schemaversion SET version = 1"_s); });
    Chain::PushResult result;
    QString error;
    QVERIFY(!push(m_north, site(QString::fromLatin1(kNorth)), QString::fromLatin1(kNorth), &result,
        &error));
    QVERIFY2(error.contains(u"schema version 2, newer than the version 1"_s), qPrintable(error));
    QString done;
    QVERIFY(!Chain::InitSchema(m_owner, &done, &error));
    QVERIFY2(error.contains(u"install a newer Showpulse"_s), qPrintable(error));
    QVERIFY(Chain::ChainReport(m_owner, HTMLReports::WeeklyReportType, QDate(2026, 11, 29), &error)
                .isEmpty());
    QVERIFY2(error.contains(u"newer"_s), qPrintable(error));
}

void TestChain::purgeKeepsWhatIsNotPushed()
{
    const QString copy = m_dir.filePath(u"purge.mdb"_s);
    QVERIFY(QFile::copy(m_north, copy));
    Database database;
    QVERIFY(database.open(copy));
    const auto count = [&database](const QString &sql) {
        const auto rows = database.openQuery(sql);
        return rows && !rows->eof() ? rows->value(u"V"_s).toLongLong() : -1;
    };
    const qint64 mark = count(u"SELECT Evid AS V FROM EventLog ORDER BY Evid LIMIT 1 OFFSET 100"_s);
    const qint64 above = count(u"SELECT count(*) AS V FROM EventLog WHERE Evid > %1"_s.arg(mark));

    SettingsFile settings;
    using namespace SettingsKeys;
    settings.SetFileValue(TarvikDriverID, u"1-3"_s);
    QCOMPARE(DatabaseMaintenance::PushedMark(settings), std::nullopt);
    settings.SetFileValue(ChainDatabase, u"host=/tmp dbname=chain"_s);
    QCOMPARE(DatabaseMaintenance::PushedMark(settings), 0);
    settings.SetFileValue(ChainPushedDriver, u"2-1"_s);
    settings.SetFileValue(ChainPushedEvid, QString::number(mark));
    QCOMPARE(DatabaseMaintenance::PushedMark(settings), 0); // another driver's numbering
    settings.SetFileValue(ChainPushedDriver, u"1-3"_s);
    QCOMPARE(DatabaseMaintenance::PushedMark(settings), mark);

    // Keeping one day would delete nearly all: what is not pushed stays.
    qint64 deleted = 0;
    QString error;
    QVERIFY2(DatabaseMaintenance::PurgeEventLog(
                 database, 1, &deleted, &error, DatabaseMaintenance::PushedMark(settings)),
        qPrintable(error));
    QVERIFY(deleted > 0);
    QCOMPARE(count(u"SELECT count(*) AS V FROM EventLog WHERE Evid > %1"_s.arg(mark)), above);
}

QTEST_GUILESS_MAIN(TestChain)
#include "tst_chain.moc"
