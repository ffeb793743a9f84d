#pragma once

#include <QAccessibleWidget>
#include <QHash>

#include <functional>

class ListviewEx;

/// \brief What screen readers see of a grid's surface: a table whose children are the header
/// row and the rows, each with one child per column (captions, then cells).
class ListviewExAccessible : public QAccessibleWidget
{
public:
    explicit ListviewExAccessible(QWidget *display);
    ~ListviewExAccessible() override;

    /// Installs the factory that gives grid surfaces this interface (once per process).
    static void install();
    /// Tells assistive tools that the current cell of \a control moved.
    static void notifyFocus(ListviewEx *control);

    ListviewEx *control() const;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

    /// The interface of row \a row (0 the header) and column \a column, 1-based.
    QAccessibleInterface *cellInterface(int row, int column) const;
    /// The on-screen rectangle of a row (0 the header) and column; the whole row for column 0.
    QRect cellRect(int row, int column) const;

private:
    QAccessibleInterface *cached(
        quint64 key, const std::function<QAccessibleInterface *()> &make) const;

    mutable QHash<quint64, QAccessible::Id> m_children;
};
