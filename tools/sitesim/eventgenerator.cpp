/*
 * Builds a seeded history of projection events for a number of houses over a span of days,
 * together with the figures the show statistics are expected to find. generate() runs a HouseDay
 * for each house and day, which appends raw SimEvents to one shared pending list and a ShowTruth
 * per show. generate() then numbers that day's shows, sorts pending events by time, and encodes
 * and hands to the sink only those that no later day can precede. Every draw comes from
 * SimRandom::stream keyed by the seed, a purpose number and a house, day or week. writeDatabase
 * and truthJson turn the results into a driver database and a JSON report.
 */
#include "eventgenerator.h"

#include "core/clock.h"
#include "eventencoder.h"
#include "events/eventcodes.h"
#include "simrandom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace {

using namespace EventCodes;

// Unit status byte.
enum Status : int { Idle = 0, ShowRunning = 1, ShowStopped = 2, InIntermission = 3 };

// The rates. tools/sitesim/README.md documents them; keep the two in step.
constexpr double kShowsPerDayWeights[] = { 0.20, 0.50, 0.30 }; // 4, 5, 6 shows
constexpr double kStartWeights[] = { 0.15, 0.25, 0.60 }; // manual, timed, clock
// Per-show chances of each ShowKind other than Normal; Normal takes what is left in drawKind, 1 -
// 0.127 = 0.873.
constexpr double kBlipRate = 0.020;
constexpr double kStartDelayRate = 0.030;
constexpr double kInterruptedRate = 0.040;
constexpr double kEndDownRate = 0.025;
constexpr double kNonShowRate = 0.007;
constexpr double kAbortedRate = 0.003;
constexpr double kOverlongRate = 0.002;
constexpr double kLongDelayShare = 0.25; // start delays of 300 s and more
constexpr double kIntermissionRate = 0.08;
// Chance that a Ready to Run event comes before a show.
constexpr double kReadyToRunRate = 0.70;
// Chance of a user code event after a show, chosen by how the show went.
constexpr double kUserCodeAfterProblem = 0.75;
constexpr double kUserCodeAfterAbort = 0.50;
constexpr double kUserCodeAfterBlip = 0.10;
constexpr double kUserCodeAfterNormal = 0.02;
constexpr double kNoProblemCodeShare = 0.10; // "No problem" typed after a problem show
constexpr double kResetRate = 1.0 / 30; // per house per day
// Also per house per day: a maintenance entry and the three kinds of clock change.
constexpr double kMaintenanceRate = 1.0 / 14;
constexpr double kClockHostRequestRate = 1.0 / 7;
constexpr double kClockKeypadRate = 1.0 / 60;
constexpr double kClockHostForcedRate = 1.0 / 45;

constexpr int kMinute = 60;
constexpr int kHour = 3600;
// Shows starting before 06:00 belong to the previous show day, as ShowTruth::showDay is computed.
constexpr int kShowDayShift = 6 * kHour;
constexpr int kStatisticsLimit = 3600; // shows with this much down are not analysed
constexpr int kFirstShowEarliest = 10 * kHour;
constexpr int kMorningStart = 7 * kHour; // everything of the previous show day is over by then
constexpr int kLatestStart = 27 * kHour; // 03:00 the next day

// Codes that problemFromStops accepts as the cause of a show's down time.
const QList<int> kStoppingCodes = { 7, 10, 16, 23, 24 };

QString codeName(int code)
{
    // Indexed directly by event code, so code must lie in 0..54; codes absent from the table give
    // an empty name.
    static const std::array<QString, 55> names = [] {
        std::array<QString, 55> n;
        const std::pair<int, const char *> table[] = {
            { StartManual, "STRT MAN" },
            { StartTimed, "STRT TMD" },
            { StartClock, "STRT CLK" },
            { EndOfShow, "SHOW END" },
            { IntermissionStart, "INTM STR" },
            { IntermissionEnd, "INTM END" },
            { StopManual, "STOP MAN" },
            { ShowResumed, "RESUMED " },
            { ReadyToRun, "RDY RUN " },
            { FaultFilm, "FLT FILM" },
            { FaultMotion, "FLT MOTN" },
            { FaultLamp, "FLT LAMP" },
            { ReadyToResume, "RDY RESM" },
            { ResetExternal, "RST EXT " },
            { ResetPowerUp, "RST PWR " },
            { ResetWatchdog, "RST WDOG" },
            { ResetHaltMonitor, "RST HALT" },
            { ResetCpuClock, "RST CLK " },
            { ResetTestModule, "RST TEST" },
            { CueLearned, "CUE LRND" },
            { CueInserted, "CUE AUTO" },
            { CueFilm, "CUE FILM" },
            { CueAutomatic0, "CUE 0   " },
            { CueKeypad, "CUE KPAD" },
            { ManualAbort, "ABORT   " },
            { UserCode, "USERCODE" },
            { ClockKeypad, "CLK KPAD" },
            { ClockHostRequest, "CLK HREQ" },
            { ClockHostForced, "CLK HFRC" },
        };
        for (const auto &[c, text] : table)
            n[c] = QString::fromLatin1(text);
        return n;
    }();
    return names[code];
}

// One event while a day is being made; encoded when it is handed out.
struct SimEvent
{
    SiteTime time;
    int house = 0;
    int show = -1; // index into the generator's shows, -1 outside a show
    int code = 0;
    int flag1 = AnyEvent;
    int flag2 = 0;
    // Step number within its show, set once the show's events are sorted; 0 for events outside a
    // show.
    int seq = 0;
    // Down-time counter in seconds as logged with this event.
    int down = 0;
    int iLoop = 0;
    int prog = 0;
    int cue = 0;
    // Unit status byte, one of Status.
    int stat = Idle;
    // P1..P8 in order.
    std::array<int, 8> p {};
};

// A halt in a show's projection: a stop, an intermission, or the stop or abort that ends it.
struct Pause
{
    int runAt = 0; // seconds of projection before the pause
    int length = 0;
    int code = 0;
    bool countsDown = true; // stops count as down time, intermissions and aborts do not
    bool resumes = true; // false: "End of Show" follows the pause
};

// Per-house constants, drawn once for each generate() call.
struct HouseTraits
{
    int iLoop = 0; // 0: the house runs on its own
    int firmware = 0;
    int checksum = 0;
};

// Integer division rounding toward minus infinity: floorDiv(-1, 7) is -((1 + 6) / 7) = -1, where
// plain division would give 0.
int floorDiv(qint64 a, int b)
{
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The program a house runs changes every Friday.
int weekOf(QDate day)
{
    // Whole weeks since a reference Friday, floored so that days before it fall in negative weeks
    // rather than week 0.
    return floorDiv(day.toJulianDay() - QDate(2000, 1, 7).toJulianDay(), 7);
}

// Old clock or CPU-down times go into P1..P6 with a two-digit year.
void putDateParameters(SimEvent &e, SiteTime t)
{
    // For 13:05:09, secondsOfDay is 47109, giving P4 = 13, P5 = 785 % 60 = 5 and P6 = 9.
    int y = 0, m = 0, d = 0;
    t.date().getDate(&y, &m, &d);
    const int s = t.secondsOfDay();
    e.p[0] = y % 100;
    e.p[1] = m;
    e.p[2] = d;
    e.p[3] = s / kHour;
    e.p[4] = s / kMinute % 60;
    e.p[5] = s % 60;
}

// The problem code a projectionist types for a show stopped by \a cause.
int problemFor(SimRandom &rng, ShowKind kind, int cause)
{
    // Normal, non-show and aborted shows get no problem code; blip, end-down and start-delay shows
    // draw from their own lists, and only interrupted and overlong shows fall through to a list
    // chosen by the cause.
    switch (kind) {
    case ShowKind::Normal:
    case ShowKind::NonShow:
    case ShowKind::Aborted:
        return 0;
    case ShowKind::Blip:
        return rng.pick({ 0, 0, 200 });
    case ShowKind::EndDown:
        return rng.pick({ 0, 201, 202 });
    case ShowKind::StartDelay:
        if (cause == FaultFilm)
            return rng.pick({ 101, 102 });
        if (cause == FaultLamp)
            return rng.pick({ 401, 402 });
        return rng.pick({ 300, 302, 303 });
    case ShowKind::Interrupted:
    case ShowKind::Overlong:
        break;
    }
    switch (cause) {
    case FaultFilm:
        return rng.pick({ 100, 101, 102, 203, 204 });
    case FaultMotion:
        return rng.pick({ 200, 201, 202, 300, 301 });
    case FaultLamp:
        return rng.pick({ 400, 401, 402, 403 });
    default:
        return rng.pick({ 500, 501, 502, 510, 520, 521, 530, 600, 601, 302, 303, 304 });
    }
}

// Fills P2..P7 of a user code event after a show.
void putUserCodes(SimRandom &rng, SimEvent &e, ShowKind kind, int cause, int delay)
{
    // A drawn problem can be blanked only after a problem show, here anything but Normal and Blip,
    // with chance kNoProblemCodeShare.
    const bool problemShow = kind != ShowKind::Normal && kind != ShowKind::Blip;
    int problem = problemFor(rng, kind, cause);
    if (problemShow && problem != 0 && rng.chance(kNoProblemCodeShare))
        problem = 0;
    int damage = 0;
    // Damage and equipment codes follow from the problem code; equipment uses its hundreds digit,
    // so 401 falls in group 4.
    if ((problem == 203 || problem == 204) && rng.chance(0.6))
        damage = rng.pick({ 202, 203, 204 });
    else if (problem == 402 && rng.chance(0.3))
        damage = 402;
    int equipment = 0;
    if (problem / 100 == 4 && rng.chance(0.5))
        equipment = rng.pick({ 401, 402, 403, 404 });
    else if (problem / 100 == 1 && rng.chance(0.3))
        equipment = rng.pick({ 100, 101 });
    else if (problem / 100 == 3 && rng.chance(0.2))
        equipment = rng.pick({ 300, 305 });
    int test = 0;
    if (kind == ShowKind::Normal)
        test = rng.pick({ 0, 100, 101, 102 });
    // Start delays report by length: under 300 s gives one code and 300 s or more the other, the
    // same boundary expectedClass uses.
    int presentation = 0;
    if (kind == ShowKind::StartDelay)
        presentation = delay < 300 ? 200 : 201;
    else if (kind == ShowKind::NonShow || kind == ShowKind::Aborted)
        presentation = rng.pick({ 100, 101, 102 });
    else if (kind == ShowKind::Interrupted && rng.chance(0.3))
        presentation = 201;
    // P1 holds the operator on duty and is set by the caller; P8 is left as it was.
    e.p[1] = problem;
    e.p[2] = damage;
    e.p[3] = 0; // film: the site's only film code, "N/A"
    e.p[4] = test;
    e.p[5] = equipment;
    e.p[6] = presentation;
}

// Makes the events of one house on one show day.
class HouseDay
{
public:
    // The house-day stream draws everything for this house on this day; the weekly stream fixes
    // the feature length, so all days of one house's program week share it.
    HouseDay(quint64 seed, int house, QDate day, const HouseTraits &traits, int onDuty,
        std::vector<SimEvent> &events, QList<ShowTruth> &shows, GeneratorCounts &counts)
        : m_rng(SimRandom::stream(
            seed, 1, static_cast<quint64>(house), static_cast<quint64>(day.toJulianDay())))
        , m_house(house)
        , m_day(day)
        , m_traits(traits)
        , m_onDuty(onDuty)
        , m_events(events)
        , m_shows(shows)
        , m_counts(counts)
    {
        const int week = weekOf(day);
        // The double modulo keeps the program in 1..60 for negative weeks: week -1 and house 1
        // give (-5 + 3) % 60 = -2, then 58 % 60 = 58, program 59.
        m_prog = 1 + ((week * 5 + house * 3) % 60 + 60) % 60;
        SimRandom weekly
            = SimRandom::stream(seed, 2, static_cast<quint64>(house), static_cast<quint64>(week));
        m_feature = weekly.range(85, 165) * kMinute;
    }

    // Morning events draw from the stream before the shows do; changing this order changes every
    // later draw.
    void make()
    {
        morningEvents();
        shows();
    }

private:
    // Seconds past 24 h land on the next calendar date, so late shows keep one time base.
    SiteTime at(int secondsOfDay) const { return SiteTime(m_day, 0).addSecs(secondsOfDay); }

    // The returned reference points into the shared vector and stays valid only until the next
    // add, because emplace_back may reallocate.
    SimEvent &add(SiteTime time, int code, int show)
    {
        SimEvent &e = m_events.emplace_back();
        e.time = time;
        e.house = m_house;
        e.show = show;
        e.code = code;
        e.iLoop = m_traits.iLoop;
        e.prog = m_prog;
        return e;
    }

    void morningEvents()
    {
        // A reset picks one of six codes counting up from ResetExternal and records as its
        // parameters an earlier time, 10 minutes to 6 hours before it.
        if (m_rng.chance(kResetRate)) {
            const SiteTime t = at(m_rng.range(kMorningStart, 9 * kHour + 30 * kMinute));
            const int code = ResetExternal + m_rng.weighted({ 0.15, 0.60, 0.15, 0.05, 0.03, 0.02 });
            SimEvent &e = add(t, code, -1);
            e.flag1 |= ComputerFlag;
            putDateParameters(e, t.addSecs(-m_rng.range(10 * kMinute, 6 * kHour)));
            e.p[6] = m_traits.firmware;
            e.p[7] = m_traits.checksum;
            ++m_counts.resets;
        }
        const std::pair<int, double> clocks[] = { { ClockHostRequest, kClockHostRequestRate },
            { ClockKeypad, kClockKeypadRate }, { ClockHostForced, kClockHostForcedRate } };
        for (const auto &[code, rate] : clocks) {
            if (!m_rng.chance(rate))
                continue;
            const SiteTime t = at(m_rng.range(kMorningStart, 9 * kHour + 40 * kMinute));
            // Keypad clock changes drift further, 30 to 600 s, than host-set ones, 5 to 120 s, and
            // carry no ComputerFlag; the recorded time lies either side by the drift.
            const int drift = code == ClockKeypad ? m_rng.range(30, 600) : m_rng.range(5, 120);
            SimEvent &e = add(t, code, -1);
            if (code != ClockKeypad)
                e.flag1 |= ComputerFlag;
            putDateParameters(e, t.addSecs(m_rng.chance(0.5) ? drift : -drift));
            ++m_counts.clockChanges;
        }
        if (m_rng.chance(kMaintenanceRate)) {
            // Maintenance user codes belong to no show (show -1).
            SimEvent &e = add(at(m_rng.range(8 * kHour, 9 * kHour + 45 * kMinute)), UserCode, -1);
            e.flag1 |= UserCodeFlag;
            e.p[0] = m_onDuty;
            e.p[4] = m_rng.pick({ 0, 0, 0, 102 });
            e.p[5] = m_rng.pick({ 100, 101, 102, 103, 300, 301, 302, 303, 304, 305, 400, 401, 402,
                403, 404, 405, 500, 501, 502 });
            ++m_counts.maintenanceEntries;
        }
    }

    void shows()
    {
        // Four to six shows a day.
        int count = 4
            + m_rng.weighted(
                { kShowsPerDayWeights[0], kShowsPerDayWeights[1], kShowsPerDayWeights[2] });
        const int turnaround = m_rng.range(20, 35) * kMinute;
        // A slot is 20 minutes plus feature, turnaround and 5 minutes, rounded up to 5 minutes: a
        // 121-minute feature and a 27-minute turnaround give 173 minutes, 10380 s, rounded to
        // 10500 s.
        const int slot = (20 * kMinute + m_feature + turnaround + 5 * kMinute - 1) / (5 * kMinute)
            * (5 * kMinute);
        const int latestLastStart = 24 * kHour + 30 * kMinute;
        // Drops shows while the last one would start after 00:30: with a 10500 s slot, six shows
        // would start the last at 24:35, so five remain, the last at 21:40.
        while (count > 4 && kFirstShowEarliest + (count - 1) * slot > latestLastStart)
            --count;
        // Targets a last start between 21:30 and 23:45 in 5-minute steps and counts back from it,
        // but the first show never starts before 10:00.
        const int lastStartTarget = m_rng.range(21 * 12 + 6, 23 * 12 + 9) * 5 * kMinute;
        const int first = std::max(kFirstShowEarliest, lastStartTarget - (count - 1) * slot);

        // The first show of a new program runs in learn mode.
        bool learn = m_day.dayOfWeek() == Qt::Friday;
        // The first show may begin from 09:45; each show returns the earliest start allowed for
        // the next.
        SiteTime notBefore = at(kFirstShowEarliest - 15 * kMinute);
        for (int i = 0; i < count; ++i) {
            notBefore = show(at(first + i * slot), notBefore, learn);
            learn = false;
        }
    }

    ShowKind drawKind(bool late)
    {
        // The weights follow ShowKind order: Normal, Blip, StartDelay, Interrupted, EndDown,
        // NonShow, Aborted, Overlong.
        const int k = m_rng.weighted({ 1.0
                - (kBlipRate + kStartDelayRate + kInterruptedRate + kEndDownRate + kNonShowRate
                    + kAbortedRate + kOverlongRate),
            kBlipRate, kStartDelayRate, kInterruptedRate, kEndDownRate, kNonShowRate, kAbortedRate,
            kOverlongRate });
        const auto kind = static_cast<ShowKind>(k);
        // An hour-long stop of a late show would run into the next morning.
        if (kind == ShowKind::Overlong && late)
            return ShowKind::Interrupted;
        return kind;
    }

    // Makes one show planned to start at \a scheduled; returns when the next may start.
    SiteTime show(SiteTime scheduled, SiteTime notBefore, bool learn)
    {
        // Weights are listed clock, timed, manual, so index 0 gives StartClock and index 2 gives
        // StartClock - 2, counting down through the start codes.
        int startCode
            = StartClock - m_rng.weighted({ kStartWeights[2], kStartWeights[1], kStartWeights[0] });
        SiteTime start = scheduled;
        // Timed starts run 0 to 90 s late and manual ones from a minute early to five minutes
        // late; clock starts keep the schedule.
        if (startCode == StartTimed)
            start = scheduled.addSecs(m_rng.range(0, 90));
        else if (startCode == StartManual)
            start = scheduled.addSecs(m_rng.range(-60, 300));
        if (start < notBefore) {
            // The schedule was missed; the projectionist starts by hand once the house is ready.
            startCode = StartManual;
            start = notBefore.addSecs(m_rng.range(0, 120));
        }
        // Shows pushed this far by earlier stops are not given: the house closes for the night.
        if (start > at(kLatestStart))
            return notBefore;
        // A show is late when it starts at 22:00 or later, or after midnight.
        const ShowKind kind = drawKind(start.secondsOfDay() >= 22 * kHour || start.date() > m_day);

        if (m_rng.chance(kReadyToRunRate)) {
            const SiteTime ready = start.addSecs(-m_rng.range(2 * kMinute, 12 * kMinute));
            // A Ready to Run that would fall before notBefore is dropped, so it never lands inside
            // the previous show.
            if (ready > notBefore) {
                SimEvent &e = add(ready, ReadyToRun, -1);
                e.flag1 |= ReadyToRunFlag;
            }
        }

        const int index = static_cast<int>(m_shows.size());
        ShowTruth &truth = m_shows.emplace_back();
        truth.house = m_house;
        truth.start = start;
        // Shifted back 6 h, so a show starting at 01:30 counts on the previous day.
        truth.showDay = start.addSecs(-kShowDayShift).date();
        truth.startCode = startCode;
        truth.kind = kind;

        // Projection length and the halts in it.
        int runLength = 0;
        std::vector<Pause> pauses;
        int cause = 0; // the first stop's code
        int delay = 0;
        switch (kind) {
        case ShowKind::NonShow:
        case ShowKind::Aborted:
            // Non-shows and aborted shows project only 60 to 480 s; the others add 12 to 20
            // minutes and up to 30 s either way to the feature.
            runLength = m_rng.range(60, 480);
            break;
        default:
            runLength = m_rng.range(12, 20) * kMinute + m_feature + m_rng.range(-30, 30);
            break;
        }
        // Mid-show halts keep 10 minutes clear of both ends of projection.
        const int middleFrom = 10 * kMinute;
        const int middleTo = runLength - 10 * kMinute;
        switch (kind) {
        case ShowKind::Normal:
            break;
        case ShowKind::Blip:
            cause = m_rng.chance(0.7) ? FaultMotion : FaultFilm;
            pauses.push_back({ m_rng.range(middleFrom, middleTo), m_rng.range(1, 2), cause });
            break;
        case ShowKind::StartDelay:
            // A start delay halts 2 to 4 s in, for 20 to 280 s or, with chance kLongDelayShare,
            // 300 to 900 s.
            cause = std::array { FaultFilm, FaultLamp,
                StopManual }[m_rng.weighted({ 0.40, 0.25, 0.35 })];
            delay = m_rng.chance(kLongDelayShare) ? m_rng.range(300, 900) : m_rng.range(20, 280);
            pauses.push_back({ m_rng.range(2, 4), delay, cause });
            break;
        case ShowKind::Interrupted: {
            const int stops = 1 + m_rng.weighted({ 0.75, 0.20, 0.05 });
            std::vector<int> positions;
            // Draws again until every stop lies at least 60 s from all the others.
            while (static_cast<int>(positions.size()) < stops) {
                const int r = m_rng.range(middleFrom, middleTo);
                if (std::none_of(positions.begin(), positions.end(),
                        [r](int p) { return std::abs(p - r) < 60; }))
                    positions.push_back(r);
            }
            std::sort(positions.begin(), positions.end());
            for (int r : positions) {
                const int code = std::array { StopManual, FaultFilm, FaultMotion,
                    FaultLamp }[m_rng.weighted({ 0.35, 0.30, 0.15, 0.20 })];
                int length = 0;
                switch (code) {
                case StopManual:
                    length = m_rng.range(15, 420);
                    break;
                case FaultFilm:
                    length = m_rng.range(60, 900);
                    break;
                case FaultMotion:
                    length = m_rng.range(10, 300);
                    break;
                default:
                    length = m_rng.range(90, 900);
                    break;
                }
                // cause keeps the first stop's code, the positions being sorted.
                if (cause == 0)
                    cause = code;
                pauses.push_back({ r, length, code });
            }
            break;
        }
        case ShowKind::EndDown:
            cause = m_rng.chance(0.6) ? StopManual : FaultFilm;
            // End-down and non-show stops sit at the end of projection and count as down time;
            // resumes false makes End of Show follow them.
            pauses.push_back({ runLength, m_rng.range(20, 300), cause, true, false });
            break;
        case ShowKind::NonShow:
            cause = StopManual;
            pauses.push_back({ runLength, m_rng.range(10, 240), cause, true, false });
            break;
        case ShowKind::Aborted:
            // An abort is a 0 to 2 s pause that adds no down time.
            pauses.push_back({ runLength, m_rng.range(0, 2), ManualAbort, false, false });
            break;
        case ShowKind::Overlong:
            cause = m_rng.chance(0.6) ? FaultLamp : FaultFilm;
            // Overlong stops last 3600 to 7200 s, so their down time reaches kStatisticsLimit and
            // expectedClass gives 0.
            pauses.push_back({ m_rng.range(middleFrom, middleTo),
                m_rng.range(kStatisticsLimit, 2 * kStatisticsLimit), cause });
            break;
        }
        const bool fullShow = kind != ShowKind::NonShow && kind != ShowKind::Aborted;
        if (fullShow && m_rng.chance(kIntermissionRate)) {
            // The intermission falls near mid-run, within 10 minutes either way, and is skipped
            // within 60 s of another pause; the list is sorted again because the pause loop needs
            // runAt order.
            const int r = runLength / 2 + m_rng.range(-10, 10) * kMinute;
            if (std::none_of(pauses.begin(), pauses.end(),
                    [r](const Pause &p) { return std::abs(p.runAt - r) < 60; })) {
                pauses.push_back({ r, m_rng.range(8, 15) * kMinute, IntermissionStart, false });
                std::sort(pauses.begin(), pauses.end(),
                    [](const Pause &a, const Pause &b) { return a.runAt < b.runAt; });
            }
        }

        // Cues, by projection second.
        std::vector<int> cues;
        // Cue positions are projection seconds, not yet shifted by halts.
        const int cueCount = fullShow ? m_rng.range(14, 30) : m_rng.range(0, 3);
        for (int c = 0; c < cueCount; ++c)
            cues.push_back(m_rng.range(5, std::max(5, runLength - 30)));
        std::sort(cues.begin(), cues.end());
        const bool syncCue = fullShow && m_rng.chance(0.10);
        // The sync cue, when there is one, lies 60 s to 20 minutes into projection.
        const int syncCueAt = syncCue ? m_rng.range(60, 20 * kMinute) : -1;

        // Emit in projection order; the day is sorted by time later.
        const size_t firstEvent = m_events.size();
        // LearnMode marks only the first show of a Friday, InSync only houses with a loop.
        const int base2 = (learn ? LearnMode : 0) | (m_traits.iLoop ? InSync : 0) | InProgress;
        int down = 0;
        // offset is the wall-clock time spent halted so far and is added to each projection second
        // to get an event's time; down grows only for halts that count.
        int offset = 0;
        auto showEvent
            = [&](SiteTime t, int code, int flag1, bool running, int status) -> SimEvent & {
            SimEvent &e = add(t, code, index);
            e.flag1 |= flag1;
            e.flag2 = base2 | (running ? Running : 0);
            e.down = down;
            e.stat = status;
            return e;
        };
        showEvent(start, startCode, ShowStartFlag | (startCode != StartManual ? ScheduledEvent : 0),
            true, ShowRunning);
        showEvent(start.addSecs(m_rng.range(0, 1)), CueAutomatic0, CueFlag, true, ShowRunning);
        size_t nextCue = 0;
        int cueNumber = 0;
        // Emits the cues up to a projection second, numbered from 1; in learn mode almost all come
        // from film. Setting .cue on the returned reference is valid because no add runs in
        // between.
        auto cuesUpTo = [&](int runAt) {
            for (; nextCue < cues.size() && cues[nextCue] <= runAt; ++nextCue) {
                const int code = learn
                    ? (m_rng.chance(0.97) ? CueFilm : CueKeypad)
                    : std::array { CueLearned, CueInserted, CueFilm,
                          CueKeypad }[m_rng.weighted({ 0.85, 0.07, 0.06, 0.02 })];
                showEvent(start.addSecs(cues[nextCue] + offset), code, CueFlag, true, ShowRunning)
                    .cue
                    = ++cueNumber;
            }
        };
        std::vector<std::pair<int, int>> stops; // code, down length, in order
        bool ended = false;
        for (const Pause &p : pauses) {
            cuesUpTo(p.runAt);
            const SiteTime halt = start.addSecs(p.runAt + offset);
            if (p.code == IntermissionStart) {
                showEvent(halt, IntermissionStart, 0, true, InIntermission);
                offset += p.length;
                showEvent(halt.addSecs(p.length), IntermissionEnd, 0, true, ShowRunning);
                continue;
            }
            int flag1 = UnscheduledShutDown;
            // Machine faults are minor at 2 s or less and major otherwise; manual stops and aborts
            // carry neither.
            if (p.code != StopManual && p.code != ManualAbort)
                flag1 |= p.length <= 2 ? MinorFault : MajorFault;
            showEvent(halt, p.code, flag1, true, ShowStopped);
            if (p.countsDown)
                stops.emplace_back(p.code, p.length);
            if (p.resumes) {
                // A stop over 25 s gets a Ready to Resume 3 to 20 s before the restart: a 100 s
                // stop with a wait of 90 logs down as before + 90 there, then down returns to
                // before and gains the full 100 at Show Resumed.
                if (p.length > 25) {
                    const int wait = p.length - m_rng.range(3, 20);
                    const int before = down;
                    down += wait; // the counter runs while the unit waits
                    showEvent(
                        halt.addSecs(wait), ReadyToResume, ReadyToResumeFlag, false, ShowStopped);
                    down = before;
                }
                down += p.length;
                offset += p.length;
                showEvent(halt.addSecs(p.length), ShowResumed, ResumeFlag, true, ShowRunning);
            } else {
                if (p.countsDown)
                    down += p.length;
                offset += p.length;
                ended = true;
            }
        }
        if (!ended)
            cuesUpTo(runLength);
        if (syncCue) {
            // The film's sync cue carries number 0; it lies before any halt of the show.
            const bool clear = std::all_of(
                pauses.begin(), pauses.end(), [&](const Pause &p) { return p.runAt > syncCueAt; });
            if (clear) {
                // Only added when every pause comes after it, so no offset applies; its cue field
                // stays 0 and cueNumber does not count it.
                SimEvent &e = add(start.addSecs(syncCueAt), CueFilm, index);
                e.flag1 |= CueFlag;
                e.flag2 = base2 | Running;
                e.stat = ShowRunning;
            }
        }
        // End of Show comes after the whole run plus every halt, a final stop's length included.
        const SiteTime end = start.addSecs(runLength + offset);
        showEvent(end, EndOfShow, ShowEndFlag, false, Idle);

        truth.end = end;
        truth.down = down;
        truth.expectedClass = expectedClass(kind, down);

        // The next show may start 10 minutes after this one ends, or 5 minutes after a user code
        // if that is later.
        SiteTime next = end.addSecs(10 * kMinute);
        // Aborted shows have a rate of their own, so here they are not counted as problem shows.
        const bool problemShow
            = kind != ShowKind::Normal && kind != ShowKind::Blip && kind != ShowKind::Aborted;
        double userCodeRate = kUserCodeAfterNormal;
        if (problemShow)
            userCodeRate = kUserCodeAfterProblem;
        else if (kind == ShowKind::Aborted)
            userCodeRate = kUserCodeAfterAbort;
        else if (kind == ShowKind::Blip)
            userCodeRate = kUserCodeAfterBlip;
        if (m_rng.chance(userCodeRate)) {
            const SiteTime t = end.addSecs(m_rng.range(kMinute, 10 * kMinute));
            SimEvent &e = add(t, UserCode, index);
            e.flag1 |= UserCodeFlag;
            e.p[0] = m_onDuty;
            putUserCodes(m_rng, e, kind, cause, delay);
            truth.userCode = true;
            truth.userProblem = e.p[1];
            next = std::max(next, t.addSecs(5 * kMinute));
        }
        // A major show's expected problem is the one typed in its user code if there is one, and
        // otherwise the one its stop list yields.
        if (truth.expectedClass == 2)
            truth.expectedProblem
                = truth.userCode ? truth.userProblem : problemFromStops(stops, down);

        // Steps of the show's program, in time order.
        std::stable_sort(m_events.begin() + static_cast<std::ptrdiff_t>(firstEvent), m_events.end(),
            [](const SimEvent &a, const SimEvent &b) { return a.time < b.time; });
        // Only this show's events, from firstEvent on, were sorted, and stable_sort keeps emission
        // order among events at the same second. Numbering counts only events tagged with this
        // show, its user code included, while the Ready to Run stays unnumbered.
        int seq = 0;
        for (size_t i = firstEvent; i < m_events.size(); ++i)
            if (m_events[i].show == index)
                m_events[i].seq = ++seq;
        return next;
    }

    static int expectedClass(ShowKind kind, int down)
    {
        // Down time under 3 s, or at the statistics limit and above, is never classed: a 280 s
        // start delay is class 1 and a 300 s one class 2.
        if (down < 3 || down >= kStatisticsLimit)
            return 0;
        switch (kind) {
        case ShowKind::StartDelay:
            return down < 300 ? 1 : 2;
        case ShowKind::Interrupted:
            return 2;
        case ShowKind::EndDown:
        case ShowKind::NonShow:
            return 1;
        default:
            return 0;
        }
    }

    // The stopping code the statistics find: from the stop during which the counter passes
    // 95 % of the show's down time, back to the nearest stop with a stopping code.
    static int problemFromStops(const std::vector<std::pair<int, int>> &stops, int down)
    {
        // Example: stop lengths 30, 500 and 20 with down 550 give sums of 30 and 530; 530 passes
        // 522.5, so the search begins at the second stop and walks back to the first one with a
        // stopping code. With no stops the result is 0.
        int sum = 0;
        size_t crossing = 0;
        for (; crossing < stops.size(); ++crossing) {
            sum += stops[crossing].second;
            if (sum > 0.95 * down)
                break;
        }
        for (size_t i = std::min(crossing + 1, stops.size()); i-- > 0;)
            if (kStoppingCodes.contains(stops[i].first))
                return stops[i].first;
        return 0;
    }

    SimRandom m_rng;
    int m_house;
    QDate m_day;
    HouseTraits m_traits;
    int m_onDuty;
    // Program number, 1..60, for the house's week.
    int m_prog = 1;
    // Feature length in seconds, from the weekly stream.
    int m_feature = 0;
    // Shared with every HouseDay and owned by generate().
    std::vector<SimEvent> &m_events;
    QList<ShowTruth> &m_shows;
    GeneratorCounts &m_counts;
};

} // namespace

// Names as written to the truth JSON; an unknown value gives an empty string.
QString showKindName(ShowKind kind)
{
    switch (kind) {
    case ShowKind::Normal:
        return QStringLiteral("normal");
    case ShowKind::Blip:
        return QStringLiteral("blip");
    case ShowKind::StartDelay:
        return QStringLiteral("start delay");
    case ShowKind::Interrupted:
        return QStringLiteral("interrupted");
    case ShowKind::EndDown:
        return QStringLiteral("end down");
    case ShowKind::NonShow:
        return QStringLiteral("non-show");
    case ShowKind::Aborted:
        return QStringLiteral("aborted");
    case ShowKind::Overlong:
        return QStringLiteral("overlong");
    }
    return QString();
}

EventGenerator::EventGenerator(const GeneratorOptions &options)
    : m_options(options)
{
    // makeOperators calls firstDay(), so a missing end date becomes today before it runs.
    if (!m_options.endDate.isValid())
        m_options.endDate = Clock::currentDate();
    makeOperators();
}

QString EventGenerator::validate(const GeneratorOptions &options)
{
    // Checks ranges without building anything; an empty string means the options are usable.
    if (options.houses < 1 || options.houses > 99)
        return QStringLiteral("The number of houses must be 1 to 99.");
    if (options.days < 1 || options.days > 3660)
        return QStringLiteral("The number of days must be 1 to 3660.");
    const QDate end = options.endDate.isValid() ? options.endDate : Clock::currentDate();
    // end.addDays(1 - days) is the first day; with days 1 it is end itself.
    if (end.addDays(1 - options.days).year() < 1900 || end.year() > 9998)
        return QStringLiteral("The days must lie between the years 1900 and 9998.");
    return QString();
}

void EventGenerator::makeOperators()
{
    // Operators draw only from stream 5.
    SimRandom rng = SimRandom::stream(m_options.seed, 5);
    QStringList names = { QStringLiteral("Maria Lopez"), QStringLiteral("James Carter"),
        QStringLiteral("Anna Novak"), QStringLiteral("Peter Brandt"),
        QStringLiteral("Linda Okafor"), QStringLiteral("Tom Reilly"), QStringLiteral("Sofia Marin"),
        QStringLiteral("Daniel Weiss"), QStringLiteral("Grace Holm"), QStringLiteral("Victor Sala"),
        QStringLiteral("Nina Petrov"), QStringLiteral("Oscar Lund") };
    // Shuffles the names by swapping each position, from the end, with one drawn from range(0, i).
    for (int i = static_cast<int>(names.size()) - 1; i > 0; --i)
        names.swapItemsAt(i, rng.range(0, i));

    const QDate first = firstDay();
    // Five to seven current operators with IDs from 1; the highest name index used is count + 1,
    // at most 8, within the twelve names.
    const int count = rng.range(5, 7);
    QList<DriverOperator> ops;
    for (int id = 1; id <= count; ++id) {
        DriverOperator op;
        op.id = id;
        op.name = names[id - 1];
        op.startDate = SiteTime(first.addDays(-rng.range(60, 1500)), 9 * kHour);
        ops.append(op);
    }
    // An operator number that belonged to someone who left before the period.
    const int reused = rng.range(1, count);
    DriverOperator former;
    former.id = reused;
    former.name = names[count];
    former.endDate
        = SiteTime(ops[reused - 1].startDate.date().addDays(-rng.range(1, 30)), 17 * kHour);
    former.startDate = SiteTime(former.endDate.date().addDays(-rng.range(400, 1500)), 9 * kHour);
    ops.append(former);
    // In longer periods someone leaves and a newcomer gets the number two days later.
    if (m_options.days >= 14) {
        // The ID after reused, wrapping, so reused == count gives 1; its holder leaves within the
        // middle third of the period.
        const int changed = reused % count + 1;
        const QDate leaves = first.addDays(rng.range(m_options.days / 3, 2 * m_options.days / 3));
        ops[changed - 1].endDate = SiteTime(leaves, 18 * kHour);
        DriverOperator newcomer;
        newcomer.id = changed;
        newcomer.name = names[count + 1];
        newcomer.startDate = SiteTime(leaves.addDays(2), 9 * kHour);
        ops.append(newcomer);
    }
    // uniqueId follows start order from 1; stable_sort keeps ID order among equal starts.
    std::stable_sort(ops.begin(), ops.end(),
        [](const DriverOperator &a, const DriverOperator &b) { return a.startDate < b.startDate; });
    for (int i = 0; i < ops.size(); ++i)
        ops[i].uniqueId = i + 1;
    m_operators = ops;
}

bool EventGenerator::generate(const EventSink &sink)
{
    // Each call starts from empty results, so generate can run again.
    m_shows.clear();
    m_counts = GeneratorCounts();
    m_error.clear();

    // Indexed by house number; slot 0 is unused.
    std::vector<HouseTraits> traits(static_cast<size_t>(m_options.houses) + 1);
    for (int house = 1; house <= m_options.houses; ++house) {
        SimRandom rng = SimRandom::stream(m_options.seed, 3, static_cast<quint64>(house));
        HouseTraits &t = traits[static_cast<size_t>(house)];
        // A quarter of houses run in a loop, numbered 1 or 2 by house parity.
        t.iLoop = rng.chance(0.25) ? 1 + house % 2 : 0;
        t.firmware = rng.range(310, 325);
        t.checksum = rng.range(0, 0xFFFF);
    }

    std::vector<SimEvent> pending;
    qint64 uniqueId = 0;
    int nextShowId = 1;
    SiteTime lastLog;
    for (int d = 0; d < m_options.days; ++d) {
        const QDate day = firstDay().addDays(d);
        // This day's shows begin at this index of m_shows.
        const qsizetype dayShows = m_shows.size();
        for (int house = 1; house <= m_options.houses; ++house) {
            HouseDay(m_options.seed, house, day, traits[static_cast<size_t>(house)],
                operatorOnDuty(day, house), pending, m_shows, m_counts)
                .make();
        }
        // Show IDs run on across days; within the shows this day added they follow start order,
        // with ties broken by house.
        std::vector<qsizetype> order(static_cast<size_t>(m_shows.size() - dayShows));
        std::iota(order.begin(), order.end(), dayShows);
        std::sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            const ShowTruth &x = m_shows[a];
            const ShowTruth &y = m_shows[b];
            return x.start != y.start ? x.start < y.start : x.house < y.house;
        });
        for (qsizetype i : order)
            m_shows[i].showId = nextShowId++;

        // Late shows run into the next day; hand out only what no later day can precede.
        std::stable_sort(pending.begin(), pending.end(),
            [](const SimEvent &a, const SimEvent &b) { return a.time < b.time; });
        const bool lastDay = d == m_options.days - 1;
        // After a stable time sort of pending: the next day's events all start at 07:00 or later,
        // so anything before this cut is final, while later events wait for the next day's sort.
        // The last day hands out everything.
        const SiteTime cutoff(day.addDays(1), kMorningStart);
        SimRandom logLag = SimRandom::stream(m_options.seed, 4, static_cast<quint64>(d));
        size_t handed = 0;
        for (; handed < pending.size() && (lastDay || pending[handed].time < cutoff); ++handed) {
            const SimEvent &e = pending[handed];
            EventRecord r;
            r.RecVer = 2;
            r.DevType = 1;
            r.EvCode = e.code;
            r.CodeName = codeName(e.code);
            r.Flag1 = e.flag1;
            r.Flag2 = e.flag2;
            r.Seq = e.seq;
            // The encoder reads only the fields; UTC spares a local-time conversion per event.
            r.EventTime = QDateTime(e.time.date(),
                QTime::fromMSecsSinceStartOfDay(e.time.secondsOfDay() * 1000), Qt::UTC);
            r.Fut = 0;
            r.Down = e.down;
            r.iLoop = e.iLoop;
            r.Prog = e.prog;
            r.Cue = e.cue;
            r.Stat = e.stat;
            r.P1 = e.p[0];
            r.P2 = e.p[1];
            r.P3 = e.p[2];
            r.P4 = e.p[3];
            r.P5 = e.p[4];
            r.P6 = e.p[5];
            r.P7 = e.p[6];
            r.P8 = e.p[7];
            DriverEvent out;
            out.eventData = EventEncoder::encode(r);
            // An empty encoding means the record could not be encoded; generation stops with
            // m_error set.
            if (out.eventData.isEmpty()) {
                m_error = QStringLiteral("An event of house %1 at %2 does not fit the record.")
                              .arg(e.house)
                              .arg(e.time.toText());
                return false;
            }
            out.uniqueId = ++uniqueId;
            out.machId = e.house;
            // e.show indexes m_shows, which is resorted only after the last day, so the lookup
            // stays valid.
            out.showId = e.show >= 0 ? m_shows[e.show].showId : 0;
            out.eventTime = e.time;
            // The driver logs an event a moment after it happened, never out of order.
            out.logTime = std::max(lastLog, e.time.addSecs(logLag.range(0, 2)));
            lastLog = out.logTime;
            if (!sink(out)) {
                m_error = QStringLiteral("Event %1 was not stored").arg(out.uniqueId);
                return false;
            }
            ++m_counts.events;
        }
        // Drops the handed-out prefix; the rest stays sorted for the next day.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(handed));
    }
    // By show ID, which the day-by-day numbering made start order within each day.
    std::sort(m_shows.begin(), m_shows.end(),
        [](const ShowTruth &a, const ShowTruth &b) { return a.showId < b.showId; });
    return true;
}

int EventGenerator::operatorOnDuty(QDate day, int house) const
{
    // Whoever works the whole show day, from the morning to the last show's end.
    const SiteTime from(day, kMorningStart);
    const SiteTime to(day.addDays(1), kMorningStart);
    // Only operators employed across the whole 07:00 to 07:00 span qualify; one is drawn per house
    // and day from stream 6, or 0 when nobody qualifies.
    QList<int> active;
    for (const DriverOperator &op : m_operators)
        if (op.startDate <= from && (!op.endDate.isValid() || op.endDate >= to))
            active.append(op.id);
    SimRandom rng = SimRandom::stream(
        m_options.seed, 6, static_cast<quint64>(house), static_cast<quint64>(day.toJulianDay()));
    return active.isEmpty() ? 0 : active[rng.range(0, static_cast<int>(active.size()) - 1)];
}

bool EventGenerator::writeDatabase(DriverDatabase &database)
{
    m_error.clear();
    // Each step runs only if every earlier one succeeded.
    bool ok = database.beginLoad();
    for (int i = 0; ok && i < m_operators.size(); ++i)
        ok = database.addOperator(m_operators[i]);
    // On a generate failure m_error keeps the generator's message with any database error
    // appended, and finishLoad is never called.
    if (ok && !generate([&database](const DriverEvent &e) { return database.addEvent(e); })) {
        if (!database.lastError().isEmpty())
            m_error += QStringLiteral(": ") + database.lastError();
        return false;
    }
    if (ok)
        ok = database.finishLoad();
    // In any other failure, the database's error replaces m_error.
    if (!ok)
        m_error = database.lastError();
    return ok;
}

QByteArray EventGenerator::truthJson() const
{
    QJsonObject root;
    // The seed is written as text because a JSON number is a double and cannot hold every 64-bit
    // value exactly.
    root[QStringLiteral("seed")] = QString::number(m_options.seed);
    root[QStringLiteral("houses")] = m_options.houses;
    root[QStringLiteral("days")] = m_options.days;
    root[QStringLiteral("firstDay")] = firstDay().toString(Qt::ISODate);
    root[QStringLiteral("endDay")] = m_options.endDate.toString(Qt::ISODate);
    root[QStringLiteral("events")] = m_counts.events;
    root[QStringLiteral("resets")] = m_counts.resets;
    root[QStringLiteral("clockChanges")] = m_counts.clockChanges;
    root[QStringLiteral("maintenanceEntries")] = m_counts.maintenanceEntries;

    QJsonArray operators;
    for (const DriverOperator &op : m_operators) {
        QJsonObject o;
        o[QStringLiteral("uniqueid")] = op.uniqueId;
        o[QStringLiteral("id")] = op.id;
        o[QStringLiteral("name")] = op.name;
        o[QStringLiteral("startdate")] = op.startDate.toText();
        o[QStringLiteral("enddate")]
            = op.endDate.isValid() ? QJsonValue(op.endDate.toText()) : QJsonValue();
        operators.append(o);
    }
    root[QStringLiteral("operators")] = operators;

    // Per house and show day, with the day figures the show statistics keep.
    std::vector<const ShowTruth *> shows;
    for (const ShowTruth &s : m_shows)
        shows.push_back(&s);
    // Groups by house and show day; stable_sort keeps the show-ID order of m_shows inside each
    // group.
    std::stable_sort(shows.begin(), shows.end(), [](const ShowTruth *a, const ShowTruth *b) {
        return a->house != b->house ? a->house < b->house : a->showDay < b->showDay;
    });
    QJsonArray houseDays;
    for (size_t i = 0; i < shows.size();) {
        const int house = shows[i]->house;
        const QDate day = shows[i]->showDay;
        QJsonArray list;
        int major = 0, minor = 0, downTime = 0, nonMajorDownTime = 0, count = 0;
        for (; i < shows.size() && shows[i]->house == house && shows[i]->showDay == day; ++i) {
            const ShowTruth &s = *shows[i];
            ++count;
            if (s.expectedClass == 2)
                ++major;
            if (s.expectedClass == 1)
                ++minor;
            // Down time goes to the major or non-major total by class; shows at kStatisticsLimit
            // or above are added to neither, though they still count as shows.
            if (s.down < kStatisticsLimit)
                (s.expectedClass == 2 ? downTime : nonMajorDownTime) += s.down;
            QJsonObject o;
            o[QStringLiteral("showId")] = s.showId;
            o[QStringLiteral("start")] = s.start.toText();
            o[QStringLiteral("end")] = s.end.toText();
            o[QStringLiteral("startCode")] = s.startCode;
            o[QStringLiteral("kind")] = showKindName(s.kind);
            o[QStringLiteral("down")] = s.down;
            o[QStringLiteral("class")] = s.expectedClass;
            o[QStringLiteral("userCode")] = s.userCode;
            o[QStringLiteral("userProblem")] = s.userProblem;
            o[QStringLiteral("problem")] = s.expectedProblem;
            list.append(o);
        }
        QJsonObject o;
        o[QStringLiteral("house")] = house;
        o[QStringLiteral("day")] = day.toString(Qt::ISODate);
        o[QStringLiteral("showCount")] = count;
        o[QStringLiteral("majorProblems")] = major;
        o[QStringLiteral("minorProblems")] = minor;
        o[QStringLiteral("downTime")] = downTime;
        o[QStringLiteral("nonMajorDownTime")] = nonMajorDownTime;
        o[QStringLiteral("shows")] = list;
        houseDays.append(o);
    }
    root[QStringLiteral("houseDays")] = houseDays;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool EventGenerator::writeTruth(const QString &path, QString *error) const
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(truthJson()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
