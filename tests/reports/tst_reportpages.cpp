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
    QString error;
    QVERIFY2(LoadSiteEventLog(generator, Database::instance(), &error), qPrintable(error));
    // The operators as the synchronisation copies them, for the maintenance lists.
    for (const DriverOperator &op : generator.operators()) {
        QVERIFY(ExecuteStatement(u"INSERT INTO Operators (ID, ProName, ProID, StartDate, "
                                 "EndDate) VALUES (?, ?, ?, ?, ?)"_s,
            { op.uniqueId, op.name, op.id, op.startDate.toDateTime(),
                op.endDate.isValid() ? QVariant(op.endDate.toDateTime()) : QVariant() }));
    }
    TestClock clock(QDateTime(QDate(2026, 1, 6), QTime(9, 0)));
    QCOMPARE(DailyStats::UpdateShowStatistics(), DailyStats::UpdateResult::Completed);
}

void TestReportPages::cleanupTestCase()
{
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
    const QTime morning(8, 0);
    const QTime evening(23, 59);
    page("daily before the log", DailyReportType, QDate(2026, 1, 5), evening,
        "998ace4a3b89bf2b7f64b99de59e42e290469193e049186e31e77f6d42946d34");
    page("daily, first day", DailyReportType, QDate(2026, 1, 7), morning,
        "73f7c05ce6eee77ae535ca6766d1f509f53ff1055bb491f63c2fac51dd863917");
    page("daily", DailyReportType, QDate(2026, 2, 10), morning,
        "4ea81458c0876108f09cae2ef64e6d42dc9836e8c0b2947482f08193a328a595");
    page("daily, request after 3 PM", DailyReportType, QDate(2026, 2, 17), evening,
        "547f9c67176b98f5a51ebe5b7078333b70caf506e4919297a515ac892d1ad4d1");
    page("daily, last day", DailyReportType, QDate(2026, 3, 2), morning,
        "196c4336b485e3e0fd1ae1f0e860df74c5d5314a24398481bee270d0fa799538");
    page("weekly across the log's start", WeeklyReportType, QDate(2026, 1, 10), evening,
        "8d8b2d90c12cb4d75a1ee940fb8fcd3c4a9a773f63130bcf723e8842a2413e36");
    page("weekly", WeeklyReportType, QDate(2026, 2, 14), evening,
        "ddcdf8cf453f071732871ba932e9da900096bd6d6528e901cbe532da3948c582");
    page("weekly across the log's end", WeeklyReportType, QDate(2026, 2, 28), evening,
        "63fd1cff6377458a516c5a235b1d00e85d74135ef75ea88aec648bec2dc0887d");
    page("monthly", MonthlyReportType, QDate(2026, 2, 20), evening,
        "1181fb9c7a577eb6a8a034051a6ba3ba2cabfb313df0f77d6b281e65c3e0594e");
    page("monthly, half in the log", MonthlyReportType, QDate(2026, 1, 20), evening,
        "cef14e3ab93f6608a887b2ffa79e1f55b8a1c3790f281072ea5604e14c1dc760");
    page("quarterly", QuarterlyReportType, QDate(2026, 4, 2), morning,
        "0665a88039dc9876cbde49f8a6709d076c0e622b0f57e58c085ceeb46720877c");
    page("quarterly without data", QuarterlyReportType, QDate(2025, 10, 2), morning,
        "228e0614fecaac29c584275f3d9a9c0c2ea8774f6526d73b41fb6129b2e4d646");
}

void TestReportPages::testPages()
{
    QFETCH(int, type);
    QFETCH(QDateTime, request);
    QFETCH(QByteArray, digest);
    const QString html = GenerateReport(type, request, {});
    QVERIFY(html.endsWith(u"</body></html>\r\n"_s));
    QCOMPARE(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex(), digest);
}

QTEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
