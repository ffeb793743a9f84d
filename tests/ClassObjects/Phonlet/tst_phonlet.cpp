/*
 * Tests the Phonlet control and its ConnectForm dialog against a ScriptedBackend, which init
 * builds afresh from PhoneBook before every test function. Each test dials through Connect,
 * follows progress with AsyncDialEvent spies or by polling State, and inspects the dialog's named
 * widgets through child(). Visible dialogs are driven by ModalHelper, whose action runs while the
 * dialog is modal, and closeLater keeps a failed check from leaving that loop hanging. The
 * script's delay and hangup times set how long dials and hang-ups take, and the QTRY timeouts
 * leave room for them.
 */
#include "connectform.h"
#include "controlfactory.h"
#include "modalhelper.h"
#include "phonlet.h"
#include "rasapi.h"
#include "scriptedbackend.h"
#include "subclass.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each entry lists the states it reports, the milliseconds between them, an optional error and the
// time a hang-up takes. For example, Bad Password reports 0, 2 and 5 and fails on the last with
// 691, Busy has no states and fails at once with 676, and Slow waits 150 ms per state so tests can
// act while it dials.
const QString PhoneBook = u"[Office ISP]\n"
                          "states = 0 1 2 3 5 14 18 8192\n"
                          "delay = 10\n"
                          "hangup = 300\n"
                          "[Bad Password]\n"
                          "states = 0 2 5\n"
                          "delay = 10\n"
                          "error = 691\n"
                          "hangup = 100\n"
                          "[Slow]\n"
                          "states = 0 8192\n"
                          "delay = 150\n"
                          "[Busy]\n"
                          "error = 676\n"_s;

using Report = QList<QVariant>; // ConnectionState, Description, ErrorCode

// One AsyncDialEvent argument list with state and error wrapped as quint32.
Report report(quint32 state, const QString &description, quint32 error)
{
    return { QVariant::fromValue(state), description, QVariant::fromValue(error) };
}

// All emissions so far, oldest first, evaluated again on each QTRY retry.
QList<Report> reports(const QSignalSpy &spy)
{
    return QList<Report>(spy.cbegin(), spy.cend());
}

// A failed check inside a modal action returns early; the dialog must still close so that the
// test reports the failure instead of hanging.
void closeLater(ConnectForm *form)
{
    // With form as the context object, the timer is dropped if the form is destroyed first;
    // otherwise the dialog is rejected after 5 s.
    QTimer::singleShot(5000, form, [form] { form->done(QDialog::Rejected); });
}

// Looks up a dialog widget by object name; a missing widget aborts the whole run instead of
// returning null.
template <typename T> T *child(ConnectForm *form, const char *name)
{
    T *widget = form->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("the connect dialog has no %s", name);
    return widget;
}

} // namespace

class TestPhonlet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets its own scripted backend parsed from PhoneBook.
    void init()
    {
        QList<ScriptedBackend::Entry> entries;
        QString error;
        QVERIFY2(ScriptedBackend::parse(PhoneBook, &entries, &error), qPrintable(error));
        RASAPI::SetBackend(new ScriptedBackend(entries));
    }

    void createdByIdentifier()
    {
        // The identifier is only known to ControlFactory after registration.
        QVERIFY(registerPhonlet());
        std::unique_ptr<QWidget> widget(ControlFactory::create(u"phonletctrl.PHONLET"_s));
        auto *control = qobject_cast<Phonlet *>(widget.get());
        QVERIFY(control);
        // The control has a fixed size of 32 by 30, since its minimum and maximum sizes are equal.
        QCOMPARE(control->size(), QSize(32, 30));
        QCOMPARE(control->minimumSize(), control->maximumSize());
        QCOMPARE(control->State(), 0);
        QCOMPARE(control->LastErrorCode(), 0u);
        // Members are numbered from 1, so the fourth is Busy, the last script entry.
        QCOMPARE(control->GetPhonebook().Member(4), u"Busy"_s);
        QVERIFY(!ControlFactory::create(u"Phonletctrl.Other"_s));
    }

    // An empty name, one of only blanks and one not in the phone book are all refused the same
    // way.
    void noLocationSelected_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << u"   "_s;
        QTest::newRow("not in the phone book") << u"Elsewhere"_s;
    }
    void noLocationSelected()
    {
        QFETCH(QString, entry);
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        QVERIFY(!control.Connect(entry, u"user"_s, u"pw"_s, false));
        // The refusal is reported once through the signal, as state 8193 (Disconnected) with error
        // 16384, whose text the dialog shows.
        QCOMPARE(reports(spy), { report(8193, u"Disconnected"_s, 16384) });
        QCOMPARE(control.LastErrorCode(), 16384u);
        QCOMPARE(control.LastErrorText(), u"No Location Selected"_s);
        QCOMPARE(control.State(), 1);
        QCOMPARE(
            child<QLabel>(control.connectForm(), "Status2")->text(), u"No Location Selected"_s);
    }

    // A hidden dial returns at once with State 2, and the script's eight states then arrive 10 ms
    // apart.
    void hiddenDialConnects()
    {
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        qint32 stateWhenConnected = -1;
        // Records State at the moment the Connected report arrives, not after the event loop moves
        // on.
        connect(&control, &Phonlet::AsyncDialEvent, this, [&](quint32 state) {
            if (state == 8192)
                stateWhenConnected = control.State();
        });
        QVERIFY(!control.Connect(u"Office ISP"_s, u"user"_s, u"secret"_s, false));
        QCOMPARE(control.State(), 2);
        QCOMPARE(control.CurrentISP(), u"Office ISP"_s);
        QCOMPARE(control.CurrentUserName(), u"user"_s);
        QCOMPARE(control.CurrentUserPassword(), u"secret"_s);

        const QList<Report> expected { report(0, u"Opening Port"_s, 0),
            report(1, u"Port Opened"_s, 0), report(2, u"Connecting"_s, 0),
            report(3, u"Connected"_s, 0), report(5, u"Authenticating"_s, 0),
            report(14, u"Authenticated"_s, 0), report(18, u"Projected"_s, 0),
            report(8192, u"Connected"_s, 0) };
        QTRY_COMPARE_WITH_TIMEOUT(reports(spy), expected, 3000);
        QCOMPARE(control.State(), 3);
        // A host that looks at State while hearing of the connection sees it connected.
        QCOMPARE(stateWhenConnected, 3);
        QCOMPARE(control.LastErrorCode(), 0u);
        const Connections lines = control.GetConnections();
        QCOMPARE(lines.Count(), 1);
        QCOMPARE(lines.EntryName(1), u"Office ISP"_s);

        control.Disconnect();
        // The line needs its hang-up time; only then is the control idle again.
        QCOMPARE(control.State(), 3);
        QCOMPARE(child<QLabel>(control.connectForm(), "Status")->text(),
            u"Status: Disconnecting - please wait"_s);
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 1, 3000);
        QCOMPARE(child<QLabel>(control.connectForm(), "Status")->text(), u"Status: Disconnected"_s);
        QCOMPARE(control.GetConnections().Count(), 0);
        // Hanging up adds no reports; the spy still holds only the eight from dialling.
        QCOMPARE(spy.size(), expected.size());
    }

    // Busy fails inside the dial call itself, so the failure is handled at once: no signal, and
    // the form is left ready for another attempt.
    void immediateFailure()
    {
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        ConnectForm *form = control.connectForm();
        // Dialling twice on the same control shows whether the Location list would grow on each
        // use.
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(!control.Connect(u"Busy"_s, u"user"_s, u"pw"_s, false));
        QCOMPARE(control.State(), 1);
        QCOMPARE(control.LastErrorCode(), 676u);
        QCOMPARE(control.LastErrorText(), u"The phone line is busy."_s);
        QCOMPARE(child<QLabel>(form, "Status")->text(), u"Status: Unable to Connect"_s);
        QCOMPARE(child<QLabel>(form, "Status2")->text(), u"The phone line is busy."_s);
        QCOMPARE(child<QPushButton>(form, "CancelButton")->text(), u"Close"_s);
        for (const char *input : { "ConnectButton", "Location", "UserName", "Password" })
            QVERIFY2(child<QWidget>(form, input)->isEnabled(), input);
        // Filled afresh on every use, not once more each time.
        QCOMPARE(child<QComboBox>(form, "Location")->count(), 4);
        QCOMPARE(control.GetConnections().Count(), 0);
        // Gives any queued report time to arrive before checking that none came.
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);
    }

    // Bad Password's error arrives with state 5; the control stays at State 2 during the 100 ms
    // hang-up and then drops to 1.
    void errorDuringProgressHangsUp()
    {
        Phonlet control;
        QSignalSpy spy(&control, &Phonlet::AsyncDialEvent);
        QVERIFY(!control.Connect(u"Bad Password"_s, u"user"_s, u"wrong"_s, false));
        const QList<Report> expected { report(0, u"Opening Port"_s, 0),
            report(2, u"Connecting"_s, 0), report(5, u"Authenticating"_s, 691) };
        QTRY_COMPARE_WITH_TIMEOUT(reports(spy), expected, 3000);
        QCOMPARE(control.LastErrorCode(), 691u);
        QCOMPARE(control.LastErrorText(),
            u"Access was denied because the user name or password is not valid."_s);
        QCOMPARE(child<QLabel>(control.connectForm(), "Status2")->text(), control.LastErrorText());
        QCOMPARE(control.State(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 1, 3000);
        QCOMPARE(control.GetConnections().Count(), 0);
    }

    // A second control hangs up the first one's line using the handle the first one's list
    // reports.
    void closeExternalConnection()
    {
        Phonlet control;
        QVERIFY(!control.Connect(u"Slow"_s, {}, {}, false));
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 3, 3000);
        QCOMPARE(control.GetConnections().Count(), 1);
        Phonlet other;
        other.CloseExternalConnection(control.GetConnections().Handle(1));
        QTRY_COMPARE_WITH_TIMEOUT(other.GetConnections().Count(), 0, 3000);
    }

    // The connection list is empty right after the reset, with no event-loop turn in between, so
    // the destructor must hang up the line itself.
    void destroyedWhileDiallingHangsUp()
    {
        auto control = std::make_unique<Phonlet>();
        QVERIFY(!control->Connect(u"Slow"_s, {}, {}, false));
        QCOMPARE(RASAPI::EnumConnections().Count(), 1);
        control.reset();
        QCOMPARE(RASAPI::EnumConnections().Count(), 0);
    }

    // Dials SlotCount + 1 controls at once; only SlotCount can have their dial events routed to
    // them, so the last line opens but its control never hears of it and stays at State 2.
    void sixthHookIsIgnored()
    {
        std::vector<std::unique_ptr<Phonlet>> controls;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int i = 0; i <= SubClass::SlotCount; ++i) {
            controls.push_back(std::make_unique<Phonlet>());
            spies.push_back(
                std::make_unique<QSignalSpy>(controls.back().get(), &Phonlet::AsyncDialEvent));
            QVERIFY(!controls.back()->Connect(u"Slow"_s, {}, {}, false));
        }
        for (int i = 0; i < SubClass::SlotCount; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(controls[i]->State(), 3, 3000);
        // The sixth dial went on, but its dialog heard nothing of it.
        QCOMPARE(RASAPI::EnumConnections().Count(), SubClass::SlotCount + 1);
        QCOMPARE(spies.back()->size(), 0);
        QCOMPARE(controls.back()->State(), 2);
        // The first control heard both of Slow's states, Opening Port and Connected.
        QCOMPARE(spies.front()->size(), 2);

        // Connected dialogs free their slots, so the same control is heard on its next dial.
        controls.back()->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(controls.back()->State(), 1, 3000);
        // The earlier controls are connected and hold no slot any more, so this dial is heard.
        QVERIFY(!controls.back()->Connect(u"Slow"_s, {}, {}, false));
        QTRY_COMPARE_WITH_TIMEOUT(controls.back()->State(), 3, 3000);
        QCOMPARE(spies.back()->size(), 2);
    }

    // With the last argument true, Connect shows the dialog modally; the test expects true once a
    // dial started from the dialog connects and the dialog closes itself.
    void visibleDialogConnects()
    {
        Phonlet control;
        ModalHelper<ConnectForm> helper([](ConnectForm *form) {
            closeLater(form);
            QCOMPARE(form->windowTitle(), u"Connect To"_s);
            auto *location = child<QComboBox>(form, "Location");
            QCOMPARE(location->count(), 4);
            // An empty entry name leaves no location selected, while the user name and password
            // passed to Connect fill the fields.
            QCOMPARE(location->currentIndex(), -1);
            QCOMPARE(child<QLineEdit>(form, "UserName")->text(), u"me"_s);
            auto *password = child<QLineEdit>(form, "Password");
            QCOMPARE(password->text(), u"pw"_s);
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            QCOMPARE(child<QLabel>(form, "Status")->text(), u"Status: Select Connect"_s);
            QCOMPARE(child<QPushButton>(form, "CancelButton")->text(), u"Close"_s);

            // Picking an entry and pressing Connect turns Close into Cancel and locks the inputs
            // while dialling.
            location->setCurrentText(u"Office ISP"_s);
            QTest::mouseClick(child<QPushButton>(form, "ConnectButton"), Qt::LeftButton);
            QCOMPARE(child<QPushButton>(form, "CancelButton")->text(), u"Cancel"_s);
            QVERIFY(!location->isEnabled());
        });
        QVERIFY(control.Connect(QString(), u"me"_s, u"pw"_s, true));
        QVERIFY(helper.ran());
        QCOMPARE(control.State(), 3);
        QVERIFY(!control.connectForm()->isVisible());

        // Once the line is down, a dialog closed without dialling reports no connection.
        control.Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(control.State(), 1, 3000);
        // Cancel on an idle dialog just closes it, and Connect returns false.
        ModalHelper<ConnectForm> closer([](ConnectForm *form) {
            QTest::mouseClick(child<QPushButton>(form, "CancelButton"), Qt::LeftButton);
        });
        QVERIFY(!control.Connect(u"Office ISP"_s, {}, {}, true));
        QVERIFY(closer.ran());
    }

    // Each row picks how dismissDialog tries to close the form: by Esc or by the close box.
    void closingWhileDiallingHangsUpFirst_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Esc") << 1;
        QTest::newRow("close box") << 2;
    }
    void closingWhileDiallingHangsUpFirst()
    {
        QFETCH(int, how);
        Phonlet control;
        bool stayedOpen = false;
        ModalHelper<ConnectForm> helper([&](ConnectForm *form) {
            closeLater(form);
            QTest::mouseClick(child<QPushButton>(form, "ConnectButton"), Qt::LeftButton);
            // Slow is still dialling here, so the close is refused until the line is down.
            dismissDialog(form, how, nullptr);
            // Refused until the line is down; the dialog then closes by itself.
            stayedOpen = form->isVisible();
        });
        QVERIFY(!control.Connect(u"Slow"_s, {}, {}, true));
        QVERIFY(helper.ran());
        QVERIFY(stayedOpen);
        QCOMPARE(control.State(), 1);
        QCOMPARE(control.GetConnections().Count(), 0);
    }

    // Cancel during a dial hangs up but keeps the dialog open with Connect enabled again; a second
    // click, now on Close, closes it.
    void cancelHangsUpAndKeepsTheDialog()
    {
        Phonlet control;
        QString statusAfterCancel;
        ModalHelper<ConnectForm> helper([&](ConnectForm *form) {
            closeLater(form);
            auto *cancel = child<QPushButton>(form, "CancelButton");
            QTest::mouseClick(child<QPushButton>(form, "ConnectButton"), Qt::LeftButton);
            // Clicked straight after Connect, while Slow is still on its first state.
            QTest::mouseClick(cancel, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(
                child<QLabel>(form, "Status")->text(), u"Status: Disconnected"_s, 3000);
            QVERIFY(form->isVisible());
            QCOMPARE(cancel->text(), u"Close"_s);
            QVERIFY(child<QWidget>(form, "ConnectButton")->isEnabled());
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QVERIFY(!control.Connect(u"Slow"_s, {}, {}, true));
        QVERIFY(helper.ran());
        QCOMPARE(control.State(), 1);
    }
};

QTEST_MAIN(TestPhonlet)
#include "tst_phonlet.moc"
