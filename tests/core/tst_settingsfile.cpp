/*
 * Tests SettingsFile, which keeps settings as "*Key* value" lines in Latin-1 text, each ending in
 * CR LF, with scrambled values written as "*Key*#" followed by hex digits. The tests build content
 * through SetFileValue, read it back through GetFileValue and content(), and go through the file
 * with SaveSettingsFile and LoadSettingsFile inside a fresh temporary folder for each test. A save
 * is expected to write a new owner-only file and rename it over the old one. A load may make a
 * scratch copy, and both saves and loads must clear old leftovers from runs that were killed.
 * FileSizeLimit makes writes fail part-way, so the failure paths can be checked without a full
 * disk.
 */
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Entry = QPair<QString, QString>;

// Caps the size of files this process may write, so a write fails part-way as on a full disk.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered, which needs no privilege. SIGXFSZ is ignored because by
    // default it would end the process at the first write past the limit, instead of letting that
    // write fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back both the limit and the handler; copying is deleted, so this happens exactly once.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved {};
    void (*m_oldHandler)(int) = nullptr;
};

// An unreadable file and an empty one both give empty bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

unsigned modeOf(const QString &path)
{
    struct stat info
    {
    };
    // Returns the permission bits only, or 0 when the path cannot be read by stat, so a missing
    // file never matches 0600.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void testFileBytes_data();
    void testFileBytes();
    void testKeysMatchWithBothAsterisks_data();
    void testKeysMatchWithBothAsterisks();
    void testReplaceKeepsOrderAndAppendGoesLast();

    void testScrambleRoundTripsEveryCodeAtEveryPosition();
    void testScrambledLayout();
    void testHighestScramblableCodePerPosition_data();
    void testHighestScramblableCodePerPosition();
    void testScrambledTextFromFile_data();
    void testScrambledTextFromFile();

    void testRefusedValues_data();
    void testRefusedValues();
    void testAcceptedAwkwardValuesKeepLookupsIntact();

    void testLoadReadsLatin1AndLeavesNoCopy();
    void testLoadClearsCopiesOfKilledReaders();
    void testMissingOrEmptyFileMeansNoKeys();
    void testLoadFailureLeavesContent_data();
    void testLoadFailureLeavesContent();
    void testLoadWhereNoCopyCanBeWritten();
    void testLoadsAtTheSameMomentDoNotCollide();
    void testUnterminatedLastEntry();

    void testSaveReplacesAtomicallyOwnerOnly();
    void testFailedSaveKeepsOldFileAndMemory();
    void testSaveClearsFilesOfKilledSaves();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before every test function and every data row, so each one starts in an empty folder;
// replacing the pointer deletes the previous folder.
void TestSettingsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSettingsFile::testFileBytes_data()
{
    QTest::addColumn<QList<Entry>>("writes");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("one plain value")
        << QList<Entry> { { SettingsKeys::RouterIP, QStringLiteral("localhost") } }
        << QByteArray("*RouterIP* localhost\r\n");
    QTest::newRow("blanks kept in plain value")
        << QList<Entry> { { SettingsKeys::LocationName, QStringLiteral("  Odeon 3  ") } }
        << QByteArray("*LocationName*   Odeon 3  \r\n");
    // An empty value still keeps the blank after the key.
    QTest::newRow("empty value") << QList<Entry> { { SettingsKeys::ClientName, QString() } }
                                 << QByteArray("*ClientName* \r\n");
    // The key's own text goes into the file unchanged, blank included.
    QTest::newRow("key with a blank")
        << QList<Entry> { { SettingsKeys::UseISP, QStringLiteral("True") } }
        << QByteArray("*Use ISP* True\r\n");
    // Each character below 256 is written as one byte, for example U+00FC as 0xFC.
    QTest::newRow("single-byte code page") << QList<Entry> {
        { SettingsKeys::LocationCity, QStringLiteral("Z\u00FCrich \u00A7\u00FF") }
    } << QByteArray("*LocationCity* Z\xFCrich \xA7\xFF\r\n");
    // Writing Top again replaces it where it was first written, so Left stays after it.
    QTest::newRow("several in first-written order") << QList<Entry> {
        { SettingsKeys::Top, QStringLiteral("1200") },
        { SettingsKeys::Left, QStringLiteral("600") }, { SettingsKeys::Top, QStringLiteral("0") }
    } << QByteArray("*Top* 0\r\n*Left* 600\r\n");
}

void TestSettingsFile::testFileBytes()
{
    QFETCH(QList<Entry>, writes);
    QFETCH(QByteArray, bytes);

    SettingsFile settings;
    for (const Entry &write : writes)
        QVERIFY(settings.SetFileValue(write.first, write.second));
    const QString file = path(QStringLiteral("Showpulse.dat"));
    // The bytes are checked first; then a second instance must read each key back as the first one
    // holds it.
    QVERIFY(settings.SaveSettingsFile(file));
    QCOMPARE(readBytes(file), bytes);

    SettingsFile reloaded;
    QVERIFY(reloaded.LoadSettingsFile(file));
    for (const Entry &write : writes)
        QCOMPARE(reloaded.GetFileValue(write.first), settings.GetFileValue(write.first));
}

void TestSettingsFile::testKeysMatchWithBothAsterisks_data()
{
    QTest::addColumn<QList<Entry>>("writes");

    // ISP is a prefix of the other three keys and is tried in both orders, so a lookup must match
    // the closing asterisk too.
    const QList<Entry> family { { SettingsKeys::ISP, QStringLiteral("Dial-in") },
        { SettingsKeys::ISPPassword, QStringLiteral("secret") },
        { SettingsKeys::ISPLogOnName, QStringLiteral("box") },
        { SettingsKeys::UseISP, QStringLiteral("True") } };
    QList<Entry> reversed = family;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("short key first") << family;
    QTest::newRow("short key last") << reversed;
    // Keys that differ only in case are two separate entries.
    QTest::newRow("case differs") << QList<Entry> { { QStringLiteral("emailserver"),
                                                        QStringLiteral("a") },
        { SettingsKeys::emailServer, QStringLiteral("b") } };
}

void TestSettingsFile::testKeysMatchWithBothAsterisks()
{
    QFETCH(QList<Entry>, writes);

    SettingsFile settings;
    for (const Entry &write : writes)
        QVERIFY(settings.SetFileValue(write.first, write.second));
    for (const Entry &write : writes)
        QCOMPARE(settings.GetFileValue(write.first), write.second);
    // One line per distinct key shows that no write took over another key's line.
    QCOMPARE(settings.content().count(QStringLiteral("\r\n")), writes.size());
}

void TestSettingsFile::testReplaceKeepsOrderAndAppendGoesLast()
{
    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost")));
    // true stores UserName scrambled; the later plain write replaces it in place.
    QVERIFY(settings.SetFileValue(SettingsKeys::UserName, QStringLiteral("anna"), true));
    QVERIFY(settings.SetFileValue(SettingsKeys::DeleteDays, QStringLiteral("30")));

    // Longer, then shorter, then plain over scrambled: neighbours are untouched each time.
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("router.example.net")));
    QVERIFY(settings.SetFileValue(SettingsKeys::UserName, QStringLiteral("bo")));
    QVERIFY(settings.SetFileValue(SettingsKeys::DeleteDays, QStringLiteral("7")));
    QCOMPARE(settings.content(),
        QStringLiteral("*RouterIP* router.example.net\r\n*UserName* bo\r\n*DeleteDays* 7\r\n"));

    QVERIFY(settings.SetFileValue(SettingsKeys::DatabaseVersion, QStringLiteral("1")));
    QVERIFY(
        settings.content().endsWith(QStringLiteral("*DeleteDays* 7\r\n*DatabaseVersion* 1\r\n")));
}

void TestSettingsFile::testScrambleRoundTripsEveryCodeAtEveryPosition()
{
    SettingsFile settings;
    // 208 is the lowest ceiling of any position: at position 15 it is 255 - 32 - 15 = 208.
    // Positions 2 to 17 cover every value of position % 16, so every code is tried against every
    // ceiling.
    for (int code = 0; code <= 208; ++code) {
        // Framed by letters so blanks are not trimmed; the 16 copies sit at positions 2..17.
        const QString value = u'a' + QString(16, QChar(code)) + u'z';
        // The codes include CR and LF, which plain values refuse but scrambled ones carry.
        QVERIFY2(settings.SetFileValue(SettingsKeys::UserPassword, value, true),
            qPrintable(QString::number(code)));
        QVERIFY2(settings.GetFileValue(SettingsKeys::UserPassword) == value,
            qPrintable(QString::number(code)));
    }

    // And through the file.
    const QString file = path(QStringLiteral("Showpulse.dat"));
    QVERIFY(settings.SaveSettingsFile(file));
    SettingsFile reloaded;
    QVERIFY(reloaded.LoadSettingsFile(file));
    QCOMPARE(reloaded.GetFileValue(SettingsKeys::UserPassword),
        settings.GetFileValue(SettingsKeys::UserPassword));
}

void TestSettingsFile::testScrambledLayout()
{
    // Only the outer blanks are trimmed; the inner CR LF, asterisk and blank are kept.
    const QString value = QStringLiteral("  pass word*\r\n  ");
    const QString trimmed = QStringLiteral("pass word*\r\n");

    SettingsFile first;
    SettingsFile second;
    QVERIFY(first.SetFileValue(SettingsKeys::ISPPassword, value, true));
    QVERIFY(second.SetFileValue(SettingsKeys::ISPPassword, value, true));

    static const QRegularExpression layout(QStringLiteral("^\\*ISPPassword\\*#([0-9A-F]*)\r\n$"));
    const QRegularExpressionMatch a = layout.match(first.content());
    const QRegularExpressionMatch b = layout.match(second.content());
    QVERIFY2(a.hasMatch(), qPrintable(first.content()));
    QVERIFY(b.hasMatch());
    // Four hex digits per kept character, so 12 characters give 48 digits.
    QCOMPARE(a.captured(1).size(), 4 * trimmed.size());
    // The filler differs, the meaning does not.
    QVERIFY(a.captured(1) != b.captured(1));
    QCOMPARE(first.GetFileValue(SettingsKeys::ISPPassword), trimmed);
    QCOMPARE(second.GetFileValue(SettingsKeys::ISPPassword), trimmed);

    // A value of blanks alone scrambles to nothing: the marker with no digits after it.
    QVERIFY(first.SetFileValue(SettingsKeys::ISPPassword, QStringLiteral("   "), true));
    QCOMPARE(first.content(), QStringLiteral("*ISPPassword*#\r\n"));
    QCOMPARE(first.GetFileValue(SettingsKeys::ISPPassword), QString());
}

void TestSettingsFile::testHighestScramblableCodePerPosition_data()
{
    QTest::addColumn<int>("position");
    for (int position = 1; position <= 16; ++position)
        QTest::addRow("position %d", position) << position;
}

void TestSettingsFile::testHighestScramblableCodePerPosition()
{
    QFETCH(int, position);
    // For example, position 1 allows code 222, and position 16, where position % 16 is 0, allows
    // 223.
    const int highest = 255 - 32 - position % 16;
    // position - 1 letters put the tested code at that position.
    const QString prefix(position - 1, u'x');

    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::UserName, prefix + QChar(highest), true));
    QCOMPARE(settings.GetFileValue(SettingsKeys::UserName), prefix + QChar(highest));
    const QString before = settings.content();
    // One code above the ceiling is refused and leaves the content as it was.
    QVERIFY(!settings.SetFileValue(SettingsKeys::UserName, prefix + QChar(highest + 1), true));
    QCOMPARE(settings.content(), before);
}

void TestSettingsFile::testScrambledTextFromFile_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("value");

    // 'a' (97) at position 1 is 97 + 33 = 0x82; 'b' at 2 is 98 + 34 = 0x84.
    QTest::newRow("upper-case") << QByteArray("8210841F") << QStringLiteral("ab");
    // The second pair in each group is filler: it must be hex, but its value does not matter, and
    // either letter case is read.
    QTest::newRow("lower-case") << QByteArray("82ff84a0") << QStringLiteral("ab");
    // Blanks around the digits are ignored; a blank inside them makes the value unreadable.
    QTest::newRow("blanks around") << QByteArray("  8210  ") << QStringLiteral("a");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not hex") << QByteArray("82G0") << QString();
    QTest::newRow("filler not hex") << QByteArray("821Z") << QString();
    // A digit count that is not a multiple of four, or a code with no filler, gives an empty
    // value.
    QTest::newRow("odd layout") << QByteArray("821") << QString();
    QTest::newRow("two digits only") << QByteArray("82") << QString();
    // 0x20 is 32, and 32 - 33 at position 1 would be -1.
    QTest::newRow("negative code") << QByteArray("2010") << QString();
    QTest::newRow("blank inside") << QByteArray("82 0") << QString();
}

void TestSettingsFile::testScrambledTextFromFile()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, value);

    const QString file = path(QStringLiteral("Showpulse.dat"));
    // A RouterIP entry follows, so each row also checks that a bad scrambled entry spoils only its
    // own value.
    QVERIFY(writeBytes(file, "*UserName*#" + stored + "\r\n*RouterIP* host\r\n"));
    SettingsFile settings;
    QVERIFY(settings.LoadSettingsFile(file));
    QCOMPARE(settings.GetFileValue(SettingsKeys::UserName), value);
    QCOMPARE(settings.GetFileValue(SettingsKeys::RouterIP), QStringLiteral("host"));
}

void TestSettingsFile::testRefusedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("scramble");

    const QString key = SettingsKeys::LocationName;
    // A line break in any form would end the entry early.
    QTest::newRow("CR LF") << key << QStringLiteral("a\r\nb") << false;
    QTest::newRow("lone CR") << key << QStringLiteral("a\rb") << false;
    QTest::newRow("lone LF") << key << QStringLiteral("a\nb") << false;
    // Text framed by asterisks could be found as a key.
    QTest::newRow("framed key") << key << QStringLiteral("x*RouterIP*y") << false;
    QTest::newRow("framed text") << key << QStringLiteral("**a*") << false;
    // Plain values must fit Latin-1, since each character is one byte in the file.
    QTest::newRow("beyond Latin-1") << key << QStringLiteral("\u20AC 5") << false;
    QTest::newRow("scrambled beyond Latin-1") << key << QStringLiteral("\u0100") << true;
    // Fourteen letters put code 209 at position 15, one above that position's ceiling of 208.
    QTest::newRow("scrambled code 209 at position 15")
        << key << QString(14, u'x') + QChar(209) << true;
    QTest::newRow("scrambled code 255") << key << QStringLiteral("\u00FF") << true;
    // The key checks hold whether or not the value is scrambled, as the LF row shows.
    QTest::newRow("empty key") << QString() << QStringLiteral("v") << false;
    QTest::newRow("asterisk in key") << QStringLiteral("A*B") << QStringLiteral("v") << false;
    QTest::newRow("CR in key") << QStringLiteral("A\r") << QStringLiteral("v") << false;
    QTest::newRow("LF in key") << QStringLiteral("A\nB") << QStringLiteral("v") << true;
    QTest::newRow("key beyond Latin-1") << QStringLiteral("\u20AC") << QStringLiteral("v") << false;
    QTest::newRow("key starting with a marker")
        << QStringLiteral(" x") << QStringLiteral("v") << false;
}

void TestSettingsFile::testRefusedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, scramble);

    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::LocationName, QStringLiteral("Odeon")));
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost")));
    const QString before = settings.content();
    // A refused write changes nothing: the content stays as it was, and LocationName keeps "Odeon"
    // even when it is the key being refused.
    QVERIFY(!settings.SetFileValue(key, value, scramble));
    QCOMPARE(settings.content(), before);
    QCOMPARE(settings.GetFileValue(key),
        key == SettingsKeys::LocationName ? QStringLiteral("Odeon") : QString());
}

void TestSettingsFile::testAcceptedAwkwardValuesKeepLookupsIntact()
{
    // Values that look risky but cannot be mistaken for an entry, each before a real key.
    const QList<Entry> plain { { QStringLiteral("A"), QStringLiteral("x*y") },
        { QStringLiteral("B"), QStringLiteral("** ok") },
        { QStringLiteral("C"), QStringLiteral("*") },
        { QStringLiteral("D"), QStringLiteral(" #") } };
    SettingsFile settings;
    for (const Entry &entry : plain)
        QVERIFY(settings.SetFileValue(entry.first, entry.second));
    // Anything at all can be scrambled as long as each code fits.
    QVERIFY(settings.SetFileValue(QStringLiteral("E"), QStringLiteral("*y*\r\n*A* z"), true));
    // y and ok are written after values that contain "*y" and "** ok", so a lookup that matched
    // inside an earlier line would return the wrong text.
    QVERIFY(settings.SetFileValue(QStringLiteral("y"), QStringLiteral("real")));
    QVERIFY(settings.SetFileValue(QStringLiteral("ok"), QStringLiteral("real")));

    for (const Entry &entry : plain)
        QCOMPARE(settings.GetFileValue(entry.first), entry.second);
    QCOMPARE(settings.GetFileValue(QStringLiteral("E")), QStringLiteral("*y*\r\n*A* z"));
    QCOMPARE(settings.GetFileValue(QStringLiteral("y")), QStringLiteral("real"));
    QCOMPARE(settings.GetFileValue(QStringLiteral("ok")), QStringLiteral("real"));
}

void TestSettingsFile::testLoadReadsLatin1AndLeavesNoCopy()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    // 0xE1 is read as U+00E1, so the file is read as Latin-1, not UTF-8.
    QVERIFY(writeBytes(file, "*LocationCity* M\xE1laga\r\n*Use ISP* False\r\n"));
    // A copy left behind by an older version is not read.
    QVERIFY(writeBytes(path(QStringLiteral("tempfile.tmp")), "*LocationCity* stale\r\n"));
    // The listing is taken after both files exist, so a scratch copy left by the load, or the
    // removal of tempfile.tmp, would show as a difference.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);

    SettingsFile settings;
    QVERIFY(settings.LoadSettingsFile(file));
    QCOMPARE(settings.GetFileValue(SettingsKeys::LocationCity), QStringLiteral("M\u00E1laga"));
    QCOMPARE(settings.GetFileValue(SettingsKeys::UseISP), QStringLiteral("False"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
}

// A reader killed while it held its scratch copy left the copy behind; the next load clears it
// once it is old, and leaves a fresh one, which another reader may be using, alone.
void TestSettingsFile::testLoadClearsCopiesOfKilledReaders()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    QVERIFY(writeBytes(file, "*RouterIP* localhost\r\n"));
    // Both names follow the tempfile.XXXXXX.tmp form; only their age differs.
    const QString abandoned = path(QStringLiteral("tempfile.a1B2c3.tmp"));
    const QString fresh = path(QStringLiteral("tempfile.d4E5f6.tmp"));
    QVERIFY(writeBytes(abandoned, "*RouterIP* stale\r\n"));
    QVERIFY(writeBytes(fresh, "*RouterIP* in use\r\n"));
    QFile old(abandoned);
    // The file is opened again only because setFileTime needs an open file; moving its time an
    // hour back makes it count as old.
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(
        QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();

    SettingsFile settings;
    QVERIFY(settings.LoadSettingsFile(file));
    QCOMPARE(settings.GetFileValue(SettingsKeys::RouterIP), QStringLiteral("localhost"));
    QVERIFY(!QFile::exists(abandoned));
    QVERIFY(QFile::exists(fresh));
}

void TestSettingsFile::testMissingOrEmptyFileMeansNoKeys()
{
    SettingsFile fresh;
    // A missing file fails the load and leaves no keys.
    QVERIFY(!fresh.LoadSettingsFile(path(QStringLiteral("Showpulse.dat"))));
    QCOMPARE(fresh.GetFileValue(SettingsKeys::RouterIP), QString());

    const QString empty = path(QStringLiteral("empty.dat"));
    QVERIFY(writeBytes(empty, QByteArray()));
    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost")));
    // An empty file loads and replaces what was in memory, so the RouterIP set before is gone.
    QVERIFY(settings.LoadSettingsFile(empty));
    QCOMPARE(settings.content(), QString());
    QCOMPARE(settings.GetFileValue(SettingsKeys::RouterIP), QString());
    QVERIFY(!QFile::exists(path(QStringLiteral("tempfile.tmp"))));
}

void TestSettingsFile::testLoadFailureLeavesContent_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cause");

    // The missing and folder rows write nothing; the other rows write their bytes first.
    QTest::newRow("missing file") << QStringLiteral("none.dat") << QByteArray()
                                  << QStringLiteral("the file does not exist");
    QTest::newRow("folder") << QStringLiteral("sub") << QByteArray()
                            << QStringLiteral("it is not a file");
    // Read as no keys, these would be written over at the next save.
    QTest::newRow("random bytes") << QStringLiteral("random.dat")
                                  << QByteArray("\x8f\x13\xd2*Q\xa7\x01\xfe\x9c\x44\r\n\x07")
                                  << SettingsFile::NotSettingsFile;
    // The length of 21 is given outright because the array holds NUL bytes: 17 for the entry and 4
    // after it.
    QTest::newRow("binary with a settings-like start")
        << QStringLiteral("binary.dat") << QByteArray("*RouterIP* host\r\n\0\0\x01\x02", 21)
        << SettingsFile::NotSettingsFile;
    QTest::newRow("text of another kind")
        << QStringLiteral("notes.dat") << QByteArray("[General]\r\nRouterIP=host\r\n")
        << SettingsFile::NotSettingsFile;
    // A plain entry needs the blank after the key.
    QTest::newRow("entry without a marker")
        << QStringLiteral("nomarker.dat") << QByteArray("*RouterIP*host\r\n")
        << SettingsFile::NotSettingsFile;
}

void TestSettingsFile::testLoadFailureLeavesContent()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cause);

    // The folder is made in every row, but only the folder row points at it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    if (!bytes.isEmpty())
        QVERIFY(writeBytes(path(target), bytes));
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);

    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost")));
    const QString content = settings.content();
    QString error;
    // On failure the load returns false, gives the cause as text, and leaves the memory, the
    // folder and the file untouched.
    QVERIFY(!settings.LoadSettingsFile(path(target), &error));
    QCOMPARE(error, cause);
    QCOMPARE(settings.content(), content);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
    if (!bytes.isEmpty())
        QCOMPARE(readBytes(path(target)), bytes);
}

void TestSettingsFile::testLoadWhereNoCopyCanBeWritten()
{
    // As on a full disk: the scratch copy breaks off, the file is read all the same.
    const QByteArray bytes = "*RouterIP* " + QByteArray(500, 'x') + "\r\n";
    const QString file = path(QStringLiteral("Showpulse.dat"));
    // Written before the limit is set, or this write would fail too.
    QVERIFY(writeBytes(file, bytes));
    SettingsFile settings;
    {
        // Scoped so the limit is lifted before the checks, whose output may itself go to a file.
        FileSizeLimit limit(100);
        QVERIFY(settings.LoadSettingsFile(file));
    }
    QCOMPARE(settings.GetFileValue(SettingsKeys::RouterIP), QString(500, u'x'));
    // Only the settings file remains: the broken copy was removed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Showpulse.dat") });
}

void TestSettingsFile::testLoadsAtTheSameMomentDoNotCollide()
{
    // Two programs reading one folder's settings at once, as parallel reports do.
    const QString file = path(QStringLiteral("Showpulse.dat"));
    QVERIFY(writeBytes(file, "*RouterIP* host\r\n*ClientName* Booth\r\n"));
    std::atomic<int> failures { 0 };
    // Each load uses its own SettingsFile. A failed load or a wrong value is counted rather than
    // checked, since the QTest macros belong on the test's own thread.
    const auto load = [&] {
        for (int i = 0; i < 300; ++i) {
            SettingsFile settings;
            if (!settings.LoadSettingsFile(file)
                || settings.GetFileValue(SettingsKeys::ClientName) != QStringLiteral("Booth"))
                ++failures;
        }
    };
    std::vector<std::thread> readers;
    // Four threads of 300 loads each, so scratch copies made at the same moment need names of
    // their own.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back(load);
    for (std::thread &reader : readers)
        reader.join();
    QCOMPARE(failures.load(), 0);
    // No scratch copy survives any of the 1200 loads.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Showpulse.dat") });
}

void TestSettingsFile::testUnterminatedLastEntry()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    // The last entry has no closing CR LF.
    QVERIFY(writeBytes(file, "*RouterIP* host\r\n*ClientName* Booth"));
    SettingsFile settings;
    QVERIFY(settings.LoadSettingsFile(file));
    QCOMPARE(settings.GetFileValue(SettingsKeys::ClientName), QStringLiteral("Booth"));

    // Appending after the unterminated entry must first end its line, or Booth would run into the
    // new key.
    QVERIFY(settings.SetFileValue(SettingsKeys::DeleteDays, QStringLiteral("30")));
    QCOMPARE(settings.GetFileValue(SettingsKeys::ClientName), QStringLiteral("Booth"));
    // Replacing ClientName writes its line with CR LF, and DeleteDays stays after it.
    QVERIFY(settings.SetFileValue(SettingsKeys::ClientName, QStringLiteral("Hall")));
    QCOMPARE(settings.content(),
        QStringLiteral("*RouterIP* host\r\n*ClientName* Hall\r\n*DeleteDays* 30\r\n"));
}

void TestSettingsFile::testSaveReplacesAtomicallyOwnerOnly()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    QVERIFY(writeBytes(file, "*RouterIP* old\r\n"));
    // Mode 0644 beforehand, so the 0600 checked later comes from the save.
    QVERIFY(QFile::setPermissions(
        file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // A reader that has the old file open keeps seeing it whole: the new one is renamed over it.
    QFile reader(file);
    // Opened before the save; after the rename it still reads the old bytes.
    QVERIFY(reader.open(QIODevice::ReadOnly));

    // umask 0 so the process masks off no bits. It is restored before any QVERIFY, since a failed
    // check returns at once and would leave the umask at 0 for later tests.
    const mode_t oldMask = ::umask(0);
    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("new")));
    QVERIFY(settings.SetFileValue(SettingsKeys::UserPassword, QStringLiteral("pw"), true));
    const bool saved = settings.SaveSettingsFile(file);
    // A save to a file that did not exist yet must be owner-only too.
    const bool savedNew = settings.SaveSettingsFile(path(QStringLiteral("fresh.dat")));
    ::umask(oldMask);

    QVERIFY(saved);
    QVERIFY(savedNew);
    QCOMPARE(reader.readAll(), QByteArray("*RouterIP* old\r\n"));
    QCOMPARE(readBytes(file), settings.content().toLatin1());
    QCOMPARE(modeOf(file), 0600u);
    QCOMPARE(modeOf(path(QStringLiteral("fresh.dat"))), 0600u);
    // Exactly the two saved files remain, so neither save left a temporary file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A save killed before its new file was renamed into place left that file beside the old one; the
// next save clears it once it is old. A fresh one (a save running now) and names someone chose
// stay.
void TestSettingsFile::testSaveClearsFilesOfKilledSaves()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    // Each name comes with whether its time is set an hour back and whether the save must remove
    // it.
    const struct
    {
        const char *name;
        bool old;
        bool cleared;
    } cases[] = {
        { "Showpulse.dat.AgRMqE", true, true },
        { "Showpulse.dat.a1b2c3", true, true },
        { "Showpulse.dat.Xy9Zw8", false, false },
        { "Showpulse.dat.backup", true, false },
        { "Showpulse.dat.AgRMqE7", true, false },
        { "Showpulse.dat.Ag-MqE", true, false },
        { "showpulse.dat.AgRMqE", true, false },
        { "Other.dat.AgRMqE", true, false },
    };
    for (const auto &entry : cases) {
        const QString name = path(QLatin1String(entry.name));
        // A partial entry with no CR LF, like a save that was cut short.
        QVERIFY(writeBytes(name, "*RouterIP* half"));
        if (entry.old) {
            QFile stale(name);
            QVERIFY(stale.open(QIODevice::ReadWrite));
            // The QFile closes at the end of each pass, after its time is set.
            QVERIFY(stale.setFileTime(
                QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    }

    SettingsFile settings;
    QVERIFY(settings.SetFileValue(SettingsKeys::RouterIP, QStringLiteral("localhost")));
    // Only files that are both named like a save's new file and old are expected to go; a fresh
    // one may belong to a save still running.
    QVERIFY(settings.SaveSettingsFile(file));
    for (const auto &entry : cases)
        QVERIFY2(QFile::exists(path(QLatin1String(entry.name))) != entry.cleared, entry.name);
    QCOMPARE(readBytes(file), settings.content().toLatin1());
}

void TestSettingsFile::testFailedSaveKeepsOldFileAndMemory()
{
    const QString file = path(QStringLiteral("Showpulse.dat"));
    const QByteArray old("*RouterIP* old\r\n");
    QVERIFY(writeBytes(file, old));

    SettingsFile settings;
    // 18 + 300 + 2 = 320 bytes for the new file, past the 100-byte limit, while the old file's 16
    // bytes fit.
    QVERIFY(settings.SetFileValue(SettingsKeys::LocationAddress, QString(300, u'x')));
    const QString before = settings.content();
    bool saved = true;
    {
        // Room for the old file but not the new one, as on a nearly full disk.
        FileSizeLimit limit(100);
        // Kept in a bool and checked after the block, so the limit is lifted first.
        saved = settings.SaveSettingsFile(file);
    }
    QVERIFY(!saved);
    QCOMPARE(readBytes(file), old);
    QCOMPARE(settings.content(), before);
    // The partly written new file is gone too.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Showpulse.dat") });

    // A save into a folder that does not exist fails and leaves the memory as it was.
    QVERIFY(!settings.SaveSettingsFile(path(QStringLiteral("no/such/folder/Showpulse.dat"))));
    QCOMPARE(settings.content(), before);
}

// These tests run without any application object.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
