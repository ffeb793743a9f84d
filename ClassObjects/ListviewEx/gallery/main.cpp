// Tessel gallery: a grid of generated rows to try ListviewEx by hand.
//   tessel-gallery [--rows N] [--screenshot FILE]
// Click a caption to sort by it (again to reverse); drag a caption border to resize a column.
#include "../../controlfactory.h"
#include "listviewex.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr OleColor kPaleYellow = 0xC0FFFF;
constexpr OleColor kPaleBlue = 0xFFE8D0;
constexpr OleColor kRed = 0x0000C0;
constexpr OleColor kNavy = 0x800000;

// Columns are appended with position 0, so they take positions 1 to 5 in call order; Cell(1) to
// Cell(5) below are therefore name, amount, date, city and note.
void fill(ListviewEx &grid, int rowCount)
{
    static const QStringList cities = { QStringLiteral("Aberdeen"), QStringLiteral("Bergen"),
        QStringLiteral("Cork"), QStringLiteral("Dresden"), QStringLiteral("Eindhoven"),
        QStringLiteral("Florence"), QStringLiteral("Ghent"), QStringLiteral("Hamburg") };
    Columns &columns = *grid.Columns();
    columns.Add(0, QStringLiteral("name"), QStringLiteral("Name"));
    // Add returns nullptr for a duplicate key, so these chained calls rely on each key being new
    // to the grid.
    columns.Add(0, QStringLiteral("amount"), QStringLiteral("Amount"), lvexAlignRight)
        ->SetSortType(lvexSortNumber);
    columns.Add(0, QStringLiteral("date"), QStringLiteral("Date"))->SetSortType(lvexSortDate);
    columns.Add(0, QStringLiteral("city"), QStringLiteral("City"), lvexAlignCenter);
    columns.Add(0, QStringLiteral("note"), QStringLiteral("Note"));
    // Every caption is bold; the header draws each caption in its own column's font variant.
    for (int c = 1; c <= columns.Count(); ++c)
        columns.Item(c)->SetFontBold(true);

    // A fixed seed, so every run generates the same rows.
    QRandomGenerator random(42);
    const QDate start(2000, 1, 1);
    for (int i = 1; i <= rowCount; ++i) {
        ListRow *row = grid.Rows()->Add();
        // bounded(2000000) gives 0 to 1999999. Subtracting 500000 and dividing by 100 gives
        // -5000.00 to 14999.99, so about a quarter of the amounts are negative and drawn in red.
        const double amount = (static_cast<int>(random.bounded(2000000)) - 500000) / 100.0;
        // Six digits with leading zeros: row 42 gives Customer 000042.
        row->Cell(1)->SetText(QStringLiteral("Customer %1").arg(i, 6, 10, QLatin1Char('0')));
        row->Cell(2)->SetText(QString::number(amount, 'f', 2));
        // A day 0 to 8999 after the start date, written as month/day/year without leading zeros.
        row->Cell(3)->SetText(
            start.addDays(random.bounded(9000)).toString(QStringLiteral("M/d/yyyy")));
        row->Cell(4)->SetText(cities.at(random.bounded(cities.size())));
        row->Cell(5)->SetText(QStringLiteral("Order %1").arg(random.bounded(100000)));
        if (amount < 0)
            row->Cell(2)->SetForeColor(kRed);
        // Every 7th row gets a back colour, and the first cell of every 5th row is bold.
        if (i % 7 == 0)
            row->SetBackColor(kPaleYellow);
        if (i % 5 == 0)
            row->Cell(1)->SetFontBold(true);
        // Rows 3, 13, 23 and so on. Cell 5 keeps its order text but is hidden, because drawing
        // skips the columns a span covers.
        if (i % 10 == 3) {
            // A remark across City and Note.
            row->Cell(4)->SetColumnSpan(2);
            row->Cell(4)->SetText(QStringLiteral("Remark: call before shipping"));
            // Overrides the City column's centre alignment for this one cell.
            row->Cell(4)->SetAlignment(lvexAlignLeft);
            row->Cell(4)->SetBackColor(kPaleBlue);
            row->Cell(4)->SetForeColor(kNavy);
            row->Cell(4)->SetFontItalic(true);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Without --rows, 100000 rows are generated.
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows to generate."),
        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window and quit."), QStringLiteral("FILE"));
    parser.addOption(rowsOption);
    parser.addOption(shotOption);
    parser.process(app);
    bool ok = false;
    const int rowCount = parser.value(rowsOption).toInt(&ok);
    // toInt fails on text that is not a whole number or is too large for int. That, or a negative
    // count, exits with 2.
    if (!ok || rowCount < 0) {
        qCritical("--rows needs a whole number of 0 or more");
        return 2;
    }

    // Makes Tessel.ListviewEx known to ControlFactory before the lookup by name below.
    registerTessel();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessel gallery"));
    // qobject_cast gives null when nothing is registered under the name or the created widget is
    // not a ListviewEx.
    auto *grid = qobject_cast<ListviewEx *>(
        ControlFactory::create(QStringLiteral("Tessel.ListviewEx"), &window));
    if (!grid) {
        qCritical("Tessel.ListviewEx is not registered");
        return 1;
    }
    grid->setObjectName(QStringLiteral("grid"));
    QElapsedTimer timer;
    timer.start();
    fill(*grid, rowCount);
    grid->AutosizeColumns();
    // The reported time covers both fill and AutosizeColumns, since the timer is only read here.
    auto *status = new QLabel(
        QStringLiteral("%1 rows generated in %2 ms").arg(rowCount).arg(timer.elapsed()));

    auto *fullRow = new QCheckBox(QStringLiteral("Full row select"));
    auto *multi = new QCheckBox(QStringLiteral("Multi-select"));
    auto *lines = new QCheckBox(QStringLiteral("Grid lines"));
    auto *autosize = new QPushButton(QStringLiteral("Autosize columns"));
    // The checkbox is checked before its signal is connected, so the grid is given the same state
    // directly.
    lines->setChecked(true);
    grid->SetGridLines(true);
    grid->SetGridColor(0xC8C8C8);
    QObject::connect(fullRow, &QCheckBox::toggled, grid, &ListviewEx::SetFullRowSelect);
    QObject::connect(multi, &QCheckBox::toggled, grid, &ListviewEx::SetMultiSelect);
    QObject::connect(lines, &QCheckBox::toggled, grid, &ListviewEx::SetGridLines);
    QObject::connect(autosize, &QPushButton::clicked, grid, &ListviewEx::AutosizeColumns);
    QObject::connect(grid, &ListviewEx::HeaderClick, grid, [grid, status](ListColumn *column) {
        // The new order is the opposite of the column's stored one, so repeated clicks on one
        // caption alternate.
        const auto order
            = column->SortOrder() == lvexSortAscending ? lvexSortDescending : lvexSortAscending;
        QElapsedTimer sortTimer;
        sortTimer.start();
        // Sort stores the order on the column, which the next click on the same caption reads.
        grid->Columns()->Sort(column->Index(), order);
        status->setText(QStringLiteral("Sorted by %1 (%2) in %3 ms")
                            .arg(column->Name(),
                                order == lvexSortAscending ? QStringLiteral("ascending")
                                                           : QStringLiteral("descending"))
                            .arg(sortTimer.elapsed()));
    });
    // Click may carry a null cell, which shows as empty text.
    QObject::connect(grid, &ListviewEx::Click, grid, [status](ListRow *row, ListCell *cell) {
        status->setText(QStringLiteral("Row %1 (%2): %3")
                            .arg(row->Index())
                            .arg(row->Key(), cell ? cell->Text() : QString()));
    });

    auto *options = new QHBoxLayout;
    options->addWidget(fullRow);
    options->addWidget(multi);
    options->addWidget(lines);
    options->addStretch();
    options->addWidget(autosize);
    auto *layout = new QVBoxLayout(&window);
    layout->addLayout(options);
    layout->addWidget(grid, 1);
    layout->addWidget(status);
    window.resize(760, 460);
    window.show();

    if (parser.isSet(shotOption)) {
        const QString file = parser.value(shotOption);
        // A zero delay runs once the event loop has started and the window is on screen.
        QTimer::singleShot(0, &window, [&window, grid, file] {
            // A current cell a few rows down, so the picture shows the highlight.
            grid->setFocus();
            // Row 4, or the last row when there are fewer, has its first cell selected. In single
            // selection this also makes it the current cell.
            grid->Rows()->Item(std::min(4, grid->Rows()->Count()))->Cell(1)->SetSelected(true);
            // The extra 200 ms lets the highlight be painted before the grab. The exit code is 0
            // when the file was saved and 1 otherwise.
            QTimer::singleShot(200, &window, [&window, file] {
                const bool saved = window.grab().save(file);
                QCoreApplication::exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
