/*
 * Checks AddressBook against a fresh database file made in a temporary folder for each test
 * function: init creates and opens it and cleanup closes it, so each test starts from an empty
 * book. The tests add, list, find, edit and delete entries. They confirm that deleting an entry
 * also removes its rows from the Recipients table, that failures on unknown ids and on a closed
 * database are reported, and that IdFromRowKey reads a row key's leading digits.
 */
#include "core/database.h"
#include "core/databaseschema.h"
#include "delivery/addressbook.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Entry = AddressBook::Entry;

class TestAddressBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void addListFindEdit();
    void deleteTakesEntryOffEverySchedule();
    void unknownEntry();
    void idFromRowKey_data();
    void idFromRowKey();

private:
    // The schedules' recipient lines, as "schedule:entry".
    QStringList recipients();

    // Held by pointer so init can put a new folder in place for each test; the folder it replaces
    // is destroyed then.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAddressBook::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString file = m_dir->filePath(u"Showpulse.mdb"_s);
    QVERIFY(CreateNewDatabase(file));
    QVERIFY(Database::instance().open(file));
}

void TestAddressBook::cleanup()
{
    Database::instance().close();
}

QStringList TestAddressBook::recipients()
{
    QStringList lines;
    // Ordering by UniqueID gives a fixed order to compare against the expected list.
    const auto rows = OpenQuery(u"select * from Recipients order by UniqueID"_s);
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        lines << rows->value(u"ScheduleRef"_s).toString() + u':'
                + rows->value(u"EmailAddressRef"_s).toString();
    return lines;
}

void TestAddressBook::addListFindEdit()
{
    AddressBook book;
    QList<Entry> entries;
    QVERIFY(book.List(&entries));
    QVERIFY(entries.isEmpty());

    // Texts are kept exactly, quotes, commas and accents included.
    const qint64 first = book.Add(u"Smith, \"John\""_s, u"john@site.example"_s);
    const qint64 second = book.Add(u"Zoë Ærø'; drop table x"_s, u"zoe@site.example"_s);
    QVERIFY(first > 0);
    QVERIFY(second > first);
    QVERIFY(book.List(&entries));
    QCOMPARE(entries,
        QList<Entry>({ { first, u"Smith, \"John\""_s, u"john@site.example"_s },
            { second, u"Zoë Ærø'; drop table x"_s, u"zoe@site.example"_s } }));

    QVERIFY(book.Edit(first, u"John Smith"_s, u"js@site.example"_s));
    Entry found;
    QVERIFY(book.Find(first, &found));
    QCOMPARE(found, (Entry { first, u"John Smith"_s, u"js@site.example"_s }));
    QVERIFY(book.Find(second, &found));
    QCOMPARE(found.name, u"Zoë Ærø'; drop table x"_s);
}

void TestAddressBook::deleteTakesEntryOffEverySchedule()
{
    AddressBook book;
    const qint64 keep = book.Add(u"Keep"_s, u"keep@site.example"_s);
    const qint64 gone = book.Add(u"Gone"_s, u"gone@site.example"_s);
    // Four recipient lines over three schedules: keep is on schedules 1 and 3, gone on 1 and 2, so
    // the delete must remove two rows and leave two.
    const QList<std::pair<int, qint64>> lines { { 1, keep }, { 1, gone }, { 2, gone },
        { 3, keep } };
    for (const auto &[schedule, entry] : lines)
        QVERIFY(ExecuteStatement(
            u"insert into Recipients (ScheduleRef, EmailAddressRef) values (?, ?)"_s,
            { schedule, entry }));

    QVERIFY(book.Delete(gone));
    QList<Entry> entries;
    QVERIFY(book.List(&entries));
    QCOMPARE(entries, QList<Entry>({ { keep, u"Keep"_s, u"keep@site.example"_s } }));
    const QString k = QString::number(keep);
    // Only the rows naming keep remain, in their first order: "1:<keep>" and "3:<keep>".
    QCOMPARE(recipients(), QStringList({ u"1:"_s + k, u"3:"_s + k }));
}

void TestAddressBook::unknownEntry()
{
    AddressBook book;
    Entry found;
    // 42 was never added, since each test starts with an empty book.
    QVERIFY(!book.Find(42, &found));
    QVERIFY(!book.Edit(42, u"Nobody"_s, u"nobody@site.example"_s));
    QList<Entry> entries;
    QVERIFY(book.List(&entries));
    QVERIFY(entries.isEmpty());

    // A closed database is reported, not mistaken for an empty book.
    Database::instance().close();
    // With the database closed, List returns false rather than true with an empty list, Add
    // returns 0 and Delete returns false.
    QVERIFY(!book.List(&entries));
    QCOMPARE(book.Add(u"A"_s, u"a@site.example"_s), 0);
    QVERIFY(!book.Delete(1));
}

void TestAddressBook::idFromRowKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("id");
    QTest::newRow("entry") << AddressBook::RowKey(17) << qint64(17);
    // Only the digits before the first non-digit count, so "4a12" gives 4.
    QTest::newRow("schedule row with recipient") << u"4a12"_s << qint64(4);
    QTest::newRow("leading zeros") << u"007a"_s << qint64(7);
    QTest::newRow("no digits") << u"a17"_s << qint64(0);
    // An empty or digitless key gives 0, the same value Add returns on failure.
    QTest::newRow("empty") << QString() << qint64(0);
}

void TestAddressBook::idFromRowKey()
{
    QFETCH(QString, key);
    QFETCH(qint64, id);
    QCOMPARE(AddressBook::IdFromRowKey(key), id);
}

QTEST_GUILESS_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
