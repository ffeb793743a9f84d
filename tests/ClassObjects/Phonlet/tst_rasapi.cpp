/*
 * Tests RASAPI's free functions and ScriptedBackend directly, without widgets: size alignment,
 * state and error texts, fixed-size character fields, the phonebook and connection lists, dialling
 * and hanging up, script parsing, and choosing a backend from PHONLET_BACKEND. init installs a
 * fresh ScriptedBackend from PhoneBook before each test function. Dial reports reach the QObject
 * passed to DialEntry as events of type DialEventMessage, which Window records as state and error
 * pairs, so no signals are involved.
 */
#include "enumtypes.h"
#include "rasapi.h"
#include "rasbackend.h"
#include "scriptedbackend.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Records the dial reports posted to it.
class Window : public QObject
{
public:
    // State and error of each dial report, in the order they arrive.
    QList<QPair<quint32, quint32>> reports;

    // Events of any other type go on to QObject::event; dial reports are recorded and marked as
    // handled. The static cast relies on every event of this type being a RasDialEvent.
    bool event(QEvent *event) override
    {
        if (event->type() != RASAPI::DialEventMessage())
            return QObject::event(event);
        const auto *report = static_cast<RasDialEvent *>(event);
        reports.append({ report->state(), report->error() });
        return true;
    }
};

// The test phone book is fixed, so a parse failure aborts the run; the new backend is meant to go
// straight to SetBackend.
ScriptedBackend *scripted(const QString &text)
{
    QList<ScriptedBackend::Entry> entries;
    QString error;
    if (!ScriptedBackend::parse(text, &entries, &error))
        qFatal("bad test phone book: %s", qPrintable(error));
    return new ScriptedBackend(entries);
}

// Has a comment line and a blank line between entries. Office ISP reports 0, 2, 5 and 8192 every 5
// ms and takes 200 ms to hang up; Busy has no states and fails at once.
const QString PhoneBook = u"# two entries\n"
                          "[Office ISP]\n"
                          "states = 0 2 5 8192\n"
                          "delay = 5\n"
                          "hangup = 200\n"
                          "\n"
                          "[Busy]\n"
                          "error = 676\n"_s;

} // namespace

class TestRasApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { RASAPI::SetBackend(scripted(PhoneBook)); }

    // The rows show the result is always the next multiple above the size, even for a size already
    // aligned: 411 becomes 412, 412 becomes 416 and 1049 becomes 1052. An alignment of 0 gives 0.
    void alignedSize_data()
    {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("alignment");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("connection 411") << 411u << 4u << 412u;
        QTest::newRow("already aligned 412 gains a step") << 412u << 4u << 416u;
        QTest::newRow("dial parameters 1049") << 1049u << 4u << 1052u;
        QTest::newRow("no alignment is refused") << 411u << 0u << 0u;
    }
    void alignedSize()
    {
        QFETCH(quint32, size);
        QFETCH(quint32, alignment);
        QFETCH(quint32, expected);
        QCOMPARE(RASAPI::AlignedSize(size, alignment), expected);
    }

    void connectStateText_data()
    {
        QTest::addColumn<quint32>("state");
        QTest::addColumn<QString>("text");
        using namespace EnumTypes;
        const QList<QPair<quint32, QString>> table {
            { RASCS_OpenPort, u"Opening Port"_s },
            { RASCS_PortOpened, u"Port Opened"_s },
            { RASCS_ConnectDevice, u"Connecting"_s },
            { RASCS_DeviceConnected, u"Connected"_s },
            { RASCS_AllDevicesConnected, u"Connected All"_s },
            { RASCS_Authenticate, u"Authenticating"_s },
            { RASCS_AuthNotify, u"Authenticating Notify"_s },
            { RASCS_AuthRetry, u"Authenticating Retry"_s },
            { RASCS_AuthCallback, u"Authenticating Callback"_s },
            { RASCS_AuthChangePassword, u"Authenticating Change Password"_s },
            { RASCS_AuthProject, u"Authenticating Project"_s },
            { RASCS_AuthLinkSpeed, u"Authenticating Link Speed"_s },
            { RASCS_AuthAck, u"Authenticating Ack"_s },
            { RASCS_ReAuthenticate, u"Retry Authenticating"_s },
            { RASCS_AUTHENTICATED, u"Authenticated"_s },
            { RASCS_PrepareForCallback, u"Preparing for callback"_s },
            { RASCS_WaitForModemReset, u"Waiting for Modem reset"_s },
            { RASCS_WaitForCallback, u"Waiting for Callback"_s },
            { RASCS_Projected, u"Projected"_s },
            { RASCS_StartAuthentication, u"Start Authenticating"_s },
            { RASCS_CallbackComplete, u"Callback Complete"_s },
            { RASCS_LogonNetwork, u"Log on Network"_s },
            { RASCS_SubEntryConnected, u"Sub Entry Connected"_s },
            { RASCS_SubEntryDisconnected, u"Sub Entry Disconnected"_s },
            { RASCS_Interactive, u"Paused"_s },
            { RASCS_RetryAuthentication, u"Retry Authentication"_s },
            { RASCS_CallbackSetByCaller, u"Callback Set by Caller"_s },
            { RASCS_PasswordExpired, u"Password Expired"_s },
            { RASCS_Connected, u"Connected"_s },
            { RASCS_Disconnected, u"Disconnected"_s },
            // Anything else: the label and the number with its leading blank.
            { 42, u"Unknown #  42"_s },
            { 24, u"Unknown #  24"_s },
            { 8194, u"Unknown #  8194"_s },
        };
        // Rows are named by the state number.
        for (const auto &[state, text] : table)
            QTest::addRow("%u", state) << state << text;
    }
    void connectStateText()
    {
        QFETCH(quint32, state);
        QFETCH(QString, text);
        QCOMPARE(RASAPI::ConnectStateText(state), text);
    }

    // A 256-character value fits, with its last character at index 255 and the terminating zero at
    // index 256.
    void fixedFields()
    {
        std::array<char, RasDialParams::FieldSize> field {};
        const QString longest(256, u'x');
        QVERIFY(RASAPI::StringToFixed(longest, field));
        QCOMPARE(field[255], 'x');
        QCOMPARE(field[256], '\0');
        QCOMPARE(RASAPI::FixedToString(field), longest);

        // Too long or not representable: refused, and the field holds nothing.
        QVERIFY(!RASAPI::StringToFixed(QString(257, u'y'), field));
        // After a refusal the field reads as empty, not as the earlier value.
        QCOMPARE(RASAPI::FixedToString(field), QString());
        // The ü in "Müller" is accepted below, so this refusal comes from the € sign.
        QVERIFY(!RASAPI::StringToFixed(u"caf\u00e9 \u20ac"_s, field));
        QCOMPARE(field[0], '\0');

        // A zero inside would cut the value short.
        QVERIFY(!RASAPI::StringToFixed(u"pass\0word"_s, field));
        // FixedToString trims the blanks; FixedToRawString keeps them.
        QVERIFY(RASAPI::StringToFixed(u"  M\u00fcller  "_s, field));
        QCOMPARE(RASAPI::FixedToString(field), u"M\u00fcller"_s);
        QCOMPARE(RASAPI::FixedToRawString(field), u"  M\u00fcller  "_s);

        // A field without a terminating zero is read to its end, not beyond.
        const std::array<char, 3> full { 'a', 'b', 'c' };
        QCOMPARE(RASAPI::FixedToString(full), u"abc"_s);
    }

    // A 257-character password is refused before anything is dialled: the handle is set from 99 to
    // 0 and no line is opened.
    void dialEntryRefusesValuesThatDoNotFit()
    {
        quint32 handle = 99;
        Window window;
        QCOMPARE(RASAPI::DialEntry(u"Office ISP"_s, u"user"_s, QString(257, u'p'), handle, &window),
            RasError::InvalidParameter);
        QCOMPARE(handle, 0u);
        QCOMPARE(RASAPI::EnumConnections().Count(), 0);
    }

    // Indices run from 1 to Count; 0 and Count + 1 give an empty string or a zero handle instead
    // of failing.
    void collectionsOutOfRange()
    {
        const Phonebook phonebook = RASAPI::EnumPhonebookEntries();
        QCOMPARE(phonebook.Count(), 2);
        QCOMPARE(phonebook.Member(1), u"Office ISP"_s);
        QCOMPARE(phonebook.Member(2), u"Busy"_s);
        QCOMPARE(phonebook.Member(0), QString());
        QCOMPARE(phonebook.Member(3), QString());

        QCOMPARE(RASAPI::EnumConnections().Count(), 0);
        quint32 handle = 0;
        Window window;
        // A dial that starts returns 0 and fills in the handle that the connection list reports.
        QCOMPARE(RASAPI::DialEntry(u"Office ISP"_s, {}, {}, handle, &window), 0u);
        const Connections connections = RASAPI::EnumConnections();
        QCOMPARE(connections.Count(), 1);
        QCOMPARE(connections.Handle(1), handle);
        QCOMPARE(connections.EntryName(1), u"Office ISP"_s);
        // A scripted line is reported as a modem.
        QCOMPARE(connections.DeviceType(1), u"modem"_s);
        QCOMPARE(connections.Handle(0), 0u);
        QCOMPARE(connections.Handle(2), 0u);
        QCOMPARE(connections.EntryName(0), QString());
        QCOMPARE(connections.DeviceName(2), QString());
    }

    void scriptedDialReportsAndHangsUp()
    {
        quint32 handle = 0;
        Window window;
        QCOMPARE(RASAPI::DialEntry(u"Office ISP"_s, u"user"_s, u"pw"_s, handle, &window), 0u);
        QVERIFY(handle != 0);
        const QList<QPair<quint32, quint32>> expected { { 0, 0 }, { 2, 0 }, { 5, 0 }, { 8192, 0 } };
        QTRY_COMPARE_WITH_TIMEOUT(window.reports, expected, 2000);

        // HangUpConnection returns at once, but the line keeps status 0 for its 200 ms hang-up
        // time.
        QCOMPARE(RASAPI::HangUpConnection(handle), 0u);
        // The line takes its time to go down, and then the handle is gone.
        QCOMPARE(RASAPI::GetConnectStatus(handle), 0u);
        // Once the line is down, the handle is unknown: both the status query and a second hang-up
        // give InvalidHandle.
        QTRY_COMPARE_WITH_TIMEOUT(RASAPI::GetConnectStatus(handle), RasError::InvalidHandle, 2000);
        QCOMPARE(RASAPI::HangUpConnection(handle), RasError::InvalidHandle);
        QCOMPARE(RASAPI::EnumConnections().Count(), 0);
    }

    void failedDialLeavesNoLineOpen()
    {
        quint32 handle = 0;
        Window window;
        // Busy's error is returned straight from DialEntry, with no handle and no line.
        QCOMPARE(RASAPI::DialEntry(u"Busy"_s, {}, {}, handle, &window), 676u);
        QCOMPARE(handle, 0u);
        QCOMPARE(RASAPI::EnumConnections().Count(), 0);
        QCOMPARE(RASAPI::DialEntry(u"Nowhere"_s, {}, {}, handle, &window),
            RasError::CannotFindPhonebookEntry);
        // Gives any queued report time to arrive before checking that none came.
        QTest::qWait(20);
        QVERIFY(window.reports.isEmpty());
    }

    void errorTexts()
    {
        // 0 has no text, and a code without its own text gets a generic message with the number in
        // it.
        QCOMPARE(RASAPI::GetErrorString(0), QString());
        QCOMPARE(RASAPI::GetErrorString(691),
            u"Access was denied because the user name or password is not valid."_s);
        QCOMPARE(RASAPI::GetErrorString(9999), u"Dial-up error 9999."_s);
    }

    // Keys are not case-sensitive and may be indented, the spaces around = are optional, and #
    // starts a comment after a value but is part of a [name]. An entry without delay gets 100 ms,
    // and one without states gets an empty list.
    void scriptEntries()
    {
        QList<ScriptedBackend::Entry> entries;
        QString error;
        QVERIFY2(ScriptedBackend::parse(u"# phone book\n"
                                        "[Office ISP #2]\n"
                                        "  States = 0 2   8192  # to connected\n"
                                        "delay=20\n"
                                        "hangup = 300\n"
                                        "[Busy]\n"
                                        "error = 676\n"_s,
                     &entries, &error),
            qPrintable(error));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, u"Office ISP #2"_s);
        QCOMPARE(entries[0].states, QList<quint32>({ 0, 2, 8192 }));
        QCOMPARE(entries[0].delayMs, 20);
        QCOMPARE(entries[0].error, 0u);
        QCOMPARE(entries[0].hangupMs, 300);
        QCOMPARE(entries[1].states, QList<quint32>());
        QCOMPARE(entries[1].delayMs, 100);
        QCOMPARE(entries[1].error, 676u);
    }

    // Each message counts the script's lines from 1 and counts blank lines, so the duplicate [A]
    // in "twice" is reported on its third line.
    void scriptErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("setting before an entry")
            << u"delay = 5\n"_s << u"line 1: a setting before the first [name]"_s;
        QTest::newRow("bad state")
            << u"[A]\nstates = 0 two\n"_s << u"line 2: \"0 two\" is not a valid value of states"_s;
        QTest::newRow("negative delay")
            << u"[A]\ndelay = -1\n"_s << u"line 2: \"-1\" is not a valid value of delay"_s;
        QTest::newRow("unknown setting")
            << u"[A]\ncolour = red\n"_s
            << u"line 2: unknown setting \"colour\" (states, delay, error, hangup)"_s;
        QTest::newRow("twice") << u"[A]\n\n[A]\n"_s << u"line 3: the entry \"A\" is named twice"_s;
        QTest::newRow("no name") << u"[ ]\n"_s << u"line 1: an entry is named as [name]"_s;
        QTest::newRow("no equals")
            << u"[A]\nstates\n"_s << u"line 2: expected [name] or key = value"_s;
    }
    void scriptErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QList<ScriptedBackend::Entry> entries;
        QString reason;
        QVERIFY(!ScriptedBackend::parse(text, &entries, &reason));
        QCOMPARE(reason, error);
    }

    // PHONLET_BACKEND is only read when no backend is installed, which SetBackend(nullptr) brings
    // about; "script:PATH" loads that file as a ScriptedBackend.
    void backendSelection()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"phonebook.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PhoneBook.toUtf8());
        file.close();

        qputenv("PHONLET_BACKEND", "script:" + path.toUtf8());
        RASAPI::SetBackend(nullptr);
        QVERIFY(qobject_cast<ScriptedBackend *>(RASAPI::Backend()));
        QCOMPARE(RASAPI::EnumPhonebookEntries().Count(), 2);

        // Unusable choices fall back to no dial-up at all, with a warning.
        qputenv("PHONLET_BACKEND", "script:" + dir.filePath(u"missing.txt"_s).toUtf8());
        RASAPI::SetBackend(nullptr);
        // The warning only appears on the first RASAPI call after the reset, so ignoreMessage has
        // to come before that call.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^Phonlet: Cannot read the phone book .*missing.txt"_s));
        QCOMPARE(RASAPI::EnumPhonebookEntries().Count(), 0);
        quint32 handle = 0;
        QCOMPARE(RASAPI::DialEntry(u"Office ISP"_s, {}, {}, handle, this),
            RasError::CannotFindPhonebookEntry);

        qputenv("PHONLET_BACKEND", "carrier-pigeon");
        RASAPI::SetBackend(nullptr);
        QTest::ignoreMessage(QtWarningMsg,
            "Phonlet: Unknown dial-up backend \"carrier-pigeon\" (use none, script:FILE or "
            "networkmanager); dialling is not available");
        QCOMPARE(RASAPI::EnumConnections().Count(), 0);

        QString error;
        // The demo's phone book stays usable.
        std::unique_ptr<RasBackend> example(
            RasBackend::create(u"script:"_s + QStringLiteral(EXAMPLE_PHONEBOOK), &error));
        QVERIFY2(example, qPrintable(error));
        QCOMPARE(example->entries().size(), 3);

        // With nothing listening at that socket, create returns null and explains why in error.
        QVERIFY(!RasBackend::create(
            u"networkmanager:unix:path="_s + dir.filePath(u"no-bus"_s), &error));
        QVERIFY2(error.startsWith(u"Cannot reach the D-Bus bus"_s), qPrintable(error));
        // Cleared so that later use in this process does not pick up the last choice.
        qunsetenv("PHONLET_BACKEND");
    }
};

QTEST_GUILESS_MAIN(TestRasApi)
#include "tst_rasapi.moc"
