/*
 * Tests the database settings dialog against the shared settings singleton, with message boxes and
 * file dialogs scripted so that no real window waits for input. Each test resets the settings to
 * first-run values in init and clears them again in cleanup, so no stored value carries into the
 * next test. A ModalHelper callback works the controls while ShowForm runs, and the test then
 * checks the value ShowForm returned, the messages shown and what reached the settings. Accepting
 * goes through validation: refused input leaves every stored value as it was and does not call the
 * save callback.
 */
#include "core/gui/databasesettings.h"

#include "core/datetext.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include "modalhelper.h"
#include "testclock.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

const QString kFolder = u"/srv/showpulse"_s;
const QString kDatabase = u"/srv/showpulse/Showpulse.mdb"_s;

template <typename T> T *control(QWidget *dialog, const QString &name)
{
    // Looks a child widget up by object name; a miss is only logged and gives null, so a check
    // that may miss is wrapped in QVERIFY first.
    T *found = dialog->findChild<T *>(name);
    if (!found)
        qWarning("no control %s", qPrintable(name));
    return found;
}

// The settings of a first run: the database in the program folder, packed daily at 06:00,
// events kept 30 days.
void storeFirstRunSettings()
{
    SettingsFile &settings = SettingsFile::instance();
    // Assigning a default-built object replaces every stored value on the shared instance, so only
    // the three keys below are set.
    settings = SettingsFile();
    settings.SetFileValue(SettingsKeys::DatabaseFileName, kDatabase);
    settings.SetFileValue(SettingsKeys::DatabasePackTime, u"2026-03-11 06:00:00"_s);
    settings.SetFileValue(SettingsKeys::DeleteDays, u"30"_s);
}

} // namespace

class TestDatabaseSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithSpecifiedDefaults();
    void testAccept_data();
    void testAccept();
    void testCancelStoresNothing();
    void testSelectDatabase();
};

void TestDatabaseSettings::init()
{
    Messages::setScripted(true);
    FileDialogs::setScripted(true);
    storeFirstRunSettings();
}

void TestDatabaseSettings::cleanup()
{
    Messages::resetScript();
    FileDialogs::resetScript();
    // Same reset as in init, so values a test stored cannot reach a later test.
    SettingsFile::instance() = SettingsFile();
}

void TestDatabaseSettings::testOpensWithSpecifiedDefaults()
{
    QMainWindow owner;
    DatabaseSettings dialog(&owner, kFolder, {});
    QCOMPARE(dialog.windowTitle(), u"Database Settings"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    const QList<QPair<QString, QString>> texts {
        { u"Label1"_s, u"Database Filename"_s },
        { u"Label2"_s, u"Pack Database at"_s },
        { u"Label3"_s, u"Every Day"_s },
        { u"Label4"_s, u"Delete EventLog data older than"_s },
        { u"Label5"_s, u"Days (30 recommended)"_s },
    };
    // Labels are found by object name, and each one's text is compared with the dialog's expected
    // wording.
    for (const auto &[name, text] : texts) {
        QLabel *label = control<QLabel>(&dialog, name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
    }
    QCOMPARE(control<QPushButton>(&dialog, u"SelectDatabase"_s)->text(), u"Select"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"AcceptButton"_s)->text(), u"Accept"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"CancelButton"_s)->text(), u"Cancel"_s);
    QCOMPARE(control<QLineEdit>(&dialog, u"EventLogDelete"_s)->text(), u"30"_s);
    // The picker holds a time of day only.
    QTimeEdit *packTime = control<QTimeEdit>(&dialog, u"PackTime"_s);
    QVERIFY(packTime);
    // Checks that none of the picker's displayed sections are date sections, so only hours and
    // minutes can be edited.
    QVERIFY(!(packTime->displayedSections() & QDateTimeEdit::DateSections_Mask));

    // Shown: the stored values.
    QString file;
    QTime time;
    QString days;
    // The callback reads the controls while the dialog is open and then rejects it, so ShowForm
    // returns false.
    ModalHelper<DatabaseSettings> helper([&](DatabaseSettings *d) {
        file = control<QLineEdit>(d, u"DatabaseFilename"_s)->text();
        time = control<QTimeEdit>(d, u"PackTime"_s)->time();
        days = control<QLineEdit>(d, u"EventLogDelete"_s)->text();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QCOMPARE(file, kDatabase);
    QCOMPARE(time, QTime(6, 0));
    QCOMPARE(days, u"30"_s);
}

void TestDatabaseSettings::testAccept_data()
{
    QTest::addColumn<QString>("typedFile");
    QTest::addColumn<QString>("typedDays");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("storedFile");
    QTest::addColumn<QString>("storedDays");

    // The blanks around both values are expected to be trimmed before storing; a refused row keeps
    // the first-run file and 30 days, and a blank message marks a row that must be accepted.
    QTest::newRow("values stored trimmed")
        << u"  /data/cinema.mdb "_s << u" 14 "_s << QString() << u"/data/cinema.mdb"_s << u"14"_s;
    QTest::newRow("0 keeps every event") << kDatabase << u"0"_s << QString() << kDatabase << u"0"_s;
    // The second character is the letter O, not zero, so the days fail the whole-number check.
    QTest::newRow("slip in the days refused")
        << kDatabase << u"3O"_s << u"The days must be a whole number (0 keeps every event)"_s
        << kDatabase << u"30"_s;
    QTest::newRow("fraction refused")
        << kDatabase << u"7.5"_s << u"The days must be a whole number (0 keeps every event)"_s
        << kDatabase << u"30"_s;
    // Asterisks around text are refused for the file name even though the days are valid.
    QTest::newRow("file name the settings cannot hold")
        << u"/data/*x*.mdb"_s << u"30"_s
        << u"The database filename cannot be kept in the settings file: it must not contain "
           "text between two asterisks (*) or characters outside the Latin-1 set"_s
        << kDatabase << u"30"_s;
}

void TestDatabaseSettings::testAccept()
{
    QFETCH(QString, typedFile);
    QFETCH(QString, typedDays);
    QFETCH(QString, message);
    QFETCH(QString, storedFile);
    QFETCH(QString, storedDays);

    // The clock reads 15:45, so a 03:15 pack time has already passed that day; the accepted rows
    // expect it stored on the next day at 03:15.
    TestClock clock(DateText::wallClock(QDate(2026, 3, 20), QTime(15, 45)));
    int saves = 0;
    // Counts calls and always returns true; an accepted row expects exactly one call and a refused
    // row expects none.
    DatabaseSettings dialog(nullptr, kFolder, [&saves] { return ++saves > 0; });
    ModalHelper<DatabaseSettings> helper([&](DatabaseSettings *d) {
        control<QLineEdit>(d, u"DatabaseFilename"_s)->setText(typedFile);
        control<QTimeEdit>(d, u"PackTime"_s)->setTime(QTime(3, 15));
        control<QLineEdit>(d, u"EventLogDelete"_s)->setText(typedDays);
        control<QPushButton>(d, u"AcceptButton"_s)->click();
        // A refused Accept leaves the dialog open, so it is rejected here to let ShowForm return.
        if (d->isVisible())
            d->reject();
    });
    const bool accepted = dialog.ShowForm();
    QVERIFY(helper.ran());
    const SettingsFile &settings = SettingsFile::instance();
    QCOMPARE(settings.GetFileValue(SettingsKeys::DatabaseFileName), storedFile);
    QCOMPARE(settings.GetFileValue(SettingsKeys::DeleteDays), storedDays);
    if (message.isEmpty()) {
        QVERIFY(accepted);
        QCOMPARE(saves, 1);
        QVERIFY(Messages::shown().isEmpty());
        QCOMPARE(settings.GetFileValue(SettingsKeys::DatabasePackTime), u"2026-03-21 03:15:00"_s);
    } else {
        QVERIFY(!accepted);
        QCOMPARE(saves, 0);
        QCOMPARE(Messages::shown().size(), 1);
        QCOMPARE(Messages::shown().constFirst().text, message);
        // A refusal also leaves the pack time at its first-run value, even though a new time was
        // picked.
        QCOMPARE(settings.GetFileValue(SettingsKeys::DatabasePackTime), u"2026-03-11 06:00:00"_s);
    }
}

void TestDatabaseSettings::testCancelStoresNothing()
{
    // The whole settings content is kept so that any stored change at all would fail the
    // comparison.
    const QString before = SettingsFile::instance().content();
    DatabaseSettings dialog(nullptr, kFolder, {});
    ModalHelper<DatabaseSettings> helper([&](DatabaseSettings *d) {
        control<QLineEdit>(d, u"DatabaseFilename"_s)->setText(u"/elsewhere.mdb"_s);
        control<QLineEdit>(d, u"EventLogDelete"_s)->setText(u"5"_s);
        control<QPushButton>(d, u"CancelButton"_s)->click();
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QCOMPARE(SettingsFile::instance().content(), before);
}

void TestDatabaseSettings::testSelectDatabase()
{
    DatabaseSettings dialog(nullptr, kFolder, {});
    QString shownAfterCancel;
    QString shownAfterChoice;
    // The paths are queued in order: the empty one answers the first Select as a cancelled dialog,
    // and the field is expected to keep the stored name.
    FileDialogs::setNextPath(QString());
    FileDialogs::setNextPath(u"/data/other.mdb"_s);
    ModalHelper<DatabaseSettings> helper([&](DatabaseSettings *d) {
        QPushButton *select = control<QPushButton>(d, u"SelectDatabase"_s);
        select->click();
        shownAfterCancel = control<QLineEdit>(d, u"DatabaseFilename"_s)->text();
        select->click();
        shownAfterChoice = control<QLineEdit>(d, u"DatabaseFilename"_s)->text();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QCOMPARE(shownAfterCancel, kDatabase);
    QCOMPARE(shownAfterChoice, u"/data/other.mdb"_s);
    const QList<FileDialogs::Shown> shown = FileDialogs::shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.constFirst().title, u"Select File to Open"_s);
    QCOMPARE(shown.constFirst().folder, kFolder);
    // The dialog is expected to open on the file part of the stored database path.
    QCOMPARE(shown.constFirst().initialName, u"Showpulse.mdb"_s);
    QCOMPARE(shown.constFirst().nameFilters, QStringList { u"Showpulse Database (*.mdb)"_s });
    QVERIFY(!shown.constFirst().save);

    // With no database named, selection starts in the program folder.
    SettingsFile::instance().SetFileValue(SettingsKeys::DatabaseFileName, QString());
    // The record of shown dialogs is cleared so the count below sees only this opening, and
    // scripting is turned on again before the dialog runs.
    FileDialogs::resetScript();
    FileDialogs::setScripted(true);
    ModalHelper<DatabaseSettings> second([&](DatabaseSettings *d) {
        control<QPushButton>(d, u"SelectDatabase"_s)->click();
        d->reject();
    });
    // The same dialog object is shown a second time and is expected to read the now empty database
    // name.
    QVERIFY(!dialog.ShowForm());
    QVERIFY(second.ran());
    QCOMPARE(FileDialogs::shown().size(), 1);
    QCOMPARE(FileDialogs::shown().constFirst().folder, kFolder);
}

QTEST_MAIN(TestDatabaseSettings)
#include "tst_databasesettings.moc"
