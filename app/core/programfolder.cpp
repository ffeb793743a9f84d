#include "core/programfolder.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/databaseschema.h"
#include "core/datetext.h"
#include "core/folderlock.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// What a first run writes before the user has chosen anything.
const QString kDefaultDeleteDays = QStringLiteral("30");
const QString kCurrentDatabaseVersion = QStringLiteral("1");

QString databasePathIn(const QString &folder)
{
    return folder + u'/' + DefaultDatabaseFileName;
}

// The folder itself when it exists, with links resolved, so that /bin and /usr/bin on a merged
// system, or a path with a trailing slash, compare as the same folder.
QString comparableFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

QString ProgramFolder::settingsFileName()
{
    return QStringLiteral("Showpulse.dat");
}

QString ProgramFolder::defaultPath()
{
    return defaultPathFor(
        QCoreApplication::applicationDirPath(), QStringLiteral(SHOWPULSE_INSTALL_BINDIR));
}

QString ProgramFolder::defaultPathFor(
    const QString &executableFolder, const QString &installedBinFolder)
{
    // Where the executable lies decides, not whether its folder may be written: root may write
    // the installation's bin folder, and nobody's settings belong there.
    if (comparableFolder(executableFolder) != comparableFolder(installedBinFolder))
        return QDir(executableFolder).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Showpulse");
}

ProgramFolder::ProgramFolder(const QString &path)
    : m_path(QDir(path).absolutePath())
{
}

QString ProgramFolder::settingsFilePath() const
{
    return m_path + u'/' + settingsFileName();
}

bool ProgramFolder::openSettings(QString *error)
{
    if (!QFileInfo(m_path).isDir()) {
        *error = QStringLiteral("The program folder %1 does not exist.").arg(m_path);
        return false;
    }
    const QString settingsPath = settingsFilePath();
    if (!QFileInfo(settingsPath).isFile()) {
        *error = QStringLiteral("There is no settings file %1 in %2: it is not a program folder "
                                "yet (see showpulse-cli init).")
                     .arg(settingsFileName(), m_path);
        return false;
    }
    return loadSettings(error);
}

bool ProgramFolder::open(QString *error, Database::Access access)
{
    if (!openSettings(error))
        return false;
    // SQLite would only say it cannot open the file.
    if (access == Database::Access::ReadWrite && !QFileInfo(m_path).isWritable()) {
        *error = QStringLiteral("The program folder %1 is read-only; this command needs to write "
                                "there.")
                     .arg(m_path);
        return false;
    }
    // Reading leaves the layout as it is: an upgrade waits for a run that may write.
    return openDatabase(error, access)
        && (access == Database::Access::ReadOnly || checkDatabaseVersion(error));
}

bool ProgramFolder::loadSettings(QString *error)
{
    SettingsFile &settings = SettingsFile::instance();
    settings = SettingsFile();
    const QString path = settingsFilePath();
    QString cause;
    m_settingsDamaged = false;
    if (!settings.LoadSettingsFile(path, &cause)) {
        settings = SettingsFile();
        m_settingsDamaged = cause == SettingsFile::NotSettingsFile;
        if (error)
            *error = QStringLiteral("The settings file %1 cannot be read: %2.").arg(path, cause);
        return false;
    }
    m_savedContent = settings.content();
    return true;
}

QString ProgramFolder::databasePath() const
{
    SettingsFile &settings = SettingsFile::instance();
    QString fileName = settings.GetFileValue(SettingsKeys::DatabaseFileName);
    if (fileName.isEmpty()) {
        fileName = databasePathIn(m_path);
        settings.SetFileValue(SettingsKeys::DatabaseFileName, fileName);
    }
    // A name without a folder is taken to be in the program folder, not wherever the program runs.
    return QDir(m_path).absoluteFilePath(fileName);
}

bool ProgramFolder::lockForOpening(FolderLock &lock, Database::Access access, QString *error) const
{
    // A compaction puts its copy in the database's place by a rename, once it has seen that
    // nobody has the file open. A writer that opened the file between that look and the rename
    // would go on writing into the old file, and the log files it keeps beside the database by
    // name would be taken for the new file's: so the database is opened for writing only while
    // no other process works on the folder. Readers change nothing; a folder that may not be
    // written cannot be compacted either.
    if (access == Database::Access::ReadOnly || FolderLock::heldByThisProcess(m_path)
        || !QFileInfo(m_path).isWritable())
        return true;
    return lock.acquire(m_lockWait, error);
}

bool ProgramFolder::openDatabase(QString *error, Database::Access access)
{
    const QString path = databasePath();
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("The database %1 named by the settings does not exist.").arg(path);
        return false;
    }
    FolderLock lock(m_path);
    if (!lockForOpening(lock, access, error))
        return false;
    Database &database = Database::instance();
    if (!database.open(path, access, ProgramTableNames())) {
        *error = QStringLiteral("The database %1 cannot be opened: %2.")
                     .arg(path, database.lastError());
        return false;
    }
    return true;
}

bool ProgramFolder::createDatabase(QString *error)
{
    const QString path = databasePath();
    if (QFileInfo::exists(path)) {
        *error = QStringLiteral("%1 exists but cannot be opened as a database; move it away first.")
                     .arg(path);
        return false;
    }
    FolderLock lock(m_path);
    if (!lockForOpening(lock, Database::Access::ReadWrite, error))
        return false;
    if (!CreateNewDatabase(path)
        || !Database::instance().open(path, Database::Access::ReadWrite, ProgramTableNames())) {
        *error = QStringLiteral("The database %1 cannot be created.").arg(path);
        return false;
    }
    return true;
}

void ProgramFolder::writeFirstRunDefaults()
{
    SettingsFile &settings = SettingsFile::instance();
    settings.SetFileValue(SettingsKeys::DatabaseFileName, databasePathIn(m_path));
    settings.SetFileValue(SettingsKeys::DatabasePackTime,
        DateText::toText(DateText::wallClock(Clock::currentDate().addDays(1), QTime(6, 0))));
    settings.SetFileValue(SettingsKeys::DeleteDays, kDefaultDeleteDays);
}

bool ProgramFolder::checkDatabaseVersion(QString *error)
{
    SettingsFile &settings = SettingsFile::instance();
    if (settings.GetFileValue(SettingsKeys::DatabaseVersion).toDouble() == 0
        && UpgradeDatabase(Database::instance())) {
        settings.SetFileValue(SettingsKeys::DatabaseVersion, kCurrentDatabaseVersion);
        if (!saveSettings(error))
            return false;
    }
    // Only speed depends on the indexes; a database that cannot take them still serves.
    EnsureIndexes(Database::instance());
    return true;
}

bool ProgramFolder::initialise(
    const FirstRun &values, bool replace, QString *error, QString *summary)
{
    // Every value is tried on a scratch copy first, so a refused one leaves the folder untouched.
    const struct
    {
        const QString &key;
        const QString &value;
        bool scramble;
    } entries[] = {
        { SettingsKeys::RouterIP, values.routerIP, false },
        { SettingsKeys::ClientName, values.clientName, false },
        { SettingsKeys::LocationName, values.locationName, false },
        { SettingsKeys::UserName, values.userName, true },
        { SettingsKeys::UserPassword, values.userPassword, true },
        { SettingsKeys::TarvikDriverID, values.driverId, false },
        { SettingsKeys::TarvikDriverName, values.driverName, false },
    };
    SettingsFile scratch;
    for (const auto &entry : entries) {
        if (!scratch.SetFileValue(entry.key, entry.value, entry.scramble)) {
            *error = QStringLiteral("%1: the settings file cannot hold this value (line breaks, "
                                    "characters outside Latin-1 or text framed by asterisks).")
                         .arg(entry.key);
            return false;
        }
    }

    if (!QDir().mkpath(m_path)) {
        *error = QStringLiteral("The program folder %1 cannot be created.").arg(m_path);
        return false;
    }
    if (QFileInfo::exists(settingsFilePath()) && !replace) {
        *error = QStringLiteral("%1 already has a settings file.").arg(m_path);
        return false;
    }

    SettingsFile &settings = SettingsFile::instance();
    settings = SettingsFile();
    m_savedContent.clear();

    writeFirstRunDefaults();
    QString openError;
    const bool created = !openDatabase(&openError);
    if (created && !createDatabase(error)) {
        // A file there that is no database of the program is never replaced.
        if (QFileInfo::exists(databasePath()))
            *error = openError + QStringLiteral(" It is left as it is; move it away first.");
        return false;
    }
    const QString database = databasePath();
    if (!checkDatabaseVersion(error))
        return false;
    if (created && !AddDefaultUserCodes(Database::instance())) {
        *error = QStringLiteral("The default user codes cannot be added to %1.").arg(database);
        return false;
    }

    for (const auto &entry : entries) {
        if (!entry.value.isEmpty())
            settings.SetFileValue(entry.key, entry.value, entry.scramble);
        // The stored credentials are used for every connection, as the log-on box's "remember"
        // would have it.
        if (entry.key == SettingsKeys::UserPassword)
            settings.SetFileValue(SettingsKeys::AutoLogOn, QStringLiteral("True"));
    }
    if (!saveSettings(error))
        return false;

    *summary = QStringLiteral("Program folder %1 is ready: settings %2, %3 database %4.")
                   .arg(m_path, settingsFileName(), created ? u"new" : u"existing", database);
    return true;
}

bool ProgramFolder::saveChangedSettings(QString *error)
{
    if (SettingsFile::instance().content() == m_savedContent)
        return true;
    return saveSettings(error);
}

bool ProgramFolder::saveSettings(QString *error)
{
    if (m_beforeSave)
        m_beforeSave();
    const QString path = settingsFilePath();
    if (m_settingsDamaged) {
        // What was there is kept for a person to look at, never written over.
        const QString aside = damagedSettingsPath();
        if (QFileInfo::exists(path) && !QFile::rename(path, aside)) {
            *error = QStringLiteral("The damaged settings file %1 cannot be kept as %2.")
                         .arg(path, aside);
            return false;
        }
        m_settingsDamaged = false;
    }
    QString cause;
    if (!SettingsFile::instance().SaveSettingsFile(path, &cause)) {
        *error = QStringLiteral("The settings file %1 cannot be written: %2.").arg(path, cause);
        return false;
    }
    m_savedContent = SettingsFile::instance().content();
    return true;
}

QString ProgramFolder::damagedSettingsPath() const
{
    const QString base = settingsFilePath() + QStringLiteral(".damaged");
    QString path = base;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QString::number(n);
    return path;
}
