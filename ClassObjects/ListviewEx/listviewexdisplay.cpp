/*
 * Fills the control as its framed drawing surface. It paints by handing the control's drawSurface
 * a painter whose origin and clip are the inside of the frame, and it passes mouse, key, focus and
 * wheel input to the control's display handlers. Mouse positions go through surfacePoint, so the
 * control sees the same coordinates it draws in and hit-tests with.
 */
#include "listviewexdisplay.h"

#include "keycodes.h"
#include "listviewex.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

ListviewExDisplay::ListviewExDisplay(ListviewEx *control)
    : QFrame(control)
    , m_control(control)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // StrongFocus lets the surface take the keyboard, and mouse tracking delivers moves with no
    // button held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt does not erase the background before painting; the surface is painted by drawSurface and
    // the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QPoint ListviewExDisplay::surfacePoint(const QMouseEvent *event) const
{
    return event->position().toPoint() - contentsRect().topLeft();
}

void ListviewExDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    painter.setClipRect(contentsRect());
    painter.translate(contentsRect().topLeft());
    m_control->drawSurface(painter);
    // Restoring drops the clip and translation, so the frame is then drawn in widget coordinates
    // around the content.
    painter.restore();
    drawFrame(&painter);
}

void ListviewExDisplay::mousePressEvent(QMouseEvent *event)
{
    m_control->displayMousePress(event, surfacePoint(event));
}

void ListviewExDisplay::mouseMoveEvent(QMouseEvent *event)
{
    m_control->displayMouseMove(event, surfacePoint(event));
}

void ListviewExDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    m_control->displayMouseRelease(event, surfacePoint(event));
}

void ListviewExDisplay::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_control->displayDoubleClick(surfacePoint(event));
}

void ListviewExDisplay::keyPressEvent(QKeyEvent *event)
{
    m_control->displayKeyPress(event);
}

void ListviewExDisplay::keyReleaseEvent(QKeyEvent *event)
{
    // Auto-repeat releases are skipped, so KeyUp fires once for each physical release.
    if (!event->isAutoRepeat())
        Q_EMIT m_control->KeyUp(
            KeyCodes::virtualKey(event), KeyCodes::shiftMask(event->modifiers()));
}

void ListviewExDisplay::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    m_control->displayFocus(true);
}

void ListviewExDisplay::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    m_control->displayFocus(false);
}

// The wheel scrolls the rows (or the columns with a horizontal wheel) when a bar is shown.
void ListviewExDisplay::wheelEvent(QWheelEvent *event)
{
    // The larger axis of the wheel turn picks the bar. A hidden bar ignores the event, which lets
    // it reach the parent.
    const bool horizontal = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    QWidget *frame = horizontal ? m_control->m_hScrollFrame : m_control->m_vScrollFrame;
    QScrollBar *bar = horizontal ? m_control->m_hScroll : m_control->m_vScroll;
    if (frame->isVisible())
        QCoreApplication::sendEvent(bar, event);
    else
        event->ignore();
}
