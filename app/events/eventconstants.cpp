/*
 * Builds the tables that turn an event row's numbers into text: code names with their parameter
 * labels, flag bit names and the keypad code categories. Each table is built once, on first use.
 * The file also formats event details and durations for the reports. EventDetailText keeps
 * LastDownValue between calls, so the down-time line it prints depends on the events passed
 * before; a show start or ResetLastDownValue sets that value back to zero. Code and operator texts
 * come from the eventcodes and operators tables, and a query that cannot run gives a fallback text
 * or leaves its line out.
 */
#include "events/eventconstants.h"

#include "core/database.h"

#include <optional>

namespace EventConstants {

namespace {

// A carriage return ends each line that userCodeLines builds.
const QChar kLineBreak = QChar(13);

// Down at the last event that printed a down time; see EventDetailText.
int LastDownValue = 0;

// Labels of P1..P8 for the reset codes 33 to 38: the CPU down time as year, month, day, hour,
// minute and second, then the version and checksum.
std::array<QString, 8> resetLabels()
{
    return { QStringLiteral("CPU Down: Year "), QStringLiteral("CPU Down: Month"),
        QStringLiteral("CPU Down: Day"), QStringLiteral("CPU Down: Hour"),
        QStringLiteral("CPU Down: Minute"), QStringLiteral("CPU Down: Second"),
        QStringLiteral("Version"), QStringLiteral("Checksum") };
}

// Labels for the clock-set codes 52 to 54: the old time is in P1..P6, and P7 and P8 have no label.
std::array<QString, 8> clockSetLabels()
{
    return { QStringLiteral("Old Year "), QStringLiteral("Old Month"), QStringLiteral("Old Day"),
        QStringLiteral("Old Hour"), QStringLiteral("Old Minute"), QStringLiteral("Old Second"), {},
        {} };
}

std::array<QString, 8> receivedFromLabels()
{
    return { QStringLiteral("Received From ID"), {}, {}, {}, {}, {}, {}, {} };
}

std::array<EventDefinition, EventCodes::CodeCount> buildDefinitions()
{
    // Each code from 1 to 54 is set once below. Entry 0 keeps its default empty name and labels,
    // and EventName returns that empty name for code 0.
    std::array<EventDefinition, EventCodes::CodeCount> table;
    const auto set = [&table](int code, const QString &name, std::array<QString, 8> labels = {}) {
        table[code] = EventDefinition { name, std::move(labels) };
    };
    set(1, QStringLiteral("Start - Manual"));
    set(2, QStringLiteral("Start - Timed"));
    set(3, QStringLiteral("Start - Clock"));
    set(4, QStringLiteral("End of Show"));
    set(5, QStringLiteral("Intermission Start"));
    set(6, QStringLiteral("Intermission End"));
    set(7, QStringLiteral("Stop - Manual"));
    set(8, QStringLiteral("Show Resumed"));
    set(9, QStringLiteral("Ready To Run"));
    set(10, QStringLiteral("Fault - Film Presence/Tension"));
    set(11, QStringLiteral("Fault - Film Motion"));
    set(12, QStringLiteral("Fault - Supervisory Memory"));
    set(13, QStringLiteral("Fault - Start Time Memory"));
    set(14, QStringLiteral("Fault - Program Memory"),
        { QStringLiteral("Program Number"), QStringLiteral("Step Number"), {}, {}, {}, {}, {},
            {} });
    set(15, QStringLiteral("Fault - Learn Time Memory"));
    set(16, QStringLiteral("Fault - Xenon Lamp Failure"));
    set(17, QStringLiteral("Fault - Local I/O Network"), receivedFromLabels());
    set(18, QStringLiteral("Fault - Sync Interlock"), receivedFromLabels());
    set(19, QStringLiteral("Fault - Sync Communications Timeout"), receivedFromLabels());
    set(20, QStringLiteral("Fault - Sync Not Ready To Run"), receivedFromLabels());
    set(21, QStringLiteral("Fault - Sync Not Ready To Resume"), receivedFromLabels());
    set(22, QStringLiteral("Fault - Sync Need Master To Resume"));
    set(23, QStringLiteral("Stop - Fire"));
    set(24, QStringLiteral("Stop - Remote"));
    set(25, QStringLiteral("Ready To Resume"));
    set(26, QStringLiteral("Low Battery"));
    set(27, QStringLiteral("Maintenance Schedule A"));
    set(28, QStringLiteral("Maintenance Schedule B"));
    set(29, QStringLiteral("Maintenance Schedule C"));
    set(30, QStringLiteral("Maintenance Scheduel D"));
    set(31, QStringLiteral("Missed Cue"));
    set(32, QStringLiteral("Check Cue Learn Times"));
    set(33, QStringLiteral("Reset - External"), resetLabels());
    set(34, QStringLiteral("Reset - Power Up"), resetLabels());
    set(35, QStringLiteral("Reset - Watchdog"), resetLabels());
    set(36, QStringLiteral("Reset - Halt Monitor"), resetLabels());
    set(37, QStringLiteral("Reset - CPU Clock"), resetLabels());
    set(38, QStringLiteral("Reset - Test Module"), resetLabels());
    set(39, QStringLiteral("Cue - In Learned Window"));
    set(40, QStringLiteral("Cue - Automation Inserted"));
    set(41, QStringLiteral("End Of Show Failsafe Shutdown - Learned Mode"));
    set(42, QStringLiteral("Cue - Film Cue"));
    set(43, QStringLiteral("Cue - End Of Show Failsafe Shutdown - Learn Mode"));
    set(44, QStringLiteral("Cue - Automatic Cue 0"));
    set(45, QStringLiteral("Cue - Keypad Inserted"));
    set(46, QStringLiteral("Manual Show Abort"));
    // P1 carries the operator number. Each category's label, less its trailing ": ", goes to the
    // slot of its parameter, so "Problem: " on P2 becomes "Problem" at index 1. P8 stays empty.
    std::array<QString, 8> userCodeLabels { QStringLiteral("Operator Number") };
    for (const UserCodeCategoryEntry &category : UserCodeCategory())
        userCodeLabels[category.parameter - 1] = category.label.chopped(2);
    set(47, QStringLiteral("User Code"), userCodeLabels);
    set(48, QStringLiteral("Event Buffer Cleared at ZMU"));
    set(49, QStringLiteral("Event Buffer Cleared from Host"));
    set(50, QStringLiteral("Show Number Reset at ZMU"));
    set(51, QStringLiteral("Show Number Reset at Host"));
    set(52, QStringLiteral("Clock Set From ZMU Keypad"), clockSetLabels());
    set(53, QStringLiteral("Clock Set From Host - ZMU Request"), clockSetLabels());
    set(54, QStringLiteral("Clock Set From Host - Forced From Host"), clockSetLabels());
    return table;
}

std::array<QString, 32> buildFlagNames()
{
    std::array<QString, 32> names;
    // Every bit first gets a name from its value in eight upper-case hex digits; bit 17, for
    // example, gives "Undefined H00020000". The known bits are named over this below.
    for (int bit = 0; bit < 32; ++bit) {
        names[bit] = QStringLiteral("Undefined H")
            + QStringLiteral("%1").arg(quint32(1) << bit, 8, 16, QLatin1Char('0')).toUpper();
    }
    names[0] = QStringLiteral("In Learn Mode");
    names[1] = QStringLiteral("In Progress");
    names[2] = QStringLiteral("In Sync");
    names[3] = QStringLiteral("Running");
    // Bits 16 to 31 are Flag1 moved up 16 places: AnyEvent (1) is bit 16, and MinorFault (512, bit
    // 9) is bit 25. Bit 26 and bits 4 to 15 keep their undefined names.
    names[16] = QStringLiteral("Any Event");
    names[18] = QStringLiteral("Ready to Resume");
    names[19] = QStringLiteral("Ready to Run");
    names[20] = QStringLiteral("User Code");
    names[21] = QStringLiteral("Resume");
    names[22] = QStringLiteral("Cue");
    names[23] = QStringLiteral("Show End");
    names[24] = QStringLiteral("Show Start");
    names[25] = QStringLiteral("Minor Fault");
    names[27] = QStringLiteral("Major Fault");
    names[28] = QStringLiteral("Computer");
    names[29] = QStringLiteral("Unscheduled Shut Down");
    names[30] = QStringLiteral("Scheduled Event");
    names[31] = QStringLiteral("Buffer Overflow - Lost Data");
    return names;
}

QString twoDigits(qint64 value)
{
    // Pads to at least two digits with '0' but cuts nothing: 7 gives "07" and 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Durations print as a sign and the size; this way even the smallest qint64 has one.
quint64 magnitudeOf(qint64 seconds)
{
    return seconds < 0 ? 0 - quint64(seconds) : quint64(seconds);
}

// The text of a keypad code; nothing when the lookup could not be run at all.
std::optional<QString> codeText(int codeId, int number)
{
    // Rows are ordered by UniqueID and only the first is read, so for a code listed twice the text
    // added first is shown.
    const auto rows = OpenQuery(
        QStringLiteral("select EventText from eventcodes where codeid = ? and indexnu = ? "
                       "order by UniqueID"),
        { codeId, number });
    if (!rows)
        return std::nullopt;
    if (rows->eof())
        return QStringLiteral("Invalid Code:") + QString::number(number);
    return rows->value(QStringLiteral("EventText")).toString();
}

// A date field that was never written, or holds no readable date, is not set.
std::optional<QDateTime> dateField(const Recordset &row, const QString &name)
{
    const QVariant value = row.value(name);
    if (value.isNull())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

QString userCodeLines(int P1, const std::array<int, 8> &parameters, const QDateTime &eventTime)
{
    QString text;
    // A negative P1 prints no operator line. A P1 of 0 or more is looked up by LookupOperatorName
    // at the event's time.
    if (P1 >= 0)
        text += QStringLiteral("Operator: ") + LookupOperatorName(P1, eventTime) + kLineBreak;
    for (const UserCodeCategoryEntry &category : UserCodeCategory()) {
        // Problem is read from P2, Damage from P3, Film from P4, Test from P5, Equipment from P6
        // and Presentation from P7.
        const int value = parameters[category.parameter - 1];
        if (!category.isEntered(value))
            continue;
        // A lookup that cannot run leaves its line out; the others are still printed.
        if (const std::optional<QString> code = codeText(category.codeId, value))
            text += category.label + *code + kLineBreak;
    }
    // Every line ends with a carriage return, the last one too. With nothing entered and a
    // negative P1, the text is empty.
    return text;
}

} // namespace

const std::array<EventDefinition, EventCodes::CodeCount> &EventDefinitions()
{
    // Built on the first call and kept from then on. buildDefinitions calls UserCodeCategory,
    // whose table is a function-local static as well, so it does not matter which of the two is
    // used first.
    static const std::array<EventDefinition, EventCodes::CodeCount> table = buildDefinitions();
    return table;
}

const std::array<QString, 32> &EventFlagNames()
{
    static const std::array<QString, 32> names = buildFlagNames();
    return names;
}

const std::array<UserCodeCategoryEntry, 6> &UserCodeCategory()
{
    // Problem and damage code 0 means "nothing entered"; in the other lists 0 is a real code.
    static const std::array<UserCodeCategoryEntry, 6> table {
        UserCodeCategoryEntry { 1, QStringLiteral("Problem: "), 2, 0 },
        UserCodeCategoryEntry { 2, QStringLiteral("Damage: "), 3, 0 },
        UserCodeCategoryEntry { 3, QStringLiteral("Film: "), 4, -1 },
        UserCodeCategoryEntry { 4, QStringLiteral("Test: "), 5, -1 },
        UserCodeCategoryEntry { 5, QStringLiteral("Equipment: "), 6, -1 },
        UserCodeCategoryEntry { 0, QStringLiteral("Presentation: "), 7, -1 },
    };
    return table;
}

QString EventName(int code)
{
    // A code outside the table names itself, so 60 gives "Unknown Event 60".
    if (code < 0 || code >= EventCodes::CodeCount)
        return QStringLiteral("Unknown Event ") + QString::number(code);
    return EventDefinitions()[code].name;
}

QString EventDetailText(int EvCode, int Down, int P1, int P2, int P3, int P4, int P5, int P6,
    int P7, int P8, const QDateTime &EventTime)
{
    using namespace EventCodes;
    // The reset comes before the switch, so a start's own Down is measured from 0 and one show's
    // down time never carries into the next.
    if (isShowStart(EvCode))
        LastDownValue = 0;

    // The codes below print their parameters and return without reading or changing LastDownValue.
    // Every other code falls through to the down-time line.
    switch (EvCode) {
    case FaultProgramMemory:
        return QStringLiteral("Program: ") + QString::number(P1) + QStringLiteral(" Step: ")
            + QString::number(P2);
    case FaultLocalNetwork:
    case FaultSyncInterlock:
    case FaultSyncTimeout:
        return QStringLiteral("Id: ") + QString::number(P1);
    case FaultSyncNotReadyToRun:
    case FaultSyncNotReadyToResume:
        return QStringLiteral("Sync Id: ") + QString::number(P1);
    case ResetExternal:
    case ResetPowerUp:
    case ResetWatchdog:
    case ResetHaltMonitor:
    case ResetCpuClock:
    case ResetTestModule:
    case ClockHostRequest:
    case ClockHostForced:
        // The labels give P1 as the year, P2 as the month and P3 as the day, so this prints
        // month/day/year and then the time with a two-digit hour, minute and second.
        return QStringLiteral("Date/Time: ") + QString::number(P2) + u'/' + QString::number(P3)
            + u'/' + QString::number(P1) + u' ' + twoDigits(P4) + u':' + twoDigits(P5) + u':'
            + twoDigits(P6);
    case UserCode:
        return userCodeLines(P1, { P1, P2, P3, P4, P5, P6, P7, P8 }, EventTime);
    default:
        break;
    }

    // A Down equal to the remembered value, or of zero or less, prints nothing and leaves the
    // remembered value as it is.
    if (Down == LastDownValue || Down <= 0)
        return {};
    // A trace from a start: Down 45 prints "Down time: 00:45", a second 45 prints nothing, and
    // then 130 prints the growth of 85 as "01:25". A positive Down below the remembered one prints
    // a negative growth, so 30 after 45 gives "-00:15".
    const qint64 grown = qint64(Down) - LastDownValue;
    LastDownValue = Down;
    return QStringLiteral("Down time: ") + FormatDuration(grown);
}

void ResetLastDownValue()
{
    LastDownValue = 0;
}

QString LookupCodeText(int codeId, int number)
{
    // A lookup that cannot run gives an empty text here. A code that is not in the list still
    // gives "Invalid Code:" followed by the number.
    return codeText(codeId, number).value_or(QString());
}

QString LookupOperatorName(int number, const QDateTime &eventTime)
{
    const auto rows = OpenQuery(
        QStringLiteral("select * from operators where proid = ? order by UniqueID"), { number });
    if (!rows)
        return QStringLiteral("No Operators have been entered");

    const QString invalid = QStringLiteral("Invalid User ID: ") + QString::number(number);
    // This branch covers a query that found one row or none: one row gives its name, while no row
    // or a blank name gives the invalid-ID text.
    if (rows->recordCount() <= 1) {
        const QString name
            = rows->eof() ? QString() : rows->value(QStringLiteral("ProName")).toString();
        return name.trimmed().isEmpty() ? invalid : name;
    }

    // A reused operator number: the row whose period holds the event's time names the operator.
    // A period without an end date is the current holder's, still running.
    QString name;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
        const std::optional<QDateTime> start = dateField(*rows, QStringLiteral("StartDate"));
        const std::optional<QDateTime> end = dateField(*rows, QStringLiteral("EndDate"));
        // The start must lie strictly before the event time and the end strictly after it, and a
        // row without a start date never matches. When several rows match, the last in UniqueID
        // order wins. When none matches, the name is empty rather than the invalid-ID text.
        if (start && *start < eventTime && (!end || eventTime < *end))
            name = rows->value(QStringLiteral("ProName")).toString();
    }
    return name;
}

QString FormatDuration(qint64 seconds)
{
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    const quint64 magnitude = magnitudeOf(seconds);
    // For example, 3725 seconds prints "01:02:05", 59 prints "00:59" and -90 prints "-01:30".
    // Hours above 99 are printed in full, so 360000 gives "100:00:00".
    const quint64 hours = magnitude / 3600;
    const QString minutesAndSeconds
        = twoDigits(qint64(magnitude % 3600 / 60)) + u':' + twoDigits(qint64(magnitude % 60));
    return sign
        + (hours < 1 ? minutesAndSeconds : twoDigits(qint64(hours)) + u':' + minutesAndSeconds);
}

QString FormatDurationWords(qint64 seconds)
{
    const quint64 magnitude = magnitudeOf(seconds);
    const quint64 hours = magnitude / 3600;
    const quint64 minutes = magnitude % 3600 / 60;
    QString text = seconds < 0 ? QStringLiteral("-") : QString();
    // Hours and minutes are left out when they are zero, and the seconds are always printed: 3600
    // gives "1 hour, 0 seconds", and -90 gives "-1 minute, 30 seconds".
    if (hours > 0)
        text += QString::number(hours)
            + (hours == 1 ? QStringLiteral(" hour, ") : QStringLiteral(" hours, "));
    if (minutes > 0)
        text += QString::number(minutes)
            + (minutes == 1 ? QStringLiteral(" minute, ") : QStringLiteral(" minutes, "));
    return text + QString::number(magnitude % 60) + u" seconds";
}

} // namespace EventConstants
