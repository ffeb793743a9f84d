#pragma once

/// \brief The numbers of an event row that the program and the simulator act on: event codes and
/// the bits of the two flag words. Their names and texts are EventConstants'.
namespace EventCodes {

enum Code : int {
    StartManual = 1,
    StartTimed = 2,
    StartClock = 3,
    EndOfShow = 4,
    IntermissionStart = 5,
    IntermissionEnd = 6,
    StopManual = 7,
    ShowResumed = 8,
    ReadyToRun = 9,
    FaultFilm = 10,
    FaultMotion = 11,
    FaultProgramMemory = 14,
    FaultLamp = 16,
    FaultLocalNetwork = 17,
    FaultSyncInterlock = 18,
    FaultSyncTimeout = 19,
    FaultSyncNotReadyToRun = 20,
    FaultSyncNotReadyToResume = 21,
    StopFire = 23,
    StopRemote = 24,
    ReadyToResume = 25,
    ResetExternal = 33,
    ResetPowerUp = 34,
    ResetWatchdog = 35,
    ResetHaltMonitor = 36,
    ResetCpuClock = 37,
    ResetTestModule = 38,
    CueLearned = 39,
    CueInserted = 40,
    CueFilm = 42,
    CueAutomatic0 = 44,
    CueKeypad = 45,
    ManualAbort = 46,
    UserCode = 47,
    ClockKeypad = 52,
    ClockHostRequest = 53,
    ClockHostForced = 54,
};

/// Codes 0 to CodeCount - 1 have a name.
inline constexpr int CodeCount = 55;

/// The three ways a show starts.
constexpr bool isShowStart(int code)
{
    return code >= StartManual && code <= StartClock;
}

constexpr bool isReset(int code)
{
    return code >= ResetExternal && code <= ResetTestModule;
}

/// A stop, a fault or a reset: what stops the projector.
constexpr bool isStopOrFault(int code)
{
    return code == StopManual || (code >= FaultFilm && code <= StopRemote) || isReset(code);
}

/// Bits of Flag1, the upper half of the flag word.
enum Flag1Bit : int {
    AnyEvent = 1,
    ReadyToResumeFlag = 4,
    ReadyToRunFlag = 8,
    UserCodeFlag = 16,
    ResumeFlag = 32,
    CueFlag = 64,
    ShowEndFlag = 128,
    ShowStartFlag = 256,
    MinorFault = 512,
    MajorFault = 2048,
    ComputerFlag = 4096,
    UnscheduledShutDown = 8192,
    ScheduledEvent = 16384,
};

/// Bits of Flag2, the lower half of the flag word.
enum Flag2Bit : int { LearnMode = 1, InProgress = 2, InSync = 4, Running = 8 };

} // namespace EventCodes
