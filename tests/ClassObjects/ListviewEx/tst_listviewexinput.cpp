/*
 * Drives a shown ListviewEx with synthetic mouse and key events and checks the signals it raises,
 * its selection, its scroll bars and its column widths. Short helpers send clicks and keys to the
 * fixture's drawing widget, with points given in surface coordinates. currentPosition reads the
 * current row and cell by pressing Space and catching the Click signal. pixelsOf turns a column
 * width in twips into pixels at the widget's DPI, so the expected widths hold at any screen
 * resolution. Data-driven slots pair a _data table with a test body through QFETCH.
 */
#include "gridfixture.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace GridFixture;

namespace {

// The point is in surface coordinates, which onDisplay maps onto the drawing widget before the
// click is sent.
void click(ListviewEx &grid, const QPoint &surface, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(display(grid), Qt::LeftButton, modifiers, onDisplay(grid, surface));
}

void key(ListviewEx &grid, Qt::Key k, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(display(grid), k, modifiers);
}

// The current row and cell, as Space reports them by Click.
QPair<int, int> currentPosition(ListviewEx &grid)
{
    // Space raises exactly one Click for the current position. If no Click comes, the result is
    // {-1, -1}. If the cell is null, as happens in full-row mode, the cell reads as 0. In
    // multi-select mode Space also toggles a flag, so call this only where that does not matter.
    QSignalSpy clicks(&grid, &ListviewEx::Click);
    QTest::keyClick(display(grid), Qt::Key_Space);
    if (clicks.count() != 1)
        return { -1, -1 };
    const auto *cell = clicks.at(0).at(1).value<ListCell *>();
    return { clicks.at(0).at(0).value<ListRow *>()->Index(), cell ? cell->Index() : 0 };
}

int pixelsOf(ListviewEx &grid, qint32 twips)
{
    // There are 1440 twips per inch. For example, 1500 twips at 96 DPI gives 1500 * 96 / 1440 =
    // 100 pixels.
    return qRound(twips * display(grid)->logicalDpiX() / 1440.0);
}

} // namespace

class TestListviewExInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickInSpanSelectsItsOwner_data();
    void clickInSpanSelectsItsOwner();
    void mouseEventsInOrder();
    void doubleClick();
    void multiSelectClickInvertsRowAndCell();
    void spaceInMultiSelect_data();
    void spaceInMultiSelect();
    void releaseOverHeaderRaisesHeaderClick();
    void dragColumnBorder_data();
    void dragColumnBorder();
    void sizingPointerOverBorders();
    void navigationKeys_data();
    void navigationKeys();
    void keyEventsCarryVirtualKeys();
    void keyboardScrollsTheCurrentCellIntoView();
    void autosizeColumns_data();
    void autosizeColumns();
    void autosizeSpanCountsOnlyTheColumnsThereAre_data();
    void autosizeSpanCountsOnlyTheColumnsThereAre();
    void scrollBarsNeverKeepTheFocus();
};

void TestListviewExInput::clickInSpanSelectsItsOwner_data()
{
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("afterRight");
    QTest::addColumn<int>("afterLeft");

    // Cell 1 covers columns 1 and 2, so a click in column 2 selects cell 1. Right then skips the
    // covered column and lands on 3, and Left goes back to the owner, 1.
    QTest::newRow("two columns") << 1 << 2 << 2 << 3 << 1;
    // Spanning to the end from column 1 leaves no cell on either side, so Right and Left both stay
    // on 1. The span of qint32's maximum has to be clipped to the four columns that exist.
    QTest::newRow("the largest span, from the first column")
        << 1 << std::numeric_limits<qint32>::max() << 4 << 1 << 1;
    // Cell 2 covers columns 2 to 4, so Right has nowhere to go and Left reaches cell 1.
    QTest::newRow("the largest span, from the middle")
        << 2 << std::numeric_limits<qint32>::max() << 3 << 2 << 1;
}

void TestListviewExInput::clickInSpanSelectsItsOwner()
{
    QFETCH(int, owner);
    QFETCH(int, span);
    QFETCH(int, clicked);
    QFETCH(int, afterRight);
    QFETCH(int, afterLeft);

    ListviewEx grid;
    // Two rows and four columns; the span is set on the first data row.
    fill(grid, 2, 4);
    show(grid);
    ListRow *row = grid.Rows()->Item(1);
    row->Cell(owner)->SetColumnSpan(span);
    QSignalSpy clicks(&grid, &ListviewEx::Click);

    click(grid, cellPoint(grid, 1, clicked));
    QCOMPARE(grid.SelectedRow(), row);
    QCOMPARE(grid.SelectedCell(), row->Cell(owner));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(1).value<ListCell *>(), row->Cell(owner));

    key(grid, Qt::Key_Right);
    QCOMPARE(grid.SelectedCell(), row->Cell(afterRight));
    key(grid, Qt::Key_Left);
    QCOMPARE(grid.SelectedCell(), row->Cell(afterLeft));
    // Keyboard moves raise Click for the new cell; a key that moves nothing raises none.
    QCOMPARE(clicks.count(), 1 + (afterRight != owner) + (afterLeft != afterRight));
}

void TestListviewExInput::mouseEventsInOrder()
{
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    QStringList events;
    // Each handler appends a formatted string, so the test checks the order in which the signals
    // fire as well as their arguments.
    connect(&grid, &ListviewEx::MouseDown, this,
        [&](int button, int shift, ListRow *row, ListCell *cell) {
            events << QStringLiteral("down %1 %2 %3 %4")
                          .arg(button)
                          .arg(shift)
                          .arg(row->Index())
                          .arg(cell->Index());
        });
    connect(&grid, &ListviewEx::MouseUp, this, [&](int button, int, ListRow *row, ListCell *cell) {
        events << QStringLiteral("up %1 %2 %3").arg(button).arg(row->Index()).arg(cell->Index());
    });
    connect(&grid, &ListviewEx::Click, this, [&](ListRow *row, ListCell *cell) {
        events << QStringLiteral("click %1 %2").arg(row->Index()).arg(cell->Index());
    });
    click(grid, cellPoint(grid, 3, 2), Qt::ShiftModifier);
    // The left button is reported as 1 and Shift as 1. The order is MouseDown, then MouseUp, then
    // Click.
    QCOMPARE(events,
        QStringList({ QStringLiteral("down 1 1 3 2"), QStringLiteral("up 1 3 2"),
            QStringLiteral("click 3 2") }));

    // The right button raises no Click; below the last row nothing happens.
    events.clear();
    QTest::mouseClick(display(grid), Qt::RightButton, {}, onDisplay(grid, cellPoint(grid, 1, 1)));
    // The right button is reported as 2, and no Click follows.
    QCOMPARE(events, QStringList({ QStringLiteral("down 2 0 1 1"), QStringLiteral("up 2 1 1") }));
    events.clear();
    // The point is 30 pixels above the bottom of the surface. That is below the third and last
    // row, so not even MouseDown is raised.
    click(grid, QPoint(cellPoint(grid, 1, 1).x(), grid.surfaceSize().height() - 30));
    QCOMPARE(events, QStringList());
}

void TestListviewExInput::doubleClick()
{
    ListviewEx grid;
    fill(grid, 2, 3);
    show(grid);
    // Cell 2 of row 2 also covers column 3, so the double click at column 3 must be reported
    // against cell 2.
    grid.Rows()->Item(2)->Cell(2)->SetColumnSpan(2);
    QSignalSpy doubles(&grid, &ListviewEx::DblClick);
    QSignalSpy clicks(&grid, &ListviewEx::Click);
    QSignalSpy ups(&grid, &ListviewEx::MouseUp);
    // What the window system delivers: press, release, double click, release.
    const QPoint at = onDisplay(grid, cellPoint(grid, 2, 3));
    QTest::mouseClick(display(grid), Qt::LeftButton, {}, at);
    QTest::mouseDClick(display(grid), Qt::LeftButton, {}, at);
    QTest::mouseRelease(display(grid), Qt::LeftButton, {}, at);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.at(0).at(1).value<ListCell *>(), grid.Rows()->Item(2)->Cell(2));
    QCOMPARE(clicks.count(), 1); // the first click only
    // One MouseUp for each of the two releases, while the double-click press raises DblClick and
    // no second Click.
    QCOMPARE(ups.count(), 2);
}

void TestListviewExInput::multiSelectClickInvertsRowAndCell()
{
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    grid.SetMultiSelect(true);
    const ListRow *row = grid.Rows()->Item(2);
    // In multi-select mode a click toggles both the row's flag and the cell's flag, and also makes
    // that cell current.
    click(grid, cellPoint(grid, 2, 2));
    QVERIFY(row->Selected());
    QVERIFY(row->Cell(2)->Selected());
    QCOMPARE(grid.SelectedRow(), row);
    QCOMPARE(grid.SelectedCell(), row->Cell(2));
    // A second click in the same row toggles the row back off and sets cell 1. Cell 2 keeps its
    // flag, because only the clicked cell changes.
    click(grid, cellPoint(grid, 2, 1));
    QVERIFY(!row->Selected());
    QVERIFY(row->Cell(1)->Selected());
    QVERIFY(row->Cell(2)->Selected());
}

void TestListviewExInput::spaceInMultiSelect_data()
{
    QTest::addColumn<bool>("fullRow");
    QTest::newRow("cells") << false;
    QTest::newRow("full rows") << true;
}

void TestListviewExInput::spaceInMultiSelect()
{
    QFETCH(bool, fullRow);
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    grid.SetMultiSelect(true);
    grid.SetFullRowSelect(fullRow);
    QSignalSpy clicks(&grid, &ListviewEx::Click);
    // Down moves the current position to row 2 without toggling anything.
    key(grid, Qt::Key_Down);
    QCOMPARE(clicks.count(), 0); // multi-select moves raise no Click
    key(grid, Qt::Key_Space);
    const ListRow *row = grid.Rows()->Item(2);
    // Space toggles the row's flag in full-row mode and the current cell's flag otherwise, never
    // both.
    QCOMPARE(row->Selected(), fullRow);
    QCOMPARE(row->Cell(1)->Selected(), !fullRow);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).value<ListRow *>(), row);
}

void TestListviewExInput::releaseOverHeaderRaisesHeaderClick()
{
    ListviewEx grid;
    fill(grid, 2, 3);
    show(grid);
    QSignalSpy headerClicks(&grid, &ListviewEx::HeaderClick);
    QSignalSpy ups(&grid, &ListviewEx::MouseUp);
    QTest::mousePress(display(grid), Qt::LeftButton, {}, onDisplay(grid, cellPoint(grid, 1, 1)));
    // The press is on a cell and the release is over the header above column 2. The release alone
    // decides: the test expects a HeaderClick for column 2 in place of a MouseUp.
    QTest::mouseRelease(display(grid), Qt::LeftButton, {}, onDisplay(grid, cellPoint(grid, -1, 2)));
    QCOMPARE(headerClicks.count(), 1);
    QCOMPARE(headerClicks.at(0).at(0).value<ListColumn *>(), grid.Columns()->Item(2));
    QCOMPARE(ups.count(), 0);
}

void TestListviewExInput::dragColumnBorder_data()
{
    QTest::addColumn<int>("grabOffset"); // from the border, pixels
    QTest::addColumn<int>("dropAt"); // surface x
    QTest::addColumn<int>("expectedPixels");

    // The drop point is left of the column's start, and the width is held at 20 pixels.
    QTest::newRow("narrower than 20 pixels stays 20") << -3 << 5 << 20;
    // The width follows the drop point, whatever the offset at which the border was grabbed.
    QTest::newRow("wider") << 4 << 180 << 181;
}

void TestListviewExInput::dragColumnBorder()
{
    QFETCH(int, grabOffset);
    QFETCH(int, dropAt);
    QFETCH(int, expectedPixels);
    ListviewEx grid;
    fill(grid, 2, 2);
    show(grid);
    QSignalSpy headerClicks(&grid, &ListviewEx::HeaderClick);
    QSignalSpy downs(&grid, &ListviewEx::MouseDown);
    // One pixel right of column 1's last pixel is the border between columns 1 and 2. The header
    // row is used, 3 pixels below its top.
    const int border = columnSpan(grid, 1).second + 1;
    const int y = rowTop(grid, -1) + 3;
    QTest::mousePress(
        display(grid), Qt::LeftButton, {}, onDisplay(grid, QPoint(border + grabOffset, y)));
    QTest::mouseMove(display(grid), onDisplay(grid, QPoint(dropAt, y + 40)));
    // The width is checked during the move, before the release, so the column has to resize live.
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(1)->Width()), expectedPixels);
    QTest::mouseRelease(display(grid), Qt::LeftButton, {}, onDisplay(grid, QPoint(dropAt, y)));
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(1)->Width()), expectedPixels);
    // Column 2 keeps its 100 pixels, so resizing one column leaves the next one alone.
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(2)->Width()), 100);
    QCOMPARE(headerClicks.count(), 0);
    // A border drag is sizing only, so it raises no MouseDown and no HeaderClick.
    QCOMPARE(downs.count(), 0);
}

void TestListviewExInput::sizingPointerOverBorders()
{
    ListviewEx grid;
    fill(grid, 2, 2);
    show(grid);
    const int border = columnSpan(grid, 2).second + 1;
    QTest::mouseMove(display(grid), onDisplay(grid, QPoint(border + 3, 3)));
    // Within a few pixels right of a header border the pointer becomes the horizontal sizing
    // cursor.
    QCOMPARE(display(grid)->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(display(grid), onDisplay(grid, cellPoint(grid, 1, 1)));
    QCOMPARE(display(grid)->cursor().shape(), Qt::ArrowCursor);
    // Once a pointer is set, value 2 shows Qt::CrossCursor even over a border, in place of the
    // sizing cursor.
    grid.SetMousePointer(2);
    QTest::mouseMove(display(grid), onDisplay(grid, QPoint(border + 3, 3)));
    QCOMPARE(display(grid)->cursor().shape(), Qt::CrossCursor);
}

void TestListviewExInput::navigationKeys_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startCell");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // With 30-point text and the smallest height, the page step is one row, as checked below.
    QTest::addColumn<double>("fontSize"); // 0: the default; -1: the default and 12 rows
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("cell");

    const int shift = Qt::ShiftModifier;
    QTest::newRow("Up at the top") << 1 << 1 << int(Qt::Key_Up) << 0 << 0.0 << 1 << 1;
    QTest::newRow("Down") << 1 << 2 << int(Qt::Key_Down) << 0 << 0.0 << 2 << 2;
    // Down on the last row stays put.
    QTest::newRow("Down at the bottom") << 60 << 1 << int(Qt::Key_Down) << 0 << 0.0 << 60 << 1;
    QTest::newRow("Shift+PageDown to the last row")
        << 3 << 1 << int(Qt::Key_PageDown) << shift << 0.0 << 60 << 1;
    QTest::newRow("PageDown with a page of one row")
        << 3 << 1 << int(Qt::Key_PageDown) << 0 << 30.0 << 60 << 1;
    QTest::newRow("PageUp with a page of one row")
        << 30 << 1 << int(Qt::Key_PageUp) << 0 << 30.0 << 1 << 1;
    // Twelve rows fit with no vertical bar, so PageDown reaches the last row, 12.
    QTest::newRow("PageDown in a list without a bar")
        << 1 << 1 << int(Qt::Key_PageDown) << 0 << -1.0 << 12 << 1;
    QTest::newRow("Shift+PageUp to the first row")
        << 30 << 1 << int(Qt::Key_PageUp) << shift << 0.0 << 1 << 1;
    // The first End moves to the last cell in the row, and only a second End from there moves to
    // the last row.
    QTest::newRow("End") << 5 << 1 << int(Qt::Key_End) << 0 << 0.0 << 5 << 3;
    QTest::newRow("End again goes to the last row")
        << 5 << 3 << int(Qt::Key_End) << 0 << 0.0 << 60 << 3;
    QTest::newRow("Shift+End") << 5 << 1 << int(Qt::Key_End) << shift << 0.0 << 60 << 3;
    // Home works the same way in reverse: first to cell 1, then to row 1.
    QTest::newRow("Home") << 5 << 3 << int(Qt::Key_Home) << 0 << 0.0 << 5 << 1;
    QTest::newRow("Home again goes to the first row")
        << 5 << 1 << int(Qt::Key_Home) << 0 << 0.0 << 1 << 1;
    QTest::newRow("Right at the last column") << 5 << 3 << int(Qt::Key_Right) << 0 << 0.0 << 5 << 3;
    QTest::newRow("Left at the first column") << 5 << 1 << int(Qt::Key_Left) << 0 << 0.0 << 5 << 1;
}

void TestListviewExInput::navigationKeys()
{
    QFETCH(int, startRow);
    QFETCH(int, startCell);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(double, fontSize);
    QFETCH(int, row);
    QFETCH(int, cell);

    ListviewEx grid;
    // Twelve rows when fontSize is -1, so the list needs no bar; sixty rows otherwise.
    fill(grid, fontSize < 0 ? 12 : 60, 3);
    if (fontSize > 0)
        grid.SetFontSize(fontSize);
    show(grid, QSize(300, fontSize > 0 ? 1 : 300)); // at its minimum height for big fonts
    if (fontSize > 0)
        QCOMPARE(grid.findChild<QScrollBar *>(QStringLiteral("VScroll"))->pageStep(), 1);
    // Selecting a cell makes it current, so the key starts from there.
    grid.Rows()->Item(startRow)->Cell(startCell)->SetSelected(true);
    QTest::keyClick(display(grid), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(currentPosition(grid), qMakePair(row, cell));
}

void TestListviewExInput::keyEventsCarryVirtualKeys()
{
    ListviewEx grid;
    fill(grid, 3, 2);
    show(grid);
    QSignalSpy downs(&grid, &ListviewEx::KeyDown);
    QSignalSpy ups(&grid, &ListviewEx::KeyUp);
    QSignalSpy presses(&grid, &ListviewEx::KeyPress);
    key(grid, Qt::Key_Down);
    QTest::keyClick(display(grid), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(display(grid), 'a');
    key(grid, Qt::Key_F5);
    // Every key goes out, the Shift and Ctrl keys themselves included.
    QList<QVariantList> keys;
    // Each spied emission holds the key code and the shift state, in the order the keys went down.
    for (const QVariantList &event : std::as_const(downs))
        keys.append(event);
    QCOMPARE(keys.size(), 6);
    // Each entry pairs a key code with a shift state, in the order the keys went down. The code
    // for Down comes first with state 0.
    QCOMPARE(keys.at(0), QVariantList({ 40, 0 }));
    // Shift and Ctrl go out as keys of their own as QTest presses them before End; only their
    // codes are checked.
    QCOMPARE(keys.at(1).at(0).toInt(), 16);
    QCOMPARE(keys.at(2).at(0).toInt(), 17);
    // End comes with shift state 3, with Shift giving 1 and Ctrl adding 2 on top.
    QCOMPARE(keys.at(3), QVariantList({ 35, 3 }));
    QCOMPARE(keys.at(4), QVariantList({ 65, 0 }));
    QCOMPARE(keys.at(5), QVariantList({ 116, 0 }));
    QCOMPARE(ups.count(), 6);
    QCOMPARE(ups.at(0), QVariantList({ 40, 0 }));
    // Only the character key 'a' raises KeyPress; navigation and function keys raise none.
    QCOMPARE(presses.count(), 1);
    QCOMPARE(presses.at(0).at(0).toInt(), int('a'));
}

void TestListviewExInput::keyboardScrollsTheCurrentCellIntoView()
{
    ListviewEx grid;
    fill(grid, 200, 8);
    show(grid, QSize(300, 200));
    auto *vScroll = grid.findChild<QScrollBar *>(QStringLiteral("VScroll"));
    auto *hScroll = grid.findChild<QScrollBar *>(QStringLiteral("HScroll"));
    // Shift+End goes to the last row and its last cell, and both scroll bars have to follow.
    QTest::keyClick(display(grid), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(grid.SelectedRow()->Index(), 200);
    // RowAt at that row's top gives 200, so the row is drawn and not scrolled out of sight.
    QCOMPARE(grid.RowAt(rowTop(grid, 200)), 200);
    QVERIFY(rowTop(grid, 200) > 0);
    // The scroll bars start at 1, so a value above 1 means the view moved right.
    QVERIFY(hScroll->value() > 1);
    // The last column is wholly inside the drawing area left of the bar.
    QVERIFY(columnSpan(grid, 8).second < grid.surfaceSize().width() - vScroll->width());
    QTest::keyClick(display(grid), Qt::Key_Home, Qt::ShiftModifier);
    // Shift+Home returns both bars to their starting value of 1.
    QCOMPARE(vScroll->value(), 1);
    QCOMPARE(hScroll->value(), 1);
}

void TestListviewExInput::autosizeColumns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    // An autosized width is the widest text plus 14 pixels, with the text part held between 30 and
    // 300. Column 2 has no text, so it gets 30 + 14 = 44.
    QTest::addColumn<int>("expected"); // pixels; 0: the text's width in its font + 14

    // The two characters are narrower than 30 pixels, so the result is the smallest width, 30 + 14
    // = 44.
    QTest::newRow("short texts") << QStringLiteral("ab") << false << false << 44;
    // The text is far wider than 300 pixels, so the result is capped at 300 + 14 = 314.
    QTest::newRow("very long texts") << QString(200, u'W') << false << false << 314;
    QTest::newRow("bold") << QStringLiteral("Measured in bold") << true << false << 0;
}

void TestListviewExInput::autosizeColumns()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(int, expected);

    ListviewEx grid;
    show(grid);
    grid.Columns()->Add(0, {}, QStringLiteral("A"));
    grid.Columns()->Add(0, {}, QStringLiteral("B"));
    for (int i = 0; i < 3; ++i) {
        // The rows are added after the columns, so each row has a cell 1 to write to. Only the
        // middle row carries the test text.
        ListCell *cell = grid.Rows()->Add()->Cell(1);
        cell->SetText(i == 1 ? text : QStringLiteral("x"));
        cell->SetFontBold(bold);
        cell->SetFontItalic(italic);
    }
    if (expected == 0) {
        QFont font = display(grid)->font();
        font.setBold(bold);
        font.setItalic(italic);
        expected = QFontMetrics(font).horizontalAdvance(text) + 14;
        // This makes sure that bold really changes the measured width. Otherwise the case could
        // pass with the font style ignored.
        QVERIFY(expected != QFontMetrics(display(grid)->font()).horizontalAdvance(text) + 14);
    }
    grid.AutosizeColumns();
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(1)->Width()), expected);
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(2)->Width()), 44);
}

void TestListviewExInput::autosizeSpanCountsOnlyTheColumnsThereAre_data()
{
    QTest::addColumn<int>("span");
    QTest::newRow("to the last column") << 2;
    QTest::newRow("past the last column") << 3;
    QTest::newRow("the largest span") << std::numeric_limits<qint32>::max();
}

// A spanning cell is measured against the columns right of it, as far as there are any.
void TestListviewExInput::autosizeSpanCountsOnlyTheColumnsThereAre()
{
    QFETCH(int, span);
    ListviewEx grid;
    show(grid);
    for (const char *name : { "A", "B", "C" })
        grid.Columns()->Add(0, {}, QLatin1String(name));
    ListCell *cell = grid.Rows()->Add()->Cell(2);
    cell->SetText(QString(20, u'W'));
    cell->SetColumnSpan(span);
    grid.AutosizeColumns();
    const int text = QFontMetrics(display(grid)->font()).horizontalAdvance(cell->Text());
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(3)->Width()), 44);
    // Column 3 is empty and gets 44, which is taken from the text's width before the clamp. For
    // example, a 200-pixel text gives clamp(156, 30, 300) + 14 = 170.
    QCOMPARE(pixelsOf(grid, grid.Columns()->Item(2)->Width()), std::clamp(text - 44, 30, 300) + 14);
}

void TestListviewExInput::scrollBarsNeverKeepTheFocus()
{
    ListviewEx grid;
    fill(grid, 100, 2);
    show(grid);
    grid.setFocus();
    // The widget has to hold focus before the click, or the check after it would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(display(grid)->hasFocus(), 2000);
    auto *vScroll = grid.findChild<QScrollBar *>(QStringLiteral("VScroll"));
    QVERIFY(vScroll->isVisible());
    QTest::mouseClick(
        vScroll, Qt::LeftButton, {}, QPoint(vScroll->width() / 2, vScroll->height() - 30));
    QVERIFY(vScroll->value() > 1);
    // The click moved the bar, but the focus is back on the drawing widget.
    QVERIFY(display(grid)->hasFocus());
}

QTEST_MAIN(TestListviewExInput)
#include "tst_listviewexinput.moc"
