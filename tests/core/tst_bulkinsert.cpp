/*
 * Exercises BulkInsert, an insert into one table whose columns are bound by index and then run
 * once per row, against a fresh Database in a temporary folder. Rows are read back through
 * storedRows as value plus SQLite storage class, so a test can tell empty text from null and an
 * integer from text. One test feeds texts of many character ranges and extreme integers inside a
 * transaction. The other checks that a refused row leaves the statement usable and that a table
 * that does not exist gives an invalid inserter.
 */
#include "core/bulkinsert.h"
#include "core/database.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBulkInsert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testRowsReadBackAsBound();
    void testRefusedRow();
};

namespace {

// "value|storage class" of every column of every row of table T, in row order.
QStringList storedRows(Database &database)
{
    QStringList rows;
    // coalesce turns a null into an empty value so the whole concatenation does not become null,
    // while typeof still reports null; a row with n = 3 and t = 'x' reads "3|integer x|text".
    const auto result = database.openQuery(u"SELECT coalesce(n, '') || '|' || typeof(n) || ' ' || "
                                           u"coalesce(t, '') || '|' || typeof(t) AS line "
                                           "FROM T ORDER BY rowid"_s);
    for (; result && !result->eof(); result->moveNext())
        rows.append(result->value(u"line"_s).toString());
    return rows;
}

} // namespace

// Text goes in as the same characters whatever its range, an empty text stays text, and each row
// holds what was bound for it, not what the row before held.
void TestBulkInsert::testRowsReadBackAsBound()
{
    QTemporaryDir dir;
    Database database;
    QVERIFY(database.create(dir.filePath(u"Bulk.mdb"_s)));
    QVERIFY(database.executeStatement(u"CREATE TABLE T (n INTEGER, t TEXT)"_s));

    // QString() and the empty literal both expect "|text", so a null QString is stored as empty
    // text; the long text followed by "x" is the case where a shorter value follows a longer one.
    const QString texts[] = { u"plain"_s, QString(), u""_s, u"caf\u00e9 \u00ff"_s,
        u"\u20ac \U0001F600"_s, u"longer than every text before it"_s, u"x"_s };
    {
        BulkInsert insert(database, u"T"_s, { u"n"_s, u"t"_s });
        QVERIFY(insert.isValid());
        QVERIFY(database.transaction());
        qint64 n = 0;
        for (const QString &text : texts) {
            insert.bind(0, ++n);
            insert.bind(1, text);
            QVERIFY(insert.exec());
        }
        insert.bind(0, std::numeric_limits<qint64>::min());
        insert.bindNull(1);
        QVERIFY(insert.exec());
        insert.bindNull(0);
        insert.bindUtf8(1, "2026-05-17 14:30:05");
        QVERIFY(insert.exec());
        QVERIFY(database.commit());
    }

    QStringList expected;
    for (int i = 0; i < int(std::size(texts)); ++i)
        expected.append(u"%1|integer %2|text"_s.arg(i + 1).arg(texts[i]));
    expected.append(u"-9223372036854775808|integer |null"_s);
    expected.append(u"|null 2026-05-17 14:30:05|text"_s);
    QCOMPARE(storedRows(database), expected);
}

void TestBulkInsert::testRefusedRow()
{
    QTemporaryDir dir;
    Database database;
    QVERIFY(database.create(dir.filePath(u"Bulk.mdb"_s)));
    QVERIFY(database.executeStatement(u"CREATE TABLE T (n INTEGER UNIQUE, t TEXT)"_s));

    BulkInsert insert(database, u"T"_s, { u"n"_s, u"t"_s });
    insert.bind(0, 1);
    insert.bind(1, u"first"_s);
    QVERIFY(insert.exec());
    database.clearLastError();
    // Only column 1 is rebound, so n still holds 1 and the insert breaks the UNIQUE constraint;
    // after rebinding n to 2 the stored row has "second", so bindings last across a failed exec.
    insert.bind(1, u"second"_s);
    QVERIFY(!insert.exec());
    QVERIFY2(database.lastError().contains(u"UNIQUE"_s), qPrintable(database.lastError()));
    // The statement is ready for the next row after a refusal.
    insert.bind(0, 2);
    QVERIFY(insert.exec());
    QCOMPARE(storedRows(database),
        QStringList({ u"1|integer first|text"_s, u"2|integer second|text"_s }));

    BulkInsert missing(database, u"NoSuchTable"_s, { u"n"_s });
    QVERIFY(!missing.isValid());
    QVERIFY(!missing.exec());
}

QTEST_GUILESS_MAIN(TestBulkInsert)
#include "tst_bulkinsert.moc"
