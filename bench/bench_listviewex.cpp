// Times the grid control against QTableView over a QStandardItemModel holding the same data:
// one paint of the visible page, a scroll by one page, sorts by number and by date, and sizing
// the columns to their content; then the cost of a paint with one cell holding 1 MB of text, and
// with 1 000 and with 1 000 000 rows.
//   bench_listviewex [rows]        (default 100000; runs offscreen unless a platform is set)
#include "listviewex.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Both widgets get this many columns, and it is also the grid's last cell index: grid cells are
// numbered from 1, so Cell(kColumns) is the Note column.
constexpr int kColumns = 5;
// Each widget is resized to this, and every render draws into an image of the same size, so both
// paints cover the same area.
const QSize kViewSize(800, 600);

// One generated record; the grid and the model are both filled from the same vector, so they show
// identical data.
struct Row
{
    QString name;
    double amount;
    QDate date;
    QString city;
    QString note;
};

// Seed 7 makes the rows the same for every run and every call with the same count. Names are
// zero-padded to seven digits, so i = 42 gives "Customer 0000042". Amounts come from
// bounded(2000000) minus 500000, divided by 100, so they run from -5000.00 to 14999.99. Dates fall
// up to 8999 days after 1 January 2000.
std::vector<Row> generate(int count)
{
    static const QStringList cities = { QStringLiteral("Aberdeen"), QStringLiteral("Bergen"),
        QStringLiteral("Cork"), QStringLiteral("Dresden"), QStringLiteral("Eindhoven") };
    QRandomGenerator random(7);
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        rows.push_back({ QStringLiteral("Customer %1").arg(i, 7, 10, QLatin1Char('0')),
            (static_cast<int>(random.bounded(2000000)) - 500000) / 100.0,
            QDate(2000, 1, 1).addDays(random.bounded(9000)),
            cities.at(random.bounded(cities.size())),
            QStringLiteral("Order %1").arg(random.bounded(100000)) });
    }
    return rows;
}

// Grid columns and cells count from 1: column 2 is Amount and column 3 is Date. Their sort types
// are set here to number and date, while the cells themselves hold only text; the dates are
// written as M/d/yyyy.
void fillGrid(ListviewEx &grid, const std::vector<Row> &rows)
{
    const char *names[kColumns] = { "Name", "Amount", "Date", "City", "Note" };
    for (const char *name : names)
        grid.Columns()->Add(0, {}, QLatin1String(name));
    grid.Columns()->Item(2)->SetSortType(lvexSortNumber);
    grid.Columns()->Item(2)->SetAlignment(lvexAlignRight);
    grid.Columns()->Item(3)->SetSortType(lvexSortDate);
    for (const Row &data : rows) {
        ListRow *row = grid.Rows()->Add();
        row->Cell(1)->SetText(data.name);
        row->Cell(2)->SetText(QString::number(data.amount, 'f', 2));
        row->Cell(3)->SetText(data.date.toString(QStringLiteral("M/d/yyyy")));
        row->Cell(4)->SetText(data.city);
        row->Cell(5)->SetText(data.note);
    }
}

// Model columns count from 0. The row count is set first so that setItem fills rows that already
// exist. Amount and Date are stored as a double and a QDate rather than text.
void fillModel(QStandardItemModel &model, const std::vector<Row> &rows)
{
    model.setColumnCount(kColumns);
    model.setRowCount(static_cast<int>(rows.size()));
    model.setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Amount"),
        QStringLiteral("Date"), QStringLiteral("City"), QStringLiteral("Note") });
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row &data = rows[static_cast<size_t>(r)];
        model.setItem(r, 0, new QStandardItem(data.name));
        auto *amount = new QStandardItem;
        amount->setData(data.amount, Qt::DisplayRole); // sorts as a number
        model.setItem(r, 1, amount);
        auto *date = new QStandardItem;
        date->setData(data.date, Qt::DisplayRole); // sorts as a date
        model.setItem(r, 2, date);
        model.setItem(r, 3, new QStandardItem(data.city));
        model.setItem(r, 4, new QStandardItem(data.note));
    }
}

// The median of several runs, in milliseconds.
double timeMs(const std::function<void()> &work, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an even run count such as 50, index 25 is the upper of the two middle times.
    return times[times.size() / 2];
}

QString ms(double value)
{
    // Two decimals below 10 ms and whole milliseconds above, e.g. 3.456 gives "3.46 ms" and 123.4
    // gives "123 ms".
    return QString::number(value, 'f', value < 10 ? 2 : 0) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, because the platform is chosen when it is constructed; a
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int rowCount = QCoreApplication::arguments().value(1, QStringLiteral("100000")).toInt();
    // toInt gives 0 for text that is not a number, so such an argument is rejected here as well.
    if (rowCount < 2) {
        out << "rows: a whole number of 2 or more\n";
        return 2;
    }
    const std::vector<Row> rows = generate(rowCount);

    QElapsedTimer fillTimer;
    fillTimer.start();
    ListviewEx grid;
    fillGrid(grid, rows);
    // This time includes constructing the grid widget, just as viewFill includes building the
    // model and setModel.
    const double gridFill = static_cast<double>(fillTimer.elapsed());
    fillTimer.start();
    QStandardItemModel model;
    fillModel(model, rows);
    QTableView view;
    view.setModel(&model);
    const double viewFill = static_cast<double>(fillTimer.elapsed());
    for (QWidget *widget : { static_cast<QWidget *>(&grid), static_cast<QWidget *>(&view) }) {
        widget->resize(kViewSize);
        widget->show();
    }
    // Lets the show and resize events run now, so the first timed paint is not charged with
    // layout.
    QCoreApplication::processEvents();
    out << "bench_listviewex: " << rowCount << " rows x " << kColumns << " columns, "
        << kViewSize.width() << "x" << kViewSize.height() << " px; filled in " << gridFill
        << " ms (QTableView model " << viewFill << " ms)\n";

    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    // The grid's vertical bar is found by its object name; findChild returns null if no such child
    // exists.
    auto *gridBar = grid.findChild<QScrollBar *>(QStringLiteral("VScroll"));
    QScrollBar *viewBar = view.verticalScrollBar();
    const auto paintGrid = [&] { grid.render(&image); };
    const auto paintView = [&] { view.render(&image); };
    // Each call moves one page further, so the 50 runs paint 50 successive pages.
    const auto scrollGrid = [&] {
        gridBar->setValue(gridBar->value() + gridBar->pageStep());
        grid.render(&image);
    };
    const auto scrollView = [&] {
        viewBar->setValue(viewBar->value() + viewBar->pageStep());
        view.render(&image);
    };
    struct Case
    {
        const char *name;
        std::function<void()> grid;
        std::function<void()> view;
        int runs;
    };
    // The grid's sort columns (2 and 3) and the model's (1 and 2) are the same Amount and Date
    // data. Each sort runs three times, so the second and third runs sort rows that are already in
    // that order.
    const std::vector<Case> cases = {
        { "paint of the visible page", paintGrid, paintView, 50 },
        { "scroll by one page + paint", scrollGrid, scrollView, 50 },
        { "sort by number", [&] { grid.Columns()->Sort(2, lvexSortAscending); },
            [&] { model.sort(1, Qt::AscendingOrder); }, 3 },
        { "sort by date", [&] { grid.Columns()->Sort(3, lvexSortDescending); },
            [&] { model.sort(2, Qt::DescendingOrder); }, 3 },
        { "size columns to content", [&] { grid.AutosizeColumns(); },
            [&] { view.resizeColumnsToContents(); }, 3 },
    };
    for (const Case &c : cases) {
        const double gridMs = timeMs(c.grid, c.runs);
        const double viewMs = timeMs(c.view, c.runs);
        // A ratio above 1 means the grid took longer than QTableView.
        out << "  " << QString::fromLatin1(c.name).leftJustified(28) << " ListviewEx "
            << ms(gridMs).rightJustified(9) << "   QTableView " << ms(viewMs).rightJustified(9)
            << "   ratio " << QString::number(gridMs / viewMs, 'f', 2) << "\n";
        out.flush();
    }

    // The value printed is the header's current precision setting, read rather than assumed.
    out << "  (QTableView sizes columns from " << view.horizontalHeader()->resizeContentsPrecision()
        << " rows only; ListviewEx measures every row)\n";

    // A text is fitted to its cell: a cell holding 1 MB should paint like any other.
    ListCell *cell = grid.Rows()->Item(gridBar->value())->Cell(kColumns);
    // The Note cell is taken from the row indexed by the scrollbar's current value, and its text
    // is kept so that it can be restored after the test.
    const QString note = cell->Text();
    // "Long remark, " is 13 characters: (1 << 20) / 13 + 1 = 80660 repeats give 1048580
    // characters, and left() trims this to exactly 1048576.
    const QString huge = QStringLiteral("Long remark, ").repeated((1 << 20) / 13 + 1).left(1 << 20);
    out << "  paint with one cell of 1 MB text:";
    // The 1000-character prefix gives a baseline to set beside the 1 MB paint.
    for (const QString &text : { huge, huge.left(1000) }) {
        cell->SetText(text);
        out << "  " << text.size() << " characters " << ms(timeMs(paintGrid, 50));
        out.flush();
    }
    // Restores the original note so the grid is left as it was filled.
    cell->SetText(note);
    out << "\n";

    // A paint draws the rows that fit, so its cost must not grow with the list.
    out << "  paint cost against list length:";
    // Each count gets a fresh grid. Generating and filling a million rows happens here untimed;
    // only the renders are measured.
    for (int count : { 1000, 1000000 }) {
        ListviewEx sized;
        fillGrid(sized, generate(count));
        sized.resize(kViewSize);
        sized.show();
        QCoreApplication::processEvents();
        auto *bar = sized.findChild<QScrollBar *>(QStringLiteral("VScroll"));
        // Scrolls to the middle of the list; QScrollBar clamps a value beyond its range.
        bar->setValue(count / 2);
        out << "  " << count << " rows " << ms(timeMs([&] { sized.render(&image); }, 50));
        out.flush();
    }
    out << "\n";
    return 0;
}
