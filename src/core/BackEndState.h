#pragma once

// The states of BackEnd's 16 ms controller state machine. The numbers are what the command queue carries.
enum class BackEndState : unsigned {
    Idle = 0,
    None = 1,
    IdentityPause = 2,
    SoftVer = 3,
    HwVer = 4,
    Type = 5,
    AutoRead = 6,
    WriteStart = 7,
    BootWait = 8,
    Ymodem = 9,
    Abort = 10,
    ParaRead = 11,
    ParaWrite = 12,
    AcMotor = 13,
};

constexpr unsigned kBackEndStateCount = 14;
