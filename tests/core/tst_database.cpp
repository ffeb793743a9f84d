/*
 * Tests Database and the Recordset cursors it opens, mostly through the shared
 * Database::instance() that init creates in a fresh temporary folder with tables Items and Tags,
 * and that cleanup closes. Helpers write raw bytes, a database made through Qt's SQLite driver on
 * a connection of its own, and a database with damaged pages, so opening can be checked against
 * files that are not, or not quite, this program's. Data-driven cases cover refused opens, bad
 * statements, cursor moves, bookmarks, findFirst, field lookup in any letter case,
 * addNew/edit/update round trips with type conversion, which query forms are updatable, and
 * compacting into a new file.
 */
#include "core/database.h"
#include "core/datetext.h"

#include "damagedfiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Whole seconds only, so it survives the trip through the date text unchanged; addRows gives row i
// the value kMay plus i days.
const QDateTime kMay(QDate(2026, 5, 17), QTime(14, 30, 5));

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which the tests then compare against the expected
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when every byte was written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where the cursor stands, with the Name of the current row: "row 1 b", "BOF", "EOF", "BOF EOF".
QString state(const Recordset &rs)
{
    // Both ends are tested first, because an empty cursor reports bof and eof together and would
    // otherwise show as only "BOF".
    if (rs.bof() && rs.eof())
        return u"BOF EOF"_s;
    if (rs.bof())
        return u"BOF"_s;
    if (rs.eof())
        return u"EOF"_s;
    // absolutePosition is zero-based, so the second row of a, b, c reads "row 1 b"; the lowercase
    // "name" also relies on lookup ignoring case.
    return u"row %1 %2"_s.arg(rs.absolutePosition()).arg(rs.value(u"name"_s).toString());
}

QStringList names(const QString &sql)
{
    QStringList result;
    // Runs on the shared instance through OpenQuery; a failed query gives an empty list instead of
    // an error.
    const std::unique_ptr<Recordset> rs = OpenQuery(sql);
    for (; rs && !rs->eof(); rs->moveNext())
        result.append(rs->value(u"Name"_s).toString());
    return result;
}

// A file SQLite writes in its own default journal mode, with one table "Other" or \a table.
bool writeForeignDatabase(const QString &path, const QString &table)
{
    bool ok = false;
    {
        // A named connection of its own keeps Qt's default connection and this program's Database
        // out of it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        ok = db.open()
            && query.exec(
                u"CREATE TABLE \"%1\" (UniqueID INTEGER PRIMARY KEY, v TEXT)"_s.arg(table))
            && query.exec(u"INSERT INTO \"%1\" (v) VALUES ('theirs')"_s.arg(table));
        // The query and the handle are released before removeDatabase, which Qt expects once
        // nothing uses the connection any more.
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"foreign"_s);
    return ok;
}

// A database whose Items rows fill many pages, all but the first two of them damaged: opening
// reads only the schema page, a count meets the damage.
bool writeDamagedDatabase(const QString &path)
{
    {
        // The Database goes out of scope at the end of this block, before DamageDatabasePages
        // touches the file.
        Database db;
        if (!db.create(path)
            || !db.executeStatement(
                u"CREATE TABLE Items (UniqueID INTEGER PRIMARY KEY, Name TEXT)"_s)
            || !db.transaction())
            return false;
        // 400 rows of 200 characters each, about 80,000 bytes of text, spread Items over many
        // pages; each name repeats one letter, cycling from a to z by i % 26.
        for (int i = 0; i < 400; ++i) {
            if (!db.executeStatement(u"INSERT INTO Items (Name) VALUES (?)"_s,
                    { QString(200, QChar(u'a' + i % 26)) }))
                return false;
        }
        if (!db.commit())
            return false;
    }
    return DamageDatabasePages(path, 3);
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void testOpenRefusesWhatIsNoDatabase_data();
    void testOpenRefusesWhatIsNoDatabase();
    void testCreateRefusesExistingFile();
    void testOpenLooksBeforeChangingAnything_data();
    void testOpenLooksBeforeChangingAnything();
    void testReadOnlyAccess();
    void testFailuresKeepTheirCause();
    void testWriteTransactionWaitsOutShortLock();
    void testOpensInAnyFolderAndKeepsData();
    void testBadStatementsFail_data();
    void testBadStatementsFail();
    void testBoundValuesAreStoredVerbatim();
    void testMoves_data();
    void testMoves();
    void testBookmarks();
    void testFindFirst_data();
    void testFindFirst();
    void testFieldNamesAndNulls();
    void testAddAndEditRoundTrip_data();
    void testAddAndEditRoundTrip();
    void testEditWritesOnlyChangedFields();
    void testWritesRefused();
    void testPendingRowsAndFailedUpdate();
    void testRowsAddedThroughAnEmptyCursor();
    void testAddingKeepsUpWithFieldsAndConnection();
    void testUpdatableForms_data();
    void testUpdatableForms();
    void testDateColumnsByName();
    void testCompact();

private:
    // Every file goes into the current test's temporary folder, so no test sees files another one
    // left behind.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void addRows(const QStringList &rowNames);

    // Recreated in init and reset in cleanup; destroying a QTemporaryDir removes the folder with
    // every file the test made in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function and each data row, so every case starts from empty Items and Tags
// in a new file; AUTOINCREMENT makes the first row's UniqueID 1, which several tests rely on, and
// At, declared DATETEXT, reads back as a date.
void TestDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Database &db = Database::instance();
    QVERIFY(db.create(path(u"Showpulse.mdb"_s)));
    QVERIFY(ExecuteStatement(
        QStringLiteral("CREATE TABLE Items (UniqueID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, "
                       "Count INTEGER, At DATETEXT)")));
    QVERIFY(ExecuteStatement(QStringLiteral(
        "CREATE TABLE Tags (UniqueID INTEGER PRIMARY KEY AUTOINCREMENT, ItemRef INTEGER, "
        "Label TEXT)")));
}

void TestDatabase::cleanup()
{
    // The shared instance is closed before the folder goes, so the file is no longer in use when
    // it is deleted.
    Database::instance().close();
    m_dir.reset();
}

void TestDatabase::addRows(const QStringList &rowNames)
{
    // Row i gets Count i * 10 and At kMay plus i days, so the third row has Count 20; a failed
    // QVERIFY here leaves only this helper, the test carries on with the failure recorded.
    for (int i = 0; i < rowNames.size(); ++i) {
        QVERIFY(ExecuteStatement(u"INSERT INTO Items (Name, Count, At) VALUES (?, ?, ?)"_s,
            { rowNames.at(i), i * 10, kMay.addDays(i) }));
    }
}

void TestDatabase::testOpenRefusesWhatIsNoDatabase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << u"missing.mdb"_s << QByteArray();
    QTest::newRow("missing folder") << u"no/such/folder.mdb"_s << QByteArray();
    QTest::newRow("no name") << QString() << QByteArray();
    QTest::newRow("a folder") << u"folder"_s << QByteArray();
    QTest::newRow("text file") << u"notes.mdb"_s
                               << QByteArray("not a database, only a line of text\r\n").repeated(8);
}

void TestDatabase::testOpenRefusesWhatIsNoDatabase()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    // An empty name is passed on as an empty path, not as the temporary folder itself.
    const QString file = name.isEmpty() ? QString() : path(name);
    // A directory with the file's name checks that open refuses something that exists but is not a
    // file.
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    if (!content.isEmpty())
        QVERIFY(writeBytes(file, content));

    Database db;
    QVERIFY(!db.open(file));
    QVERIFY(!db.isOpen());
    QVERIFY(!db.openQuery(u"SELECT 1"_s));
    QVERIFY(!db.executeStatement(u"CREATE TABLE x (a INTEGER)"_s));
    // Without content the name must still not exist after the refused open, apart from the folder
    // the test made itself; written text must come out byte for byte.
    if (content.isEmpty()) {
        QCOMPARE(QFileInfo::exists(file), name == QLatin1String("folder"));
    } else {
        QCOMPARE(readBytes(file), content);
    }
}

void TestDatabase::testCreateRefusesExistingFile()
{
    const QString file = path(u"existing.mdb"_s);
    QVERIFY(writeBytes(file, "precious"));
    Database db;
    // create does not overwrite: the eight bytes of "precious" are still there afterwards.
    QVERIFY(!db.create(file));
    QVERIFY(!db.isOpen());
    QCOMPARE(readBytes(file), QByteArray("precious"));
}

void TestDatabase::testOpenLooksBeforeChangingAnything_data()
{
    QTest::addColumn<QString>("table"); // the one table of the file; "" for an empty file
    QTest::addColumn<QString>("missing");

    // As a creation cut short leaves it.
    QTest::newRow("empty file") << QString() << u"Items, Tags"_s;
    QTest::newRow("another program's database") << u"Other"_s << u"Items, Tags"_s;
    QTest::newRow("one table missing") << u"Items"_s << u"Tags"_s;
}

void TestDatabase::testOpenLooksBeforeChangingAnything()
{
    QFETCH(QString, table);
    QFETCH(QString, missing);
    const QString file = path(u"other.db"_s);
    // An empty table name means a zero-byte file; otherwise a database with that one table,
    // written by another SQLite connection.
    QVERIFY(table.isEmpty() ? writeBytes(file, QByteArray()) : writeForeignDatabase(file, table));
    const QByteArray before = readBytes(file);

    Database db;
    // The third argument lists the tables required; lastError names every missing one, joined by
    // ", " in the order asked.
    QVERIFY(!db.open(file, Database::Access::ReadWrite, { u"Items"_s, u"Tags"_s }));
    QVERIFY(!db.isOpen());
    QCOMPARE(db.lastError(), u"it lacks the tables "_s + missing);
    // Not switched to the write-ahead log, nor changed in any other way.
    QCOMPARE(readBytes(file), before);
    // The pattern also catches the -wal and -shm files SQLite keeps beside a database in
    // write-ahead-log mode.
    QCOMPARE(QDir(m_dir->path()).entryList({ u"other.db*"_s }, QDir::Files), { u"other.db"_s });

    // Without the tables asked for, any database opens.
    if (!table.isEmpty())
        QVERIFY2(db.open(file), qPrintable(db.lastError()));
}

void TestDatabase::testReadOnlyAccess()
{
    addRows({ u"a"_s });
    const QString file = Database::instance().fileName();
    // The instance is closed so the read-only Database is the only connection to the file.
    Database::instance().close();

    Database db;
    QVERIFY2(db.open(file, Database::Access::ReadOnly, { u"Items"_s }), qPrintable(db.lastError()));
    const std::unique_ptr<Recordset> rows = db.openQuery(u"SELECT Name FROM Items"_s);
    QVERIFY(rows);
    QCOMPARE(rows->value(u"Name"_s).toString(), u"a"_s);
    // The insert fails on the read-only connection, and the SQLite message, containing "readonly",
    // is kept in lastError.
    QVERIFY(!db.executeStatement(u"INSERT INTO Items (Name) VALUES ('b')"_s));
    QVERIFY2(db.lastError().contains(u"readonly"_s), qPrintable(db.lastError()));
    // clearLastError empties the message, so a later check cannot be satisfied by this old one.
    db.clearLastError();
    QCOMPARE(db.lastError(), QString());
}

void TestDatabase::testFailuresKeepTheirCause()
{
    const QString file = path(u"damaged.db"_s);
    QVERIFY(writeDamagedDatabase(file));

    Database db;
    QVERIFY2(
        db.open(file, Database::Access::ReadWrite, { u"Items"_s }), qPrintable(db.lastError()));
    // A damaged table is no empty one.
    QVERIFY(!db.openQuery(u"SELECT count(*) AS n FROM Items"_s));
    QVERIFY2(db.lastError().contains(u"malformed"_s), qPrintable(db.lastError()));

    QStringList findings;
    // A failed check returns false and fills findings with lines other than the single "ok" an
    // intact file gives.
    QVERIFY(!db.checkIntegrity(&findings));
    QVERIFY(!findings.isEmpty());
    QVERIFY(findings != QStringList { u"ok"_s });

    // An intact database passes.
    addRows({ u"a"_s });
    // The check runs on the instance, not on db, because addRows wrote into the instance's file.
    QVERIFY(Database::instance().checkIntegrity(&findings));
    QCOMPARE(findings, QStringList { u"ok"_s });
}

void TestDatabase::testWriteTransactionWaitsOutShortLock()
{
    addRows({ u"a"_s });
    const QString file = Database::instance().fileName();

    // Another connection holds the write lock for a moment.
    std::promise<bool> locked;
    std::future<bool> lockTaken = locked.get_future();
    bool otherCommitted = false;
    // The thread opens its own Database on the same file, takes the write lock by inserting inside
    // a transaction, reports through the promise, then holds the lock for 300 ms before
    // committing.
    std::thread other([&] {
        Database db;
        const bool ok = db.open(file) && db.transaction()
            && db.executeStatement(u"INSERT INTO Items (Name) VALUES ('other')"_s);
        locked.set_value(ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        otherCommitted = ok && db.commit();
    });
    // At most 20 seconds of waiting, so a thread that never gets going fails the test instead of
    // hanging it.
    const bool ready = lockTaken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const bool otherLocked = ready && lockTaken.get();

    // Reads, then writes inside one transaction, as copying the operators does.
    Database &db = Database::instance();
    // Only once the other thread holds the lock does this transaction start; its write needs the
    // same lock, so committed being true means it waited out the 300 ms hold.
    const bool began = db.transaction();
    const bool read = began && db.openQuery(u"SELECT count(*) AS n FROM Items"_s) != nullptr;
    const bool wrote = read && db.executeStatement(u"INSERT INTO Items (Name) VALUES ('mine')"_s);
    const bool committed = wrote && db.commit();
    // join comes before the checks, so otherCommitted is read only after the thread has finished
    // writing it.
    other.join();
    QVERIFY(otherLocked);
    QVERIFY(otherCommitted);
    QVERIFY2(committed, qPrintable(db.lastError()));
    // "other" before "mine" in UniqueID order shows this insert landed after the other connection
    // committed.
    QCOMPARE(names(u"SELECT Name FROM Items ORDER BY UniqueID"_s),
        QStringList({ u"a"_s, u"other"_s, u"mine"_s }));
}

void TestDatabase::testOpensInAnyFolderAndKeepsData()
{
    // Characters that mean something in a URI must not change which file is opened.
    QVERIFY(QDir(m_dir->path()).mkpath(u"odd #folder?%20"_s));
    const QString file = path(u"odd #folder?%20/data 1%.mdb"_s);
    {
        Database db;
        QVERIFY(db.create(file));
        // fileName is the absolute path with #, ? and %20 kept as they are.
        QCOMPARE(db.fileName(), QFileInfo(file).absoluteFilePath());
        QVERIFY(db.executeStatement(u"CREATE TABLE t (UniqueID INTEGER PRIMARY KEY, v TEXT)"_s));
        QVERIFY(db.executeStatement(u"INSERT INTO t (v) VALUES (?)"_s, { u"kept"_s }));
        const std::unique_ptr<Recordset> mode
            = db.openQuery(u"SELECT * FROM pragma_journal_mode"_s);
        QVERIFY(mode);
        // A created database is in write-ahead-log mode.
        QCOMPARE(mode->value(u"journal_mode"_s).toString(), u"wal"_s);
    }
    // Once the Database is destroyed only the data file is left; no -wal or -shm file remains
    // beside it.
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList { u"data 1%.mdb"_s });

    Database db;
    QVERIFY(db.open(file));
    const std::unique_ptr<Recordset> rs = db.openQuery(u"SELECT v FROM t"_s);
    QVERIFY(rs);
    QCOMPARE(rs->value(u"v"_s).toString(), u"kept"_s);
    db.close();
    QVERIFY(!db.isOpen());
    // After close no recordset is returned.
    QVERIFY(!db.openQuery(u"SELECT v FROM t"_s));
}

void TestDatabase::testBadStatementsFail_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("isQuery");
    QTest::newRow("syntax error") << u"SELEC * FROM Items"_s << QVariantList() << true;
    QTest::newRow("unknown table") << u"SELECT * FROM Nowhere"_s << QVariantList() << true;
    QTest::newRow("unknown field") << u"SELECT Nothing FROM Items"_s << QVariantList() << true;
    // A count of values that does not match the placeholders fails in either direction.
    QTest::newRow("too few values")
        << u"SELECT * FROM Items WHERE Name = ? AND Count = ?"_s << QVariantList { 1 } << true;
    QTest::newRow("too many values")
        << u"SELECT * FROM Items WHERE Name = ?"_s << QVariantList { 1, 2 } << true;
    // The text after the first statement is refused, so the DELETE never reaches Items.
    QTest::newRow("two statements")
        << u"SELECT * FROM Items; DELETE FROM Items"_s << QVariantList() << true;
    // OpenQuery fails for a DELETE, and the check after the call shows nothing was deleted on the
    // way.
    QTest::newRow("not a query") << u"DELETE FROM Items"_s << QVariantList() << true;
    QTest::newRow("statement syntax") << u"DELETE * FROM Items"_s << QVariantList() << false;
    QTest::newRow("statement on unknown table")
        << u"DELETE FROM Nowhere"_s << QVariantList() << false;
    // Two statements run as one are refused as a whole, so Tags and Items both keep their rows.
    QTest::newRow("two deletions")
        << u"DELETE FROM Tags; DELETE FROM Items"_s << QVariantList() << false;
    QTest::newRow("statement with too few values")
        << u"DELETE FROM Items WHERE Name = ?"_s << QVariantList() << false;
}

void TestDatabase::testBadStatementsFail()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(bool, isQuery);
    addRows({ u"a"_s, u"b"_s });
    if (isQuery)
        QVERIFY(!OpenQuery(sql, values));
    else
        QVERIFY(!ExecuteStatement(sql, values));
    // Nothing was changed on the way to the failure.
    QCOMPARE(names(u"SELECT * FROM Items"_s), QStringList({ u"a"_s, u"b"_s }));
}

void TestDatabase::testBoundValuesAreStoredVerbatim()
{
    // Quotes and a statement terminator in a bound value are stored as text; Items still holding
    // two rows afterwards shows none of it ran.
    const QString hostile = u"O'Brien \"quoted\"'); DROP TABLE Items; --"_s;
    const QString unicode = u"Kino Ünterstraße – 映画 ✓"_s;
    QVERIFY(ExecuteStatement(
        u"INSERT INTO Items (Name, Count, At) VALUES (?, ?, ?)"_s, { hostile, true, kMay }));
    QVERIFY(ExecuteStatement(u"INSERT INTO Items (Name, Count, At) VALUES (?, ?, ?)"_s,
        { unicode, false, kMay.date() }));

    const std::unique_ptr<Recordset> rs
        = OpenQuery(u"SELECT * FROM Items WHERE Name = ? OR Name = ? ORDER BY UniqueID"_s,
            { hostile, unicode });
    QVERIFY(rs);
    QCOMPARE(rs->recordCount(), 2);
    QCOMPARE(rs->value(u"Name"_s).toString(), hostile);
    QCOMPARE(rs->value(u"Count"_s).toLongLong(), -1LL);
    QCOMPARE(rs->value(u"At"_s), QVariant(kMay));
    rs->moveNext();
    QCOMPARE(rs->value(u"Name"_s).toString(), unicode);
    QCOMPARE(rs->value(u"Count"_s).toLongLong(), 0LL);
    QCOMPARE(rs->value(u"At"_s), QVariant(kMay.date().startOfDay()));

    // Bound dates compare with stored ones in time order.
    const std::unique_ptr<Recordset> later
        = OpenQuery(u"SELECT Name FROM Items WHERE At > ?"_s, { kMay.addSecs(-1) });
    QVERIFY(later);
    QCOMPARE(later->recordCount(), 1);
    QCOMPARE(later->value(u"name"_s).toString(), hostile);
}

void TestDatabase::testMoves_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QStringList>("states");

    const QStringList abc { u"a"_s, u"b"_s, u"c"_s };
    // On an empty result every move leaves bof and eof both set.
    QTest::newRow("empty result") << QStringList()
                                  << QStringList { u"open"_s, u"first"_s, u"next"_s, u"last"_s,
                                         u"previous"_s }
                                  << QStringList { u"BOF EOF"_s, u"BOF EOF"_s, u"BOF EOF"_s,
                                         u"BOF EOF"_s, u"BOF EOF"_s };
    // Moves past an end stay there: a second next at EOF is still EOF, a second previous at BOF
    // still BOF, and one step back from either edge returns to the edge row.
    QTest::newRow("one row") << QStringList { u"a"_s }
                             << QStringList { u"open"_s, u"next"_s, u"next"_s, u"previous"_s,
                                    u"previous"_s, u"previous"_s, u"last"_s }
                             << QStringList { u"row 0 a"_s, u"EOF"_s, u"EOF"_s, u"row 0 a"_s,
                                    u"BOF"_s, u"BOF"_s, u"row 0 a"_s };
    QTest::newRow("walk forward") << abc
                                  << QStringList { u"open"_s, u"next"_s, u"next"_s, u"next"_s }
                                  << QStringList { u"row 0 a"_s, u"row 1 b"_s, u"row 2 c"_s,
                                         u"EOF"_s };
    QTest::newRow("walk backward")
        << abc << QStringList { u"last"_s, u"previous"_s, u"previous"_s, u"previous"_s, u"next"_s }
        << QStringList { u"row 2 c"_s, u"row 1 b"_s, u"row 0 a"_s, u"BOF"_s, u"row 0 a"_s };
    // previous from EOF lands on the last row and first from there on row 0.
    QTest::newRow("back from the end")
        << abc << QStringList { u"last"_s, u"next"_s, u"previous"_s, u"first"_s }
        << QStringList { u"row 2 c"_s, u"EOF"_s, u"row 2 c"_s, u"row 0 a"_s };
}

void TestDatabase::testMoves()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, moves);
    QFETCH(QStringList, states);
    addRows(rows);

    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items ORDER BY UniqueID"_s);
    QVERIFY(rs);
    QCOMPARE(rs->recordCount(), rows.size());
    for (int i = 0; i < moves.size(); ++i) {
        const QString &move = moves.at(i);
        if (move == QLatin1String("first"))
            rs->moveFirst();
        else if (move == QLatin1String("last"))
            rs->moveLast();
        else if (move == QLatin1String("next"))
            rs->moveNext();
        else if (move == QLatin1String("previous"))
            rs->movePrevious();
        // The move name is added to both sides so a failing comparison shows which step went
        // wrong.
        QCOMPARE(state(*rs) + u' ' + move, states.at(i) + u' ' + move);
        // recordCount is the row count after every move, whatever the position.
        QCOMPARE(rs->recordCount(), rows.size());
    }
}

void TestDatabase::testBookmarks()
{
    addRows({ u"a"_s, u"b"_s, u"c"_s });
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items ORDER BY UniqueID"_s);
    QVERIFY(rs);
    rs->moveNext();
    // The bookmark is the zero-based position, 1 for b; past the end bookmark() returns -1.
    const int mark = rs->bookmark();
    rs->moveLast();
    rs->moveNext();
    QCOMPARE(rs->bookmark(), -1);
    QVERIFY(rs->setBookmark(mark));
    QCOMPARE(state(*rs), u"row 1 b"_s);

    // Marks this cursor does not have leave it where it is.
    QVERIFY(!rs->setBookmark(-1));
    // 3 is one past the last of three rows, so it is refused just like -1.
    QVERIFY(!rs->setBookmark(3));
    QCOMPARE(state(*rs), u"row 1 b"_s);
}

void TestDatabase::testFindFirst_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<qlonglong>("minimumCount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one match") << u"c"_s << 0LL << u"row 2 c"_s;
    // An empty name matches any; with Count at least 10 the first match is b with Count 10, at
    // position 1.
    QTest::newRow("first of several") << QString() << 10LL << u"row 1 b"_s;
    QTest::newRow("no match") << u"z"_s << 0LL << QString();
    // The two b rows have Count 10 and 30, both below 35, so nothing matches.
    QTest::newRow("name matches, count does not") << u"b"_s << 35LL << QString();
}

void TestDatabase::testFindFirst()
{
    QFETCH(QString, wanted);
    QFETCH(qlonglong, minimumCount);
    QFETCH(QString, expected);
    addRows({ u"a"_s, u"b"_s, u"c"_s, u"b"_s });
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items ORDER BY UniqueID"_s);
    QVERIFY(rs);
    // Starting on the last row shows findFirst searches from the first row, not from the cursor.
    rs->moveLast();

    const bool found = rs->findFirst([&](const Recordset &row) {
        // "NAME" and "count" differ in case from the declared names and still find the fields.
        return (wanted.isEmpty() || row.value(u"NAME"_s).toString() == wanted)
            && row.value(u"count"_s).toLongLong() >= minimumCount;
    });
    QCOMPARE(found, !expected.isEmpty());
    QCOMPARE(rs->noMatch(), expected.isEmpty());
    // Without a match the cursor stays on the row it was on.
    QCOMPARE(state(*rs), expected.isEmpty() ? u"row 3 b"_s : expected);
}

void TestDatabase::testFieldNamesAndNulls()
{
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items LIMIT 0"_s);
    QVERIFY(rs);
    // Field names come in their declared case even from a query that returns no rows.
    QCOMPARE(rs->fieldNames(), QStringList({ u"UniqueID"_s, u"Name"_s, u"Count"_s, u"At"_s }));
    // findFirst on no rows returns false and sets noMatch.
    QVERIFY(rs->findFirst([](const Recordset &) { return true; }) == false);
    QVERIFY(rs->noMatch());
    QVERIFY(rs->addNew());
    // setValue finds the field whatever its letter case.
    QVERIFY(rs->setValue(u"nAmE"_s, u"only a name"_s));
    QVERIFY(rs->update());

    const std::unique_ptr<Recordset> read = OpenQuery(u"SELECT * FROM items"_s);
    QVERIFY(read);
    QCOMPARE(read->value(u"NAME"_s).toString(), u"only a name"_s);
    for (const char *field : { "Count", "count", "AT", "NoSuchField" }) {
        const QVariant value = read->value(QString::fromLatin1(field));
        // Null columns and a field that does not exist both read as an invalid QVariant, so the
        // value alone cannot tell them apart.
        QVERIFY2(value.isNull() && !value.isValid(), field);
    }
    QVERIFY(read->hasField(u"uniqueid"_s));
    QVERIFY(!read->hasField(u"Nothing"_s));
    // The type comes from the declared column type: DATETEXT is Date, INTEGER Long, TEXT Text.
    QCOMPARE(read->fieldType(u"at"_s), FieldType::Date);
    QCOMPARE(read->fieldType(u"count"_s), FieldType::Long);
    QCOMPARE(read->fieldType(u"name"_s), FieldType::Text);
}

void TestDatabase::testAddAndEditRoundTrip_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");

    QTest::newRow("text with quotes")
        << u"Name"_s << QVariant(u"it's \"x\" ''"_s) << QVariant(u"it's \"x\" ''"_s);
    QTest::newRow("unicode text") << u"Name"_s << QVariant(u"Säal 3 – 映画"_s)
                                  << QVariant(u"Säal 3 – 映画"_s);
    QTest::newRow("empty text is not null") << u"Name"_s << QVariant(u""_s) << QVariant(u""_s);
    // Values are converted to the field's type when set: 42 reads as the text "42", kMay as its
    // date text.
    QTest::newRow("number as text") << u"Name"_s << QVariant(42) << QVariant(u"42"_s);
    QTest::newRow("date as text") << u"Name"_s << QVariant(kMay)
                                  << QVariant(u"2026-05-17 14:30:05"_s);
    QTest::newRow("null") << u"Name"_s << QVariant() << QVariant();
    // -2147483647 - 1 gives the smallest 32-bit int; written as -2147483648 the literal would be
    // the negation of a value too large for int.
    QTest::newRow("long") << u"Count"_s << QVariant(-2147483647 - 1)
                          << QVariant(qlonglong(-2147483648LL));
    // A boolean in a Long field becomes -1 for true and 0 for false.
    QTest::newRow("true") << u"Count"_s << QVariant(true) << QVariant(qlonglong(-1));
    QTest::newRow("false") << u"Count"_s << QVariant(false) << QVariant(qlonglong(0));
    // 2.5 is rounded to 3.
    QTest::newRow("fraction") << u"Count"_s << QVariant(2.5) << QVariant(qlonglong(3));
    QTest::newRow("numeric text") << u"Count"_s << QVariant(u"17"_s) << QVariant(qlonglong(17));
    QTest::newRow("date") << u"At"_s << QVariant(kMay) << QVariant(kMay);
    // Milliseconds are dropped, so kMay plus 999 ms reads back as kMay.
    QTest::newRow("date loses milliseconds")
        << u"At"_s << QVariant(kMay.addMSecs(999)) << QVariant(kMay);
    // A bare date reads as midnight of that day.
    QTest::newRow("day") << u"At"_s << QVariant(QDate(2026, 1, 2))
                         << QVariant(QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    QTest::newRow("date text") << u"At"_s << QVariant(u"1999-12-31 23:59:59"_s)
                               << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
    QTest::newRow("zero date") << u"At"_s << QVariant(DateText::zeroDate())
                               << QVariant(DateText::zeroDate());
}

void TestDatabase::testAddAndEditRoundTrip()
{
    QFETCH(QString, field);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    addRows({ u"first"_s });

    // UniqueID 0 never exists, so the cursor opens empty yet updatable; the added row gets
    // UniqueID 2, after addRows' one row.
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items WHERE UniqueID = 0"_s);
    QVERIFY(rs);
    QVERIFY(rs->addNew());
    QVERIFY(rs->setValue(field, written));
    // The converted value is visible before update: setValue stores the read form, not the written
    // one.
    QCOMPARE(rs->value(field), read);
    QVERIFY(rs->update());
    // update ends the pending state, and the added row becomes the cursor's only row.
    QCOMPARE(rs->editMode(), Recordset::EditMode::None);
    QCOMPARE(rs->recordCount(), 1);
    const qlonglong id = rs->value(u"UniqueID"_s).toLongLong();
    QCOMPARE(id, 2LL);
    QCOMPARE(rs->value(field), read);

    std::unique_ptr<Recordset> stored
        = OpenQuery(u"SELECT * FROM Items WHERE UniqueID = ?"_s, { id });
    QVERIFY(stored);
    QCOMPARE(stored->recordCount(), 1);
    QCOMPARE(stored->value(field), read);

    // The same value written over another one by editing.
    const std::unique_ptr<Recordset> first = OpenQuery(u"SELECT * FROM Items WHERE UniqueID = 1"_s);
    QVERIFY(first);
    QVERIFY(first->edit());
    QVERIFY(first->setValue(field, written));
    QVERIFY(first->update());
    QCOMPARE(first->value(field), read);
    stored = OpenQuery(u"SELECT * FROM Items WHERE UniqueID = 1"_s);
    QVERIFY(stored);
    QCOMPARE(stored->value(field), read);
}

void TestDatabase::testEditWritesOnlyChangedFields()
{
    addRows({ u"a"_s, u"b"_s });
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items ORDER BY UniqueID"_s);
    QVERIFY(rs);
    // Another writer changes Count after this cursor read the row.
    QVERIFY(ExecuteStatement(u"UPDATE Items SET Count = 99 WHERE Name = 'b'"_s));

    rs->moveNext();
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(u"name"_s, u"B"_s));
    QVERIFY(rs->update());
    // Only the changed Name is written back, so Count keeps the other writer's 99, and the cursor
    // also shows 99 after update.
    QCOMPARE(rs->value(u"Count"_s).toLongLong(), 99LL);
    QCOMPARE(names(u"SELECT * FROM Items ORDER BY UniqueID"_s), QStringList({ u"a"_s, u"B"_s }));
    const std::unique_ptr<Recordset> stored
        = OpenQuery(u"SELECT Count FROM Items WHERE UniqueID = 2"_s);
    QVERIFY(stored);
    QCOMPARE(stored->value(u"count"_s).toLongLong(), 99LL);
}

void TestDatabase::testWritesRefused()
{
    addRows({ u"a"_s });
    const std::unique_ptr<Recordset> rs
        = OpenQuery(u"SELECT UniqueID, Name, Count, At, Count * 2 AS Twice FROM Items"_s);
    QVERIFY(rs);
    // A computed column among the others does not stop the query from being updatable.
    QVERIFY(rs->isUpdatable());
    QVERIFY2(!rs->setValue(u"Name"_s, u"x"_s), "outside addNew/edit");

    QVERIFY(rs->edit());
    // Each of these is refused with false and leaves the field as it was: the key, a computed
    // column, an unknown field, text that is no number, 2^40 and 3e9 beyond 32 bits, NaN, text not
    // in the date layout, an invalid QDateTime and a plain number for a date.
    QVERIFY(!rs->setValue(u"UniqueID"_s, 5));
    QVERIFY(!rs->setValue(u"Twice"_s, 5));
    QVERIFY(!rs->setValue(u"NoSuchField"_s, 5));
    QVERIFY(!rs->setValue(u"Count"_s, u"twelve"_s));
    QVERIFY(!rs->setValue(u"Count"_s, qlonglong(1) << 40));
    QVERIFY(!rs->setValue(u"Count"_s, 3e9));
    QVERIFY(!rs->setValue(u"Count"_s, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!rs->setValue(u"At"_s, u"17/05/2026"_s));
    QVERIFY(!rs->setValue(u"At"_s, QDateTime()));
    QVERIFY(!rs->setValue(u"At"_s, 12));
    // update still succeeds with nothing changed; the stored row keeps UniqueID 1, Count 0 and At
    // kMay.
    QVERIFY(rs->update());
    const std::unique_ptr<Recordset> stored = OpenQuery(u"SELECT * FROM Items"_s);
    QVERIFY(stored);
    QCOMPARE(stored->value(u"UniqueID"_s).toLongLong(), 1LL);
    QCOMPARE(stored->value(u"Count"_s).toLongLong(), 0LL);
    QCOMPARE(stored->value(u"At"_s), QVariant(kMay));

    // Editing needs UniqueID among the columns; adding does not.
    const std::unique_ptr<Recordset> noKey = OpenQuery(u"SELECT Name FROM Items"_s);
    QVERIFY(noKey);
    QVERIFY(!noKey->edit());
    QVERIFY(noKey->addNew());
    QVERIFY(noKey->setValue(u"Name"_s, u"added"_s));
    QVERIFY(noKey->update());
    QCOMPARE(noKey->value(u"Name"_s).toString(), u"added"_s);
}

void TestDatabase::testPendingRowsAndFailedUpdate()
{
    addRows({ u"a"_s, u"b"_s });
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items ORDER BY UniqueID"_s);
    QVERIFY(rs);

    // A move drops a pending change.
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(u"Name"_s, u"changed"_s));
    QCOMPARE(rs->value(u"Name"_s).toString(), u"changed"_s);
    rs->moveNext();
    QCOMPARE(rs->editMode(), Recordset::EditMode::None);
    // After the move nothing is pending, so update fails and writes nothing.
    QVERIFY(!rs->update());
    QCOMPARE(names(u"SELECT * FROM Items ORDER BY UniqueID"_s), QStringList({ u"a"_s, u"b"_s }));

    // A row deleted since the cursor read it cannot be stored; the change stays pending.
    QVERIFY(ExecuteStatement(u"DELETE FROM Items WHERE Name = ?"_s, { u"b"_s }));
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(u"Name"_s, u"revived"_s));
    QVERIFY(!rs->update());
    QCOMPARE(rs->editMode(), Recordset::EditMode::Edit);
    // cancelUpdate drops the pending name and shows again the b the cursor read.
    rs->cancelUpdate();
    QCOMPARE(rs->value(u"Name"_s).toString(), u"b"_s);
    QCOMPARE(names(u"SELECT * FROM Items"_s), QStringList { u"a"_s });

    // A new row that the table refuses stays pending as well.
    QVERIFY(ExecuteStatement(
        QStringLiteral("CREATE TRIGGER NoZ BEFORE INSERT ON Items WHEN NEW.Name = 'z' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(rs->addNew());
    QVERIFY(rs->setValue(u"Name"_s, u"z"_s));
    // The trigger aborts the insert of 'z', so update fails and the row is not added.
    QVERIFY(!rs->update());
    QCOMPARE(rs->editMode(), Recordset::EditMode::AddNew);
    // The refused row is not counted: recordCount stays at the two rows the cursor read.
    QCOMPARE(rs->recordCount(), 2);
}

void TestDatabase::testRowsAddedThroughAnEmptyCursor()
{
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items LIMIT 0"_s);
    QVERIFY(rs);
    QVERIFY(rs->eof() && rs->bof());
    // 250 rows are added through a cursor that started empty; each update leaves the cursor on the
    // new row, at position i, with UniqueID i + 1.
    const int added = 250;
    for (int i = 0; i < added; ++i) {
        QVERIFY(rs->addNew());
        QVERIFY(rs->setValue(u"Name"_s, u"row %1"_s.arg(i)));
        QVERIFY(rs->setValue(u"At"_s, kMay.addSecs(i)));
        QVERIFY(rs->update());
        QCOMPARE(rs->absolutePosition(), i);
        QCOMPARE(rs->value(u"UniqueID"_s).toLongLong(), qlonglong(i + 1));
    }
    QCOMPARE(rs->recordCount(), added);

    // Added rows read back from the table when the cursor returns to them, and can be edited.
    rs->moveFirst();
    QCOMPARE(rs->value(u"Name"_s).toString(), u"row 0"_s);
    // Bookmark 117 reaches a row that only exists because this cursor added it.
    QVERIFY(rs->setBookmark(117));
    QCOMPARE(rs->value(u"At"_s), QVariant(kMay.addSecs(117)));
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(u"Count"_s, 5));
    QVERIFY(rs->update());
    QCOMPARE(rs->value(u"Count"_s).toLongLong(), 5LL);
    QCOMPARE(rs->value(u"Name"_s).toString(), u"row 117"_s);
    // findFirst finds row 117 by the Count just written through the cursor.
    QVERIFY(rs->findFirst([](const Recordset &row) { return row.value(u"Count"_s).toInt() == 5; }));
    QCOMPARE(rs->absolutePosition(), 117);

    const std::unique_ptr<Recordset> stored = OpenQuery(u"SELECT count(*) AS n FROM Items"_s);
    QVERIFY(stored);
    // The alias n is looked up as "N", again ignoring case.
    QCOMPARE(stored->value(u"N"_s).toInt(), added);
}

void TestDatabase::testAddingKeepsUpWithFieldsAndConnection()
{
    const std::unique_ptr<Recordset> rs = OpenQuery(u"SELECT * FROM Items LIMIT 0"_s);
    QVERIFY(rs);
    // Rows one after the other write different fields; each stores only its own.
    const auto add = [&rs](const QVariantMap &fields) {
        bool ok = rs->addNew();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            ok = ok && rs->setValue(it.key(), it.value());
        return ok && rs->update();
    };
    QVERIFY(add({ { u"Name"_s, u"a"_s } }));
    QVERIFY(add({ { u"Name"_s, u"b"_s }, { u"Count"_s, 2 } }));
    // An empty map adds a row that holds only nulls.
    QVERIFY(add({}));
    QVERIFY(add({ { u"Count"_s, 4 }, { u"At"_s, kMay } }));
    QVERIFY(add({ { u"Name"_s, u"e"_s } }));

    // A database closed and opened again gets the next row, not the connection that is gone.
    const QString file = Database::instance().fileName();
    Database::instance().close();
    QVERIFY(Database::instance().open(file));
    // The cursor was opened before close, yet the row lands in the reopened file, as the final "f"
    // line shows.
    QVERIFY(add({ { u"Name"_s, u"f"_s } }));

    const std::unique_ptr<Recordset> stored = OpenQuery(
        u"SELECT coalesce(Name, '-') || ' ' || coalesce(Count, '-') || ' ' || coalesce(At, '-') "
        "AS Name FROM Items ORDER BY UniqueID"_s);
    QStringList lines;
    for (; stored && !stored->eof(); stored->moveNext())
        lines.append(stored->value(u"Name"_s).toString());
    // coalesce turns each null into "-", so every line shows exactly which fields its row stored;
    // At comes back as its stored date text.
    QCOMPARE(lines,
        QStringList({ u"a - -"_s, u"b 2 -"_s, u"- - -"_s, u"- 4 2026-05-17 14:30:05"_s, u"e - -"_s,
            u"f - -"_s }));
}

void TestDatabase::testUpdatableForms_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("updatable");
    QTest::newRow("whole table") << u"select * from items"_s << true;
    // A comma inside a string literal and a trailing semicolon count neither as a second table nor
    // as a second statement.
    QTest::newRow("conditions and order")
        << u"SELECT *\n FROM Items WHERE Name <> 'from x, y' ORDER BY Name, UniqueID;"_s << true;
    QTest::newRow("limit") << u"select * from Items limit 1"_s << true;
    QTest::newRow("quoted table") << u"select * from \"Items\" where Count >= 0"_s << true;
    // Tables inside a subquery do not count; only the outer FROM decides.
    QTest::newRow("subquery in condition")
        << u"select * from Items where UniqueID in (select ItemRef from Tags, Items where Label = 'x')"_s
        << true;
    QTest::newRow("subquery among columns")
        << u"select (select max(UniqueID) from Tags) as m, * from Items"_s << true;
    QTest::newRow("two tables")
        << u"select * from Tags, Items where Items.UniqueID = Tags.ItemRef"_s << false;
    QTest::newRow("join") << u"select * from Tags join Items on Items.UniqueID = Tags.ItemRef"_s
                          << false;
    QTest::newRow("union behind a condition")
        << u"select UniqueID from Tags where UniqueID > 0 union select UniqueID from Items"_s
        << false;
    QTest::newRow("grouped") << u"select * from Items where Count >= 0 group by Name"_s << false;
    // An alias on the table makes the form not updatable.
    QTest::newRow("aliased table") << u"select * from Items i where i.Count >= 0"_s << false;
    QTest::newRow("subquery as table") << u"select * from (select * from Tags) Items"_s << false;
    QTest::newRow("no table") << u"select 1 as UniqueID"_s << false;
    // The schema table sqlite_master is not updatable, even though it is named alone.
    QTest::newRow("not a table") << u"select * from sqlite_master"_s << false;
}

void TestDatabase::testUpdatableForms()
{
    QFETCH(QString, sql);
    QFETCH(bool, updatable);
    addRows({ u"a"_s });
    QVERIFY(ExecuteStatement(u"INSERT INTO Tags (ItemRef, Label) VALUES (1, 'x')"_s));

    const std::unique_ptr<Recordset> rs = OpenQuery(sql);
    QVERIFY(rs);
    // Every form returns rows, so a non-updatable result is not merely an empty one.
    QVERIFY(rs->recordCount() > 0);
    QCOMPARE(rs->isUpdatable(), updatable);
    // addNew agrees with isUpdatable; a successful one is cancelled, so nothing is written.
    QCOMPARE(rs->addNew(), updatable);
    if (updatable)
        rs->cancelUpdate();
    else
        QVERIFY(!rs->edit());
}

void TestDatabase::testDateColumnsByName()
{
    addRows({ u"a"_s, u"b"_s });
    // Text that is no date goes into At; the first query leaves it out of max.
    QVERIFY(ExecuteStatement(u"INSERT INTO Items (Name, At) VALUES ('odd', 'next tuesday')"_s));

    std::unique_ptr<Recordset> rs
        = OpenQuery(u"SELECT max(At) AS at, max(At) AS latest FROM Items WHERE Name <> 'odd'"_s);
    QVERIFY(rs);
    QCOMPARE(rs->value(u"at"_s), QVariant(kMay.addDays(1)));
    QCOMPARE(rs->value(u"latest"_s), QVariant(DateText::toText(kMay.addDays(1))));

    // Columns of a join read with the types of their fields.
    rs = OpenQuery(u"SELECT Items.At, Tags.Label FROM Items, Tags"_s);
    QVERIFY(rs);
    QVERIFY(!rs->isUpdatable());
    QCOMPARE(rs->fieldType(u"At"_s), FieldType::Date);

    // A date field holding text that is no date hands it out as it is.
    rs = OpenQuery(u"SELECT At FROM Items WHERE Name = 'odd'"_s);
    QVERIFY(rs);
    QCOMPARE(rs->value(u"At"_s), QVariant(u"next tuesday"_s));
}

void TestDatabase::testCompact()
{
    addRows({ u"a"_s, u"b"_s, u"c"_s });
    QVERIFY(ExecuteStatement(u"DELETE FROM Items WHERE Name = 'b'"_s));
    const QString source = Database::instance().fileName();
    Database::instance().close();
    const QByteArray before = readBytes(source);
    const QString target = path(u"Temp.mdb"_s);

    // Compacting onto itself and compacting a missing file both fail, and neither creates the
    // target.
    QVERIFY(!Database::compact(source, source));
    QVERIFY(!Database::compact(path(u"missing.mdb"_s), target));
    QVERIFY(!QFileInfo::exists(target));

    QVERIFY(Database::compact(source, target));
    // The source keeps its bytes and has no -wal file beside it afterwards.
    QCOMPARE(readBytes(source), before);
    QVERIFY(!QFileInfo::exists(source + u"-wal"_s));
    // A second compact into the now existing target fails, so compact does not overwrite.
    QVERIFY(!Database::compact(source, target));

    QVERIFY(Database::instance().open(target));
    QCOMPARE(names(u"SELECT * FROM Items ORDER BY UniqueID"_s), QStringList({ u"a"_s, u"c"_s }));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
