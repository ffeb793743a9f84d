/*
 * Tests ListviewEx's data model without showing it: the Columns and Rows collections with their
 * keys, 1-based positions and error numbers, and the cells that each row keeps in step with the
 * columns. They also cover colour and alignment that a cell takes from its row, column or control,
 * typed and stable sorting, and how each selection mode reports the current row and cell. Rows are
 * built with a key, and with a text per cell where a test needs one. idsInOrder reads column 2 of
 * each row to show the order after a sort.
 */
#include "listviewex.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Two distinct colour values, used to tell a row's own colour from a cell's own colour.
constexpr OleColor kRed = 0x0000FF;
constexpr OleColor kBlue = 0xFF0000;

// The ids (second column) of the rows in their current order.
QStringList idsInOrder(const ListviewEx &grid)
{
    QStringList ids;
    // Positions are 1-based, running up to and including Count.
    for (int i = 1; i <= grid.Rows()->Count(); ++i)
        ids.append(grid.Rows()->Item(i)->Cell(2)->Text());
    return ids;
}

} // namespace

class TestListviewExModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fixed US English locale, so that "1,234" reads as a number with a group separator and
    // "12/1/2004" reads month first.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void generatedKeysAreNeverReused();
    void insertingRenumbers();
    void collectionErrors();
    void rowBeforeColumnsGetsCellsLater();
    void columnChangesReachEveryRow();
    void colourAndAlignmentInheritance();
    void sort_data();
    void sort();
    void sortEventAndReSort();
    void selectionModes();
};

void TestListviewExModel::generatedKeysAreNeverReused()
{
    ListviewEx grid;
    // Columns and rows draw generated keys from separate counters. A removed or cleared key is
    // never handed out again.
    QCOMPARE(grid.Columns()->Add()->Key(), QStringLiteral("col1"));
    grid.Columns()->Remove(1);
    QCOMPARE(grid.Columns()->Add()->Key(), QStringLiteral("col2"));
    // A key taken by the caller is passed over.
    grid.Columns()->Add(0, QStringLiteral("col3"));
    QCOMPARE(grid.Columns()->Add()->Key(), QStringLiteral("col4"));

    QCOMPARE(grid.Rows()->Add()->Key(), QStringLiteral("row1"));
    QVERIFY(grid.Rows()->Remove(QStringLiteral("row1")));
    QCOMPARE(grid.Rows()->Add()->Key(), QStringLiteral("row2"));
    grid.Rows()->Clear();
    // Clear does not reset the counter either, so the next key is row3.
    QCOMPARE(grid.Rows()->Add()->Key(), QStringLiteral("row3"));
}

void TestListviewExModel::insertingRenumbers()
{
    ListviewEx grid;
    grid.Columns()->Add(0, QStringLiteral("a"));
    grid.Columns()->Add(0, QStringLiteral("b"));
    for (const char *key : { "x", "y", "z" })
        grid.Rows()
            ->Add(0, QLatin1String(key))
            ->Cell(QStringLiteral("b"))
            ->SetText(QLatin1String(key));

    // Adding at position 2 puts the row before the old row 2, and each later row's Index goes up
    // by one.
    ListRow *inserted = grid.Rows()->Add(2, QStringLiteral("new"));
    QCOMPARE(inserted->Index(), 2);
    QCOMPARE(grid.Rows()->Count(), 4);
    const QStringList keys { QStringLiteral("x"), QStringLiteral("new"), QStringLiteral("y"),
        QStringLiteral("z") };
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(grid.Rows()->Item(i)->Key(), keys.at(i - 1));
        QCOMPARE(grid.Rows()->Item(i)->Index(), i);
    }

    // A column inserted in the middle gets its cells in the middle of every row, so positions
    // keep naming the same columns for drawing and sorting.
    ListColumn *middle = grid.Columns()->Add(2, QStringLiteral("m"), QStringLiteral("Middle"));
    QCOMPARE(middle->Index(), 2);
    QCOMPARE(grid.Columns()->Item(QStringLiteral("b"))->Index(), 3);
    const ListRow *row = grid.Rows()->Item(QStringLiteral("y"));
    // The new column's cell is empty, and the "b" text moved from position 2 to 3 with its column.
    QCOMPARE(row->Cell(2)->Text(), QString());
    QCOMPARE(row->Cell(3)->Text(), QStringLiteral("y"));
    QCOMPARE(row->Cell(QStringLiteral("b"))->Index(), 3);
}

void TestListviewExModel::collectionErrors()
{
    ListviewEx grid;
    grid.Columns()->Add(0, QStringLiteral("c1"));
    grid.Rows()->Add(0, QStringLiteral("r1"));

    // With one column, position 3 is past the end and gives error 9. A key that differs from "c1"
    // only in case gives 457, and nothing is added.
    QCOMPARE(grid.Columns()->Add(3), nullptr);
    QCOMPARE(grid.Columns()->LastError().Number, 9);
    QCOMPARE(grid.Columns()->Add(0, QStringLiteral("C1")), nullptr);
    QCOMPARE(grid.Columns()->LastError().Number, 457);
    QCOMPARE(grid.Columns()->Count(), 1);
    QVERIFY(grid.Columns()->Add());
    // A successful Add sets LastError back to 0.
    QCOMPARE(grid.Columns()->LastError().Number, 0);

    QCOMPARE(grid.Rows()->Add(0, QStringLiteral("R1")), nullptr);
    QCOMPARE(grid.Rows()->LastError().Number, 457);
    QCOMPARE(grid.Rows()->Add(5), nullptr);
    QCOMPARE(grid.Rows()->LastError().Number, 9);
    // Remove reports failure with false, both for an unknown key and for a position past the end.
    QVERIFY(!grid.Rows()->Remove(QStringLiteral("missing")));
    QVERIFY(!grid.Rows()->Remove(7));
    QCOMPARE(grid.Rows()->LastError().Number, 9);
    QCOMPARE(grid.Rows()->Count(), 1);

    // Keys match without regard to case; what does not exist reads as nothing.
    QCOMPARE(grid.Rows()->Item(QStringLiteral("R1"))->Key(), QStringLiteral("r1"));
    QCOMPARE(grid.Rows()->Item(2), nullptr);
    QCOMPARE(grid.Columns()->Item(QStringLiteral("nope")), nullptr);
    QCOMPARE(grid.Rows()->Item(1)->Cell(QStringLiteral("nope")), nullptr);
    QCOMPARE(grid.Rows()->Item(1)->Cell(9), nullptr);
    grid.Columns()->Remove(QStringLiteral("nope"));
    grid.Columns()->Remove(0);
    // The failed removes left both columns: c1 and the one added above.
    QCOMPARE(grid.Columns()->Count(), 2);
}

void TestListviewExModel::rowBeforeColumnsGetsCellsLater()
{
    ListviewEx grid;
    ListRow *row = grid.Rows()->Add();
    // A row made while there are no columns has no cells. Adding a column gives it one.
    QCOMPARE(row->Cell(1), nullptr);
    grid.Columns()->Add(0, QStringLiteral("k"));
    QVERIFY(row->Cell(1));
    QCOMPARE(row->Cell(QStringLiteral("k")), row->Cell(1));
    QCOMPARE(row->Cell(1)->Index(), 1);
}

void TestListviewExModel::columnChangesReachEveryRow()
{
    ListviewEx grid;
    QSignalSpy changes(grid.Columns(), &Columns::ColumnQtyChanged);
    // The arguments are position 0 for the end, the key, the header text, the alignment and a
    // width in twips.
    grid.Columns()->Add(0, QStringLiteral("a"), QStringLiteral("A"), lvexAlignRight, 3000);
    grid.Columns()->Add(0, QStringLiteral("b"));
    QCOMPARE(grid.Columns()->Item(1)->Width(), 3000);
    QCOMPARE(grid.Columns()->Item(2)->Width(), 1500); // 100 pixels
    for (int i = 0; i < 3; ++i)
        grid.Rows()->Add()->Cell(2)->SetText(QStringLiteral("kept"));

    grid.Columns()->Remove(QStringLiteral("a"));
    // Two adds and one remove make three signals; the remove's signal carries the removed key and
    // false.
    QCOMPARE(changes.count(), 3);
    QCOMPARE(changes.last(), QVariantList({ QStringLiteral("a"), false }));
    for (int i = 1; i <= 3; ++i) {
        const ListRow *row = grid.Rows()->Item(i);
        // Removing column 1 shifts every row's cells left: the old cell 2 becomes cell 1 and keeps
        // its text.
        QCOMPARE(row->Cell(1)->Text(), QStringLiteral("kept"));
        QCOMPARE(row->Cell(1)->Index(), 1);
        QCOMPARE(row->Cell(2), nullptr);
    }
    grid.Columns()->Clear();
    // Clear raises one more signal and takes the cells from every row.
    QCOMPARE(changes.count(), 4);
    QCOMPARE(grid.Rows()->Item(1)->Cell(1), nullptr);
}

void TestListviewExModel::colourAndAlignmentInheritance()
{
    ListviewEx grid;
    grid.Columns()->Add(0, {}, {}, lvexAlignCenter);
    grid.Columns()->Add();
    ListRow *red = grid.Rows()->Add();
    ListRow *plain = grid.Rows()->Add();
    // Without colours of their own, rows and cells read the control's defaults as system colours.
    QCOMPARE(plain->BackColor(), SystemColor(5));
    QCOMPARE(plain->Cell(1)->ForeColor(), SystemColor(8));

    red->SetBackColor(kRed);
    red->Cell(2)->SetBackColor(kBlue);
    // A cell without its own back colour takes its row's, while a cell with its own colour keeps
    // it.
    QCOMPARE(red->Cell(1)->BackColor(), kRed);
    QCOMPARE(red->Cell(2)->BackColor(), kBlue);

    grid.SetBackColor(0x00FF00);
    // Changing the control's colour reaches only rows and cells that have no colour of their own.
    QCOMPARE(red->Cell(1)->BackColor(), kRed);
    QCOMPARE(plain->BackColor(), 0x00FF00);
    QCOMPARE(plain->Cell(1)->BackColor(), 0x00FF00);
    // Taking the row's own colour away gives the control's again.
    red->SetBackColor(NoColor);
    QCOMPARE(red->Cell(1)->BackColor(), 0x00FF00);

    // A cell without its own alignment takes its column's: centre for column 1 and left by default
    // for column 2.
    QCOMPARE(plain->Cell(1)->Alignment(), lvexAlignCenter);
    QCOMPARE(plain->Cell(2)->Alignment(), lvexAlignLeft);
    plain->Cell(1)->SetAlignment(lvexAlignRight);
    QCOMPARE(plain->Cell(1)->Alignment(), lvexAlignRight);
    grid.Columns()->Item(1)->SetAlignment(lvexAlignLeft);
    // The red row's cell 1 never set an alignment, so it follows the column's new one.
    QCOMPARE(red->Cell(1)->Alignment(), lvexAlignLeft);
}

void TestListviewExModel::sort_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("order");
    // Each row "value:id"; the expected ids in order.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("expected");

    const auto list = [](const char *text) { return QString::fromLatin1(text).split(u'|'); };
    QTest::newRow("numbers ascending")
        << int(lvexSortNumber) << int(lvexSortAscending) << list("10:a|9:b|100:c") << list("b|a|c");
    QTest::newRow("same as text") << int(lvexSortText) << int(lvexSortAscending)
                                  << list("10:a|9:b|100:c") << list("a|c|b");
    QTest::newRow("numbers descending") << int(lvexSortNumber) << int(lvexSortDescending)
                                        << list("10:a|9:b|100:c") << list("c|a|b");
    QTest::newRow("number text reads as its leading number")
        << int(lvexSortNumber) << int(lvexSortAscending) << list("abc:a|5 kg:b|-1:c|2.5:d")
        << list("c|a|d|b");
    QTest::newRow("group separators")
        << int(lvexSortNumber) << int(lvexSortAscending) << list("1,234:a|999:b") << list("b|a");
    // 1.0004 and 1.0001 compare as equal, so they keep their added order a, b after 0.5.
    QTest::newRow("three decimals count") << int(lvexSortNumber) << int(lvexSortAscending)
                                          << list("1.0004:a|1.0001:b|0.5:c") << list("c|a|b");
    QTest::newRow("dates descending by time, not by text")
        << int(lvexSortDate) << int(lvexSortDescending) << list("12/1/2004:a|1/2/2005:b")
        << list("b|a");
    // The split is at the last colon, so dates with times keep their own colons. Order: 30 Nov
    // 2004, then 1 Dec 2004 at 9:00 and at 10:00, then 2 Jan 2005.
    QTest::newRow("date forms") << int(lvexSortDate) << int(lvexSortAscending)
                                << list("2004-12-01 10:00:00:a|12/1/2004 9:00 AM:b|2 January "
                                        "2005:c|11/30/04:d")
                                << list("d|b|a|c");
    // The empty value comes first, then the date, then the text that is not a date.
    QTest::newRow("texts after dates") << int(lvexSortDate) << int(lvexSortAscending)
                                       << list("n/a:a|3/4/2001:b|:c") << list("c|b|a");
    // Upper-case letters have lower character codes, so the order is A, B, a, b.
    QTest::newRow("text by character code") << int(lvexSortText) << int(lvexSortAscending)
                                            << list("b:a|B:b|a:c|A:d") << list("d|b|c|a");
    QTest::newRow("equal values keep their order ascending")
        << int(lvexSortNumber) << int(lvexSortAscending) << list("1:a|1:b|0:c|1.0:d")
        << list("c|a|b|d");
    // Descending order does not reverse equal values: 1, 1 and 1.0 stay in the order a, b, d, with
    // 0 last.
    QTest::newRow("equal values keep their order descending")
        << int(lvexSortNumber) << int(lvexSortDescending) << list("1:a|1:b|0:c|1.0:d")
        << list("a|b|d|c");
    QTest::newRow("equal texts keep their order descending")
        << int(lvexSortText) << int(lvexSortDescending) << list("x:a|y:b|x:c") << list("b|a|c");
    // Order 0 is neither of the named orders, and it sorts ascending.
    QTest::newRow("order 0 counts as ascending")
        << int(lvexSortNumber) << 0 << list("2:a|1:b") << list("b|a");
}

void TestListviewExModel::sort()
{
    QFETCH(int, type);
    QFETCH(int, order);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);

    ListviewEx grid;
    grid.Columns()->Add(0, QStringLiteral("value"))->SetSortType(static_cast<lvexSortType>(type));
    grid.Columns()->Add(0, QStringLiteral("id"));
    for (const QString &entry : rows) {
        const qsizetype split = entry.lastIndexOf(u':');
        // The key is built from the id, so after the sort each row must still be found by its own
        // key.
        ListRow *row = grid.Rows()->Add(0, entry.mid(split + 1) + QStringLiteral("key"));
        row->Cell(1)->SetText(entry.left(split));
        row->Cell(2)->SetText(entry.mid(split + 1));
    }
    grid.Columns()->Sort(1, static_cast<lvexSortOrder>(order));
    QCOMPARE(idsInOrder(grid), expected);
    for (int i = 1; i <= grid.Rows()->Count(); ++i) {
        const ListRow *row = grid.Rows()->Item(i);
        QCOMPARE(row->Index(), i);
        QCOMPARE(row->Key(), row->Cell(2)->Text() + QStringLiteral("key"));
        // Looking up by key has to follow the rows to their new positions.
        QCOMPARE(grid.Rows()->Item(row->Key()), row);
    }
}

void TestListviewExModel::sortEventAndReSort()
{
    ListviewEx grid;
    grid.Columns()->Add(0, QStringLiteral("id"));
    grid.Columns()->Add(0, QStringLiteral("n"))->SetSortType(lvexSortNumber);
    for (const char *value : { "3", "1", "2" }) {
        ListRow *row = grid.Rows()->Add();
        row->Cell(2)->SetText(QLatin1String(value));
    }
    // ReSort has nothing to repeat before the first Sort, so it returns false.
    QVERIFY(!grid.ReSort());
    QSignalSpy sorted(grid.Columns(), &Columns::SortColumn);
    // "N" matches key "n" regardless of case. SortColumn reports the 1-based column position, 2.
    grid.Columns()->Sort(QStringLiteral("N"), lvexSortDescending);
    QCOMPARE(sorted.count(), 1);
    QCOMPARE(sorted.at(0).at(0).toInt(), 2);
    QCOMPARE(grid.Columns()->Item(2)->SortOrder(), int(lvexSortDescending));
    grid.Columns()->Sort(QStringLiteral("missing"), lvexSortAscending);
    grid.Columns()->Sort(9, lvexSortAscending);
    // An unknown key or a position past the end sorts nothing and raises no signal.
    QCOMPARE(sorted.count(), 1);

    grid.Rows()->Add()->Cell(2)->SetText(QStringLiteral("9"));
    // ReSort repeats the last descending sort by number, so the new row with 9 moves above 3, 2
    // and 1.
    QVERIFY(grid.ReSort());
    QCOMPARE(grid.Rows()->Item(1)->Cell(2)->Text(), QStringLiteral("9"));
    QCOMPARE(grid.Rows()->Item(4)->Cell(2)->Text(), QStringLiteral("1"));
}

void TestListviewExModel::selectionModes()
{
    ListviewEx grid;
    grid.Columns()->Add();
    grid.Columns()->Add();
    for (int i = 0; i < 4; ++i)
        grid.Rows()->Add();

    // Single-select: any write makes the row current; the flag reads as written.
    ListRow *third = grid.Rows()->Item(3);
    third->SetSelected(false);
    // In single-select mode even writing false makes the row current, while its flag still reads
    // false.
    QCOMPARE(grid.SelectedRow(), third);
    QVERIFY(!third->Selected());
    grid.Rows()->Item(2)->Cell(2)->SetSelected(true);
    QCOMPARE(grid.SelectedRow(), grid.Rows()->Item(2));

    // Multi-select: the first row whose flag is set, and its first selected cell.
    grid.SetMultiSelect(true);
    // Switching to multi-select leaves no row with its flag set, so SelectedRow is null.
    QCOMPARE(grid.SelectedRow(), nullptr);
    ListRow *fourth = grid.Rows()->Item(4);
    fourth->SetSelected(true);
    QCOMPARE(grid.SelectedRow(), fourth);
    // The row is selected but none of its cells are, so SelectedCell is null.
    QCOMPARE(grid.SelectedCell(), nullptr);
    fourth->Cell(2)->SetSelected(true);
    QCOMPARE(grid.SelectedCell(), fourth->Cell(2));
    grid.SetFullRowSelect(true);
    // In full-row mode no cell is reported, even though cell 2's flag is still set.
    QCOMPARE(grid.SelectedCell(), nullptr);
}

QTEST_MAIN(TestListviewExModel)
#include "tst_listviewexmodel.moc"
