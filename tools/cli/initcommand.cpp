/*
 * Implements the init command, which prepares a program folder from command-line values. runInit
 * first checks everything: required options, a password optionally read from standard input,
 * whether the settings file can hold each value, the mail options through EmailSettings' own
 * checks and a trial write, and the chain options through ChainSettings. Only then does
 * ProgramFolder::initialise run, with --force passed through. Mail, chain and --deliver settings
 * go into the SettingsFile singleton afterwards and are saved in a separate step.
 */
#include "clicommand.h"
#include "core/chainsettings.h"
#include "core/programfolder.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "delivery/emailsettings.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// kName names the command in its CliCommand and begins each of its error lines.
const QString kName = QStringLiteral("init");

const QCommandLineOption kRouter(QStringLiteral("router"),
    QStringLiteral("Host name or address of the site's router (RouterIP)."),
    QStringLiteral("host"));
const QCommandLineOption kClient(QStringLiteral("client"),
    QStringLiteral("The name this client registers under (ClientName); the router sees it "
                   "followed by a blank and \"Showpulse\"."),
    QStringLiteral("name"));
const QCommandLineOption kUser(QStringLiteral("user"),
    QStringLiteral("User name for the silent log-on, case sensitive (stored scrambled)."),
    QStringLiteral("name"));
// The value "-" is replaced in runInit by the first line of standard input.
const QCommandLineOption kPassword(QStringLiteral("password"),
    QStringLiteral("Password for the silent log-on (stored scrambled). \"-\" reads it from the "
                   "first line of standard input, which keeps it out of the process list."),
    QStringLiteral("password"));
const QCommandLineOption kDriver(QStringLiteral("driver"),
    QStringLiteral("Router client ID of the site's driver whose events are copied "
                   "(TarvikDriverID)."),
    QStringLiteral("id"));
const QCommandLineOption kDriverName(QStringLiteral("driver-name"),
    QStringLiteral("Display name of that driver (TarvikDriverName)."), QStringLiteral("name"));
const QCommandLineOption kLocation(QStringLiteral("location"),
    QStringLiteral("Site name shown in the report headers (LocationName)."),
    QStringLiteral("name"));
const QCommandLineOption kMailServer(QStringLiteral("mail-server"),
    QStringLiteral("The mail server reports are mailed through, as host or host:port "
                   "(emailServer); without a log-on. Goes with --mail-from."),
    QStringLiteral("host[:port]"));
const QCommandLineOption kMailFrom(QStringLiteral("mail-from"),
    QStringLiteral("The sender address of mailed reports (emailFromAddress); the site name is "
                   "the sender's name."),
    QStringLiteral("address"));
const QCommandLineOption kMailCaFile(QStringLiteral("mail-ca-file"),
    QStringLiteral("A PEM file of the certificates that vouch for the mail server, such as a "
                   "site's own CA for a self-signed server (emailCAFile); without it the "
                   "system's certificates are trusted. Goes with --mail-server."),
    QStringLiteral("file"));
const QCommandLineOption kMailAllowPlainLogon(QStringLiteral("mail-allow-plain-logon"),
    QStringLiteral("Lets a log-on to the mail server go out over a connection without "
                   "encryption, for a server that offers no TLS (emailAllowPlainLogon). Goes "
                   "with --mail-server."));
const QCommandLineOption kSiteCode(QStringLiteral("site-code"),
    QStringLiteral("The site's code in the chain database (letters, digits, - and _), also its "
                   "login role there; goes with --chain."),
    QStringLiteral("code"));
const QCommandLineOption kChain(QStringLiteral("chain"),
    QStringLiteral("The chain database the site pushes to, as a libpq address such as "
                   "postgresql://CODE@chain.example.com/showpulse (password in ~/.pgpass); goes "
                   "with --site-code."),
    QStringLiteral("address"));
// With this option both keys are stored as "1".
const QCommandLineOption kDeliver(QStringLiteral("deliver"),
    QStringLiteral("Switches the scheduler and the report spooler on (ScheduleDisable and "
                   "SpoolerDisable stored as 1), as clearing the program's two Disable boxes "
                   "does. Without it both start switched off, as after the program's first "
                   "start."));
// Without this option, a folder that already has a settings file is refused before anything is
// written.
const QCommandLineOption kForce(QStringLiteral("force"),
    QStringLiteral("Replace an existing settings file. An existing Showpulse.mdb that opens is "
                   "kept with its data."));

QString passwordFromStandardInput()
{
    // The line is read from stdin with a QFile. If stdin cannot be opened, the result is empty,
    // which runInit refuses.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QString line = QString::fromLocal8Bit(in.readLine());
    // Trailing CR and LF are stripped, so "secret\n" and "secret\r\n" both give "secret"; inner
    // blanks are kept.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

int runInit(const QCommandLineParser &parser, const QString &folder, CliStreams &streams)
{
    // Values are trimmed for this check, so blank-only values count as missing. The first missing
    // option in this order is the one reported.
    for (const QCommandLineOption *option : { &kRouter, &kClient, &kUser, &kPassword, &kDriver }) {
        if (parser.value(*option).trimmed().isEmpty())
            return cliError(streams, kName,
                QStringLiteral("--%1 is required; see init --help.").arg(option->names().first()),
                ExitUsage);
    }

    ProgramFolder::FirstRun values;
    values.routerIP = parser.value(kRouter);
    values.clientName = parser.value(kClient);
    values.userName = parser.value(kUser);
    values.userPassword = parser.value(kPassword);
    values.driverId = parser.value(kDriver);
    values.driverName = parser.value(kDriverName);
    values.locationName = parser.value(kLocation);
    // "-" already passed the required check above, so the text read from stdin is checked again
    // and must not be blank.
    if (values.userPassword == QStringLiteral("-")) {
        values.userPassword = passwordFromStandardInput();
        if (values.userPassword.trimmed().isEmpty())
            return cliError(streams, kName,
                QStringLiteral("--password -: no password on standard input."), ExitUsage);
    }

    // Refused values are named by the option that gave them; the folder stays untouched.
    const struct
    {
        const QCommandLineOption &option;
        const QString &value;
        // scramble marks the values stored scrambled, the user name and the password, and is
        // passed to SettingsFile::CanHold. The references point into values, which outlives the
        // loop.
        bool scramble;
    } given[] = {
        { kRouter, values.routerIP, false },
        { kClient, values.clientName, false },
        { kLocation, values.locationName, false },
        { kUser, values.userName, true },
        { kPassword, values.userPassword, true },
        { kDriver, values.driverId, false },
        { kDriverName, values.driverName, false },
    };
    // The first value the settings file cannot hold stops the command with ExitFailure, named by
    // its option, before anything is written.
    for (const auto &entry : given) {
        if (!SettingsFile::CanHold(entry.value, entry.scramble))
            return cliError(streams, kName,
                QStringLiteral("--%1: the settings file cannot hold this value (line breaks, "
                               "characters outside Latin-1 or text framed by asterisks).")
                    .arg(entry.option.names().constFirst()),
                ExitFailure);
    }

    // The mail settings are checked before anything is written.
    if (parser.isSet(kMailServer) != parser.isSet(kMailFrom))
        return cliError(streams, kName,
            QStringLiteral("--mail-server and --mail-from go together."), ExitUsage);
    // --mail-ca-file and --mail-allow-plain-logon are refused without --mail-server, even though
    // mail is then not written.
    for (const QCommandLineOption *option : { &kMailCaFile, &kMailAllowPlainLogon }) {
        if (parser.isSet(*option) && !parser.isSet(kMailServer))
            return cliError(streams, kName,
                QStringLiteral("--%1 goes with --mail-server.").arg(option->names().first()),
                ExitUsage);
    }
    EmailSettings mail;
    // Server, sender and CA file are trimmed. The sender's name is the location name, and authType
    // None stores no mail log-on.
    mail.server = parser.value(kMailServer).trimmed();
    mail.fromAddress = parser.value(kMailFrom).trimmed();
    mail.fromName = values.locationName;
    mail.authType = EmailSettings::AuthType::None;
    mail.caFile = parser.value(kMailCaFile).trimmed();
    mail.allowPlainLogon = parser.isSet(kMailAllowPlainLogon);
    if (parser.isSet(kMailServer)) {
        // The e-mail Setup dialog's own checks, with its reasons.
        QString key;
        const QString refusal = mail.refusal(&key);
        if (!refusal.isEmpty()) {
            // The key of the refused setting picks the option named in the error: the sender key
            // gives --mail-from, the CA file key gives --mail-ca-file, and any other gives
            // --mail-server.
            const QCommandLineOption &option = key == SettingsKeys::emailFromAddress ? kMailFrom
                : key == SettingsKeys::emailCAFile                                   ? kMailCaFile
                                                                                     : kMailServer;
            return cliError(streams, kName,
                QStringLiteral("--%1: %2").arg(option.names().constFirst(), refusal), ExitFailure);
        }
        // Writing into a separate SettingsFile object tests whether every mail value fits. refused
        // receives the name of the first that does not, while the folder's settings stay
        // untouched.
        SettingsFile scratch;
        QString refused;
        if (!mail.Write(scratch, &refused))
            return cliError(streams, kName,
                QStringLiteral("the settings file cannot hold the mail setting %1 (line breaks, "
                               "characters outside Latin-1 or text framed by asterisks).")
                    .arg(refused),
                ExitFailure);
    }

    // A site code without a chain address, or the reverse, is a usage error. Both values then go
    // to ChainSettings::Refusal, and its text is the error.
    if (parser.isSet(kSiteCode) != parser.isSet(kChain))
        return cliError(
            streams, kName, QStringLiteral("--site-code and --chain go together."), ExitUsage);
    const QString chainRefusal
        = ChainSettings::Refusal(parser.value(kSiteCode), parser.value(kChain));
    if (!chainRefusal.isEmpty())
        return cliError(streams, kName, chainRefusal, ExitFailure);

    ProgramFolder programFolder(folder);
    // The settings file's existence is checked here, before initialise, which also receives the
    // --force flag.
    if (QFileInfo::exists(programFolder.settingsFilePath()) && !parser.isSet(kForce))
        return cliError(streams, kName,
            QStringLiteral("%1 already has a settings file; --force replaces it.").arg(folder),
            ExitFailure);
    QString error;
    QString summary;
    // initialise fills summary, which is printed only after every later step has succeeded.
    if (!programFolder.initialise(values, parser.isSet(kForce), &error, &summary))
        return cliError(streams, kName, error, ExitFailure);
    // These settings are written only when one of the three options is given, and saveSettings
    // then stores them in a second write.
    if (parser.isSet(kMailServer) || parser.isSet(kDeliver) || parser.isSet(kChain)) {
        SettingsFile &settings = SettingsFile::instance();
        // ChainSettings::Store runs whenever this block runs, even without --chain, in which case
        // it gets the empty option values.
        ChainSettings::Store(parser.value(kSiteCode), parser.value(kChain), settings);
        if (parser.isSet(kMailServer))
            mail.Write(settings);
        if (parser.isSet(kDeliver)) {
            settings.SetFileValue(SettingsKeys::ScheduleDisable, QStringLiteral("1"));
            settings.SetFileValue(SettingsKeys::SpoolerDisable, QStringLiteral("1"));
        }
        if (!programFolder.saveSettings(&error))
            return cliError(streams, kName, error, ExitFailure);
    }
    streams.out << summary << '\n';
    return ExitSuccess;
}

} // namespace

CliCommand initCommand()
{
    // The option list sets the order of the options in the command's help.
    return { kName, QString(),
        QStringLiteral("Prepares a new program folder, as the program's first start does."),
        QStringLiteral(
            "Prepares a program folder as the program's first start does: writes "
            "Showpulse.dat with the first-run defaults (database file, compaction time, "
            "30 days of retention, database version) and the given router, log-on and "
            "driver settings with automatic log-on, and creates Showpulse.mdb with the "
            "default user codes. The folder is created when missing. Refuses a folder "
            "that already has a settings file unless --force is given. With --mail-server "
            "and --mail-from it also stores how reports are mailed, checked as the "
            "program's e-mail Setup checks them; --deliver "
            "switches the scheduler and the report spooler on."),
        { kRouter, kClient, kUser, kPassword, kDriver, kDriverName, kLocation, kMailServer,
            kMailFrom, kMailCaFile, kMailAllowPlainLogon, kDeliver, kSiteCode, kChain, kForce },
        runInit };
}
