/*
 * Tests UserCodeLists, which reads the event code table into one code list per list number, stores
 * the lists back, and offers static helpers for captions, display text, headings, number proposals
 * and number parsing. init writes a fresh database whose rows are given as "list|number|text".
 * cleanup closes the shared Database instance before that directory goes. StoredCodes,
 * FailStoringCode and ExecuteStatement read or change the table directly, so what Load and
 * SaveEvents do can be compared with what is on disk.
 */
#include "events/usercodelists.h"

#include "core/database.h"

#include "codetable.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Code = UserCodeLists::Code;

namespace {

// Only the numbers matter to ProposeNumber. The texts are placeholders.
QList<Code> codesNumbered(const QList<int> &numbers)
{
    QList<Code> codes;
    for (const int number : numbers)
        codes.append({ number, u"code "_s + QString::number(number) });
    return codes;
}

} // namespace

class TestUserCodeLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testListCaptions();
    void testLoadAndDisplay();
    void testStoreRoundTrip();
    void testFailedStoreKeepsTheCodes();
    void testUnreadableTable();
    void testProposeNumber_data();
    void testProposeNumber();
    void testReadNumber_data();
    void testReadNumber();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUserCodeLists::init()
{
    // A new directory per test, so each one starts from the same six rows.
    m_dir = std::make_unique<QTemporaryDir>();
    QString error;
    // List 1 with a heading and its codes, one code of list 5, and a row of no list.
    QVERIFY2(OpenCodeDatabase(m_dir->filePath(u"Showpulse.mdb"_s),
                 { u"1|0|Lamp"_s, u"1|100|Film"_s, u"1|101|  Film break  "_s, u"5|7|Dimmer"_s,
                     u"9|1|Kept aside"_s, u"1|200|Sound"_s },
                 &error),
        qPrintable(error));
}

void TestUserCodeLists::cleanup()
{
    // The database file lies in the directory, so it is closed before the directory is removed.
    Database::instance().close();
    m_dir.reset();
}

void TestUserCodeLists::testListCaptions()
{
    QStringList captions;
    for (int list = 0; list < UserCodeLists::ListCount; ++list)
        captions.append(UserCodeLists::ListCaption(list));
    QCOMPARE(captions,
        QStringList({ u"Presentation Code"_s, u"Problem Code"_s, u"Damage Code"_s, u"Film Code"_s,
            u"Test Code"_s, u"Equipment Code"_s }));
}

void TestUserCodeLists::testLoadAndDisplay()
{
    UserCodeLists lists;
    QVERIFY(lists.Load());
    // The text read is trimmed ("  Film break  " becomes "Film break"), and the row of list 9 is
    // in none of the lists.
    QCOMPARE(lists[1],
        QList<Code>({ { 0, u"Lamp"_s }, { 100, u"Film"_s }, { 101, u"Film break"_s },
            { 200, u"Sound"_s } }));
    QCOMPARE(lists[5], QList<Code>({ { 7, u"Dimmer"_s } }));
    for (const int list : { 0, 2, 3, 4 })
        QVERIFY(lists[list].isEmpty());

    // Headings stand as they are, the codes under them five blanks in.
    QStringList shown;
    // Whether a code is shown indented is decided by its number alone. Here 0, 100 and 200 stand
    // flush, while 101 is indented.
    for (const Code &code : lists[1])
        shown.append(UserCodeLists::DisplayText(code));
    QCOMPARE(shown, QStringList({ u"Lamp"_s, u"Film"_s, u"     Film break"_s, u"Sound"_s }));
    // 0 and 300 count as headings and 301 does not, matching the flush and indented texts above.
    QVERIFY(UserCodeLists::IsHeading(0));
    QVERIFY(UserCodeLists::IsHeading(300));
    QVERIFY(!UserCodeLists::IsHeading(301));
}

void TestUserCodeLists::testStoreRoundTrip()
{
    UserCodeLists lists;
    QVERIFY(lists.Load());
    lists[1].removeAt(0);
    lists[0].append({ 1, u"  Late start "_s });
    // A number already in the list is stored again, not merged.
    lists[1].append({ 101, u"Duplicate number"_s });
    QVERIFY2(lists.SaveEvents(), qPrintable(lists.lastError()));

    // List by list in screen order, texts without blanks; the row of no list is left alone.
    QCOMPARE(StoredCodes(),
        QStringList(
            { u"9|1|Kept aside"_s, u"0|1|Late start"_s, u"1|100|Film"_s, u"1|101|Film break"_s,
                u"1|200|Sound"_s, u"1|101|Duplicate number"_s, u"5|7|Dimmer"_s }));
    // Reading back gives the lists as saved, only with trimmed texts.
    UserCodeLists again;
    QVERIFY(again.Load());
    for (int list = 0; list < UserCodeLists::ListCount; ++list) {
        QList<Code> expected = lists[list];
        for (Code &code : expected)
            code.text = code.text.trimmed();
        QCOMPARE(again[list], expected);
    }
}

void TestUserCodeLists::testFailedStoreKeepsTheCodes()
{
    // The table refuses the fourth code after all codes were deleted: nothing may be lost.
    const QStringList before = StoredCodes();
    // In save order the codes are 0/5, 1/0, 1/100, 1/101, so refusing number 101 hits the fourth
    // insert, after the old rows were deleted.
    QVERIFY(FailStoringCode(101));
    UserCodeLists lists;
    QVERIFY(lists.Load());
    lists[0].append({ 5, u"New"_s });
    QVERIFY(!lists.SaveEvents());
    QVERIFY2(lists.lastError().startsWith(u"The user codes could not be stored: "_s),
        qPrintable(lists.lastError()));
    QVERIFY2(
        lists.lastError().contains(u"database or disk is full"_s), qPrintable(lists.lastError()));
    // The table is exactly as before, so the delete was undone along with the failed inserts.
    QCOMPARE(StoredCodes(), before);
    // The database goes on working.
    lists[1].removeAt(2);
    // Without 101, the save goes through. One code was added and one removed, so the row count is
    // unchanged, e.g. 6 before and 6 after.
    QVERIFY2(lists.SaveEvents(), qPrintable(lists.lastError()));
    QCOMPARE(StoredCodes().size(), before.size());
}

void TestUserCodeLists::testUnreadableTable()
{
    UserCodeLists lists;
    QVERIFY(lists.Load());
    QVERIFY(ExecuteStatement(u"DROP TABLE EventCodes"_s));
    QVERIFY(!lists.Load());
    QVERIFY2(lists.lastError().startsWith(u"The user codes could not be read: "_s),
        qPrintable(lists.lastError()));
    // What was read before stays.
    QCOMPARE(lists[1].size(), 4);
    // After a failed Load, SaveEvents refuses too, so the partly known table is not overwritten.
    QVERIFY(!lists.SaveEvents());
}

void TestUserCodeLists::testProposeNumber_data()
{
    QTest::addColumn<QList<int>>("numbers");
    // ProposeNumber returns the highest number plus one while that is at most MaxNumber, otherwise
    // the lowest free number from 1. 0 is never proposed.
    QTest::addColumn<int>("proposal"); // -1 for none

    QTest::newRow("empty") << QList<int> {} << 1;
    QTest::newRow("heading only") << QList<int> { 0 } << 1;
    QTest::newRow("after the highest") << QList<int> { 0, 100, 101, 102 } << 103;
    QTest::newRow("in any order") << QList<int> { 205, 0, 100, 3 } << 206;
    // 32765 + 1 = 32766 is still allowed, so it is proposed.
    QTest::newRow("one below the top") << QList<int> { 32765 } << 32766;
    // The highest number taken: the first free one from 1.
    QTest::newRow("top taken") << QList<int> { 1, 2, 4, 32766 } << 3;
    // Numbers no one can type here do not count.
    QTest::newRow("out of range ignored") << QList<int> { -5, 40000, 12 } << 13;
    // Every number from 0 to MaxNumber is taken, so nothing can be proposed and the empty optional
    // maps to -1.
    QList<int> all;
    for (int number = 0; number <= UserCodeLists::MaxNumber; ++number)
        all.append(number);
    QTest::newRow("every number taken") << all << -1;
}

void TestUserCodeLists::testProposeNumber()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, proposal);
    const std::optional<int> proposed = UserCodeLists::ProposeNumber(codesNumbered(numbers));
    QCOMPARE(proposed.value_or(-1), proposal);
}

void TestUserCodeLists::testReadNumber_data()
{
    QTest::addColumn<QString>("text");
    // Accepted texts are whole numbers from 0 to 32766, with blanks around them allowed.
    QTest::addColumn<int>("number"); // -1 when refused

    QTest::newRow("zero") << u"0"_s << 0;
    QTest::newRow("blanks around") << u"  101 "_s << 101;
    QTest::newRow("highest") << u"32766"_s << 32766;
    QTest::newRow("one too high") << u"32767"_s << -1;
    QTest::newRow("far too high") << u"99999999999"_s << -1;
    QTest::newRow("negative") << u"-1"_s << -1;
    QTest::newRow("fraction") << u"1.5"_s << -1;
    QTest::newRow("text") << u"abc"_s << -1;
    QTest::newRow("number then text") << u"12ab"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestUserCodeLists::testReadNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    // The value -2 is not a possible result, so the check can prove that a refusal leaves the
    // output untouched.
    int read = -2;
    QString refusal;
    QCOMPARE(UserCodeLists::ReadNumber(text, &read, &refusal), number >= 0);
    if (number >= 0) {
        QCOMPARE(read, number);
    } else {
        QCOMPARE(read, -2);
        // Every refusal gives the same text, whatever the cause.
        QCOMPARE(refusal, u"The User Code Number must be a whole number from 0 to 32766."_s);
    }
}

QTEST_GUILESS_MAIN(TestUserCodeLists)
#include "tst_usercodelists.moc"
