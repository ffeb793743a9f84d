/*
 * Tests the location info dialog against the shared settings singleton, with scripted message
 * boxes and file dialogs whose queued answers are taken in order. The kFields table ties each text
 * box to its label and settings key, so one loop covers every address field. A ModalHelper
 * callback edits the controls and then presses Save or Cancel while ShowForm runs. The test then
 * checks the result, the questions asked in order and the stored values. The tests cover blank and
 * unstorable names, closing with unsaved edits, a report time that is stored even on cancel, a
 * logo kept as soon as it is chosen, and refused chain settings.
 */
#include "core/gui/locationinfo.h"

#include "core/locationsettings.h"
#include "core/settingsfile.h"
#include "core/settingskeys.h"
#include "reports/htmlreports.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

#include "modalhelper.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

const QString kFolder = u"/srv/showpulse"_s;
const QString kSaveQuestion = u"Do you wish to save your changes before exiting?"_s;
const QString kNoNameQuestion
    = u"Are you sure that you don't wish to enter a name for this location?"_s;

template <typename T> T *control(QWidget *dialog, const QString &name)
{
    T *found = dialog->findChild<T *>(name);
    // A miss aborts the test run, so callers dereference the result without a check.
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Text box, label, setting, in the dialog's order.
struct Field
{
    QString box;
    QString label;
    QString key;
};

// One entry for each address text box, in the dialog's order, pairing the box's object name with
// its label text and settings key.
const QList<Field> kFields {
    { u"txtName"_s, u"Name:"_s, SettingsKeys::LocationName },
    { u"txtStreet"_s, u"Address:"_s, SettingsKeys::LocationAddress },
    { u"txtCity"_s, u"City:"_s, SettingsKeys::LocationCity },
    { u"txtState"_s, u"State:"_s, SettingsKeys::LocationState },
    { u"txtZip"_s, u"Zip:"_s, SettingsKeys::LocationZip },
    { u"txtCountry"_s, u"Country:"_s, SettingsKeys::LocationCountry },
    { u"txtPhone"_s, u"Phone:"_s, SettingsKeys::LocationPhone },
    { u"txtExt"_s, u"Ext:"_s, SettingsKeys::LocationExt },
    { u"txtFax"_s, u"Fax:"_s, SettingsKeys::LocationFax },
    { u"txtContact"_s, u"Contact:"_s, SettingsKeys::LocationContact },
    { u"txtParent"_s, u"Parent Company:"_s, SettingsKeys::LocationParent },
};

QString setting(const QString &key)
{
    return SettingsFile::instance().GetFileValue(key);
}

QStringList shownTexts()
{
    QStringList texts;
    // Gathers the text of every message shown, in the order shown, so that a whole sequence of
    // questions can be compared at once.
    for (const Messages::Shown &box : Messages::shown())
        texts.append(box.text);
    return texts;
}

void click(QWidget *dialog, const QString &button)
{
    // Sends a real left mouse click to the named button rather than calling click().
    QTest::mouseClick(control<QPushButton>(dialog, button), Qt::LeftButton);
}

} // namespace

class TestLocationInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void testOpensWithSpecifiedDefaults();
    void testSaveStoresEveryField();
    void testEmptyName();
    void testClosingAfterEditing_data();
    void testClosingAfterEditing();
    void testClosingWithoutNameKeepsEdits();
    void testTimeChangeAloneAsksNothing();
    void testLogoKeptOnCancel();
    void testUnstorableValuesRefused();
    void testChainFields();
};

void TestLocationInfo::init()
{
    Messages::setScripted(true);
    FileDialogs::setScripted(true);
    // Starts every test with empty settings, so no report time is stored and the dialog falls back
    // to 3:00 AM.
    SettingsFile::instance() = SettingsFile();
}

void TestLocationInfo::cleanup()
{
    Messages::resetScript();
    FileDialogs::resetScript();
    SettingsFile::instance() = SettingsFile();
}

void TestLocationInfo::testOpensWithSpecifiedDefaults()
{
    QMainWindow owner;
    LocationInfo dialog(&owner, kFolder);
    QCOMPARE(dialog.windowTitle(), u"Location Info"_s);
    QCOMPARE(dialog.parentWidget(), &owner);
    QCOMPARE(control<QGroupBox>(&dialog, u"Frame1"_s)->title(), u" Location Info "_s);
    for (const Field &field : kFields) {
        const auto *box = control<QLineEdit>(&dialog, field.box);
        const QLabel *label = nullptr;
        // Each label is matched through its buddy, not its object name; when more than one label
        // points at a box, the last one found is checked.
        for (const QLabel *candidate : dialog.findChildren<QLabel *>()) {
            if (candidate->buddy() == box)
                label = candidate;
        }
        QVERIFY2(label, qPrintable(field.box));
        QCOMPARE(label->text(), field.label);
    }
    QCOMPARE(control<QLabel>(&dialog, u"lblReportTime"_s)->text(), u"Report Time:"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"cmdLogo"_s)->text(), u"Select &Logo"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"cmdSave"_s)->text(), u"&Save"_s);
    QCOMPARE(control<QPushButton>(&dialog, u"cmdCancel"_s)->text(), u"&Cancel"_s);
    QVERIFY(!(control<QTimeEdit>(&dialog, u"ReportTime"_s)->displayedSections()
        & QDateTimeEdit::DateSections_Mask));

    // Without a report time the picker shows 3:00 AM, which is kept even when cancelled.
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationCity, u"Springfield"_s);
    QTime shown;
    QString city;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        shown = control<QTimeEdit>(d, u"ReportTime"_s)->time();
        city = control<QLineEdit>(d, u"txtCity"_s)->text();
        click(d, u"cmdCancel"_s);
    });
    // Cancelling returns false, yet the default time is expected to have been written as "3:00 AM"
    // in 12-hour form.
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QCOMPARE(shown, QTime(3, 0));
    QCOMPARE(city, u"Springfield"_s);
    QCOMPARE(setting(SettingsKeys::ReportTime), u"3:00 AM"_s);
    // Filling the boxes is no change: nothing was asked.
    QVERIFY(Messages::shown().isEmpty());
}

void TestLocationInfo::testSaveStoresEveryField()
{
    // The stored report time uses the 12-hour text form, which the picker is expected to show as
    // 05:15.
    SettingsFile::instance().SetFileValue(SettingsKeys::ReportTime, u"5:15 AM"_s);
    LocationInfo dialog(nullptr, kFolder);
    QTime shown;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        shown = control<QTimeEdit>(d, u"ReportTime"_s)->time();
        for (const Field &field : kFields)
            control<QLineEdit>(d, field.box)->setText(u"  "_s + field.label + u" value "_s);
        control<QTimeEdit>(d, u"ReportTime"_s)->setTime(QTime(16, 30));
        click(d, u"cmdSave"_s);
    });
    QVERIFY(dialog.ShowForm());
    QVERIFY(helper.ran());
    QCOMPARE(shown, QTime(5, 15));
    QVERIFY(Messages::shown().isEmpty());
    // Stored as typed, blanks and all.
    for (const Field &field : kFields)
        QCOMPARE(setting(field.key), u"  "_s + field.label + u" value "_s);
    // The picker's 16:30 is expected back as "4:30 PM".
    QCOMPARE(setting(SettingsKeys::ReportTime), u"4:30 PM"_s);
    // The reports read the time the dialog wrote.
    QCOMPARE(HTMLReports::ReportTime(), QTime(16, 30));

    // Shown again: what was stored.
    QStringList texts;
    // ShowForm runs again on the same dialog object, and the boxes are expected to show the values
    // just stored.
    ModalHelper<LocationInfo> again([&](LocationInfo *d) {
        for (const Field &field : kFields)
            texts.append(control<QLineEdit>(d, field.box)->text());
        shown = control<QTimeEdit>(d, u"ReportTime"_s)->time();
        d->reject();
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(again.ran());
    QCOMPARE(texts.size(), kFields.size());
    QCOMPARE(texts.constFirst(), u"  Name: value "_s);
    QCOMPARE(shown, QTime(16, 30));
    QVERIFY(Messages::shown().isEmpty());
}

void TestLocationInfo::testEmptyName()
{
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationName, u"Old Name"_s);
    LocationInfo dialog(nullptr, kFolder);
    bool openAfterNo = false;
    QString storedAfterNo;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        // A name of blanks only counts as empty and triggers the no-name question.
        control<QLineEdit>(d, u"txtName"_s)->setText(u"   "_s);
        control<QLineEdit>(d, u"txtCity"_s)->setText(u"Springfield"_s);
        Messages::setNextAnswer(QMessageBox::No);
        click(d, u"cmdSave"_s);
        // Answering No keeps the dialog open and stores nothing, so the city is still empty at
        // this point.
        openAfterNo = d->isVisible();
        storedAfterNo = setting(SettingsKeys::LocationCity);
        Messages::setNextAnswer(QMessageBox::Yes);
        // Answering Yes saves with the blank name, so ShowForm returns true and the blanks are
        // stored.
        click(d, u"cmdSave"_s);
    });
    QVERIFY(dialog.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(openAfterNo);
    QCOMPARE(storedAfterNo, QString());
    QCOMPARE(shownTexts(), QStringList({ kNoNameQuestion, kNoNameQuestion }));
    QCOMPARE(setting(SettingsKeys::LocationName), u"   "_s);
    QCOMPARE(setting(SettingsKeys::LocationCity), u"Springfield"_s);
}

void TestLocationInfo::testClosingAfterEditing_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("save");
    // Each way of closing runs once for a Yes answer and once for a No; the how value 0, 1 or 2
    // selects the Cancel button, Esc or the close box.
    for (const bool save : { true, false }) {
        const char *answer = save ? "Yes" : "No";
        QTest::addRow("Cancel button, %s", answer) << 0 << save;
        QTest::addRow("Esc, %s", answer) << 1 << save;
        QTest::addRow("close box, %s", answer) << 2 << save;
    }
}

void TestLocationInfo::testClosingAfterEditing()
{
    QFETCH(int, how);
    QFETCH(bool, save);
    LocationInfo dialog(nullptr, kFolder);
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        control<QLineEdit>(d, u"txtName"_s)->setText(u"Plaza"_s);
        control<QLineEdit>(d, u"txtParent"_s)->setText(u"Northern Screens"_s);
        control<QTimeEdit>(d, u"ReportTime"_s)->setTime(QTime(4, 0));
        Messages::setNextAnswer(save ? QMessageBox::Yes : QMessageBox::No);
        // Text was edited, so every way of closing is expected to ask the save question exactly
        // once.
        dismissDialog(d, how, control<QPushButton>(d, u"cmdCancel"_s));
    });
    // Yes saves as if Save had been pressed.
    QCOMPARE(dialog.ShowForm(), save);
    QVERIFY(helper.ran());
    QVERIFY(!dialog.isVisible());
    const QList<Messages::Shown> shown = Messages::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().text, kSaveQuestion);
    QCOMPARE(shown.constFirst().title, u"Save Changes...."_s);
    QCOMPARE(shown.constFirst().buttons, Messages::YesNo);
    QCOMPARE(setting(SettingsKeys::LocationParent), save ? u"Northern Screens"_s : QString());
    // A No answer leaves the 3:00 AM default written when the dialog opened, while Yes stores the
    // edited 4:00 AM.
    QCOMPARE(setting(SettingsKeys::ReportTime), save ? u"4:00 AM"_s : u"3:00 AM"_s);
}

void TestLocationInfo::testClosingWithoutNameKeepsEdits()
{
    // Asked to save, the user would rather give the name after all: the edits stay on screen.
    LocationInfo dialog(nullptr, kFolder);
    bool openAfterNo = false;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        control<QLineEdit>(d, u"txtCity"_s)->setText(u"Springfield"_s);
        // The answers are taken in order: Yes to the save question, then No to the no-name
        // question that follows, which keeps the dialog open.
        Messages::setNextAnswer(QMessageBox::Yes);
        Messages::setNextAnswer(QMessageBox::No);
        click(d, u"cmdCancel"_s);
        openAfterNo = d->isVisible();
        // The second Cancel is answered No, so the dialog closes without storing anything, as the
        // empty city shows.
        Messages::setNextAnswer(QMessageBox::No);
        click(d, u"cmdCancel"_s);
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(openAfterNo);
    QCOMPARE(shownTexts(), QStringList({ kSaveQuestion, kNoNameQuestion, kSaveQuestion }));
    QCOMPARE(setting(SettingsKeys::LocationCity), QString());
}

void TestLocationInfo::testTimeChangeAloneAsksNothing()
{
    LocationInfo dialog(nullptr, kFolder);
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        // Changing only the time is not treated as an edit worth asking about, and the time is not
        // stored either.
        control<QTimeEdit>(d, u"ReportTime"_s)->setTime(QTime(6, 45));
        click(d, u"cmdCancel"_s);
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(Messages::shown().isEmpty());
    QCOMPARE(setting(SettingsKeys::ReportTime), u"3:00 AM"_s);
}

void TestLocationInfo::testLogoKeptOnCancel()
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(u"logo.gif"_s);
    QFile file(logo);
    // Writes six bytes so that the chosen logo path names a file that exists.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("GIF89a") == 6);
    file.close();

    // The file dialog is expected to open in the program folder passed to the dialog, not in the
    // folder set here.
    FileDialogs::setFolder(u"/elsewhere"_s);
    FileDialogs::setNextPath(logo);
    LocationInfo dialog(nullptr, kFolder);
    QString logoLabel;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        click(d, u"cmdLogo"_s);
        logoLabel = control<QLabel>(d, u"lblLogo"_s)->text();
        click(d, u"cmdCancel"_s);
    });
    QVERIFY(!dialog.ShowForm());
    QVERIFY(helper.ran());
    // Choosing a logo is no change to ask about, and the logo stays.
    QVERIFY(Messages::shown().isEmpty());
    // The logo is stored as soon as it is chosen, so cancelling afterwards still keeps it, and the
    // report header carries it.
    QCOMPARE(setting(SettingsKeys::LocationLogo), logo);
    QCOMPARE(logoLabel, logo);
    QVERIFY(HTMLReports::LocationHeader().contains(u"<IMG SRC=\""_s + logo + u"\">"_s));

    const QList<FileDialogs::Shown> asked = FileDialogs::shown();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.constFirst().title, u"Select Corporate Logo"_s);
    QCOMPARE(asked.constFirst().folder, kFolder);
    QCOMPARE(asked.constFirst().save, false);
    QCOMPARE(asked.constFirst().nameFilters, QStringList { u"Images (*.bmp *.ico *.jpg *.gif)"_s });
}

void TestLocationInfo::testUnstorableValuesRefused()
{
    // Text between asterisks reads as a key of the settings file; other characters than
    // Latin-1 cannot be written to it.
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationName, u"Old Name"_s);
    // This logo path holds characters outside Latin-1, so it is refused when chosen, before Save
    // is pressed.
    FileDialogs::setNextPath(u"/srv/logos/\u0141\u00f3d\u017a.gif"_s);
    LocationInfo dialog(nullptr, kFolder);
    bool openAfterRefusal = false;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        click(d, u"cmdLogo"_s);
        control<QLineEdit>(d, u"txtName"_s)->setText(u"Star *Cinema* Ten"_s);
        control<QLineEdit>(d, u"txtCity"_s)->setText(u"Springfield"_s);
        // Save is refused for the name with text between asterisks, which keeps the dialog open;
        // the corrected name then saves.
        click(d, u"cmdSave"_s);
        openAfterRefusal = d->isVisible();
        control<QLineEdit>(d, u"txtName"_s)->setText(u"Star Cinema Ten"_s);
        click(d, u"cmdSave"_s);
    });
    QVERIFY(dialog.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(openAfterRefusal);
    QCOMPARE(shownTexts(),
        QStringList({ u"The logo's file name cannot be kept in the settings file: it must not "
                      "contain text between two asterisks (*) or characters outside the "
                      "Latin-1 set."_s,
            u"The name cannot be kept in the settings file: it must not contain text between "
            "two asterisks (*) or characters outside the Latin-1 set."_s }));
    // The refused logo never reached the settings, so the key stays empty after the later save.
    QCOMPARE(setting(SettingsKeys::LocationLogo), QString());
    QCOMPARE(setting(SettingsKeys::LocationName), u"Star Cinema Ten"_s);
    QCOMPARE(setting(SettingsKeys::LocationCity), u"Springfield"_s);
}

void TestLocationInfo::testChainFields()
{
    SettingsFile::instance().SetFileValue(SettingsKeys::LocationName, u"Star Cinema Ten"_s);
    LocationInfo dialog(nullptr, kFolder);
    bool openAfterRefusal = false;
    ModalHelper<LocationInfo> helper([&](LocationInfo *d) {
        // The apostrophe makes the site code fail, and each refused Save shows a single message.
        control<QLineEdit>(d, u"txtSiteCode"_s)->setText(u"star'10"_s);
        control<QLineEdit>(d, u"txtChainDatabase"_s)
            ->setText(u"postgresql://star-10:pw@chain.example.com/showpulse"_s);
        click(d, u"cmdSave"_s);
        // With the site code fixed, the database text that carries a password after the user name
        // is refused next, with a message naming the PostgreSQL password file.
        control<QLineEdit>(d, u"txtSiteCode"_s)->setText(u"star-10"_s);
        click(d, u"cmdSave"_s);
        openAfterRefusal = d->isVisible();
        control<QLineEdit>(d, u"txtChainDatabase"_s)
            ->setText(u" postgresql://star-10@chain.example.com/showpulse "_s);
        // The accepted database text is expected to be stored without its surrounding blanks.
        click(d, u"cmdSave"_s);
    });
    QVERIFY(dialog.ShowForm());
    QVERIFY(helper.ran());
    QVERIFY(openAfterRefusal);
    const QStringList shown = shownTexts();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).contains(u"only letters, digits"_s), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).contains(u"~/.pgpass"_s), qPrintable(shown.at(1)));
    QCOMPARE(setting(SettingsKeys::ChainSiteCode), u"star-10"_s);
    QCOMPARE(setting(SettingsKeys::ChainDatabase),
        u"postgresql://star-10@chain.example.com/showpulse"_s);
}

QTEST_MAIN(TestLocationInfo)
#include "tst_locationinfo.moc"
