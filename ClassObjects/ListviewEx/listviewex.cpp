/*
 * Implements the grid widget. A ListviewExDisplay surface fills the control, with vertical and
 * horizontal scroll bars in frames along its inner right and bottom edges and a corner box where
 * they meet. The model lives in Columns and Rows, which share one ObjectData with the widget; it
 * holds the selection state, the display flags and a RequestRepaint callback that marks the layout
 * stale and schedules a paint. Painting runs drawSurface, which lays out the scroll bars if stale,
 * takes a Geometry snapshot and draws the header, rows and grid lines. The display* handlers take
 * mouse, key and focus input, hit-test through RowAt, ColumnAt, BorderAt and SpanOwner, and emit
 * the control's events. Widths are kept in twips and turned into pixels by pixels().
 */
#include "listviewex.h"

#include "../controlfactory.h"
#include "keycodes.h"
#include "listviewexaccessible.h"
#include "listviewexdisplay.h"
#include "objectdata.h"
#include "olecolor.h"
#include "propertybag.h"
#include "textwidths.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <qdrawutil.h>

#include <array>
#include <cmath>

namespace {

constexpr int kTextMargin = 7; // pixels between a cell's edge and its text
constexpr int kBorderReach = 7; // pixels either side of a header border that grab it
constexpr int kMinColumnWidth = 20; // pixels, when dragging a border
// Pixel widths and column edges stop here, far beyond any screen, so that sums of two and the
// rectangles drawn on them stay inside int whatever the widths in twips.
constexpr int kFarEdge = 1 << 29;

// The platform's pointer numbers.
const std::array<Qt::CursorShape, 16> kPointers = {
    Qt::ArrowCursor,
    Qt::ArrowCursor,
    Qt::CrossCursor,
    Qt::IBeamCursor,
    Qt::ArrowCursor,
    Qt::SizeAllCursor,
    Qt::SizeBDiagCursor,
    Qt::SizeVerCursor,
    Qt::SizeFDiagCursor,
    Qt::SizeHorCursor,
    Qt::UpArrowCursor,
    Qt::WaitCursor,
    Qt::ForbiddenCursor,
    Qt::BusyCursor,
    Qt::WhatsThisCursor,
    Qt::SizeAllCursor,
};

// The factory ControlFactory calls for the name Tessel.ListviewEx; the caller supplies the parent.
QWidget *createListviewEx(QWidget *parent)
{
    return new ListviewEx(parent);
}

// Runs registerTessel during static initialization, so the name can be created without an explicit
// call. The comma expression yields true only to give the constant a value.
[[maybe_unused]] const bool kRegisteredAtLoad = (registerTessel(), true);

// \a x moved right by \a width, no further than kFarEdge.
int advance(int x, int width)
{
    // Keeps running edges at kFarEdge: x = kFarEdge - 10 plus a width of 50 gives kFarEdge.
    return std::min(x + width, kFarEdge);
}

// The columns a cell at \a column covers: at least 1, and none past the last column.
int boundedSpan(const ListCell *cell, int column, int columnCount)
{
    // A null cell, or a span of 0 or less, counts as 1. With 5 columns, a cell at column 4
    // spanning 3 gives min(3, 5 - 4 + 1) = 2.
    const int span = cell ? std::max(1, cell->ColumnSpan()) : 1;
    return std::min(span, columnCount - column + 1);
}

QColor inverted(const QColor &color)
{
    // Flips each channel and leaves the result opaque, so white becomes black. Highlighted cells
    // use this for both their colours.
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue());
}

} // namespace

void registerTessel()
{
    ControlFactory::registerControl(QStringLiteral("Tessel.ListviewEx"), createListviewEx);
}

// What one paint reads once: sizes, column widths and alignments.
struct ListviewEx::Geometry
{
    // Pixel height of one row, and also of the header band.
    int rowHeight = 0;
    // The surface minus any visible scroll bars, as layoutGrid last computed it.
    int clientWidth = 0;
    int clientHeight = 0;
    // The full contents width, including the area under a shown vertical bar; rows are filled out
    // to this edge.
    int surfaceWidth = 0;
    // Left edge of column 1: the negated horizontal scroll value.
    int x0 = 0;
    int firstRow = 1;
    // Client height divided by row height, rounded: 205 / 20 gives 10.
    int rowsShown = 0;
    // Pixel width of each column; slot 0 holds column 1, as width() reads it.
    std::vector<int> widths;
    std::vector<qint32> alignments;

    int columnCount() const { return static_cast<int>(widths.size()); }
    int width(int column) const { return widths[static_cast<size_t>(column - 1)]; }
};

// Order matters here. pxX and pxY must be set before any ListColumn is built, since a new column's
// width reads pxX. m_display must exist before InitProperties or any RequestRepaint call reaches
// it.
ListviewEx::ListviewEx(QWidget *parent)
    : QWidget(parent)
    , m_data(std::make_unique<ObjectData>())
    , m_widths(std::make_unique<TextWidths>())
    , m_backColor(SystemColor(5))
    , m_foreColor(SystemColor(8))
{
    ListviewExAccessible::install();
    // Twips per pixel, read once: widths are kept in twips.
    const qreal dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const qreal dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    m_data->pxX = std::max(1, qRound(1440 / dpiX));
    m_data->pxY = std::max(1, qRound(1440 / dpiY));
    // Every model change calls this through ObjectData, so setters on columns, rows and cells all
    // end in requestRepaint.
    m_data->RequestRepaint = [this] { requestRepaint(); };

    m_display = new ListviewExDisplay(this);
    m_display->setObjectName(QStringLiteral("Display"));
    m_vScrollFrame = new QWidget(this);
    m_vScrollFrame->setObjectName(QStringLiteral("VscrollFrame"));
    m_hScrollFrame = new QWidget(this);
    m_hScrollFrame->setObjectName(QStringLiteral("HscrollFrame"));
    m_cornerBox = new QWidget(this);
    m_cornerBox->setObjectName(QStringLiteral("CornerBox"));
    m_cornerBox->setAutoFillBackground(true);
    m_vScroll = new QScrollBar(Qt::Vertical, m_vScrollFrame);
    m_vScroll->setObjectName(QStringLiteral("VScroll"));
    m_hScroll = new QScrollBar(Qt::Horizontal, m_hScrollFrame);
    m_hScroll->setObjectName(QStringLiteral("HScroll"));
    for (QScrollBar *bar : { m_vScroll, m_hScroll }) {
        // The keyboard always stays with the surface.
        bar->setFocusPolicy(Qt::NoFocus);
        // Scroll values are 1-based: the vertical value is the first row shown, and 1 on either
        // bar means unscrolled.
        bar->setRange(1, 1);
        bar->setValue(1);
        // Until a layout shows a bar, a page is one step: Page Down then goes to the last row.
        bar->setPageStep(1);
        // Any scroll movement repaints the surface, which reads both values in paintGeometry.
        connect(bar, &QScrollBar::valueChanged, m_display, qOverload<>(&QWidget::update));
    }
    // Hidden until layoutGrid finds content that needs them.
    m_vScrollFrame->hide();
    m_hScrollFrame->hide();
    m_cornerBox->hide();
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_display);
    // 2000 by 1000 twips, rounded to pixels: at 15 twips per pixel that is 133 by 67, where (1000
    // + 7) / 15 = 67.
    setMinimumSize(pixels(2000), (1000 + m_data->pxY / 2) / m_data->pxY);
    resize(minimumSize());

    // Built on the shared ObjectData. Rows keeps the columns, which cells use to find their
    // column's alignment and rows use for key lookups.
    m_columns.reset(new ::Columns(m_data.get()));
    m_rows.reset(new ::Rows(m_data.get(), m_columns.get()));
    // Runs last, because it pushes colours into m_rows and sets the surface's font.
    InitProperties();
}

// The surface goes first: losing the focus as it goes must not reach the freed model. Then the
// rows: nothing is told about columns of a control that is going.
ListviewEx::~ListviewEx()
{
    delete m_display;
    m_rows.reset();
    m_columns.reset();
}

void ListviewEx::InitProperties()
{
    // The control colours reach the rows through SetControlColors; ListRow's colour getters fall
    // back to them when a row has none of its own.
    m_backColor = SystemColor(5);
    m_foreColor = SystemColor(8);
    m_rows->SetControlColors(m_backColor, m_foreColor);
    m_data->GridColor = SystemColor(0);
    m_data->GridIncrement = 1;
    // The container's font.
    m_display->setFont(parentWidget() ? parentWidget()->font() : QApplication::font());
    requestRepaint();
}

// Rounds to the nearest pixel. At 15 twips per pixel, 1500 twips gives (1500 + 7) / 15 = 100 and
// 22 twips gives 1. Results are capped at kFarEdge.
int ListviewEx::pixels(qint32 twips) const
{
    // In 64 bits: the half pixel added to the largest width would wrap round.
    const qint64 rounded = (qint64(twips) + m_data->pxX / 2) / m_data->pxX;
    return static_cast<int>(std::min<qint64>(rounded, kFarEdge));
}

void ListviewEx::notify(const char *name)
{
    // Each notifying setter sends its property's name as Latin-1 text.
    Q_EMIT propertyChanged(QLatin1String(name));
}

// ---- Properties ----

void ListviewEx::SetBackColor(OleColor color)
{
    m_backColor = color;
    m_rows->SetControlColors(m_backColor, m_foreColor);
    notify("BackColor");
}

void ListviewEx::SetForeColor(OleColor color)
{
    m_foreColor = color;
    m_rows->SetControlColors(m_backColor, m_foreColor);
    notify("ForeColor");
}

void ListviewEx::SetBorderStyle(qint32 style)
{
    // Only 0 (no frame) and 1 (sunken panel) are taken; any other value leaves the style
    // unchanged.
    if (style != 0 && style != 1)
        return;
    m_borderStyle = style;
    m_display->setFrameStyle(style == 1 ? QFrame::WinPanel | QFrame::Sunken : QFrame::NoFrame);
    // The frame changes the surface's contents rectangle, inside which the bar frames are placed.
    placeFrames();
    notify("BorderStyle");
    requestRepaint();
}

bool ListviewEx::Enabled() const
{
    // Enabled state lives on the surface, not on this widget, so disabling does not disable the
    // scroll bars.
    return m_display->isEnabled();
}

void ListviewEx::SetEnabled(bool enabled)
{
    m_display->setEnabled(enabled);
    notify("Enabled");
    requestRepaint();
}

QString ListviewEx::FontName() const
{
    return m_display->font().family();
}

void ListviewEx::SetFontName(const QString &name)
{
    QFont font = m_display->font();
    font.setFamily(name);
    m_display->setFont(font);
    notify("FontName");
    requestRepaint();
}

double ListviewEx::FontSize() const
{
    return m_display->font().pointSizeF();
}

void ListviewEx::SetFontSize(double size)
{
    // The negated test also refuses NaN, which compares false with every number.
    if (!(size > 0))
        return;
    QFont font = m_display->font();
    font.setPointSizeF(size);
    m_display->setFont(font);
    notify("FontSize");
    requestRepaint();
}

void ListviewEx::SetFontTransparent(bool transparent)
{
    m_fontTransparent = transparent;
    notify("FontTransparent");
    requestRepaint();
}

bool ListviewEx::FullRowSelect() const
{
    return m_data->FullRowSelect;
}

void ListviewEx::SetFullRowSelect(bool fullRow)
{
    m_data->FullRowSelect = fullRow;
    notify("FullRowSelect");
    requestRepaint();
}

bool ListviewEx::GridLines() const
{
    return m_data->GridLines;
}

void ListviewEx::SetGridLines(bool gridLines)
{
    m_data->GridLines = gridLines;
    notify("GridLines");
    requestRepaint();
}

qint32 ListviewEx::GridLineIncrement() const
{
    return m_data->GridIncrement;
}

void ListviewEx::SetGridLineIncrement(qint32 increment)
{
    // Values below 1 become 1, so 0 or a negative value still draws a line above every row.
    m_data->GridIncrement = std::max(1, increment);
    notify("GridLineIncrement");
    requestRepaint();
}

OleColor ListviewEx::GridColor() const
{
    return m_data->GridColor;
}

void ListviewEx::SetGridColor(OleColor color)
{
    m_data->GridColor = color;
}

bool ListviewEx::MultiSelect() const
{
    return m_data->MultiSelect;
}

void ListviewEx::SetMultiSelect(bool multiSelect)
{
    m_data->MultiSelect = multiSelect;
    notify("MultiSelect");
    requestRepaint();
}

void ListviewEx::SetMousePointer(qint32 pointer)
{
    // MousePointer indexes kPointers, 0 to 15; other values are ignored.
    if (pointer < 0 || pointer >= static_cast<qint32>(kPointers.size()))
        return;
    m_mousePointer = pointer;
    applyPointer(false);
    notify("MousePointer");
}

// With sizing, the surface shows a horizontal resize cursor while the bar frames keep arrows.
// Otherwise, pointer 0 unsets the cursor so each widget takes its parent's, and any other value
// applies its kPointers shape.
void ListviewEx::applyPointer(bool sizing)
{
    if (sizing) {
        m_display->setCursor(Qt::SizeHorCursor);
        m_vScrollFrame->setCursor(Qt::ArrowCursor);
        m_hScrollFrame->setCursor(Qt::ArrowCursor);
        return;
    }
    const Qt::CursorShape shape = kPointers[static_cast<size_t>(m_mousePointer)];
    for (QWidget *widget : { static_cast<QWidget *>(m_display), m_vScrollFrame, m_hScrollFrame }) {
        if (m_mousePointer == 0)
            widget->unsetCursor();
        else
            widget->setCursor(shape);
    }
}

void ListviewEx::setDesignMode(bool designMode)
{
    m_designMode = designMode;
    requestRepaint();
}

// ---- Stored settings ----

namespace {

qint32 readInt(const PropertyBag &bag, const char *name, qint32 fallback)
{
    bool ok = false;
    // Read as 64 bits so that both signed and unsigned 32-bit numbers fit before the range check.
    // For example, 4294967295 becomes -1 after the casts below.
    const qint64 value = bag.ReadProperty(QLatin1String(name), fallback).toLongLong(&ok);
    if (!ok)
        return fallback;
    // Colours arrive as signed or unsigned 32-bit values.
    if (value >= std::numeric_limits<qint32>::min() && value <= qint64(0xFFFFFFFFu))
        return static_cast<qint32>(static_cast<quint32>(value));
    // Values outside the signed minimum to 0xFFFFFFFF window, such as 2^32, give the fallback.
    return fallback;
}

bool readBool(const PropertyBag &bag, const char *name, bool fallback)
{
    const QVariant value = bag.ReadProperty(QLatin1String(name), fallback);
    // A value that cannot convert to bool gives the fallback rather than false.
    return value.canConvert<bool>() ? value.toBool() : fallback;
}

} // namespace

// Colours and border go through their setters, so they notify and update the rows and frames. The
// other values are written straight into the surface or ObjectData, followed by a single
// requestRepaint.
void ListviewEx::ReadProperties(const PropertyBag &bag)
{
    SetBackColor(readInt(bag, "BackColor", SystemColor(5)));
    SetForeColor(readInt(bag, "ForeColor", SystemColor(18)));
    const qint32 border = readInt(bag, "BorderStyle", 1);
    // Every value but 0 reads as 1, so an out-of-range stored style still gives a frame.
    SetBorderStyle(border == 0 ? 0 : 1);
    m_display->setEnabled(readBool(bag, "Enabled", true));
    QFont font = m_display->font();
    font.setFamily(
        bag.ReadProperty(QStringLiteral("FontName"), QStringLiteral("MS Sans Serif")).toString());
    bool sizeOk = false;
    const double size = bag.ReadProperty(QStringLiteral("FontSize"), 8.25).toDouble(&sizeOk);
    // A size that does not convert, or is not positive, falls back to 8.25 points.
    font.setPointSizeF(sizeOk && size > 0 ? size : 8.25);
    font.setBold(readBool(bag, "FontBold", false));
    font.setItalic(readBool(bag, "FontItalic", false));
    m_display->setFont(font);
    m_fontTransparent = readBool(bag, "FontTransparent", true);
    m_data->FullRowSelect = readBool(bag, "FullRowSelect", false);
    m_data->GridLines = readBool(bag, "GridLines", false);
    // Kept as read, even 0; drawing counts values below 1 as 1.
    m_data->GridIncrement = readInt(bag, "GridIncrement", 0);
    m_data->GridColor = readInt(bag, "GridColor", SystemColor(0));
    m_data->MultiSelect = readBool(bag, "MultiSelect", false);
    // With TabStop off the surface keeps click focus: the mouse can still focus it, but Tab
    // cannot.
    m_display->setFocusPolicy(readBool(bag, "TabStop", true) ? Qt::StrongFocus : Qt::ClickFocus);
    const qint32 pointer = readInt(bag, "MousePointer", 0);
    // Out-of-range pointer numbers become 0.
    m_mousePointer = pointer >= 0 && pointer < static_cast<qint32>(kPointers.size()) ? pointer : 0;
    requestRepaint();
}

void ListviewEx::WriteProperties(PropertyBag &bag) const
{
    const QFont font = m_display->font();
    bag.WriteProperty(QStringLiteral("BackColor"), m_backColor, SystemColor(5));
    bag.WriteProperty(QStringLiteral("ForeColor"), m_foreColor, SystemColor(18));
    bag.WriteProperty(QStringLiteral("BorderStyle"), m_borderStyle, 1);
    bag.WriteProperty(QStringLiteral("Enabled"), m_display->isEnabled(), true);
    bag.WriteProperty(QStringLiteral("FontName"), font.family(), QStringLiteral("MS Sans Serif"));
    bag.WriteProperty(QStringLiteral("FontSize"), font.pointSizeF(), 8.0);
    bag.WriteProperty(QStringLiteral("FontBold"), font.bold(), false);
    bag.WriteProperty(QStringLiteral("FontItalic"), font.italic(), false);
    bag.WriteProperty(QStringLiteral("FontTransparent"), m_fontTransparent, true);
    bag.WriteProperty(QStringLiteral("FullRowSelect"), m_data->FullRowSelect, false);
    bag.WriteProperty(QStringLiteral("GridLines"), m_data->GridLines, false);
    bag.WriteProperty(QStringLiteral("GridIncrement"), m_data->GridIncrement, 0);
    bag.WriteProperty(QStringLiteral("GridColor"), m_data->GridColor, SystemColor(0));
    bag.WriteProperty(QStringLiteral("MultiSelect"), m_data->MultiSelect, false);
    // TabStop is true only when the focus policy contains all of Qt::TabFocus's bits, as
    // StrongFocus does and ClickFocus does not.
    bag.WriteProperty(
        QStringLiteral("TabStop"), (m_display->focusPolicy() & Qt::TabFocus) == Qt::TabFocus, true);
    bag.WriteProperty(QStringLiteral("MousePointer"), m_mousePointer, 0);
}

// ---- Selection ----

ListRow *ListviewEx::SelectedRow() const
{
    // With multiple selection, this scans from row 1 and returns the first row whose flag is set.
    if (m_data->MultiSelect) {
        for (int i = 1; i <= m_rows->Count(); ++i) {
            if (m_rows->Item(i)->Selected())
                return m_rows->Item(i);
        }
        return nullptr;
    }
    // Single selection answers with the current row; 0 means there is none.
    return m_data->CurrentRow > 0 ? m_rows->Item(m_data->CurrentRow) : nullptr;
}

ListCell *ListviewEx::SelectedCell() const
{
    // Full-row selection has no selected cell in either selection mode.
    if (m_data->FullRowSelect)
        return nullptr;
    if (m_data->MultiSelect) {
        const ListRow *row = SelectedRow();
        if (!row)
            return nullptr;
        for (int c = 1; c <= m_columns->Count(); ++c) {
            if (ListCell *cell = row->Cell(c); cell && cell->Selected())
                return cell;
        }
        return nullptr;
    }
    // Single selection reads the SelectedRow and SelectedCell stored by selectStep and by mouse
    // presses, not the current position.
    if (m_data->SelectedRow <= 0 || m_data->SelectedCell <= 0)
        return nullptr;
    const ListRow *row = m_rows->Item(m_data->SelectedRow);
    return row ? row->Cell(m_data->SelectedCell) : nullptr;
}

void ListviewEx::selectStep(bool scrollAndEvent)
{
    // With multiple selection, moving the current position selects nothing, scrolls nothing and
    // sends no Click.
    if (m_data->MultiSelect)
        return;
    m_data->SelectedRow = m_data->CurrentRow;
    // The selected column is the owner of any span covering the current one. Current column 4,
    // under a cell at 2 spanning 3, selects column 2.
    m_data->SelectedCell = SpanOwner(m_data->CurrentRow, m_data->CurrentCell);
    ListviewExAccessible::notifyFocus(this);
    if (!scrollAndEvent)
        return;
    EnsureVisible();
    ListRow *row = m_rows->Item(m_data->CurrentRow);
    // Click carries the cell at CurrentCell itself, not its span owner. It is skipped when there
    // is no current row or column.
    if (row && m_data->CurrentCell >= 1 && m_data->CurrentCell <= m_columns->Count())
        Q_EMIT Click(row, row->Cell(m_data->CurrentCell));
}

bool ListviewEx::ReSort()
{
    // Returns false until Sort has run once; after that it sorts again by the stored column
    // position and order.
    if (m_columns->m_lastSortColumn <= 0)
        return false;
    m_columns->Sort(m_columns->m_lastSortColumn, m_columns->m_lastSortOrder);
    return true;
}

// ---- Layout ----

void ListviewEx::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The surface covers the whole control. The bars are placed over it, then layoutGrid sets
    // their ranges for the new size.
    m_display->setGeometry(rect());
    placeFrames();
    layoutGrid();
}

QSize ListviewEx::surfaceSize() const
{
    return m_display->contentsRect().size();
}

int ListviewEx::rowHeight() const
{
    // Font height plus 4 pixels; the header band is one row tall.
    return QFontMetrics(m_display->font()).height() + 4;
}

int ListviewEx::firstRow() const
{
    return m_vScroll->value();
}

int ListviewEx::horizontalOffset() const
{
    // The horizontal bar rests at 1, so the unscrolled offset is -1 and grows more negative as the
    // bar moves right.
    return -m_hScroll->value();
}

int ListviewEx::columnLeft(int column) const
{
    // Sums the widths of the columns before the given one; a position past the last column gives
    // the last column's right edge.
    int x = horizontalOffset();
    for (int c = 1; c < column && c <= m_columns->Count(); ++c)
        x = advance(x, pixels(m_columns->Item(c)->Width()));
    return x;
}

void ListviewEx::requestRepaint()
{
    // Only marks the layout stale and schedules a paint. Many model changes in a row therefore
    // cost one layoutGrid, which ensureLayout runs at the next paint or key press.
    m_layoutDirty = true;
    m_display->update();
}

void ListviewEx::ensureLayout()
{
    if (m_layoutDirty)
        layoutGrid();
}

// Decides which scroll bars show and sets their ranges; one bar appearing can make the other
// necessary, so the decision runs twice.
void ListviewEx::layoutGrid()
{
    m_layoutDirty = false;
    const QRect area = m_display->contentsRect();
    const int barWidth = m_vScroll->sizeHint().width();
    const int barHeight = m_hScroll->sizeHint().height();
    const int height = rowHeight();
    // The content width is the column widths plus 6 pixels.
    int contentWidth = 6;
    for (int c = 1; c <= m_columns->Count(); ++c)
        contentWidth = advance(contentWidth, pixels(m_columns->Item(c)->Width()));

    // The passes start from what is visible now, so the first estimate already leaves out bars
    // that are shown.
    bool vShown = m_vScrollFrame->isVisibleTo(this);
    bool hShown = m_hScrollFrame->isVisibleTo(this);
    int clientWidth = area.width() - (vShown ? barWidth : 0);
    int clientHeight = area.height() - (hShown ? barHeight : 0);
    int fullRows = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // One row is taken off for the header. Client height 200 with row height 20 gives round(10
        // - 1) = 9 full rows, and the vertical bar shows from 9 rows on.
        fullRows = static_cast<int>(std::nearbyint(double(clientHeight) / height - 1));
        vShown = m_rows->Count() >= fullRows;
        clientWidth = area.width() - (vShown ? barWidth : 0);
        hShown = clientWidth < contentWidth;
        clientHeight = area.height() - (hShown ? barHeight : 0);
    }
    fullRows = static_cast<int>(std::nearbyint(double(clientHeight) / height - 1));
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;

    if (vShown) {
        // With 100 rows and 9 full rows, the first row shown can go up to 93, and a page step
        // moves 9 rows.
        m_vScroll->setRange(1, std::max(1, m_rows->Count() - fullRows + 2));
        m_vScroll->setSingleStep(1);
        m_vScroll->setPageStep(std::max(fullRows, 1));
    } else {
        // A hidden bar goes back to 1, so content that now fits is no longer scrolled.
        m_vScroll->setValue(1);
    }
    if (hShown) {
        // Scrolls by pixels: 1000 pixels of content in a 700-pixel client gives range 1 to 300, a
        // single step of 31 and a page step of 700.
        const int max = contentWidth - clientWidth;
        m_hScroll->setRange(1, std::max(1, max));
        m_hScroll->setSingleStep(max / 10 + 1);
        m_hScroll->setPageStep(std::max(1, clientWidth));
    } else {
        m_hScroll->setValue(1);
    }
    m_vScrollFrame->setVisible(vShown);
    m_hScrollFrame->setVisible(hShown);
    // The corner box fills the square where both bars meet.
    m_cornerBox->setVisible(vShown && hShown);
    placeFrames();
}

// The bars lie inside the surface's border, along its right and bottom edges.
void ListviewEx::placeFrames()
{
    const QRect area = m_display->contentsRect();
    const int barWidth = m_vScroll->sizeHint().width();
    const int barHeight = m_hScroll->sizeHint().height();
    const bool vShown = m_vScrollFrame->isVisibleTo(this);
    const bool hShown = m_hScrollFrame->isVisibleTo(this);
    // The surface covers this widget exactly, so its contents rect is also in this widget's
    // coordinates and puts the bars inside the surface's frame.
    const QRect vFrame(area.right() - barWidth + 1, area.top(), barWidth,
        area.height() - (hShown ? barHeight : 0));
    const QRect hFrame(area.left(), area.bottom() - barHeight + 1,
        area.width() - (vShown ? barWidth : 0), barHeight);
    m_vScrollFrame->setGeometry(vFrame);
    m_vScroll->setGeometry(0, 0, vFrame.width(), vFrame.height());
    m_hScrollFrame->setGeometry(hFrame);
    m_hScroll->setGeometry(0, 0, hFrame.width(), hFrame.height());
    // Placed at the vertical bar's left and the horizontal bar's top; it is only visible when both
    // bars are.
    m_cornerBox->setGeometry(vFrame.left(), hFrame.top(), barWidth, barHeight);
    // Raised every time so the frames stay above the surface, a sibling that covers the same area.
    for (QWidget *widget : { m_vScrollFrame, m_hScrollFrame, m_cornerBox })
        widget->raise();
}

// ---- Hit tests ----

int ListviewEx::RowAt(int y) const
{
    // y divided by the row height counts from the header band. With row height 20 and first row 5,
    // y = 10 gives 4, which is the header, and y = 45 gives 6.
    const int r = y / rowHeight() + firstRow() - 1;
    if (r == firstRow() - 1)
        return -1;
    // Space below the last row answers 0, so callers can tell it apart from the header's -1.
    if (r > m_rows->Count())
        return 0;
    return r;
}

int ListviewEx::ColumnAt(int x) const
{
    // The first column whose right edge lies beyond x is the answer; x right of the last column
    // gives 0.
    int right = horizontalOffset();
    for (int c = 1; c <= m_columns->Count(); ++c) {
        right = advance(right, pixels(m_columns->Item(c)->Width()));
        if (right > x)
            return c;
    }
    return 0;
}

int ListviewEx::BorderAt(int x) const
{
    int right = horizontalOffset();
    for (int c = 1; c <= m_columns->Count(); ++c) {
        right = advance(right, pixels(m_columns->Item(c)->Width()));
        // Each border grabs within 6 pixels on either side. Where columns are narrower than that,
        // the leftmost matching border is taken.
        if (std::abs(right - x) < kBorderReach)
            return c;
    }
    return 0;
}

int ListviewEx::SpanOwner(int row, int column) const
{
    const ListRow *listRow = m_rows->Item(row);
    // A row that does not exist gives 0.
    if (!listRow)
        return 0;
    // The column is clamped first: 0 means column 1, anything past the end means the last, and
    // with no columns c is 1.
    const int c = std::clamp(column, 1, std::max(1, m_columns->Count()));
    // Walks left for a cell whose span reaches c. With a cell at 2 spanning 3, column 4 checks k =
    // 3 (span 1, not above 1), then k = 2 (span 3, above 2), and answers 2.
    for (int k = c - 1; k >= 1; --k) {
        const ListCell *cell = listRow->Cell(k);
        // Compared as a distance: a span may be as large as the type allows.
        if (cell && cell->ColumnSpan() > c - k)
            return k;
    }
    return c;
}

// ---- Scrolling and sizing ----

void ListviewEx::EnsureVisible()
{
    // Runs layout first, since the client size and scroll ranges below come from layoutGrid.
    ensureLayout();
    const int height = rowHeight();
    // Two rows are taken off here: the header and one partly shown row. Client height 200 with row
    // height 20 leaves 8 rows that must fit.
    const int fullRows = static_cast<int>(std::nearbyint(double(m_clientHeight) / height - 2));
    const int current = m_data->CurrentRow;
    // A row below the view scrolls down just far enough to put it at the bottom: row 30 with 8
    // rows gives first row 23. A row above the view scrolls it to the top.
    if (current > fullRows + m_vScroll->value() - 1)
        m_vScroll->setValue(std::min(m_vScroll->maximum(), current - fullRows + 1));
    else if (current < m_vScroll->value())
        m_vScroll->setValue(std::max(1, current));

    const ListColumn *column = m_columns->Item(m_data->CurrentCell);
    const int width = column ? pixels(column->Width()) : 0;
    // With no current column, or a column of zero width, the horizontal position stays.
    if (width <= 0)
        return;
    // Measured from the unscrolled start, in the same pixels as the horizontal bar's values.
    const int left = columnLeft(m_data->CurrentCell) - horizontalOffset();
    if (left + width > m_hScroll->value() + m_clientWidth)
        m_hScroll->setValue(std::min(m_hScroll->maximum(), left + width - m_clientWidth));
    else if (left < m_hScroll->value())
        m_hScroll->setValue(std::max(1, left));
}

// Sized from the last column to the first, so that a spanning cell is measured against the
// already sized columns to its right.
void ListviewEx::AutosizeColumns()
{
    m_widths->setFont(m_display->font());
    const int count = m_columns->Count();
    for (int c = count; c >= 1; --c) {
        ListColumn *column = m_columns->Item(c);
        // Starts from the caption's width in the column's font variant, so the caption counts like
        // any cell before the clamp below.
        int widest = m_widths->width(
            TextWidths::variant(column->FontBold(), column->FontItalic()), column->Name());
        for (const auto &row : m_rows->m_items) {
            const ListCell *cell = row->Cell(c);
            if (!cell || cell->Text().isEmpty())
                continue;
            int width = m_widths->width(
                TextWidths::variant(cell->FontBold(), cell->FontItalic()), cell->Text());
            // A spanning cell only claims what the covered columns to its right do not already
            // give. For example, 250 pixels of text spanning into a 100-pixel column counts as
            // 150.
            const int last = c + boundedSpan(cell, c, count) - 1;
            // Stops subtracting once the remaining width is 0 or less.
            for (int k = c + 1; k <= last && width > 0; ++k)
                width -= pixels(m_columns->Item(k)->Width());
            widest = std::max(widest, width);
        }
        // Text width is kept between 30 and 300 pixels, then the 7-pixel margin on each side is
        // added, giving 44 to 314 pixels.
        const int pixelsWide = std::clamp(widest, 30, 300) + 2 * kTextMargin;
        // Written to the field directly, so the loop does not request a repaint per column; one
        // request follows the loop.
        column->m_width = pixelsWide * m_data->pxX;
    }
    requestRepaint();
}

// ---- Drawing ----

QColor ListviewEx::color(OleColor color) const
{
    // Colour values are converted with the surface's palette passed along.
    return OleColorToQColor(color, m_display->palette());
}

// Client sizes come from the last layout, so callers run ensureLayout first, as drawSurface does.
ListviewEx::Geometry ListviewEx::paintGeometry() const
{
    Geometry g;
    g.rowHeight = rowHeight();
    g.clientWidth = m_clientWidth;
    g.clientHeight = m_clientHeight;
    g.surfaceWidth = m_display->contentsRect().width();
    g.x0 = horizontalOffset();
    g.firstRow = firstRow();
    g.rowsShown = static_cast<int>(std::nearbyint(double(g.clientHeight) / g.rowHeight));
    for (int c = 1; c <= m_columns->Count(); ++c) {
        g.widths.push_back(pixels(m_columns->Item(c)->Width()));
        g.alignments.push_back(m_columns->Item(c)->Alignment());
    }
    return g;
}

QImage ListviewEx::renderImage(qreal devicePixelRatio)
{
    const QSize size = surfaceSize();
    // The image is sized in device pixels and given its ratio, so drawSurface paints in the same
    // logical coordinates as on screen.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // Starts transparent; drawSurface then fills the whole surface with the back colour.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawSurface(painter);
    return image;
}

// The whole surface, every time: background, header, the rows that fit, grid lines.
void ListviewEx::drawSurface(QPainter &painter)
{
    ensureLayout();
    // The width cache is given the current font before any text is measured or drawn.
    m_widths->setFont(m_display->font());
    const Geometry g = paintGeometry();
    painter.fillRect(QRect(QPoint(0, 0), surfaceSize()), color(m_backColor));
    // In design mode only the object name is drawn, in font variant 0 at the top left.
    if (m_designMode) {
        painter.setPen(color(m_foreColor));
        painter.setFont(m_widths->font(0));
        painter.drawText(QPoint(1, m_widths->metrics(0).ascent()),
            QStringLiteral("ListviewEx (") + objectName() + u')');
        return;
    }
    // With FontTransparent off, text is drawn on an opaque box in the control's back colour.
    if (!m_fontTransparent) {
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(color(m_backColor));
    }
    drawHeader(painter, g);

    const int increment = std::max(1, m_data->GridIncrement);
    const QColor gridColor = color(m_data->GridColor);
    // Draws from the first visible row to rowsShown rows further, stopping at the last row. y
    // starts one row down, below the header.
    const int last = std::min(g.firstRow + g.rowsShown, m_rows->Count());
    int y = g.rowHeight;
    for (int i = g.firstRow; i <= last; ++i) {
        const ListRow &row = *m_rows->Item(i);
        drawRow(painter, g, row, y);
        if (m_data->GridLines)
            drawRowGridLines(painter, g, row, y);
        y += g.rowHeight;
    }
    // Clears the space under the last drawn row, down to the client height.
    painter.fillRect(QRect(0, y + 1, g.clientWidth + 1, g.clientHeight - y), color(m_backColor));
    if (!m_data->GridLines)
        return;
    painter.setPen(gridColor);
    // Vertical lines through the empty area below the rows, stopping after the first line past the
    // client width.
    int x = g.x0;
    for (int c = 1; c <= g.columnCount(); ++c) {
        x += g.width(c);
        painter.drawLine(x, y, x, g.clientHeight);
        if (x > g.clientWidth)
            break;
    }
    // Row numbers continue past the last row, so with increment 3 the lines still fall above rows
    // 1, 4, 7 and on, whether those rows exist or not. The count starts one past the last drawn
    // row, or at the first visible row when none were drawn.
    for (int i = std::max(last, g.firstRow - 1) + 1; i <= g.firstRow + g.rowsShown; ++i) {
        if ((i - 1) % increment == 0)
            painter.drawLine(0, y, g.clientWidth, y);
        y += g.rowHeight;
    }
}

void ListviewEx::drawHeader(QPainter &painter, const Geometry &g)
{
    int x = g.x0;
    const ListColumn *last = nullptr;
    for (int c = 1; c <= g.columnCount(); ++c) {
        const ListColumn *column = m_columns->Item(c);
        const int width = g.width(c);
        // One pixel wider and taller than the column, so neighbouring buttons share their edge
        // line.
        const QRect box(x, 0, width + 1, g.rowHeight + 1);
        const QColor back = color(column->BackColor());
        painter.fillRect(box, back);
        const QPalette edge(back);
        // The caption pressed with the mouse is drawn sunken until the release.
        if (c == m_pressedHeader)
            qDrawShadePanel(&painter, box, edge, true, 1);
        else
            qDrawWinButton(&painter, box, edge, false);
        const int font = TextWidths::variant(column->FontBold(), column->FontItalic());
        painter.setFont(m_widths->font(font));
        painter.setPen(color(column->ForeColor()));
        drawCellText(
            painter, font, x, 0, width, column->Name(), g.alignments[static_cast<size_t>(c - 1)]);
        x += width;
        last = column;
        // Stops after the first caption that reaches past the client width.
        if (x > g.clientWidth)
            break;
    }
    // The space right of the last caption is filled as a blank button in the last drawn column's
    // colour.
    if (last && x < g.clientWidth) {
        const QRect rest(x, 0, g.clientWidth - x + 1, g.rowHeight + 1);
        const QColor back = color(last->BackColor());
        painter.fillRect(rest, back);
        qDrawWinButton(&painter, rest, QPalette(back), false);
    }
}

void ListviewEx::drawRow(QPainter &painter, const Geometry &g, const ListRow &row, int y)
{
    const bool current = m_data->CurrentRow == row.Index();
    // A full-row highlight follows the row's flag with multiple selection, and the current row
    // otherwise.
    const bool rowHighlight
        = m_data->FullRowSelect && (m_data->MultiSelect ? row.Selected() : current);
    const bool rowFocus = m_data->FullRowSelect && current && m_data->HaveFocus;
    const int count = g.columnCount();
    int x = g.x0;
    // c advances by each cell's span, so covered columns are never drawn. x still advances for
    // cells scrolled off to the left.
    for (int c = 1; c <= count;) {
        const ListCell *cell = row.Cell(c);
        const int span = boundedSpan(cell, c, count);
        int width = 0;
        // A span's width is the sum of its columns' widths, capped at kFarEdge.
        for (int k = c; k < c + span; ++k)
            width = advance(width, g.width(k));
        // Cells lying wholly left of the view (right edge at or before 0) are skipped, and a
        // missing cell draws nothing.
        if (cell && x + width > 0) {
            const bool currentCell = !m_data->FullRowSelect && current && m_data->CurrentCell == c;
            // In cell mode, the highlight follows the cell's flag with multiple selection and the
            // current cell otherwise. In full-row mode the row decides.
            const bool highlight = rowHighlight
                || (!m_data->FullRowSelect
                    && (m_data->MultiSelect ? cell->Selected() : currentCell));
            QColor back = color(cell->BackColor());
            QColor fore = color(cell->ForeColor());
            // Highlighting inverts both colours rather than using the palette's highlight.
            if (highlight) {
                back = inverted(back);
                fore = inverted(fore);
            }
            // The box starts one pixel in from the column's left edge.
            const QRect box(x + 1, y + 1, width, g.rowHeight);
            painter.fillRect(box, back);
            // The dotted rectangle marks the current cell only while the control has focus.
            if (currentCell && m_data->HaveFocus) {
                painter.setPen(QPen(fore, 1, Qt::DotLine));
                painter.drawRect(box.adjusted(1, 1, -2, -2));
            }
            const int font = TextWidths::variant(cell->FontBold(), cell->FontItalic());
            painter.setFont(m_widths->font(font));
            painter.setPen(fore);
            drawCellText(painter, font, x, y, width, cell->Text(), cell->Alignment());
        }
        x += width;
        c += span;
        // Stops once past the full surface width, including the area under a vertical bar.
        if (x > g.surfaceWidth)
            break;
    }
    // The rest of the row, right of the last column, takes the control's back colour, inverted
    // when the whole row is highlighted.
    const QColor rest = rowHighlight ? inverted(color(m_backColor)) : color(m_backColor);
    painter.fillRect(QRect(x + 1, y + 1, g.surfaceWidth - x, g.rowHeight), rest);
    // Full-row focus is one dotted rectangle across the whole surface width, in the row's fore
    // colour.
    if (rowFocus) {
        painter.setPen(QPen(color(row.ForeColor()), 1, Qt::DotLine));
        painter.drawRect(QRect(1, y + 2, g.surfaceWidth - 1, g.rowHeight - 2));
    }
}

// Lines separate spans, never the columns inside one; a top line every GridIncrement rows,
// counted from the first row of the list.
void ListviewEx::drawRowGridLines(QPainter &painter, const Geometry &g, const ListRow &row, int y)
{
    painter.setPen(color(m_data->GridColor));
    const int count = g.columnCount();
    int right = g.x0;
    int spanEnd = 0;
    for (int c = 1; c <= count; ++c) {
        right += g.width(c);
        // spanEnd is the last column of the span starting at c. A cell at 2 spanning 2 sets
        // spanEnd to 3, so lines fall after columns 1 and 3 but not after 2.
        if (c > spanEnd)
            spanEnd = c + boundedSpan(row.Cell(c), c, count) - 1;
        // Lines left of the view are not drawn.
        if (c == spanEnd && right > 0)
            painter.drawLine(right, y, right, y + g.rowHeight + 2);
        if (right > g.clientWidth)
            break;
    }
    // With increment 2 the top lines fall above rows 1, 3, 5 and on.
    if ((row.Index() - 1) % std::max(1, m_data->GridIncrement) == 0)
        painter.drawLine(0, y, g.clientWidth, y);
}

// Text inside a width with 7-pixel margins, shortened with "..." when it does not fit.
void ListviewEx::drawCellText(QPainter &painter, int fontVariant, int x, int y, int width,
    const QString &text, qint32 alignment)
{
    // Nothing is drawn for empty text or an alignment outside lvexAlignLeft to lvexAlignCenter.
    if (text.isEmpty() || alignment < lvexAlignLeft || alignment > lvexAlignCenter)
        return;
    const QFontMetrics &metrics = m_widths->metrics(fontVariant);
    // A left part with as many characters as the cell has pixels is too wide for it, unless many
    // of them take no room, which measuring it tells. Nothing beyond such a part can show, and
    // measuring all of a long text would cost every paint.
    qsizetype considered = text.size();
    // Prefix lengths double until one does not fit. For a 100-pixel cell and 1000 characters this
    // measures 100, then 200, 400 and 800 characters, stopping at the first prefix that is too
    // wide.
    for (qsizetype part = std::max(width, 1); part < text.size(); part *= 2) {
        if (metrics.horizontalAdvance(text.left(part)) + 2 * kTextMargin > width) {
            considered = part;
            break;
        }
    }
    QString shown = text;
    // The full text is measured through the width cache only when no shorter limit was found.
    int textWidth = considered == text.size() ? m_widths->width(fontVariant, text) : 0;
    // The text is shortened when a limit was found, or when the full text plus margins is wider
    // than the cell.
    if (considered < text.size() || textWidth + 2 * kTextMargin > width) {
        const QString dots = QStringLiteral("...");
        // The longest left part that fits with the dots.
        qsizetype low = 0;
        qsizetype high = considered - 1;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            // A binary search for the largest prefix whose text, dots and margins are strictly
            // narrower than the cell. mid rounds up, so low always moves.
            if (metrics.horizontalAdvance(text.left(mid) + dots) + 2 * kTextMargin < width)
                low = mid;
            else
                high = mid - 1;
        }
        // A prefix must not end inside a surrogate pair, so one that would split a pair loses its
        // high half.
        if (low > 0 && text.at(low - 1).isHighSurrogate())
            --low;
        shown.clear();
        if (low > 0) {
            shown = text.left(low) + dots;
        } else {
            // With no room for even one character, three, two and then one dot are tried against 4
            // pixels of margin; if none fits, nothing is drawn.
            for (const QString &candidate : { dots, QStringLiteral(".."), QStringLiteral(".") }) {
                if (metrics.horizontalAdvance(candidate) + 4 < width) {
                    shown = candidate;
                    break;
                }
            }
        }
        if (shown.isEmpty())
            return;
        textWidth = metrics.horizontalAdvance(shown);
    }
    // Left-aligned text starts 7 pixels in, right-aligned text ends 7 pixels before the edge, and
    // centred text is placed by halving both widths.
    int left = x + kTextMargin;
    if (alignment == lvexAlignRight)
        left = x + width - kTextMargin - textWidth;
    else if (alignment == lvexAlignCenter)
        left = x + width / 2 - textWidth / 2;
    // The baseline is 2 pixels below the row's top, plus the font's ascent.
    painter.drawText(QPoint(left, y + 2 + metrics.ascent()), shown);
}

// ---- Input ----

void ListviewEx::displayMousePress(QMouseEvent *event, const QPoint &at)
{
    // In design mode the grid takes no mouse input.
    if (m_designMode)
        return;
    // The press point is kept for the Click decided on release.
    m_pressPoint = at;
    m_afterDoubleClick = false;
    const int r = RowAt(at.y());
    // A press in the header band either starts a column resize or presses a caption; it selects
    // nothing.
    if (r == -1) {
        // A border grabs the press even right of the last column, where the pointer shows it.
        if (const int border = BorderAt(at.x())) {
            m_resizeColumn = border;
            return;
        }
        // ColumnAt gives 0 right of the last column, which presses no caption.
        m_pressedHeader = ColumnAt(at.x());
        m_display->update();
        return;
    }
    // A press below the last row (r = 0) does nothing. A press inside a span targets the span's
    // owner column.
    const int c = r > 0 ? SpanOwner(r, ColumnAt(at.x())) : 0;
    if (r <= 0 || c <= 0)
        return;
    m_data->CurrentRow = r;
    m_data->CurrentCell = c;
    // No scroll and no Click on press; Click comes on release.
    selectStep(false);
    ListRow *row = m_rows->Item(r);
    ListCell *cell = row->Cell(c);
    if (m_data->MultiSelect) {
        // With multiple selection a press toggles both the row's flag and the cell's flag, in
        // full-row mode as well.
        row->m_selected = !row->m_selected;
        if (cell)
            cell->m_selected = !cell->m_selected;
    } else {
        // c is already a span owner, so this matches what selectStep stored.
        m_data->SelectedRow = r;
        m_data->SelectedCell = c;
    }
    // The button mask holds only the button that changed, not every held button.
    Q_EMIT MouseDown(
        KeyCodes::buttonMask(event->button()), KeyCodes::shiftMask(event->modifiers()), row, cell);
    requestRepaint();
}

void ListviewEx::displayMouseMove(QMouseEvent *event, const QPoint &at)
{
    if (m_designMode)
        return;
    // While a border is dragged, the column's left edge stays put and its width follows the
    // pointer, never below 20 pixels. With the left edge at 100 and the pointer at 110 the width
    // is 20 pixels, or 300 twips at 15. No move events are sent.
    if (m_resizeColumn > 0) {
        ListColumn *column = m_columns->Item(m_resizeColumn);
        const int width = std::max(kMinColumnWidth, at.x() - columnLeft(m_resizeColumn));
        column->SetWidth(width * m_data->pxX);
        return;
    }
    const int height = rowHeight();
    // The resize cursor shows over a header border only while the control uses the default
    // pointer.
    applyPointer(at.y() < height && BorderAt(at.x()) > 0 && m_mousePointer == 0);
    // Move events carry every held button.
    const int button = KeyCodes::buttonMask(event->buttons());
    const int shift = KeyCodes::shiftMask(event->modifiers());
    const int r = RowAt(at.y());
    const int c = ColumnAt(at.x());
    // Rows send MouseMove with the cell under the pointer (not its span owner). The header sends
    // HeaderMouseMove, and space below the rows sends MouseMove with no row or cell.
    if (r > 0) {
        ListRow *row = m_rows->Item(r);
        Q_EMIT MouseMove(button, shift, row, c > 0 ? row->Cell(c) : nullptr);
    } else if (r == -1) {
        Q_EMIT HeaderMouseMove(button, shift, c > 0 ? m_columns->Item(c) : nullptr);
    } else {
        Q_EMIT MouseMove(button, shift, nullptr, nullptr);
    }
}

void ListviewEx::displayMouseRelease(QMouseEvent *event, const QPoint &at)
{
    if (m_designMode)
        return;
    const int button = KeyCodes::buttonMask(event->button());
    // Ending a drag sets the final width and consumes the release, so no MouseUp, HeaderClick or
    // Click follows.
    if (m_resizeColumn > 0) {
        ListColumn *column = m_columns->Item(m_resizeColumn);
        const int width = std::max(kMinColumnWidth, at.x() - columnLeft(m_resizeColumn));
        column->SetWidth(width * m_data->pxX);
        m_resizeColumn = 0;
        return;
    }
    // Releasing anywhere raises a pressed caption again.
    if (m_pressedHeader > 0) {
        m_pressedHeader = 0;
        m_display->update();
    }
    const int r = RowAt(at.y());
    const int c = ColumnAt(at.x());
    // MouseUp needs a row and a column under the pointer. HeaderClick goes to the caption under
    // the release point, wherever the press was.
    if (r > 0 && c > 0) {
        ListRow *row = m_rows->Item(r);
        Q_EMIT MouseUp(button, KeyCodes::shiftMask(event->modifiers()), row, row->Cell(c));
    } else if (r == -1 && c > 0) {
        Q_EMIT HeaderClick(m_columns->Item(c));
    }
    // A click is a left press and release on the surface; the press point decides the cell.
    const bool click = !m_afterDoubleClick && event->button() == Qt::LeftButton
        && QRect(QPoint(0, 0), surfaceSize()).contains(at);
    // Cleared here, so only the release right after a double click loses its Click.
    m_afterDoubleClick = false;
    if (!click)
        return;
    const int pressRow = RowAt(m_pressPoint.y());
    // Uses the pressed column's span owner, so a release elsewhere on the surface still clicks the
    // cell that was pressed.
    const int owner = SpanOwner(pressRow, ColumnAt(m_pressPoint.x()));
    if (pressRow > 0 && owner > 0) {
        ListRow *row = m_rows->Item(pressRow);
        Q_EMIT Click(row, row->Cell(owner));
    }
}

void ListviewEx::displayDoubleClick(const QPoint &at)
{
    if (m_designMode)
        return;
    m_pressPoint = at;
    // Marks the coming release so that it does not also send Click.
    m_afterDoubleClick = true;
    const int r = RowAt(at.y());
    // DblClick goes to the owner of any span under the pointer.
    const int owner = SpanOwner(r, ColumnAt(at.x()));
    if (r > 0 && owner > 0) {
        ListRow *row = m_rows->Item(r);
        Q_EMIT DblClick(row, row->Cell(owner));
    }
}

void ListviewEx::displayKeyPress(QKeyEvent *event)
{
    using namespace KeyCodes;
    // Layout first, so the page step matches the current size.
    ensureLayout();
    const int vk = virtualKey(event);
    const int shift = shiftMask(event->modifiers());
    const int rowCount = m_rows->Count();
    const int columnCount = m_columns->Count();
    const int page = m_vScroll->pageStep();
    const int oldRow = m_data->CurrentRow;
    const int oldCell = m_data->CurrentCell;
    int row = oldRow;
    int cell = oldCell;
    switch (vk) {
    case VK_UP:
        // Up stops at row 1; with no current row (0) it also moves to 1.
        row = std::max(1, row - 1);
        break;
    case VK_DOWN:
        row = std::max(1, std::min(rowCount, row + 1));
        break;
    case VK_LEFT:
        // Left moves to the owner of the column before, so it lands on a spanning cell's first
        // column; at column 1 it stays at 1.
        cell = std::max(1, SpanOwner(row, cell - 1));
        break;
    case VK_RIGHT:
        // Right jumps past the current cell's span: at column 2 with span 3 it tries column 5,
        // capped at the column count.
        if (const ListRow *current = m_rows->Item(row)) {
            if (const ListCell *currentCell = current->Cell(cell))
                cell = std::min(columnCount,
                    SpanOwner(row, cell + boundedSpan(currentCell, cell, columnCount)));
        }
        break;
    case VK_NEXT:
        // A page moves the page step minus 2 rows, at least 1, so a page step of 9 moves 7. Shift,
        // or a page step of 1, goes straight to the last row; Page Up mirrors this towards row 1.
        if (rowCount > 0)
            row = (shift == 1 || page == 1) ? rowCount
                                            : std::min(rowCount, row + std::max(1, page - 2));
        break;
    case VK_PRIOR:
        row = (shift == 1 || page == 1) ? 1 : std::max(1, row - std::max(1, page - 2));
        break;
    case VK_END:
        // End moves to the owner of the last column. Pressing it again from the last column, or
        // Shift+End, also goes to the last row; Home mirrors this.
        if (const int owner = SpanOwner(row, columnCount))
            cell = owner;
        if ((shift == 1 || oldCell == columnCount) && rowCount > 0)
            row = rowCount;
        break;
    case VK_HOME:
        if (const int owner = SpanOwner(row, 1))
            cell = owner;
        if (shift == 1 || oldCell == 1)
            row = 1;
        break;
    case VK_SPACE:
        // With multiple selection, Space toggles the row's flag in full-row mode and the current
        // cell's flag otherwise. In both selection modes it sends Click without moving.
        if (ListRow *current = m_rows->Item(row)) {
            ListCell *currentCell = current->Cell(cell);
            if (m_data->MultiSelect) {
                if (m_data->FullRowSelect)
                    current->m_selected = !current->m_selected;
                else if (currentCell)
                    currentCell->m_selected = !currentCell->m_selected;
                requestRepaint();
            }
            Q_EMIT Click(current, currentCell);
        }
        break;
    default:
        break;
    }
    // Any change of position goes through selectStep, which scrolls it into view and sends Click
    // in single selection.
    if (row != oldRow || cell != oldCell) {
        m_data->CurrentRow = row;
        m_data->CurrentCell = cell;
        selectStep(true);
        requestRepaint();
    }
    // KeyDown goes out for every key, with 0 for keys that have no virtual-key code. KeyPress
    // carries only the first UTF-16 unit of the typed text.
    Q_EMIT KeyDown(vk, shift);
    if (!event->text().isEmpty())
        Q_EMIT KeyPress(event->text().at(0).unicode());
}

void ListviewEx::displayFocus(bool focus)
{
    // HaveFocus decides whether drawRow draws the dotted focus rectangles.
    m_data->HaveFocus = focus;
    requestRepaint();
}
