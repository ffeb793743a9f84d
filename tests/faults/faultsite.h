#pragma once

#include "clirun.h"
#include "sitesimprocess.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// \brief A site a fault is put on: a generated driver database served by sitesim on a loopback
/// address of its own, and a program folder made by showpulse-cli init for that router.
///
/// The after-checks say what must hold whatever the fault did: the database passes SQLite's
/// integrity check, its events are the driver's without a duplicate or a gap, its summaries equal
/// a count from scratch, and the next run with the fault removed succeeds.
class FaultSite
{
public:
    /// Generates the driver database at \a path: two houses, four show days ending today, all
    /// within the days a first synchronisation looks back. False with the reason in \a error.
    static bool generateDriver(const QString &path, QString *error);

    /// Picks the loopback address and makes the program folder (init) in a temporary folder.
    bool prepare(const QString &driverDatabase, QString *error);
    /// (Re)starts the router on the site's address with sitesim's fault \a switches.
    bool startRouter(const QStringList &switches, QString *error);
    void stopRouter();

    QString folder() const { return m_folder; }
    QString database() const { return m_folder + QStringLiteral("/Showpulse.mdb"); }
    QString settingsFile() const { return m_folder + QStringLiteral("/Showpulse.dat"); }
    QHostAddress address() const { return m_address; }
    /// A folder of the site's own beside the program folder, for servers' files and copies.
    QString scratch() const { return m_dir.path(); }

    /// Switches the scheduler and the spooler on, mails through \a mailServer (HOST:PORT; with
    /// \a user, logging on with the password "secret") and adds a daily schedule an hour overdue
    /// that saves the report to a file and mails it to Anna. False with the reason in \a error.
    bool addDueSchedule(const QString &mailServer, const QString &user, QString *error);
    /// Mails through \a mailServer without logging on, and makes the waiting reports due now.
    bool useMailServer(const QString &mailServer, QString *error);

    /// "showpulse-cli --folder FOLDER command arguments..."
    CliRun run(const QString &command, const QStringList &arguments = {},
        const std::function<void()> &childSetup = {}, int timeoutMs = 60000) const;
    QStringList arguments(const QString &command, const QStringList &arguments = {}) const;

    /// Why the database does not hold what it must; empty when it does. \a complete: every
    /// driver event of the first synchronisation is there, not only a gap-free first part.
    QString afterChecks(bool complete) const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_driver;
    QHostAddress m_address;
    std::unique_ptr<SitesimProcess> m_router;
};

/// The checks one by one, on any database file; each gives why it fails, empty when it holds.
namespace FaultChecks {
/// How many kills each kind of kill test makes: 50, or what SHOWPULSE_FAULT_KILLS says (a long
/// run before a release, a short one while working on the suite).
int killCount();
QString integrity(const QString &database);
/// The local events against the driver's: no duplicate, none the driver lacks, no gap after the
/// first synchronisation's start; with \a complete none missing at the end either.
QString events(const QString &database, const QString &driverDatabase, bool complete);
/// DailySummary and ShowSummary against a count from scratch on a copy of the database.
QString summaries(const QString &database);
/// The first column of the first row of \a sql; -1 when it cannot be read.
qint64 scalar(const QString &database, const QString &sql);
/// The whole file; a null array when it cannot be read.
QByteArray fileBytes(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
} // namespace FaultChecks
