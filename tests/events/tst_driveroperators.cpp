/*
 * Data-driven Qt tests for three DriverOperators helpers: ProposeID, which suggests the next
 * operator ID from the IDs already in use; IDValue, which turns text into an ID; and RemovedID,
 * which reads from a DELETE OPERATOR response which operator was removed. Each _data slot fills a
 * table of rows, and its partner slot fetches one row at a time and compares a single call against
 * the expected column.
 */
#include "events/driveroperators.h"

#include "router/responsedata.h"
#include "router/serverconnectionheader.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDriverOperators : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testProposeID_data();
    void testProposeID();
    void testIDValue_data();
    void testIDValue();
    void testRemovedID_data();
    void testRemovedID();
};

void TestDriverOperators::testProposeID_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<qint32>("proposal");

    QTest::newRow("empty") << QList<qint64> {} << 0;
    // A hole between listed IDs is proposed (1, 2, 3, 5 gives 4). A run without holes continues
    // one past its end (3, 4, 5 gives 6), and an empty list gives 0.
    QTest::newRow("gap") << QList<qint64> { 1, 2, 3, 5 } << 4;
    QTest::newRow("no gap") << QList<qint64> { 3, 4, 5 } << 6;
    QTest::newRow("one") << QList<qint64> { 7 } << 8;
    // An operator added at the end of the list stands after higher IDs.
    QTest::newRow("added at the end") << QList<qint64> { 1, 2, 3, 5, 4 } << 6;
    QTest::newRow("starting at 0") << QList<qint64> { 0, 1, 2 } << 3;
    // A repeated ID opens no hole (2, 2, 3 gives 4). Negative IDs are passed over, so in -4, 0, 2
    // the hole between 0 and 2 gives 1.
    QTest::newRow("twice the same") << QList<qint64> { 2, 2, 3 } << 4;
    QTest::newRow("negative ignored") << QList<qint64> { -4, 0, 2 } << 1;
}

void TestDriverOperators::testProposeID()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(qint32, proposal);
    QCOMPARE(DriverOperators::ProposeID(ids), proposal);
}

void TestDriverOperators::testIDValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");

    // Leading blanks are skipped and text without a number gives 0. A fraction is rounded (4.6
    // gives 5), and a value beyond the qint32 range is held at 2147483647, the largest qint32.
    QTest::newRow("leading blank") << u" 12"_s << qint64(12);
    QTest::newRow("plain") << u"7"_s << qint64(7);
    QTest::newRow("no number") << u"abc"_s << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("fraction") << u"4.6"_s << qint64(5);
    QTest::newRow("huge") << u"1e30"_s << qint64(2147483647);
}

void TestDriverOperators::testIDValue()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(DriverOperators::IDValue(text), value);
}

void TestDriverOperators::testRemovedID_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<qint64>("removed");

    // The response data carries the removed ID followed by the header's item token, so " 7" plus
    // the token yields 7.
    QTest::newRow("named") << u" 7"_s + ServerConnectionHeader::ItemToken << qint64(7);
    // An answer that names no ID removes the operator asked for, never operator 0.
    QTest::newRow("none named") << QString() << qint64(12);
    // Data whose text holds no number also falls back to the requested ID 12.
    QTest::newRow("no number") << u"done"_s + ServerConnectionHeader::ItemToken << qint64(12);
}

void TestDriverOperators::testRemovedID()
{
    QFETCH(QString, data);
    QFETCH(qint64, removed);
    // The header is built as a RESPONSE to DELETE OPERATOR from this sender, so LoadFromMessage
    // fills answer as such a reply. The second argument of RemovedID is the requested ID that is
    // used when the data names none.
    const ServerConnectionHeader::SenderIdentity driver { u"1-3"_s, u"SITEROUTER"_s,
        u"Tarvik Driver"_s, QString() };
    ResponseData answer;
    answer.LoadFromMessage(ServerConnectionHeader::BuildHeader(driver, u"ME"_s, u"RESPONSE"_s,
                               u"DELETE OPERATOR"_s, 0, 0, QString(), QString()),
        QString(), data);
    QCOMPARE(DriverOperators::RemovedID(answer, u" 12"_s), removed);
}

// No application object is created, since these tests touch no widgets or event loop.
QTEST_APPLESS_MAIN(TestDriverOperators)
#include "tst_driveroperators.moc"
