#include "core/gui/databasesettings.h"
#include "ui_databasesettings.h"

#include "core/clock.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "core/valuetext.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include <QFileInfo>

namespace {

const QString kDatabaseFilter = QStringLiteral("Showpulse Database (*.mdb)|*.mdb||");

// The days text as a number, without blanks.
QString numberText(const QString &text)
{
    return QString::number(ValueText::numericValue(text), 'g', 15);
}

} // namespace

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
    m_accepted = false;
    m_ui->DatabaseFilename->setText(settings.GetFileValue(SettingsKeys::DatabaseFileName));
    const QString packTime = settings.GetFileValue(SettingsKeys::DatabasePackTime);
    if (!packTime.isEmpty())
        m_ui->PackTime->setTime(ParseDateTime(packTime).time());
    m_ui->EventLogDelete->setText(numberText(settings.GetFileValue(SettingsKeys::DeleteDays)));
    exec();
    return m_accepted;
}

void DatabaseSettings::onSelectDatabaseClicked()
{
    const QString stored = SettingsFile::instance().GetFileValue(SettingsKeys::DatabaseFileName);
    const QFileInfo start(stored);
    FileDialogs::setFolder(stored.isEmpty() ? m_programFolder : start.absolutePath());
    const QString chosen = FileDialogs::ShowOpenFileDialog(this, start.fileName(), kDatabaseFilter);
    if (!chosen.isEmpty())
        m_ui->DatabaseFilename->setText(chosen);
}

void DatabaseSettings::onAcceptClicked()
{
    const QString fileName = m_ui->DatabaseFilename->text().trimmed();
    const QString days = ValueText::trimBlanks(m_ui->EventLogDelete->text()).toString();
    if (!SettingsFile::CanHold(fileName)) {
        Messages::warning(this,
            QStringLiteral("The database filename cannot be kept in the settings file: it must "
                           "not contain text between two asterisks (*) or characters outside "
                           "the Latin-1 set"));
        m_ui->DatabaseFilename->setFocus();
        return;
    }
    // A slip such as "3O" must not read as 3 days and delete a month of events.
    bool whole = false;
    days.toInt(&whole);
    if (!whole) {
        Messages::warning(
            this, QStringLiteral("The days must be a whole number (0 keeps every event)"));
        m_ui->EventLogDelete->setFocus();
        return;
    }
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::DatabaseFileName, fileName);
    settings.SetFileValue(SettingsKeys::DatabasePackTime,
        DateText::toText(
            DateText::wallClock(Clock::currentDate().addDays(1), m_ui->PackTime->time())));
    settings.SetFileValue(SettingsKeys::DeleteDays, numberText(days));
    if (m_saveSettings)
        m_saveSettings();
    m_accepted = true;
    accept();
}
