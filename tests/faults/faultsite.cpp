/*
 * Builds a test site and checks what a fault left behind. generateDriver runs sitesim to make a
 * driver database. prepare picks a private loopback address and runs the CLI's init into a program
 * folder inside the site's own temporary folder. startRouter then serves the driver on that
 * address. addDueSchedule and useMailServer edit the settings file and database directly.
 * afterChecks runs the FaultChecks integrity, event and summary checks on the folder's database.
 * prepare must come before startRouter, run and the mail helpers, since they use the folder,
 * driver path and address it sets.
 */
#include "faultsite.h"

#include "privateloopback.h"

#include "core/database.h"
#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/addressbook.h"
#include "delivery/schedules.h"
#include "events/dailystats.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Every row of \a table but for its own row number, which a count from scratch gives anew,
// each as one line of text, sorted.
std::optional<QStringList> tableRows(Database &database, const QString &table)
{
    // The table name is pasted into the SQL, so it must be a plain table name; a query that does
    // not open gives nullopt rather than an empty list.
    const auto rows = database.openQuery(u"select * from "_s + table);
    if (!rows)
        return std::nullopt;
    QStringList lines;
    for (; !rows->eof(); rows->moveNext()) {
        QStringList fields;
        for (const QString &name : rows->fieldNames()) {
            // The row number is dropped so that stored rows and rows rebuilt in a copy compare
            // equal, e.g. "UniqueID=7, Shows=3" and "UniqueID=2, Shows=3" both become "Shows=3".
            if (name.compare(u"UniqueID"_s, Qt::CaseInsensitive) != 0)
                fields.append(name + u'=' + rows->value(name).toString());
        }
        lines.append(fields.join(u", "_s));
    }
    // Sorting makes the comparison independent of row order, while a doubled row still makes the
    // lists differ.
    lines.sort();
    return lines;
}

// The numbers of \a sql's first column, in the order given.
std::optional<QList<qint64>> numbers(const QString &path, const QString &sql)
{
    Database database;
    if (!database.open(path, Database::Access::ReadOnly))
        return std::nullopt;
    const auto rows = database.openQuery(sql);
    // The first column's name is needed to read values, so a result without columns is treated
    // like a failed query.
    if (!rows || rows->fieldNames().isEmpty())
        return std::nullopt;
    QList<qint64> list;
    const QString field = rows->fieldNames().constFirst();
    for (; !rows->eof(); rows->moveNext())
        list.append(rows->value(field).toLongLong());
    return list;
}

} // namespace

bool FaultSite::generateDriver(const QString &path, QString *error)
{
    QString output;
    const int code = runSitesim({ u"generate"_s, u"--db"_s, path, u"--houses"_s, u"2"_s,
                                    u"--days"_s, u"4"_s, u"--seed"_s, u"5"_s },
        &output);
    // error is written only on failure; on success it is left as the caller passed it.
    if (code != 0)
        *error = u"sitesim generate failed: "_s + output;
    return code == 0;
}

bool FaultSite::prepare(const QString &driverDatabase, QString *error)
{
    // m_dir is created with the site, and the program folder and scratch files all live in it.
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    m_driver = driverDatabase;
    m_folder = m_dir.filePath(u"program"_s);
    m_address = PickPrivateLoopback(error);
    // PickPrivateLoopback has already written its reason into error, so a null address is only
    // passed on as failure.
    if (m_address.isNull())
        return false;
    // The driver "1-3" and the location "Cine Nord" are the values the kill tests' settings check
    // expects after init.
    const CliRun init = runCli({ u"--folder"_s, m_folder, u"init"_s, u"--router"_s,
        m_address.toString(), u"--client"_s, u"Test"_s, u"--user"_s, u"admin"_s, u"--password"_s,
        u"admin"_s, u"--driver"_s, u"1-3"_s, u"--location"_s, u"Cine Nord"_s });
    if (init.exitCode != 0) {
        *error = u"init failed: "_s + init.err;
        return false;
    }
    return true;
}

bool FaultSite::startRouter(const QStringList &switches, QString *error)
{
    // Stopping first keeps a restart from leaving two routers bound to the same address.
    stopRouter();
    m_router = std::make_unique<SitesimProcess>();
    if (m_router->start(
            QStringList { u"--db"_s, m_driver, u"--address"_s, m_address.toString() } + switches))
        return true;
    *error = m_router->error();
    return false;
}

void FaultSite::stopRouter()
{
    if (m_router)
        m_router->stop();
    // Reset runs whether or not a router was running, so calling stopRouter twice or before any
    // start does nothing more.
    m_router.reset();
}

bool FaultSite::addDueSchedule(const QString &mailServer, const QString &user, QString *error)
{
    SettingsFile settings;
    settings.LoadSettingsFile(settingsFile());
    settings.SetFileValue(SettingsKeys::ScheduleDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::SpoolerDisable, u"1"_s);
    settings.SetFileValue(SettingsKeys::emailServer, mailServer);
    settings.SetFileValue(SettingsKeys::emailFromAddress, u"reports@cine-nord.example"_s);
    // The user name decides the log-on: an empty user gives auth type "None", any other gives
    // "SMTP" with the password "secret".
    settings.SetFileValue(SettingsKeys::emailAuthType, user.isEmpty() ? u"None"_s : u"SMTP"_s);
    settings.SetFileValue(SettingsKeys::emailUserName, user, true);
    settings.SetFileValue(SettingsKeys::emailUserPassword, u"secret"_s, true);
    // The faulty server offers no TLS; its log-on stage is what is tried.
    settings.SetFileValue(SettingsKeys::emailAllowPlainLogon, u"True"_s);
    if (!settings.SaveSettingsFile(settingsFile(), error))
        return false;

    // The shared instance is opened here because AddressBook and Schedules::SaveSchedule are given
    // no database of their own; it is closed again on both paths.
    Database &database = Database::instance();
    if (!database.open(this->database())) {
        *error = database.lastError();
        return false;
    }
    // An hour back makes the schedule overdue at once: at 14:25:37 it starts today at 13:25:37, at
    // 00:30 it starts yesterday at 23:30.
    const QDateTime due = QDateTime::currentDateTime().addSecs(-3600);
    Schedules::Schedule schedule;
    schedule.reportType = 1;
    schedule.startDate = due.date();
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds.
    schedule.time = QTime(due.time().hour(), due.time().minute(), due.time().second());
    schedule.saveToFile = true;
    schedule.recipients = { AddressBook().Add(u"Anna"_s, u"anna@site.example"_s) };
    // A recipient number of zero or less counts as failure, and then the schedule is not saved at
    // all.
    const bool saved = schedule.recipients.first() > 0 && Schedules::SaveSchedule(schedule);
    if (!saved)
        *error = u"the schedule cannot be saved: "_s + database.lastError();
    database.close();
    return saved;
}

bool FaultSite::useMailServer(const QString &mailServer, QString *error)
{
    SettingsFile settings;
    settings.LoadSettingsFile(settingsFile());
    settings.SetFileValue(SettingsKeys::emailServer, mailServer);
    settings.SetFileValue(SettingsKeys::emailAuthType, u"None"_s);
    if (!settings.SaveSettingsFile(settingsFile(), error))
        return false;
    Database database;
    if (!database.open(this->database())
        || !database.executeStatement(
            u"update ReportSpooler set NextSendTime = '2000-01-01 00:00:00'"_s)) {
        *error = database.lastError();
        return false;
    }
    return true;
}

QStringList FaultSite::arguments(const QString &command, const QStringList &arguments) const
{
    // The folder always comes first: arguments("settings", {"set", "K", "V"}) gives "--folder F
    // settings set K V".
    return QStringList { u"--folder"_s, m_folder, command } + arguments;
}

CliRun FaultSite::run(const QString &command, const QStringList &arguments,
    const std::function<void()> &childSetup, int timeoutMs) const
{
    return runCli(this->arguments(command, arguments), {}, childSetup, timeoutMs);
}

QString FaultSite::afterChecks(bool complete) const
{
    // All three checks run before the loop starts, since the list is built first; the loop then
    // returns the first finding in the order integrity, events, summaries.
    for (const QString &problem :
        { FaultChecks::integrity(database()), FaultChecks::events(database(), m_driver, complete),
            FaultChecks::summaries(database()) }) {
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

namespace FaultChecks {

int killCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("SHOWPULSE_FAULT_KILLS", &ok);
    // An unset, non-numeric, zero or negative value gives 50; "7" gives 7.
    return ok && count > 0 ? count : 50;
}

QString integrity(const QString &path)
{
    Database database;
    if (!database.open(path))
        return u"the database does not open: "_s + database.lastError();
    QStringList findings;
    if (!database.checkIntegrity(&findings))
        return u"the integrity check failed: "_s + findings.join(u'\n');
    return QString();
}

QString events(const QString &path, const QString &driverPath, bool complete)
{
    // Ordered by Evid so that the last entry is the highest stored event number.
    const auto local = numbers(path, u"select Evid from EventLog order by Evid"_s);
    // The site's days all lie within the days a first synchronisation looks back: it copies
    // every event after the first one.
    const auto driver = numbers(driverPath,
        u"select uniqueid from eventlog where uniqueid > (select min(uniqueid) from eventlog) "
        "order by uniqueid"_s);
    if (!local || !driver)
        return u"the event numbers cannot be read"_s;
    QStringList problems;
    const QSet<qint64> localSet(local->cbegin(), local->cend());
    // A doubled number shrinks the set: local 4, 5, 5, 6 gives a set of three and "1 events are
    // stored twice".
    if (localSet.size() != local->size())
        problems.append(u"%1 events are stored twice"_s.arg(local->size() - localSet.size()));
    const QSet<qint64> driverSet(driver->cbegin(), driver->cend());
    const qsizetype foreign = std::count_if(local->cbegin(), local->cend(),
        [&driverSet](qint64 id) { return !driverSet.contains(id); });
    if (foreign > 0)
        problems.append(u"%1 events are not the driver's"_s.arg(foreign));
    // Without complete, only driver events up to the highest stored one must be present. For
    // driver 2..10 and local 2, 3, 5, the last is 5, 4 counts as missing, and 6..10 are ignored.
    // An empty local table gives last 0.
    const qint64 last = local->isEmpty() ? 0 : local->constLast();
    const qsizetype missing = std::count_if(driver->cbegin(), driver->cend(),
        [&](qint64 id) { return (complete || id <= last) && !localSet.contains(id); });
    if (missing > 0)
        problems.append(u"%1 of the driver's %2 events are missing (%3 stored)"_s.arg(missing)
                            .arg(driver->size())
                            .arg(local->size()));
    return problems.join(u"; "_s);
}

QString summaries(const QString &path)
{
    // The copy lives in its own temporary folder, removed when the function returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return u"no temporary folder"_s;
    const QString copyPath = dir.filePath(u"copy.mdb"_s);
    std::optional<QStringList> daily, shows;
    {
        Database database;
        if (!database.open(path))
            return u"the database does not open: "_s + database.lastError();
        daily = tableRows(database, u"DailySummary"_s);
        shows = tableRows(database, u"ShowSummary"_s);
        // SQLite's VACUUM INTO writes a full copy of the database to the bound path, so the
        // rebuild never touches the original.
        if (!database.executeStatement(u"VACUUM INTO ?"_s, { copyPath }))
            return u"the database cannot be copied: "_s + database.lastError();
    }
    if (!daily || !shows)
        return u"the summaries cannot be read"_s;
    Database copy;
    if (!copy.open(copyPath) || !copy.executeStatement(u"DELETE FROM DailySummary"_s)
        || !copy.executeStatement(u"DELETE FROM ShowSummary"_s))
        return u"the copy cannot be emptied: "_s + copy.lastError();
    // Any result other than Completed counts as failure, partial counts included.
    if (DailyStats::UpdateShowStatistics(copy) != DailyStats::UpdateResult::Completed)
        return u"the statistics cannot be counted from scratch: "_s + copy.lastError();
    QStringList problems;
    for (const auto &[table, kept] :
        { std::pair { u"DailySummary"_s, *daily }, std::pair { u"ShowSummary"_s, *shows } }) {
        const auto rebuilt = tableRows(copy, table);
        if (!rebuilt)
            return u"the rebuilt summaries cannot be read"_s;
        // Only rows present on one side are listed, at most three each, after the row counts of
        // both sides.
        if (*rebuilt != kept) {
            QStringList onlyKept, onlyRebuilt;
            for (const QString &row : kept)
                if (!rebuilt->contains(row))
                    onlyKept.append(row);
            for (const QString &row : *rebuilt)
                if (!kept.contains(row))
                    onlyRebuilt.append(row);
            problems.append(u"%1 differs from a count from scratch (%2 rows against %3):\n"
                            "  stored only: %4\n  counted only: %5"_s.arg(table)
                                .arg(kept.size())
                                .arg(rebuilt->size())
                                .arg(onlyKept.mid(0, 3).join(u"\n    "_s),
                                    onlyRebuilt.mid(0, 3).join(u"\n    "_s)));
        }
    }
    // An empty string means both tables matched the rebuilt ones.
    return problems.join(u'\n');
}

qint64 scalar(const QString &path, const QString &sql)
{
    Database database;
    if (!database.open(path, Database::Access::ReadOnly))
        return -1;
    const auto rows = database.openQuery(sql);
    // An empty result gives -1 as well, which cannot be told apart from a stored value of -1.
    if (!rows || rows->eof() || rows->fieldNames().isEmpty())
        return -1;
    return rows->value(rows->fieldNames().constFirst()).toLongLong();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Success needs every byte written; the file is truncated first, so a failed write can leave
    // it shorter than before.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

} // namespace FaultChecks
