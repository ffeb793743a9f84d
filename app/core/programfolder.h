#pragma once

#include "core/database.h"

#include <QString>

#include <chrono>
#include <functional>

class FolderLock;

/// \brief A program folder: the settings file and the local database of the program that lives
/// there, loaded into the process-wide settings and opened as the process-wide database. The
/// program's start-up and the headless tools share it.
class ProgramFolder
{
public:
    /// The settings file's name in a program folder.
    static QString settingsFileName();
    /// The program folder of a run that names none: the user's data folder
    /// (~/.local/share/Showpulse) for an executable that lies in the installation's bin folder,
    /// shared by the program and showpulse-cli; the executable's own folder anywhere else (a
    /// build tree, a copy in the user's home).
    static QString defaultPath();
    /// defaultPath() for an executable in \a executableFolder of an installation whose
    /// executables go to \a installedBinFolder.
    static QString defaultPathFor(
        const QString &executableFolder, const QString &installedBinFolder);

    explicit ProgramFolder(const QString &path);

    QString path() const { return m_path; }
    QString settingsFilePath() const;

    /// Loads the settings of an existing program folder: a missing folder or settings file fails
    /// with \a error set, as open() does.
    bool openSettings(QString *error);

    /// Loads the settings and opens the database they name, upgrading its layout when the
    /// settings call for it (ReadWrite only). Nothing is created: a missing folder, settings file
    /// or database fails with \a error set. ReadOnly needs no write access to the folder.
    bool open(QString *error, Database::Access access = Database::Access::ReadWrite);
    /// How long opening the database for writing waits while another process works on the
    /// folder (a minute unless set).
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    /// What the first start of the program in a new folder sets up, without its dialogs.
    struct FirstRun
    {
        QString routerIP;
        QString clientName;
        QString userName;
        QString userPassword;
        QString driverId;
        QString driverName;
        QString locationName;
    };

    /// Writes a settings file with \a values and the first-run defaults, and creates the database
    /// with the default user codes (an existing Showpulse.mdb that opens is kept). Refuses a
    /// folder that has a settings file unless \a replace. \a summary tells what was done.
    bool initialise(const FirstRun &values, bool replace, QString *error, QString *summary);

    /// Writes the settings back if they changed since they were loaded or last written, as the
    /// program does when it ends.
    bool saveChangedSettings(QString *error);

    /// Loads the settings file into the process-wide settings; false (settings left empty, the
    /// cause in \a error) when it is missing, unreadable or damaged.
    bool loadSettings(QString *error = nullptr);
    /// Whether the last load found a file that is not a settings file. The next save keeps it as
    /// damagedSettingsPath() before it writes a new one.
    bool settingsDamaged() const { return m_settingsDamaged; }
    /// Where a damaged settings file is kept: Showpulse.dat.damaged, numbered when that exists.
    QString damagedSettingsPath() const;
    /// Writes the settings file; \a beforeSave (see setBeforeSave) runs first.
    bool saveSettings(QString *error);
    /// Runs before every save: the program records its window geometry there.
    void setBeforeSave(std::function<void()> beforeSave) { m_beforeSave = std::move(beforeSave); }

    /// The database file the settings name, "Showpulse.mdb" in this folder when they name none
    /// (which is then stored); a name without a folder is taken to be in this folder.
    QString databasePath() const;
    /// Opens the database the settings name as the process-wide database. False, with the reason
    /// in \a error, when the file is missing, cannot be opened or lacks the program's tables (it
    /// is then left exactly as it is).
    bool openDatabase(QString *error, Database::Access access = Database::Access::ReadWrite);
    /// Creates a new, empty database at databasePath() and opens it. An existing file is never
    /// replaced: one that does not open as a database fails with \a error set.
    bool createDatabase(QString *error);
    /// Upgrades the database layout when the settings' version asks for it (storing the new
    /// version and saving the settings) and adds the indexes the program's queries need.
    bool checkDatabaseVersion(QString *error);
    /// What a first run stores before the user has chosen anything: the database in this folder,
    /// the daily compaction tomorrow at 06:00, events kept 30 days.
    void writeFirstRunDefaults();

private:
    // Takes \a lock for opening the database for \a access, unless nothing can be in the way.
    bool lockForOpening(FolderLock &lock, Database::Access access, QString *error) const;

    QString m_path;
    QString m_savedContent;
    bool m_settingsDamaged = false;
    std::function<void()> m_beforeSave;
    std::chrono::milliseconds m_lockWait { std::chrono::minutes(1) };
};
