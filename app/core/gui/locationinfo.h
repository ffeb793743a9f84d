#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class LocationInfo;
}

/// \brief "Location Info": the site's name, address, contacts and parent company for report
/// headers, the site's logo and the report time.
///
/// The values are stored in the settings in memory; whoever shows the dialog writes the settings
/// file. The report time's default and a chosen logo are stored even when the dialog is
/// cancelled.
class LocationInfo : public QDialog
{
    Q_OBJECT

public:
    /// \a programFolder is where the logo selection starts.
    LocationInfo(QWidget *owner, const QString &programFolder);
    ~LocationInfo() override;

    /// Fills the dialog from the settings and shows it modally; true when the user saved.
    bool ShowForm();

public Q_SLOTS:
    /// Every way of closing but Save: offers to save changed text first.
    void reject() override;

private:
    void oncmdLogoClicked();
    // Stores the values and closes; false, leaving the dialog open, when the user wants to
    // give the name after all or a value cannot be stored.
    bool save();
    void showLogo();
    QList<QLineEdit *> textBoxes() const;

    std::unique_ptr<Ui::LocationInfo> m_ui;
    QString m_programFolder;
    bool m_changed = false;
    bool m_saved = false;
};
