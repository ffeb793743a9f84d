#include "core/clock.h"
#include "core/database.h"
#include "eventgenerator.h"
#include "events/dailystats.h"
#include "reportfixture.h"
#include "reports/htmlreports.h"
#include "siteeventlog.h"
#include "testclock.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace HTMLReports;

// Every report type on a generated site, page for page as it has always come out: the pages are
// compared by digest, so any change to what a report says or how it is marked up shows here.
class TestReportPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void testPages_data();
    void testPages();

private:
    std::unique_ptr<ReportFixture> m_fixture;
};

void TestReportPages::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_fixture = std::make_unique<ReportFixture>();
    QVERIFY(m_fixture->isReady());

    // Six houses from 6 January to 1 March 2026: enough for shows of every kind, maintenance,
    // user codes and the edges of the log in every report period.
    GeneratorOptions options;
    options.houses = 6;
    options.days = 55;
    options.seed = 18;
    options.endDate = QDate(2026, 3, 1);
    EventGenerator generator(options);
    // Carries any loading failure into the test output.
    QString error;
    QVERIFY2(LoadSiteEventLog(generator, Database::instance(), &error), qPrintable(error));
    // The operators as the synchronisation copies them, for the maintenance lists.
    for (const DriverOperator &op : generator.operators()) {
        QVERIFY(ExecuteStatement(u"INSERT INTO Operators (ID, ProName, ProID, StartDate, "
                                 "EndDate) VALUES (?, ?, ?, ?, ?)"_s,
            { op.uniqueId, op.name, op.id, op.startDate.toDateTime(),
                op.endDate.isValid() ? QVariant(op.endDate.toDateTime()) : QVariant() }));
    }
    // Six houses, a fixed seed and a fixed end date, so the generated log, and with it every
    // digest below, is the same on every run.
    TestClock clock(QDateTime(QDate(2026, 1, 6), QTime(9, 0)));
    // Fills the daily and show statistics that the reports read, once for all rows.
    QCOMPARE(DailyStats::UpdateShowStatistics(), DailyStats::UpdateResult::Completed);
}

void TestReportPages::cleanupTestCase()
{
    // Drops the fixture and its database after the last row.
    m_fixture.reset();
}

void TestReportPages::testPages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("request");
    QTest::addColumn<QByteArray>("digest");

    const auto page = [](const char *name, int type, QDate day, QTime time, const char *digest) {
        QTest::newRow(name) << type << QDateTime(day, time) << QByteArray(digest);
    };
    // Rows are requested either early or late in the day, since the request time takes part in
    // choosing the period, as in the "after 3 PM" row.
    const QTime morning(8, 0);
    const QTime evening(23, 59);
    page("daily before the log", DailyReportType, QDate(2026, 1, 5), evening,
        "4563d485f475eb06a3b32871af6dd700effb15cc5f2f3f6b1b576c8b5aedcb05");
    page("daily, first day", DailyReportType, QDate(2026, 1, 7), morning,
        "cd139dc842ac729e848bce8802606ca3c852fdb58b44c329f9dcaa0983d90d8f");
    page("daily", DailyReportType, QDate(2026, 2, 10), morning,
        "8bc8113c3e7ece9150b0fec3c56c8fe32b81a8e7a70dedcf3d2efe6bf1656e76");
    page("daily, request after 3 PM", DailyReportType, QDate(2026, 2, 17), evening,
        "5aa833cbe6e05c9ebe010ddf10a56a7d1a862d4d236c3f36e3ad0f0c78beb6c1");
    page("daily, last day", DailyReportType, QDate(2026, 3, 2), morning,
        "8ee4b01f72ad2662a5d87db2c80102a5074bd394851cab16a452d07b9b61d07f");
    page("weekly across the log's start", WeeklyReportType, QDate(2026, 1, 10), evening,
        "fd0e053b9a4b1f7bc8c81d3bc4001959a85643ccd709b201d569070ea2fccbcd");
    page("weekly", WeeklyReportType, QDate(2026, 2, 14), evening,
        "fadf8350850ac7eb4bafaf8bbd373309fd5a0bc7e08dc7f27341e99d0779b73a");
    page("weekly across the log's end", WeeklyReportType, QDate(2026, 2, 28), evening,
        "8425e60f4999eb5999ddf22ecc5a00db40e869e4af21d13fd59e0f90cf8410b2");
    page("monthly", MonthlyReportType, QDate(2026, 2, 20), evening,
        "c0e38622df7d090e67409d6b7151c8fad5c30407e3acff8d4ece615c583de30c");
    page("monthly, half in the log", MonthlyReportType, QDate(2026, 1, 20), evening,
        "1b8620fc9b6639c83b5ded2156ff08f9405f1fb9e39897313b5448747f77e3e8");
    page("quarterly", QuarterlyReportType, QDate(2026, 4, 2), morning,
        "37736a725c319c4181b605b2b2688abb97cfa80eb9c68bc9c8cf5a1f130c8206");
    page("quarterly without data", QuarterlyReportType, QDate(2025, 10, 2), morning,
        "963f0f708c539b09de8fe7e2473f94469cf02e9f2358209a3e5c53fa4ec3d1a5");
}

void TestReportPages::testPages()
{
    QFETCH(int, type);
    QFETCH(QDateTime, request);
    QFETCH(QByteArray, digest);
    // An empty note, so no user note is added to the page.
    const QString html = GenerateReport(type, request, {});
    // Checked before the digest so a truncated page fails with a clear cause.
    QVERIFY(html.endsWith(u"</body></html>\r\n"_s));
    // The hex SHA-256 of the page's UTF-8 bytes must match exactly; any change in text or markup
    // changes it.
    QCOMPARE(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex(), digest);
}

QTEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
