#pragma once

#include <QFrame>

class ListviewEx;

/// \brief The drawing surface of a ListviewEx: fills the control, draws the grid and takes the
/// mouse and keyboard input, which it hands to the control.
class ListviewExDisplay : public QFrame
{
    Q_OBJECT

public:
    explicit ListviewExDisplay(ListviewEx *control);
    ListviewEx *control() const { return m_control; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPoint surfacePoint(const QMouseEvent *event) const;

    ListviewEx *m_control;
};
