// The manual pages say what the executables' --help says: every long option, every command and
// each command's options, and for showpulse-cli every exit status.

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/// What a help text or a manual page lists.
struct Listing
{
    // Filled from the whole help text by helpListing, but only from the tag lines of .TP
    // paragraphs by pageListing, so an option named only in a page's body text does not count for
    // the page.
    QSet<QString> options; ///< long options without their "--"
    QSet<QString> commands;
    // Keyed by command name; both readers create the key as soon as they meet the command's
    // heading, so a command without options still has an entry, with an empty set.
    QMap<QString, QSet<QString>> commandOptions;
};

// QSet's order depends on hashing, so sets are sorted before being joined into messages or
// compared as lists.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

/// "help only: ...; page only: ..." for two sets that differ, empty when they are equal.
QString difference(const QSet<QString> &help, const QSet<QString> &page)
{
    // An empty result means no mismatch; testCommandOptions relies on this to skip matching
    // commands.
    if (help == page)
        return {};
    // For example, help {a, b} and page {b, c} give "--help only: [a]; manual page only: [c]".
    return u"--help only: [%1]; manual page only: [%2]"_s.arg(
        sorted(help - page).join(u", "_s), sorted(page - help).join(u", "_s));
}

/// Reads a --help text. Options: every "--name" anywhere in it. Commands: the indented names
/// under "Commands:". A command's options: the option lines (two blanks, then the option) under
/// "Options:" in the block that its "Usage: PROGRAM [--folder DIR] NAME" line starts.
Listing helpListing(const QString &text)
{
    // The lookbehind rejects a "--" that follows a word character or a hyphen, so "a--b" or "---x"
    // add nothing; the name must start with a lowercase letter or digit.
    static const QRegularExpression anyOption(uR"((?<![\w-])--([a-z0-9][a-z0-9-]*))"_s);
    // Exactly two leading blanks, then an optional short form such as "-f, " before the long
    // option.
    static const QRegularExpression optionLine(uR"(^  (?:-[A-Za-z], )?--([a-z0-9][a-z0-9-]*))"_s);
    // The name must be followed by a space, so a line holding only a bare name is not read as a
    // command.
    static const QRegularExpression commandLine(uR"(^  ([a-z][a-z0-9-]*) )"_s);
    static const QRegularExpression usageLine(
        uR"(^Usage: \S+ (?:\[--folder DIR\] )?([a-z][a-z0-9-]*))"_s);

    Listing listing;
    // Gathered over the whole text, usage lines and descriptions included, not only over option
    // lines.
    for (auto it = anyOption.globalMatch(text); it.hasNext();)
        listing.options.insert(it.next().captured(1));

    bool inCommands = false;
    bool inOptions = false;
    QString command;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // The heading must be the whole line; "Commands: x" does not start the list.
        if (line == u"Commands:"_s) {
            inCommands = true;
            continue;
        }
        if (inCommands) {
            // A blank line ends the list; non-blank lines that do not match commandLine are passed
            // over without ending it.
            if (line.trimmed().isEmpty())
                inCommands = false;
            else if (const auto match = commandLine.match(line); match.hasMatch())
                listing.commands.insert(match.captured(1));
            continue;
        }
        // A usage line that names a command starts that command's block and resets inOptions, so
        // the previous block's options do not run on into this one.
        if (const auto match = usageLine.match(line); match.hasMatch()) {
            command = match.captured(1);
            listing.commandOptions[command];
            inOptions = false;
            continue;
        }
        // Any other usage line, such as one whose first word after the program starts with "[",
        // closes the current block so its Options lines are given to no command.
        if (line.startsWith(u"Usage: "_s)) {
            command.clear();
            continue;
        }
        if (command.isEmpty())
            continue;
        // Once on, inOptions lasts until the next usage line; lines that do not match optionLine
        // in between are skipped.
        if (line == u"Options:"_s)
            inOptions = true;
        else if (inOptions) {
            if (const auto match = optionLine.match(line); match.hasMatch())
                listing.commandOptions[command].insert(match.captured(1));
        }
    }
    return listing;
}

/// Reads a manual page. Options: the "\-\-name" in the tag line of every .TP. Commands: the
/// .SS headings of the COMMANDS section, whose .TP tags are that command's options.
Listing pageListing(const QString &roff)
{
    // Matches the roff-escaped form: "\-\-mail\-timeout" captures "mail\-timeout", which unescaped
    // turns into "mail-timeout".
    static const QRegularExpression roffOption(uR"(\\-\\-((?:[a-z0-9]|\\-)+))"_s);
    const auto unescaped
        = [](QString text) { return text.remove(u'"').replace(u"\\-"_s, u"-"_s).trimmed(); };

    Listing listing;
    QString section;
    QString command;
    // Set by a ".TP" line so that only the line right after it is scanned for options.
    bool tagNext = false;
    const QStringList lines = roff.split(u'\n');
    for (const QString &line : lines) {
        if (tagNext) {
            tagNext = false;
            for (auto it = roffOption.globalMatch(line); it.hasNext();) {
                const QString option = unescaped(it.next().captured(1));
                listing.options.insert(option);
                // Inside a COMMANDS subsection the option counts both for the executable and for
                // that command.
                if (!command.isEmpty())
                    listing.commandOptions[command].insert(option);
            }
        } else if (line.startsWith(u".SH "_s)) {
            // Each new section clears the command, so tags in later sections are not given to the
            // last command.
            section = unescaped(line.mid(4));
            command.clear();
        } else if (line.startsWith(u".SS "_s) && section == u"COMMANDS"_s) {
            // Only the heading's first word is kept, so ".SS sync [OPTIONS]" gives "sync".
            command = unescaped(line.mid(4)).section(u' ', 0, 0);
            listing.commands.insert(command);
            listing.commandOptions[command];
        } else if (line.trimmed() == u".TP"_s) {
            tagNext = true;
        }
    }
    return listing;
}

/// The exit codes "Exit codes: 0 success; 1 failure; ..." names.
QSet<QString> helpExitCodes(const QString &text)
{
    // Without the phrase the set is empty, which makes testExitCodes fail its check for 0, 1 and
    // 2.
    const qsizetype start = text.indexOf(u"Exit codes:"_s);
    if (start < 0)
        return {};
    // The paragraph ends at the first blank line, or runs to the end of the text if there is none.
    const qsizetype end = text.indexOf(u"\n\n"_s, start);
    const QString paragraph = text.mid(start, end < 0 ? -1 : end - start);
    // A number counts only right after "codes:" or a ";": "Exit codes: 0 success; 1 failure; 2
    // usage" gives {0, 1, 2}.
    static const QRegularExpression code(uR"((?:codes:|;)\s+(\d+)\b)"_s);
    QSet<QString> codes;
    for (auto it = code.globalMatch(paragraph); it.hasNext();)
        codes.insert(it.next().captured(1));
    return codes;
}

/// The ".TP" tags of the page's EXIT STATUS section that are a number.
QSet<QString> pageExitCodes(const QString &roff)
{
    // The tag line must be ".B" followed by nothing but the number.
    static const QRegularExpression codeTag(uR"(^\.B\s+(\d+)\s*$)"_s);
    QSet<QString> codes;
    bool inSection = false;
    bool tagNext = false;
    const QStringList lines = roff.split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(u".SH "_s)) {
            // Every .SH line decides afresh, so the section ends at the next heading.
            inSection = line.mid(4).remove(u'"').trimmed() == u"EXIT STATUS"_s;
        } else if (inSection && tagNext) {
            if (const auto match = codeTag.match(line); match.hasMatch())
                codes.insert(match.captured(1));
        }
        // Set after the line is handled, so it applies to the following line, and only a ".TP"
        // inside EXIT STATUS sets it.
        tagNext = inSection && line.trimmed() == u".TP"_s;
    }
    return codes;
}

} // namespace

// Each executable is run once with --help in initTestCase; the data functions make one row per
// executable, and every test reads the stored documents by row name.
class TestManPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testOptions_data();
    void testOptions();
    void testCommands_data();
    void testCommands();
    void testCommandOptions_data();
    void testCommandOptions();
    void testExitCodes();

private:
    // Shared by the three data functions, so each has the same rows in kExecutables' order.
    void addRows();

    /// An executable's --help and manual page, as text and as read.
    struct Documents
    {
        // The raw texts are kept because the exit codes are read from them, not from the listings.
        QString helpText;
        QString pageText;
        Listing help;
        Listing page;
    };
    /// By the executable's name.
    QMap<QString, Documents> m_documents;
};

namespace {

struct Executable
{
    const char *name;
    const char *path;
    // Whether --help is expected to list commands at all; testCommands checks it both ways.
    bool hasCommands;
};

const Executable kExecutables[] = {
    { "showpulse-cli", SHOWPULSE_CLI_EXECUTABLE, true },
    { "sitesim", SITESIM_EXECUTABLE, true },
    { "Showpulse", SHOWPULSE_EXECUTABLE, false },
};

} // namespace

void TestManPages::initTestCase()
{
    for (const Executable &executable : kExecutables) {
        const QString name = QString::fromLatin1(executable.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI executable print its help where no display is
        // available.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.start(QString::fromLocal8Bit(executable.path), { u"--help"_s });
        QVERIFY2(process.waitForStarted(30000),
            qPrintable(u"%1 did not start: %2"_s.arg(name, process.errorString())));
        // On time-out the process is killed and briefly awaited before failing, so it does not
        // outlive the test.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL(qPrintable(u"%1 --help did not finish within a minute"_s.arg(name)));
        }
        // A crash counts as failure even if the exit code happens to be zero.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            qPrintable(
                u"%1 --help failed with %2: %3"_s.arg(name, QString::number(process.exitCode()),
                    QString::fromLocal8Bit(process.readAllStandardError()))));
        Documents &documents = m_documents[name];
        documents.helpText = QString::fromLocal8Bit(process.readAllStandardOutput());
        documents.help = helpListing(documents.helpText);

        // The page is expected as "<name>.1" under the configured manual directory.
        QFile page(QStringLiteral(SHOWPULSE_MAN_DIR) + u'/' + name + u".1"_s);
        QVERIFY2(page.open(QIODevice::ReadOnly | QIODevice::Text),
            qPrintable(u"%1: %2"_s.arg(page.fileName(), page.errorString())));
        documents.pageText = QString::fromUtf8(page.readAll());
        documents.page = pageListing(documents.pageText);
    }
}

void TestManPages::addRows()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("hasCommands");
    for (const Executable &executable : kExecutables)
        QTest::newRow(executable.name)
            << QString::fromLatin1(executable.name) << executable.hasCommands;
}

void TestManPages::testOptions_data()
{
    addRows();
}

void TestManPages::testOptions()
{
    QFETCH(QString, executable);
    // initTestCase filled an entry for each name in kExecutables, the same names addRows gives the
    // rows.
    const Documents &documents = m_documents[executable];
    const Listing &help = documents.help;
    // Every executable has at least --help and --version.
    QVERIFY2(help.options.contains(u"help"_s) && help.options.contains(u"version"_s),
        qPrintable(u"--help lists [%1]"_s.arg(sorted(help.options).join(u", "_s))));
    QVERIFY2(help.options == documents.page.options,
        qPrintable(difference(help.options, documents.page.options)));
}

void TestManPages::testCommands_data()
{
    addRows();
}

void TestManPages::testCommands()
{
    QFETCH(QString, executable);
    QFETCH(bool, hasCommands);
    const Documents &documents = m_documents[executable];
    // Both ways: an executable marked without commands must list none, one marked with them at
    // least one.
    QCOMPARE(!documents.help.commands.isEmpty(), hasCommands);
    QVERIFY2(documents.help.commands == documents.page.commands,
        qPrintable(difference(documents.help.commands, documents.page.commands)));
}

void TestManPages::testCommandOptions_data()
{
    addRows();
}

void TestManPages::testCommandOptions()
{
    QFETCH(QString, executable);
    QFETCH(bool, hasCommands);
    const Listing &help = m_documents[executable].help;
    const Listing &page = m_documents[executable].page;
    // Each command listed under "Commands:" has its own help block.
    QCOMPARE(sorted(QSet<QString>(help.commandOptions.keyBegin(), help.commandOptions.keyEnd())),
        sorted(help.commands));
    if (hasCommands) {
        // At least one command's option list was read, so the blocks were found at all.
        QVERIFY(std::any_of(help.commandOptions.cbegin(), help.commandOptions.cend(),
            [](const QSet<QString> &options) { return !options.isEmpty(); }));
    }
    QStringList mismatches;
    // The union is walked so a command present on one side only still reports its options; value()
    // gives an empty set for a command that side lacks.
    for (const QString &command : sorted(help.commands + page.commands)) {
        const QString text
            = difference(help.commandOptions.value(command), page.commandOptions.value(command));
        if (!text.isEmpty())
            mismatches.append(command + u": "_s + text);
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u"\n"_s)));
}

void TestManPages::testExitCodes()
{
    // Only showpulse-cli's exit codes are checked.
    const Documents &documents = m_documents[u"showpulse-cli"_s];
    const QSet<QString> help = helpExitCodes(documents.helpText);
    QVERIFY2(help.contains(u"0"_s) && help.contains(u"1"_s) && help.contains(u"2"_s),
        qPrintable(u"--help's exit codes read as [%1]"_s.arg(sorted(help).join(u", "_s))));
    const QSet<QString> page = pageExitCodes(documents.pageText);
    QVERIFY2(help == page, qPrintable(difference(help, page)));
}

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
