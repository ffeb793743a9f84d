/*
 * Checks that RowScan, a statement stepped one row at a time, gives the same rows, values, types
 * and conversions as the cursor from Database::openQuery. initTestCase fills one table with
 * thirteen awkward values in three columns that differ only in declared type, so the same value
 * may be stored differently in each. Every test reads that same table. The temporary folder and
 * the database live as long as the test object.
 */
#include "core/database.h"
#include "core/rowscan.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRowScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void testValuesAsARecordsetHoldsThem();
    void testBoundValuesSelectAsInARecordset_data();
    void testBoundValuesSelectAsInARecordset();
    void testRunsAgainAndFails();

private:
    QTemporaryDir m_dir;
    Database m_db;
};

void TestRowScan::initTestCase()
{
    QVERIFY(m_db.create(m_dir.filePath(u"Scan.mdb"_s)));
    // AUTOINCREMENT keeps UniqueID in insertion order, which the ORDER BY in each query relies on.
    QVERIFY(m_db.executeStatement(u"CREATE TABLE T (UniqueID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "N INTEGER, D DATETEXT, X)"_s));
    // Every storage class in every column, as other tools may have left them.
    const QVariantList values { 42, qlonglong(5000000000), -7, 2.5, u"12"_s, u" 9 "_s,
        u"2026-03-10 21:40:00"_s, u"2026-02-30 10:00:00"_s, u"2026-03-10T21:40:00"_s,
        u"caf\u00e9"_s, QByteArray("\x01\x02", 2), QVariant(), u""_s };
    // Each value goes into all three columns, so row k holds the k-th value as each column stores
    // it; the 13 values give the 13 rows counted later.
    for (const QVariant &value : values) {
        QVERIFY(m_db.executeStatement(
            u"INSERT INTO T (N, D, X) VALUES (?, ?, ?)"_s, { value, value, value }));
    }
}

void TestRowScan::cleanupTestCase()
{
    m_db.close();
}

// Reading through a scan gives what reading through a cursor gives, to the last conversion.
void TestRowScan::testValuesAsARecordsetHoldsThem()
{
    const QString sql = u"SELECT N, D, X FROM T ORDER BY UniqueID"_s;
    const auto cursor = m_db.openQuery(sql);
    QVERIFY(cursor);
    // The scan and the cursor run the same statement side by side, one row at a time.
    RowScan scan(m_db, sql);
    QVERIFY(scan.isValid());
    QVERIFY(scan.start());
    QCOMPARE(scan.columnCount(), 3);
    int rows = 0;
    for (; !cursor->eof(); cursor->moveNext(), ++rows) {
        QVERIFY(scan.next());
        const QVariant n = cursor->value(u"N"_s);
        QCOMPARE(scan.value(0), n);
        // Types are compared too, since QVariant equality can match different numeric types, such
        // as an int and a qlonglong of the same number.
        QCOMPARE(scan.value(0).typeId(), n.typeId());
        QCOMPARE(scan.intValue(0), n.toInt());
        QCOMPARE(scan.intValue(2), cursor->value(u"X"_s).toInt());
        const QVariant d = cursor->value(u"D"_s);
        QCOMPARE(scan.dateValue(1), d);
        QCOMPARE(scan.dateValue(1).typeId(), d.typeId());
        QCOMPARE(scan.dateValue(1).toDateTime(), d.toDateTime());
        QCOMPARE(scan.value(2), cursor->value(u"X"_s));
        const QVariant x = cursor->value(u"X"_s);
        // A blob is compared as its bytes read as UTF-8, and anything else as its text.
        QCOMPARE(QString::fromUtf8(scan.utf8(2)),
            x.typeId() == QMetaType::QByteArray ? QString::fromUtf8(x.toByteArray())
                                                : x.toString());
    }
    QCOMPARE(rows, 13);
    // After the last row, next keeps returning false without marking the scan failed.
    QVERIFY(!scan.next());
    QVERIFY(!scan.failed());
}

void TestRowScan::testBoundValuesSelectAsInARecordset_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("int") << QVariant(42);
    QTest::newRow("long long") << QVariant(qlonglong(5000000000));
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("text") << QVariant(u"12"_s);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("date") << QVariant(QDate(2026, 3, 10));
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 3, 10), QTime(21, 40)));
    QTest::newRow("blob") << QVariant(QByteArray("\x01\x02", 2));
    QTest::newRow("null") << QVariant();
}

// Values bound for a comparison match the same rows a cursor's statement matches.
void TestRowScan::testBoundValuesSelectAsInARecordset()
{
    QFETCH(QVariant, value);
    // Bool, date and date-time values have no storage class of their own, so this shows the scan
    // binds them as the cursor does, in each kind of column.
    for (const QString &column : { u"N"_s, u"D"_s, u"X"_s }) {
        const QString sql = u"SELECT UniqueID FROM T WHERE %1 >= ? ORDER BY UniqueID"_s.arg(column);
        QList<qlonglong> expected;
        const auto cursor = m_db.openQuery(sql, { value });
        QVERIFY(cursor);
        for (; !cursor->eof(); cursor->moveNext())
            expected.append(cursor->value(u"UniqueID"_s).toLongLong());
        QList<qlonglong> scanned;
        RowScan scan(m_db, sql);
        QVERIFY(scan.start({ value }));
        while (scan.next())
            scanned.append(scan.value(0).toLongLong());
        QCOMPARE(scanned, expected);
    }
}

void TestRowScan::testRunsAgainAndFails()
{
    // N also holds 2.5, which is above 0 but not above 40, so the second count below must be
    // larger.
    RowScan scan(m_db, u"SELECT count(*) FROM T WHERE N > ?"_s);
    QVERIFY(scan.start({ 40 }));
    QVERIFY(scan.next());
    const int above40 = scan.intValue(0);
    // Started again before the end: the first run is given up, the second reads afresh.
    QVERIFY(scan.start({ 0 }));
    QVERIFY(scan.next());
    QVERIFY(scan.intValue(0) > above40);
    QVERIFY(!scan.next());

    m_db.clearLastError();
    // Two values for one placeholder: start fails and the reason goes to the database's lastError,
    // which was cleared first so the reason comes from this call.
    QVERIFY(!scan.start({ 1, 2 }));
    QVERIFY(!m_db.lastError().isEmpty());

    m_db.clearLastError();
    // An unknown table shows up at construction: the scan is invalid, start and next both return
    // false, and lastError names the table.
    RowScan wrong(m_db, u"SELECT Name FROM Nowhere"_s);
    QVERIFY(!wrong.isValid());
    QVERIFY(!wrong.start());
    QVERIFY(!wrong.next());
    QVERIFY2(m_db.lastError().contains(u"Nowhere"_s), qPrintable(m_db.lastError()));

    // A Database that was never opened also leaves the scan invalid.
    Database closed;
    RowScan none(closed, u"SELECT 1"_s);
    QVERIFY(!none.isValid());
    QVERIFY(!none.next());
}

QTEST_GUILESS_MAIN(TestRowScan)
#include "tst_rowscan.moc"
