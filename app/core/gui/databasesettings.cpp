/*
 * Runs the database settings window: the file name, the daily maintenance time and the event
 * retention in days. ShowForm fills the fields from the shared settings, runs the window modally
 * and reports whether Accept stored anything. Accept applies the DatabaseMaintenance rules to a
 * copy of the settings and replaces the shared settings only when no value was refused, then calls
 * the save callback.
 */
#include "core/gui/databasesettings.h"
#include "ui_databasesettings.h"

#include "core/databasemaintenance.h"
#include "core/databaseschema.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QFileInfo>

namespace {

// Handed to the open-file dialog so it offers .mdb files.
const QString kDatabaseFilter = QStringLiteral("Showpulse Database (*.mdb)|*.mdb||");

} // namespace

// saveSettings may be empty; onAcceptClicked checks it before calling.
DatabaseSettings::DatabaseSettings(
    QWidget *owner, const QString &programFolder, std::function<bool()> saveSettings)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::DatabaseSettings>())
    , m_programFolder(programFolder)
    , m_saveSettings(std::move(saveSettings))
{
    m_ui->setupUi(this);
    connect(m_ui->SelectDatabase, &QPushButton::clicked, this,
        &DatabaseSettings::onSelectDatabaseClicked);
    connect(m_ui->AcceptButton, &QPushButton::clicked, this, &DatabaseSettings::onAcceptClicked);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &DatabaseSettings::reject);
}

DatabaseSettings::~DatabaseSettings() = default;

bool DatabaseSettings::ShowForm()
{
    const SettingsFile &settings = SettingsFile::instance();
    // Reset on each showing, so closing with Cancel after an earlier Accept still returns false.
    m_accepted = false;
    m_ui->DatabaseFilename->setText(settings.GetFileValue(SettingsKeys::DatabaseFileName));
    const QString packTime = settings.GetFileValue(SettingsKeys::DatabasePackTime);
    // With no stored time the time box keeps whatever it already shows.
    if (!packTime.isEmpty())
        m_ui->PackTime->setTime(ParseDateTime(packTime).time());
    m_ui->EventLogDelete->setText(
        DatabaseMaintenance::DeleteDaysText(settings.GetFileValue(SettingsKeys::DeleteDays)));
    exec();
    return m_accepted;
}

void DatabaseSettings::onSelectDatabaseClicked()
{
    const QString stored = SettingsFile::instance().GetFileValue(SettingsKeys::DatabaseFileName);
    const QFileInfo start(stored);
    // The dialog starts in the program folder when no name is stored, else in the stored file's
    // folder, which for a relative name is taken from the current directory.
    FileDialogs::setFolder(stored.isEmpty() ? m_programFolder : start.absolutePath());
    const QString chosen = FileDialogs::ShowOpenFileDialog(this, start.fileName(), kDatabaseFilter);
    // A cancelled dialog returns nothing and leaves the box as it was.
    if (!chosen.isEmpty())
        m_ui->DatabaseFilename->setText(chosen);
}

void DatabaseSettings::onAcceptClicked()
{
    // Stored all at once, or nothing when a value is refused.
    SettingsFile changed = SettingsFile::instance();
    // True when the rule refused the value: the reason is shown and the cursor goes to the box
    // that holds it.
    const auto refused = [this](const QString &refusal, QLineEdit *box) {
        if (refusal.isEmpty())
            return false;
        Messages::warning(this, refusal);
        box->setFocus();
        return true;
    };
    // The || stops at the first refusal, so the day count is only checked once the file name has
    // been accepted, and a refusal leaves the shared settings untouched.
    if (refused(DatabaseMaintenance::SetDatabaseFileName(m_ui->DatabaseFilename->text(), changed),
            m_ui->DatabaseFilename)
        || refused(DatabaseMaintenance::SetDeleteDays(m_ui->EventLogDelete->text(), changed),
            m_ui->EventLogDelete))
        return;
    // The time cannot be refused, so it is stored only after both checks pass.
    DatabaseMaintenance::SetPackTime(m_ui->PackTime->time(), changed);
    SettingsFile::instance() = changed;
    if (m_saveSettings)
        m_saveSettings();
    m_accepted = true;
    accept();
}
