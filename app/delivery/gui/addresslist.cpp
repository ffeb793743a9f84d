/*
 * Lets entries be dragged between two such lists without Qt moving any item. A drag carries only
 * the object name of the list it left. A drop is accepted only when that name differs from the
 * receiving list's name. An accepted drop emits droppedFrom so the editor can act on it.
 */
#include "delivery/gui/addresslist.h"

#include <QDragEnterEvent>
#include <QMimeData>

const QString AddressList::MimeType = QStringLiteral("application/x-showpulse-address-list");

AddressList::AddressList(QWidget *parent)
    : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QStringList AddressList::mimeTypes() const
{
    return { MimeType };
}

// The chosen items are not encoded at all; the receiver learns only which list the drag left.
QMimeData *AddressList::mimeData(const QList<QListWidgetItem *> &items) const
{
    Q_UNUSED(items);
    auto *data = new QMimeData;
    data->setData(MimeType, objectName().toUtf8());
    return data;
}

QString AddressList::otherSource(const QMimeData *data) const
{
    if (!data || !data->hasFormat(MimeType))
        return {};
    const QString source = QString::fromUtf8(data->data(MimeType));
    // A drag from a list with the same object name counts as coming from this list, so the two
    // lists of a pair need different names for drops to be accepted.
    return source == objectName() ? QString() : source;
}

void AddressList::dragEnterEvent(QDragEnterEvent *event)
{
    // A drop on the list the drag came from does nothing.
    if (otherSource(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AddressList::dragMoveEvent(QDragMoveEvent *event)
{
    if (otherSource(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AddressList::dropEvent(QDropEvent *event)
{
    const QString source = otherSource(event->mimeData());
    if (source.isEmpty()) {
        event->ignore();
        return;
    }
    // A copy as far as the drag knows: the source list must not take its entry out itself.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT droppedFrom(source);
}
