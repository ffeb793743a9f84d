#pragma once

#include <QListWidget>

/// \brief A list of address-book entries in the schedule editor, one of a pair between which
/// entries are dragged: a drag carries the name of the list it left, and a drop from the other
/// list is announced instead of inserted, so the editor moves the entry by its own rules.
class AddressList : public QListWidget
{
    Q_OBJECT

public:
    /// The drag data's type: the object name of the list the drag left.
    static const QString MimeType;

    explicit AddressList(QWidget *parent = nullptr);

Q_SIGNALS:
    /// An entry of the list named \a source was dropped here.
    void droppedFrom(const QString &source);

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The list a drag left, when it is another one than this.
    QString otherSource(const QMimeData *data) const;
};
