#include "clicommand.h"
#include "core/chainsettings.h"
#include "core/programfolder.h"

#include "core/database.h"
#include "core/databasemaintenance.h"
#include "core/folderlock.h"
#include "core/locationsettings.h"
#include "core/logonsettings.h"
#include "core/progress.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"
#include "events/eventlog.h"
#include "router/connectionsettings.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QString kName = u"settings"_s;
// As long as maintain waits by default while the program writes to the database.
constexpr std::chrono::seconds kLockWait { 60 };

const QCommandLineOption kDeleteEvents(u"delete-events"_s,
    u"With set TarvikDriverID: goes ahead although another driver deletes the copied events and "
    "their statistics, which the program's Select Tarvik Driver asks before it does."_s);

// Stores \a value under one key by the rules of the window that owns the key. Returns why the
// value was refused, leaving \a settings as they were; empty when it was stored.
using Setter = std::function<QString(const QString &value, SettingsFile &settings)>;

struct Key
{
    QString name;
    Setter set;
    bool secret = false; // stored scrambled; the list says only whether it is set
};

// Keys that one window checks together: the group is read from the settings, one field is
// changed, the window's refusal asked and the group written back whole, as its Accept does.
template <typename Group> struct Owner
{
    std::function<Group(const SettingsFile &)> read;
    std::function<QString(const Group &)> refusal;
    std::function<void(const Group &, SettingsFile &)> write;

    Setter field(std::function<void(Group &, const QString &)> assign) const
    {
        return [owner = *this, assign](const QString &value, SettingsFile &settings) {
            Group group = owner.read(settings);
            assign(group, value);
            QString refused = owner.refusal(group);
            if (refused.isEmpty())
                owner.write(group, settings);
            return refused;
        };
    }
    Setter field(QString Group::*member) const
    {
        return field([member](Group &group, const QString &value) { group.*member = value; });
    }
};

// A key the program keeps for itself: it can be read, never set. \a reason says what it records.
Setter programOwn(const QString &reason)
{
    return [reason](const QString &, SettingsFile &) {
        return u"the program keeps this key for itself: %1"_s.arg(reason);
    };
}

// A key that takes one of two words; \a first and \a second pair each with what it means.
Setter oneOf(
    const QString &key, const QPair<QString, QString> &first, const QPair<QString, QString> &second)
{
    return [=](const QString &value, SettingsFile &settings) {
        if (value != first.first && value != second.first)
            return u"%1 takes %2 (%3) or %4 (%5)."_s.arg(
                key, first.first, first.second, second.first, second.second);
        settings.SetFileValue(key, value);
        return QString();
    };
}

// A time of day, which the program's windows take from a time picker.
Setter timeOfDay(const QString &key, void (*store)(const QTime &, SettingsFile &))
{
    return [key, store](const QString &value, SettingsFile &settings) {
        const QTime time = LocationSettings::ParseReportTime(value);
        if (!time.isValid())
            return u"%1 takes a time of day, such as 3:00 AM or 15:30."_s.arg(key);
        store(time, settings);
        return QString();
    };
}

// A user name or password, kept scrambled for the automatic log-on as the log-on box keeps a
// remembered one.
Setter credential(const QString &key, QString (*refusal)(const QString &, bool))
{
    return [key, refusal](const QString &value, SettingsFile &settings) {
        QString refused = refusal(value, true);
        if (refused.isEmpty())
            settings.SetFileValue(key, value, true);
        return refused;
    };
}

// The chosen driver's ID or name, checked with the other one as the driver selection does.
Setter driver(const QString &key)
{
    return [key](const QString &value, SettingsFile &settings) {
        const bool isId = key == SettingsKeys::TarvikDriverID;
        QString refused = ConnectionSettings::DriverRefusal(
            isId ? value : settings.GetFileValue(SettingsKeys::TarvikDriverID),
            isId ? settings.GetFileValue(SettingsKeys::TarvikDriverName) : value);
        if (refused.isEmpty())
            settings.SetFileValue(key, value);
        return refused;
    };
}

// One key of the e-mail settings, which the e-mail setup window checks together. A value is
// refused when the window's reason concerns this key, also beside settings that are otherwise
// complete, or when it would spoil settings that were complete; while the settings are being
// filled in key by key, what another key still lacks stays that key's business.
Setter mail(const QString &key, std::function<void(EmailSettings &, const QString &)> assign)
{
    return [key, assign](const QString &value, SettingsFile &settings) {
        const EmailSettings before = EmailSettings::Read(settings);
        EmailSettings after = before;
        assign(after, value);
        EmailSettings alone;
        alone.server = u"mail.example.com"_s;
        alone.fromAddress = u"reports@example.com"_s;
        alone.authType = EmailSettings::AuthType::None;
        assign(alone, value);
        QString at;
        QString refused = alone.refusal(&at);
        if (!refused.isEmpty() && at == key)
            return refused;
        refused = after.refusal(&at);
        if (!refused.isEmpty() && (at == key || before.refusal().isEmpty()))
            return refused;
        QString field;
        if (!after.Write(settings, &field))
            return SettingsFile::CannotHoldText(field);
        return QString();
    };
}

// A key of two words that the e-mail settings keep as a flag.
Setter mailFlag(const QString &key, bool EmailSettings::*member)
{
    return [key, member](const QString &value, SettingsFile &settings) {
        if (value != u"True"_s && value != u"False"_s)
            return u"%1 takes True or False."_s.arg(key);
        return mail(key, [member](EmailSettings &values, const QString &text) {
            values.*member = text == u"True"_s;
        })(value, settings);
    };
}

// Every key the command serves, in the order it lists them. A key left out is refused as
// unknown.
QList<Key> keyTable()
{
    using namespace SettingsKeys;
    const Owner<ConnectionSettings> connection { &ConnectionSettings::Read,
        [](const ConnectionSettings &values) { return values.refusal(); },
        &ConnectionSettings::Write };
    const Owner<LocationSettings::LocationDetails> location { &LocationSettings::Load,
        &LocationSettings::Refusal,
        [](const LocationSettings::LocationDetails &details, SettingsFile &settings) {
            LocationSettings::Store(details, settings);
        } };
    const QString geometry = u"it records the main window's place and state when the program "
                             "closes."_s;

    QList<Key> keys {
        { RouterIP, connection.field(&ConnectionSettings::routerLocation) },
        { ClientName, connection.field(&ConnectionSettings::clientName) },
        { UserName, credential(UserName, &LogOnSettings::UserNameRefusal), true },
        { UserPassword, credential(UserPassword, &LogOnSettings::PasswordRefusal), true },
        { AutoLogOn,
            oneOf(AutoLogOn, { u"True"_s, u"log on with the stored user name and password"_s },
                { u"False"_s, u"ask for them at each start"_s }) },
        { TarvikDriverID, driver(TarvikDriverID) },
        { TarvikDriverName, driver(TarvikDriverName) },
        { DatabaseFileName, &DatabaseMaintenance::SetDatabaseFileName },
        { DatabasePackTime, timeOfDay(DatabasePackTime, &DatabaseMaintenance::SetPackTime) },
        { DeleteDays, &DatabaseMaintenance::SetDeleteDays },
        { DatabaseVersion,
            programOwn(u"it records the layout of the local database, which the program "
                       "upgrades itself."_s) },
    };
    for (const QString &key : { Top, Left, Width, Height, WindowState })
        keys.append({ key, programOwn(geometry) });
    keys.append({ ScheduleDisable,
        oneOf(ScheduleDisable, { u"1"_s, u"the scheduler runs"_s },
            { u"0"_s, u"the scheduler is switched off"_s }) });
    keys.append({ SpoolerDisable,
        oneOf(SpoolerDisable, { u"1"_s, u"the report spooler runs"_s },
            { u"0"_s, u"the report spooler is switched off"_s }) });
    for (const LocationSettings::Detail &detail : LocationSettings::Details())
        keys.append({ detail.key, location.field(detail.member) });
    keys.append({ LocationLogo, [](const QString &value, SettingsFile &settings) {
                     // As a file chooser gives it: a relative path would be looked for
                     // wherever the program happens to run.
                     const QString path
                         = value.isEmpty() ? value : QFileInfo(value).absoluteFilePath();
                     QString refusal;
                     LocationSettings::SetLogo(path, settings, &refusal);
                     return refusal;
                 } });
    keys.append({ ReportTime, timeOfDay(ReportTime, &LocationSettings::SetReportTime) });
    // The site code and the chain database are checked together, as Location Info does.
    const auto chain = [](bool isCode) -> Setter {
        return [isCode](const QString &value, SettingsFile &settings) {
            const QString code = isCode ? value : settings.GetFileValue(ChainSiteCode);
            const QString address = isCode ? settings.GetFileValue(ChainDatabase) : value;
            QString refusal = ChainSettings::Refusal(code, address);
            if (refusal.isEmpty())
                ChainSettings::Store(code, address, settings);
            return refusal;
        };
    };
    keys.append({ ChainSiteCode, chain(true) });
    keys.append({ ChainDatabase, chain(false) });
    const QString pushed = u"it records how far the chain database holds this site's events, so "
                           "that the daily purge keeps the rest."_s;
    keys.append({ ChainPushedDriver, programOwn(pushed) });
    keys.append({ ChainPushedEvid, programOwn(pushed) });

    const auto text = [](QString EmailSettings::*member) {
        return [member](EmailSettings &values, const QString &value) { values.*member = value; };
    };
    keys.append({ emailServer, mail(emailServer, text(&EmailSettings::server)) });
    keys.append({ emailFromName, mail(emailFromName, text(&EmailSettings::fromName)) });
    keys.append({ emailFromAddress, mail(emailFromAddress, text(&EmailSettings::fromAddress)) });
    keys.append({ emailAuthType, [](const QString &value, SettingsFile &settings) {
                     const auto type = EmailSettings::authTypeFromText(value);
                     if (type == EmailSettings::AuthType::Other)
                         return u"emailAuthType takes None, POP3 (POP3 before SMTP) or SMTP "
                                "(SMTP AUTH)."_s;
                     return mail(emailAuthType, [type](EmailSettings &values, const QString &) {
                         values.authType = type;
                     })(value, settings);
                 } });
    keys.append({ POP3Server, mail(POP3Server, text(&EmailSettings::pop3Server)) });
    keys.append({ emailUserName, mail(emailUserName, text(&EmailSettings::userName)), true });
    keys.append(
        { emailUserPassword, mail(emailUserPassword, text(&EmailSettings::password)), true });
    keys.append(
        { emailAllowPlainLogon, mailFlag(emailAllowPlainLogon, &EmailSettings::allowPlainLogon) });
    keys.append({ emailCAFile, mail(emailCAFile, text(&EmailSettings::caFile)) });
    keys.append({ UseISP, mailFlag(UseISP, &EmailSettings::useIsp) });
    keys.append({ ISP, mail(ISP, text(&EmailSettings::isp)) });
    keys.append({ ISPLogOnName, mail(ISPLogOnName, text(&EmailSettings::ispLogOnName)), true });
    keys.append({ ISPPassword, mail(ISPPassword, text(&EmailSettings::ispPassword)), true });
    return keys;
}

// The key named \a name exactly; nullptr, with the reason in \a error, for none.
const Key *findKey(const QList<Key> &keys, const QString &name, QString *error)
{
    QStringList names;
    for (const Key &key : keys) {
        if (key.name == name)
            return &key;
        names.append(key.name);
    }
    for (const Key &key : keys) {
        if (key.name.compare(name, Qt::CaseInsensitive) == 0) {
            *error = u"unknown key %1; keys are matched case-sensitively: did you mean %2?"_s.arg(
                name, key.name);
            return nullptr;
        }
    }
    *error = u"unknown key %1. Known keys: %2."_s.arg(name, names.join(u", "_s));
    return nullptr;
}

void listKeys(const QList<Key> &keys, const SettingsFile &settings, QTextStream &out)
{
    qsizetype width = 0;
    for (const Key &key : keys)
        width = std::max(width, key.name.size());
    for (const Key &key : keys) {
        QString value = settings.GetFileValue(key.name);
        if (key.secret)
            value = value.isEmpty() ? u"(not set)"_s : u"(set)"_s;
        out << (value.isEmpty() ? key.name : key.name.leftJustified(width + 2) + value) << '\n';
    }
}

// Another driver's events would be mixed with the copied ones, and the synchronisation would go
// on after the old driver's last event: they are deleted first, with their statistics, as the
// program's Select Tarvik Driver does. It asks first when a driver was chosen before.
int deleteDriverData(ProgramFolder &programFolder, bool confirmed, CliStreams &streams)
{
    if (!SettingsFile::instance().GetFileValue(SettingsKeys::TarvikDriverID).isEmpty()
        && !confirmed)
        return cliError(streams, kName,
            SettingsKeys::TarvikDriverID
                + u": another driver deletes all event data in the local database; "
                  "--delete-events goes ahead."_s,
            ExitFailure);
    FolderLock lock(programFolder.path());
    QString error;
    if (!lock.acquire(kLockWait, &error) || !programFolder.openDatabase(&error))
        return cliError(streams, kName, error, ExitFailure);
    const bool deleted = EventLog::DeleteDriverData();
    Progress::current().Close();
    if (!deleted)
        return cliError(streams, kName,
            u"The event data of the local database could not be deleted (%1). The Tarvik driver "
            "was not changed."_s.arg(Database::instance().lastError()),
            ExitFailure);
    streams.err << "Deleted the events of the earlier Tarvik driver and their statistics.\n";
    return ExitSuccess;
}

int setKey(const Key &key, const QString &value, bool deleteEvents, ProgramFolder &programFolder,
    CliStreams &streams)
{
    SettingsFile &settings = SettingsFile::instance();
    // Tried on a copy, so that a refused value leaves everything as it was.
    SettingsFile changed = settings;
    if (const QString refusal = key.set(value, changed); !refusal.isEmpty())
        return cliError(streams, kName, key.name + u": "_s + refusal, ExitFailure);
    if (key.name == SettingsKeys::TarvikDriverID
        && changed.GetFileValue(key.name) != settings.GetFileValue(key.name)) {
        if (const int code = deleteDriverData(programFolder, deleteEvents, streams);
            code != ExitSuccess)
            return code;
    }
    settings = changed;
    QString error;
    if (!programFolder.saveChangedSettings(&error))
        return cliError(streams, kName, error, ExitFailure);
    return ExitSuccess;
}

int runSettings(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    const QStringList arguments = parser.positionalArguments();
    const QString action = arguments.value(0);
    const bool setting = action == u"set";
    if (!setting && action != u"get")
        return cliError(streams, kName,
            action.isEmpty() ? u"name get or set; see settings --help."_s
                             : u"unknown action %1; use get or set."_s.arg(action),
            ExitUsage);
    if (setting && arguments.size() < 3)
        return cliError(streams, kName,
            arguments.size() < 2 ? u"set needs a KEY and a VALUE."_s
                                 : u"set %1 needs a VALUE."_s.arg(arguments.at(1)),
            ExitUsage);
    const qsizetype most = setting ? 3 : 2;
    if (arguments.size() > most)
        return cliError(
            streams, kName, u"unexpected argument %1."_s.arg(arguments.at(most)), ExitUsage);
    if (parser.isSet(kDeleteEvents)
        && !(setting && arguments.at(1) == SettingsKeys::TarvikDriverID))
        return cliError(
            streams, kName, u"--delete-events goes with set TarvikDriverID."_s, ExitUsage);

    const QList<Key> keys = keyTable();
    const Key *key = nullptr;
    QString error;
    if (arguments.size() > 1 && !(key = findKey(keys, arguments.at(1), &error)))
        return cliError(streams, kName, error, ExitUsage);

    ProgramFolder programFolder(folder);
    if (!programFolder.openSettings(&error))
        return cliError(streams, kName, error, ExitFailure);
    if (setting)
        return setKey(*key, arguments.at(2), parser.isSet(kDeleteEvents), programFolder, streams);
    if (key)
        streams.out << SettingsFile::instance().GetFileValue(key->name) << '\n';
    else
        listKeys(keys, SettingsFile::instance(), streams.out);
    return ExitSuccess;
}

} // namespace

CliCommand settingsCommand()
{
    return { kName, u"get [KEY] | set KEY VALUE"_s,
        u"Reads or changes one setting of the program folder."_s,
        u"Reads or changes one setting in Showpulse.dat by the rules of the program's window "
        "that owns it; a refused value leaves the file as it was, and the reason is the "
        "window's. Keys are matched case-sensitively. get without a KEY lists every key with "
        "its value; user names and passwords are stored scrambled, and the list says only "
        "whether they are set, while get KEY prints them. DatabaseVersion and the window's "
        "Top, Left, Width, Height and WindowState are the program's own: they can be read, "
        "not set. Another TarvikDriverID deletes the copied events and their statistics; "
        "when a driver was chosen before, that needs --delete-events. A value that begins "
        "with \"-\" follows \"--\". The program writes its settings when it closes: change "
        "them while it does not run.\n"
        "Examples:\n"
        "  settings get                          every key with its value\n"
        "  settings get RouterIP                 the router's location alone\n"
        "  settings set DeleteDays 60            keep 60 days of events\n"
        "  settings set DatabasePackTime 4:30    compact the database daily at 4:30 from tomorrow\n"
        "  settings set SpoolerDisable 1         let the report spooler run (0 stops it)"_s,
        { kDeleteEvents }, runSettings };
}
