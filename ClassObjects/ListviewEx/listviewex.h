#pragma once

#include "columns.h"
#include "rows.h"
#include "tessel_global.h"

#include <QWidget>

#include <memory>

class ListviewExDisplay;
class PropertyBag;
class QImage;
class QPainter;
class QScrollBar;
struct ObjectData;
class TextWidths;

/// \brief An owner-drawn grid: a header row of column captions over rows of cells that may span
/// columns, with per-cell colours and fonts, grid lines, single or multiple selection by cell or
/// by row, keyboard navigation, column resizing by dragging header borders and its own scroll
/// bars. Created by ControlFactory as "Tessel.ListviewEx".
///
/// Content is reached through Columns() and Rows(). Widths are in twips (the screen's twips per
/// pixel, normally 15). Colours are OLE colour values (see OleColor). Events are signals; mouse
/// and keyboard events carry the platform-neutral codes of KeyCodes (virtual keys, shift masks
/// 1 Shift / 2 Ctrl / 4 Alt, buttons 1 left / 2 right / 4 middle).
class TESSEL_EXPORT ListviewEx : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint32 BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(qint32 ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(qint32 BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(bool FontTransparent READ FontTransparent WRITE SetFontTransparent)
    Q_PROPERTY(bool FullRowSelect READ FullRowSelect WRITE SetFullRowSelect)
    Q_PROPERTY(bool GridLines READ GridLines WRITE SetGridLines)
    Q_PROPERTY(qint32 GridLineIncrement READ GridLineIncrement WRITE SetGridLineIncrement)
    Q_PROPERTY(qint32 GridColor READ GridColor WRITE SetGridColor)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(qint32 MousePointer READ MousePointer WRITE SetMousePointer)

public:
    /// A new instance: system window colours, the container's font, no columns or rows.
    explicit ListviewEx(QWidget *parent = nullptr);
    ~ListviewEx() override;

    // The methods are invokable, so that a caller holding the control by its identifier reaches
    // them by name, as it reaches the properties.
    Q_INVOKABLE ::Columns *Columns() const { return m_columns.get(); }
    Q_INVOKABLE ::Rows *Rows() const { return m_rows.get(); }
    /// Multi-select: the first selected row; single-select: the current row; or nullptr.
    Q_INVOKABLE ListRow *SelectedRow() const;
    /// nullptr with FullRowSelect; multi-select: the first selected cell of the first selected
    /// row; single-select: the selected cell; or nullptr.
    Q_INVOKABLE ListCell *SelectedCell() const;
    /// Fits every column's width to its caption and cells, between 30 and 300 pixels plus the
    /// 14-pixel margins.
    Q_INVOKABLE void AutosizeColumns();
    /// Scrolls so that the current cell is visible.
    Q_INVOKABLE void EnsureVisible();
    /// Repeats the last Columns::Sort; false when there was none.
    Q_INVOKABLE bool ReSort();

    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor color);
    OleColor ForeColor() const { return m_foreColor; }
    void SetForeColor(OleColor color);
    /// 0 none, 1 fixed single; other values are refused.
    qint32 BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(qint32 style);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    QString FontName() const;
    void SetFontName(const QString &name);
    /// In points; sizes of 0 or less are refused.
    double FontSize() const;
    void SetFontSize(double size);
    bool FontTransparent() const { return m_fontTransparent; }
    void SetFontTransparent(bool transparent);
    bool FullRowSelect() const;
    void SetFullRowSelect(bool fullRow);
    bool GridLines() const;
    void SetGridLines(bool gridLines);
    /// A horizontal grid line every this many rows; values below 1 are stored as 1.
    qint32 GridLineIncrement() const;
    void SetGridLineIncrement(qint32 increment);
    /// Shows at the next repaint.
    OleColor GridColor() const;
    void SetGridColor(OleColor color);
    bool MultiSelect() const;
    void SetMultiSelect(bool multiSelect);
    /// The pointer numbers 0 (default) to 15; other values are refused.
    qint32 MousePointer() const { return m_mousePointer; }
    void SetMousePointer(qint32 pointer);

    /// The settings of a new instance (what the constructor sets up).
    Q_INVOKABLE void InitProperties();
    /// Restores the settings from \a bag; values that are missing or unusable read as defaults.
    void ReadProperties(const PropertyBag &bag);
    /// Saves the settings into \a bag, in their fixed order.
    void WriteProperties(PropertyBag &bag) const;

    /// Hit tests in the drawing surface's coordinates (pixels). RowAt: the row position, -1 in
    /// the header, 0 below the last row. ColumnAt: the column position, 0 right of the last.
    /// BorderAt: the first column whose right edge is within 7 pixels, or 0. SpanOwner: the
    /// column of the cell drawn over \a column in \a row, 0 when there is no such row.
    Q_INVOKABLE int RowAt(int y) const;
    Q_INVOKABLE int ColumnAt(int x) const;
    Q_INVOKABLE int BorderAt(int x) const;
    Q_INVOKABLE int SpanOwner(int row, int column) const;

    /// The drawing surface as the next paint shows it, without border and scroll bars.
    Q_INVOKABLE QImage renderImage(qreal devicePixelRatio = 1.0);
    /// The surface's drawable size in pixels (inside the border).
    Q_INVOKABLE QSize surfaceSize() const;

    /// In a form designer the control shows its name instead of content.
    Q_INVOKABLE void setDesignMode(bool designMode);
    Q_INVOKABLE bool designMode() const { return m_designMode; }

Q_SIGNALS:
    void MouseDown(int Button, int Shift, ListRow *Row, ListCell *Cell);
    void MouseUp(int Button, int Shift, ListRow *Row, ListCell *Cell);
    void MouseMove(int Button, int Shift, ListRow *Row, ListCell *Cell);
    void HeaderMouseMove(int Button, int Shift, ListColumn *ColumnHeader);
    void Click(ListRow *Row, ListCell *Cell);
    void DblClick(ListRow *Row, ListCell *Cell);
    void HeaderClick(ListColumn *Column);
    void KeyDown(int KeyCode, int Shift);
    void KeyUp(int KeyCode, int Shift);
    void KeyPress(int KeyAscii);
    /// A property changed through its setter (not by ReadProperties).
    void propertyChanged(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ListviewExDisplay;
    friend class ListviewExAccessible;
    friend class ListviewExCellAccessible;

    struct Geometry;

    void requestRepaint();
    void ensureLayout();
    void layoutGrid();
    void placeFrames();
    int rowHeight() const;
    Geometry paintGeometry() const;
    int firstRow() const;
    int horizontalOffset() const;
    int columnLeft(int column) const;
    int pixels(qint32 twips) const;
    void notify(const char *name);
    void selectStep(bool scrollAndEvent);
    void applyPointer(bool sizing);

    // Drawing, into the surface's coordinates.
    void drawSurface(QPainter &painter);
    void drawHeader(QPainter &painter, const Geometry &g);
    void drawRow(QPainter &painter, const Geometry &g, const ListRow &row, int y);
    void drawRowGridLines(QPainter &painter, const Geometry &g, const ListRow &row, int y);
    void drawCellText(QPainter &painter, int fontVariant, int x, int y, int width,
        const QString &text, qint32 alignment);
    QColor color(OleColor color) const;

    // Input from the surface, in its coordinates.
    void displayMousePress(QMouseEvent *event, const QPoint &at);
    void displayMouseMove(QMouseEvent *event, const QPoint &at);
    void displayMouseRelease(QMouseEvent *event, const QPoint &at);
    void displayDoubleClick(const QPoint &at);
    void displayKeyPress(QKeyEvent *event);
    void displayFocus(bool focus);

    std::unique_ptr<ObjectData> m_data;
    std::unique_ptr<TextWidths> m_widths;
    std::unique_ptr<::Columns> m_columns;
    std::unique_ptr<::Rows> m_rows;
    ListviewExDisplay *m_display;
    QWidget *m_vScrollFrame;
    QWidget *m_hScrollFrame;
    QWidget *m_cornerBox;
    QScrollBar *m_vScroll;
    QScrollBar *m_hScroll;

    OleColor m_backColor;
    OleColor m_foreColor;
    qint32 m_borderStyle = 1;
    bool m_fontTransparent = true;
    qint32 m_mousePointer = 0;
    bool m_designMode = false;
    bool m_layoutDirty = true;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_resizeColumn = 0;
    int m_pressedHeader = 0;
    QPoint m_pressPoint;
    bool m_afterDoubleClick = false;
};
