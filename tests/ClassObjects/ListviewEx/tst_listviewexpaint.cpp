/*
 * Renders ListviewEx grids into images and checks chosen pixels against known colours, to pin down
 * how the grid paints spans, grid lines, clipped captions, huge texts and widths, highlighting,
 * scaling, text backgrounds and design mode. Most tests call prepare, which sets white cells,
 * black text and green grid lines and shows the grid. They then fill it through the fixture,
 * change one setting and call renderImage, sometimes twice, so two images can be compared. Pixel
 * positions come from the fixture's rowTop and columnSpan helpers. Colours pass through rgbOf so
 * OleColor values can be compared with QImage pixels.
 */
#include "gridfixture.h"
#include "propertybag.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

using namespace GridFixture;

namespace {

// OleColor keeps blue in the high byte and red in the low byte, which is why kRed is 0x0000FF and
// kBlue is 0xFF0000.
constexpr OleColor kWhite = 0xFFFFFF;
constexpr OleColor kGreen = 0x00FF00;
constexpr OleColor kRed = 0x0000FF;
constexpr OleColor kBlue = 0xFF0000;

QRgb rgbOf(OleColor color)
{
    // Unpacks the low byte as red and the third byte as blue, so kRed 0x0000FF becomes qRgb(0xFF,
    // 0, 0) and kBlue 0xFF0000 becomes qRgb(0, 0, 0xFF).
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int twipsPerPixel(ListviewEx &grid)
{
    // 1440 twips make an inch, so at 96 DPI this gives 15, and a column 100 pixels wide is 1500
    // twips.
    return qRound(1440.0 / display(grid)->logicalDpiX());
}

// A shown grid on white, so pixels can be compared with known colours.
void prepare(ListviewEx &grid)
{
    grid.SetBackColor(kWhite);
    grid.SetForeColor(0);
    grid.SetGridColor(kGreen);
    show(grid);
}

} // namespace

class TestListviewExPaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spanHidesTheSpannedCell();
    void gridLineIncrement_data();
    void gridLineIncrement();
    void captionFitting_data();
    void captionFitting();
    void longTextFitsLikeItsFirstPart_data();
    void longTextFitsLikeItsFirstPart();
    void widestColumnsDrawWhereTheyAreHit_data();
    void widestColumnsDrawWhereTheyAreHit();
    void noColumnsDrawsOnlyTheBackground();
    void highlightInvertsColours();
    void devicePixelRatio();
    void opaqueTextTakesTheControlColour();
    void designModeShowsTheName();
};

// Cell 1 of row 1 spans two columns, so cell 2's own colour and text must not show. Clearing cell
// 2's text leaves the image unchanged, the span's red covers column 2, and the vertical grid line
// stops at the span while row 2 still has it.
void TestListviewExPaint::spanHidesTheSpannedCell()
{
    ListviewEx grid;
    prepare(grid);
    fill(grid, 2, 3);
    grid.SetGridLines(true);
    grid.Rows()->Item(2)->SetSelected(true); // the current cell away from row 1
    ListRow *row = grid.Rows()->Item(1);
    row->Cell(1)->SetColumnSpan(2);
    row->Cell(1)->SetBackColor(kRed);
    row->Cell(2)->SetBackColor(kBlue);
    const QImage spanned = grid.renderImage();
    row->Cell(2)->SetText(QString());
    QCOMPARE(grid.renderImage(), spanned);

    const int border = columnSpan(grid, 1).second + 1; // the right edge
    // Two pixels below each row's top, clear of the horizontal grid line.
    const int rowOne = rowTop(grid, 1) + 2;
    const int rowTwo = rowTop(grid, 2) + 2;
    // Two pixels inside column 2's right edge, a point that only the span's red can reach in row
    // 1.
    const int insideSecond = columnSpan(grid, 2).second - 2;
    QCOMPARE(spanned.pixel(insideSecond, rowOne), rgbOf(kRed));
    // Grid lines separate spans, not the columns inside one.
    QCOMPARE(spanned.pixel(border, rowOne), rgbOf(kRed));
    QCOMPARE(spanned.pixel(border, rowTwo), rgbOf(kGreen));
}

// lines and noLines list rows whose top border pixel must or must not be green. With increment 3,
// lines fall on rows 1, 4, 7 and 10, each row r with (r - 1) divisible by 3. Scrolling to row 3
// leaves them at 4, 7 and 10, and rows below a 2-row list follow the same pattern.
void TestListviewExPaint::gridLineIncrement_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("firstShown");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QList<int>>("noLines");

    QTest::newRow("every third row")
        << 40 << 3 << 1 << QList<int> { 1, 4, 7, 10 } << QList<int> { 2, 3, 5, 6, 8, 9 };
    QTest::newRow("counted from the list's first row when scrolled")
        << 40 << 3 << 3 << QList<int> { 4, 7, 10 } << QList<int> { 3, 5, 6, 8, 9, 11 };
    QTest::newRow("empty rows below the list too")
        << 2 << 3 << 1 << QList<int> { 1, 4, 7 } << QList<int> { 2, 3, 5, 6, 8 };
    // A stored 0, which SetGridLineIncrement would refuse, draws a line above every row.
    QTest::newRow("stored 0 draws every row")
        << 40 << 0 << 1 << QList<int> { 1, 2, 3, 4 } << QList<int> {};
}

void TestListviewExPaint::gridLineIncrement()
{
    QFETCH(int, rows);
    QFETCH(int, increment);
    QFETCH(int, firstShown);
    QFETCH(QList<int>, lines);
    QFETCH(QList<int>, noLines);

    ListviewEx grid;
    MemoryPropertyBag bag;
    // The increment goes in through ReadProperties under its saved name GridIncrement, the only
    // way a 0 can reach the grid.
    bag.WriteProperty(QStringLiteral("GridLines"), true, false);
    bag.WriteProperty(QStringLiteral("GridIncrement"), increment, -1);
    grid.ReadProperties(bag);
    prepare(grid);
    fill(grid, rows, 2);
    // Moves the current cell to the last row so its highlight stays off the rows near the top.
    grid.Rows()->Item(rows)->SetSelected(true);
    // The test takes the vertical scroll value to be the first row shown.
    grid.findChild<QScrollBar *>(QStringLiteral("VScroll"))->setValue(firstShown);
    const QImage image = grid.renderImage();

    // Rows are taken to share one height, measured from the first two shown rows, so lineAbove can
    // also place rows below the end of the list.
    const int height = rowTop(grid, firstShown + 1) - rowTop(grid, firstShown);
    QVERIFY(height > 0);
    // Three pixels inside column 1's right edge, clear of the vertical grid line.
    const int x = columnSpan(grid, 1).second - 3;
    const auto lineAbove = [&](int row) {
        // Example: with firstShown 3 and a height of 16, row 4's line is checked at rowTop(grid,
        // 3) + 16.
        return image.pixel(x, rowTop(grid, firstShown) + (row - firstShown) * height);
    };
    for (int row : lines)
        QVERIFY2(lineAbove(row) == rgbOf(kGreen), qPrintable(QString::number(row)));
    for (int row : noLines)
        QVERIFY2(lineAbove(row) != rgbOf(kGreen), qPrintable(QString::number(row)));
}

// Together the rows fix the clipping rule. Text needs 5 pixels to spare, so one dot shows at a
// dot's width plus 5 but nothing shows at plus 4, and a caption that does not fit is cut and ends
// in dots.
void TestListviewExPaint::captionFitting_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("extraPixels"); // the column width beyond the shown text's width

    QTest::newRow("shortened with dots") << QStringLiteral("Wid...") << 15;
    QTest::newRow("only the dots") << QStringLiteral("...") << 5;
    QTest::newRow("one dot") << QStringLiteral(".") << 5;
    QTest::newRow("too narrow for a dot") << QString() << 4;
}

void TestListviewExPaint::captionFitting()
{
    QFETCH(QString, shown);
    QFETCH(int, extraPixels);

    const auto header = [&](const QString &caption) {
        ListviewEx grid;
        prepare(grid);
        const QFontMetrics metrics(display(grid)->font());
        // The expected text's width in pixels plus the margin, with a dot's width used when
        // nothing should show.
        const int width
            = (shown.isEmpty() ? metrics.horizontalAdvance(u'.') : metrics.horizontalAdvance(shown))
            + extraPixels;
        // Add takes the width in twips.
        grid.Columns()->Add(0, {}, caption, lvexAlignLeft, width * twipsPerPixel(grid));
        return grid.renderImage();
    };
    // Drawing the long caption must give exactly the image of drawing the expected text. The
    // second check shows the expected text really draws something, so the comparison cannot pass
    // on two empty headers.
    QCOMPARE(header(QStringLiteral("Wide caption text")), header(shown));
    if (!shown.isEmpty())
        QVERIFY(header(shown) != header(QString()));
}

void TestListviewExPaint::longTextFitsLikeItsFirstPart_data()
{
    QTest::addColumn<bool>("caption");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("firstPart");

    // 2^20 = 1,048,576 characters: (1 << 20) / 13 + 1 = 80,661 copies of the 13-character phrase,
    // then cut to that length.
    const QString words
        = QStringLiteral("Long remark, ").repeated((1 << 20) / 13 + 1).left(1 << 20);
    QTest::newRow("cell") << false << int(lvexAlignLeft) << words << 300;
    QTest::newRow("cell aligned right") << false << int(lvexAlignRight) << words << 300;
    QTest::newRow("cell centred") << false << int(lvexAlignCenter) << words << 300;
    QTest::newRow("caption") << true << int(lvexAlignLeft) << words << 300;
    // Characters that take no room do not end the measuring early: the words after them show.
    const QString hidden = QString(100000, QChar(0x200B)) + QStringLiteral("Seen");
    // Here firstPart is the whole text, 100,000 + 4 characters. The check that matters is the one
    // against the first 3 characters, which are all zero-width, and it fails unless "Seen" is
    // drawn.
    QTest::newRow("zero-width characters first") << false << int(lvexAlignLeft) << hidden << 100004;
}

// Only the part of a text that a cell can show is measured; what is drawn stays the same.
void TestListviewExPaint::longTextFitsLikeItsFirstPart()
{
    QFETCH(bool, caption);
    QFETCH(int, alignment);
    QFETCH(QString, text);
    QFETCH(int, firstPart);

    const auto drawn = [&](const QString &shown) {
        ListviewEx grid;
        prepare(grid);
        fill(grid, 1, 2);
        ListColumn *column = grid.Columns()->Item(1);
        column->SetAlignment(alignment);
        if (caption)
            column->SetName(shown);
        else
            grid.Rows()->Item(1)->Cell(1)->SetText(shown);
        return grid.renderImage();
    };
    const QImage whole = drawn(text);
    // The first 300 characters give the same image as the whole megabyte.
    QCOMPARE(whole, drawn(text.left(firstPart)));
    // Three characters draw something else, which shows the comparison above can fail.
    QVERIFY(whole != drawn(text.left(3)));
}

void TestListviewExPaint::widestColumnsDrawWhereTheyAreHit_data()
{
    QTest::addColumn<QList<qint32>>("widths"); // twips; 0: the default of 100 pixels
    // The column at the far right when scrolled to the end; 0: one of the widest, as columns
    // beyond half a billion pixels cannot be reached.
    QTest::addColumn<int>("farRight");

    // 2,147,483,647 twips, about 143 million pixels at 15 twips per pixel.
    const qint32 widest = std::numeric_limits<qint32>::max();
    QTest::newRow("one between narrow ones") << QList<qint32> { 0, widest, 0 } << 3;
    // Sixteen such columns add up to about 3.4e10 twips, far beyond int's range, so only the first
    // few of them are within the reachable half billion pixels.
    QTest::newRow("more than int can add up")
        << QList<qint32> { 0 } + QList<qint32>(16, widest) + QList<qint32> { 0 } << 0;
}

// Columns of the largest width in twips: what is drawn at a point is the cell a click there hits.
void TestListviewExPaint::widestColumnsDrawWhereTheyAreHit()
{
    QFETCH(QList<qint32>, widths);
    QFETCH(int, farRight);

    ListviewEx grid;
    prepare(grid);
    // Colours that rise with the index, distinct for the few columns used here, so a pixel tells
    // which column drew it.
    const auto colourOf = [](int column) { return OleColor(0x402000 + column * 0x0B07); };
    ListRow *row = grid.Rows()->Add();
    for (qint32 width : widths) {
        ListColumn *column = grid.Columns()->Add(0, {}, {}, lvexAlignLeft, width);
        row->Cell(column->Index())->SetBackColor(colourOf(column->Index()));
    }
    grid.Rows()->Add()->SetSelected(true); // the current cell away from the coloured row
    auto *hScroll = grid.findChild<QScrollBar *>(QStringLiteral("HScroll"));
    const int y = rowTop(grid, 1) + 2;
    const int right = grid.surfaceSize().width() - 10;

    // Runs once at the left end and once scrolled fully right. ColumnAt must never decrease as x
    // grows, and every pixel after a column's first one must carry that column's colour.
    for (bool toTheEnd : { false, true }) {
        if (toTheEnd)
            hScroll->setValue(hScroll->maximum());
        const QImage image = grid.renderImage();
        // The scroll range must exceed the visible width, or the test would not reach the huge
        // offsets.
        QVERIFY(hScroll->maximum() > right);
        int previous = 1;
        for (int x = 1; x < right; ++x) {
            const int column = grid.ColumnAt(x);
            QVERIFY2(column >= previous, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(column)));
            previous = column;
            // A cell is drawn one pixel right of where its column begins.
            if (grid.ColumnAt(x - 1) == column)
                QCOMPARE(image.pixel(x, y), rgbOf(colourOf(column)));
        }
    }
    // Read after the loop, so this is the column under the right edge when scrolled to the end.
    const int last = grid.ColumnAt(right);
    if (farRight > 0)
        QCOMPARE(last, farRight);
    else
        QVERIFY(last > 1 && last < widths.size());
    // A click at that same point must select that column's cell, so hit testing and drawing agree
    // at huge offsets.
    QTest::mouseClick(display(grid), Qt::LeftButton, {}, onDisplay(grid, QPoint(right, y)));
    QCOMPARE(grid.SelectedCell(), row->Cell(last));
}

void TestListviewExPaint::noColumnsDrawsOnlyTheBackground()
{
    ListviewEx grid;
    // No prepare, so the colours stay at the control's defaults.
    show(grid);
    // Rows but no columns: no header, grid line or cell may leave a single pixel.
    for (int i = 0; i < 3; ++i)
        grid.Rows()->Add();
    const QImage image = grid.renderImage();
    // The control's back colour is the system window background.
    const QRgb back = display(grid)->palette().color(QPalette::Base).rgb();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != back)
                QFAIL(
                    qPrintable(QStringLiteral("pixel %1,%2 is not the background").arg(x).arg(y)));
        }
    }
}

void TestListviewExPaint::highlightInvertsColours()
{
    ListviewEx grid;
    prepare(grid);
    fill(grid, 2, 2);
    ListRow *row = grid.Rows()->Item(1);
    row->Cell(1)->SetBackColor(0x123456);
    const int y = rowTop(grid, 1) + 2;
    const int inFirst = columnSpan(grid, 1).second - 2;
    const int inSecond = columnSpan(grid, 2).second - 2;
    const int beyond = columnSpan(grid, 2).second + 20;
    // Each channel of 0x123456 subtracted from 0xFF. rgbOf puts the low byte in red, so red is
    // 0xFF - 0x56 = 0xA9, green is 0xFF - 0x34 = 0xCB and blue is 0xFF - 0x12 = 0xED.
    const QRgb inverted = qRgb(0xA9, 0xCB, 0xED);

    // Single cell: the current cell only.
    QImage image = grid.renderImage();
    // No row was selected, so the test expects the current cell to be row 1, column 1.
    QCOMPARE(image.pixel(inFirst, y), inverted);
    QCOMPARE(image.pixel(inSecond, y), rgbOf(kWhite));
    QCOMPARE(image.pixel(beyond, y), rgbOf(kWhite));

    // Full row: every cell and the rest of the row.
    grid.SetFullRowSelect(true);
    image = grid.renderImage();
    QCOMPARE(image.pixel(inFirst, y), inverted);
    // The white cell inverted is black.
    QCOMPARE(image.pixel(inSecond, y), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(beyond, y), qRgb(0, 0, 0));
    // Row 2 is not selected, so it keeps the white background.
    QCOMPARE(image.pixel(beyond, rowTop(grid, 2) + 2), rgbOf(kWhite));
}

void TestListviewExPaint::devicePixelRatio()
{
    ListviewEx grid;
    prepare(grid);
    fill(grid, 1, 1);
    // At a ratio of 2.0 the image has twice the pixels in each direction and records that ratio.
    const QImage image = grid.renderImage(2.0);
    QCOMPARE(image.size(), grid.surfaceSize() * 2);
    QCOMPARE(image.devicePixelRatio(), 2.0);
    // The header's face, in device pixels.
    QCOMPARE(image.pixel(2 * (columnSpan(grid, 1).second - 4), 2 * 4), qRgb(0xC0, 0xC0, 0xC0));
}

// Without FontTransparent the text cells carry the control's back colour behind the letters.
void TestListviewExPaint::opaqueTextTakesTheControlColour()
{
    // Counts white pixels in row 1's cell, from one pixel below its top down to row 2's top. Row 1
    // is red and row 2 holds the current cell, so any white comes from the control's back colour.
    const auto whitePixelsInCell = [](bool transparent) {
        ListviewEx grid;
        prepare(grid);
        fill(grid, 2, 1);
        grid.Rows()->Item(2)->SetSelected(true);
        grid.Rows()->Item(1)->SetBackColor(kRed);
        grid.SetFontTransparent(transparent);
        const QImage image = grid.renderImage();
        const int top = rowTop(grid, 1);
        int count = 0;
        for (int y = top + 1; y < rowTop(grid, 2); ++y) {
            for (int x = 0; x < columnSpan(grid, 1).second; ++x)
                count += image.pixel(x, y) == rgbOf(kWhite);
        }
        return count;
    };
    QCOMPARE(whitePixelsInCell(true), 0);
    QVERIFY(whitePixelsInCell(false) > 0);
}

void TestListviewExPaint::designModeShowsTheName()
{
    ListviewEx grid;
    // The grid is named before drawing. The test then only requires some non-white pixel and no
    // header face anywhere.
    grid.setObjectName(QStringLiteral("ToList"));
    prepare(grid);
    fill(grid, 3, 2);
    grid.setDesignMode(true);
    const QImage image = grid.renderImage();
    bool text = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // 0xC0C0C0 is the header face colour that devicePixelRatio checks.
            QVERIFY(image.pixel(x, y) != qRgb(0xC0, 0xC0, 0xC0)); // no header
            text = text || image.pixel(x, y) != rgbOf(kWhite);
        }
    }
    QVERIFY(text);
}

// Generates a main that creates the application and runs every private slot, each _data slot
// giving rows to the test of the same name. The .moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_MAIN(TestListviewExPaint)
#include "tst_listviewexpaint.moc"
