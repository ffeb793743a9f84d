#pragma once

#include "events/usercodelists.h"
#include "ui/formresize.h"

#include <QDialog>

#include <array>
#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class EventEditor;
}

/// \brief "User Code Editor": the six user code lists, one tab each, edited on screen and stored
/// together.
///
/// Headings (numbers 0, 100, 200, ...) are shown in bold, the codes under them indented. Changes
/// are stored by "Save and Exit", or when the user agrees on closing; "Cancel Changes" reads the
/// stored lists again.
class EventEditor : public QDialog
{
    Q_OBJECT

public:
    explicit EventEditor(QWidget *owner);
    ~EventEditor() override;

    /// Loads the stored lists and shows the editor modally. False, showing a message instead,
    /// when the stored lists cannot be read.
    bool ShowForm();

    /// The controls of list \a list (0 to 5).
    QTreeWidget *lvEventCodes(int list) const { return m_pages[list].lvEventCodes; }
    QPushButton *cmdNew(int list) const { return m_pages[list].cmdNew; }
    QPushButton *cmdEditText(int list) const { return m_pages[list].cmdEditText; }
    QPushButton *cmdDelete(int list) const { return m_pages[list].cmdDelete; }

public Q_SLOTS:
    /// Every way of closing but Exit: offers to store unsaved changes first.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Page
    {
        QTreeWidget *lvEventCodes = nullptr;
        QPushButton *cmdNew = nullptr;
        QPushButton *cmdEditText = nullptr;
        QPushButton *cmdDelete = nullptr;
    };

    void addPage(int list);
    // Fills the lists from \a codes.
    void InitlvEventCodes(const UserCodeLists &codes);
    // Stores the lists on screen; false, after telling the user, when they could not be stored.
    bool SaveEvents();
    void setRow(QTreeWidgetItem *row, const QString &name, int number);
    void setChanged(bool changed);
    void updateButtons();
    void fitTextColumn(QTreeWidget *list);

    void oncmdNewClicked(int list);
    void oncmdEditTextClicked(int list);
    void oncmdDeleteClicked(int list);
    void oncmdOKClicked();
    void oncmdCancelClicked();

    std::unique_ptr<Ui::EventEditor> m_ui;
    std::array<Page, UserCodeLists::ListCount> m_pages;
    FormResize::LayoutRecord m_layout;
    bool m_changed = false;
};
