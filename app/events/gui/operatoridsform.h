#pragma once

#include <QDialog>

#include <memory>

class ServerConnection;

namespace Ui {
class OperatorIDsForm;
}

/// \brief "Operator IDs": the operators the Tarvik driver keeps, added and removed there through
/// the router.
///
/// Every request goes to the driver stored in the settings when the window opens. The local
/// copy of the operators follows at the next synchronisation.
class OperatorIDsForm : public QDialog
{
    Q_OBJECT

public:
    OperatorIDsForm(ServerConnection &router, QWidget *owner);
    ~OperatorIDsForm() override;

    /// Asks the driver for its current operators and shows them modally. False, showing the
    /// reason instead of the window, when the list cannot be had.
    bool ShowForm();

private:
    void onAddClicked();
    void onRemoveClicked();
    void updateRemoveButton();

    ServerConnection &m_router;
    std::unique_ptr<Ui::OperatorIDsForm> m_ui;
    QString m_driverID;
};
