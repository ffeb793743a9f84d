#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class DatabaseSettings;
}

/// \brief "Database Settings": the database file, the daily maintenance time and how many days of
/// events are kept.
class DatabaseSettings : public QDialog
{
    Q_OBJECT

public:
    /// \a programFolder is where file selection starts when no database is named; \a saveSettings
    /// writes the settings file after Accept stored the values.
    DatabaseSettings(
        QWidget *owner, const QString &programFolder, std::function<bool()> saveSettings);
    ~DatabaseSettings() override;

    /// Shows the dialog modally with the stored settings; true when the user accepted, which
    /// stored DatabaseFileName, DatabasePackTime (tomorrow at the chosen time) and DeleteDays.
    bool ShowForm();

private:
    void onSelectDatabaseClicked();
    void onAcceptClicked();

    std::unique_ptr<Ui::DatabaseSettings> m_ui;
    QString m_programFolder;
    std::function<bool()> m_saveSettings;
    bool m_accepted = false;
};
