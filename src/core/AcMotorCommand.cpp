#include "AcMotorCommand.h"

#include <QDebug>

#include <algorithm>

bool AcMotorCommand::echoAwaited() const
{
    if (m_state == State::StartPending)
        return written();
    return stopOwed() && m_state != State::StopFailed;
}

void AcMotorCommand::enter(State state)
{
    if (state != m_state)
        m_answeredInState = false;
    m_state = state;
}

void AcMotorCommand::newRequest(State state)
{
    ++m_serial;
    m_waitTicks = 0;
    m_writeTicks = -1;
    m_owedTicks = 0;
    enter(state);
}

void AcMotorCommand::press(bool start)
{
    m_start = start;
    m_startConfirmed = false;
    newRequest(start ? State::StartPending : State::StopPending);
}

// Back to "no start" under a new request number, so not even the echo of a write that left before this
// (carrying the start) counts as done: only a write carrying the 0 does.
void AcMotorCommand::takeBackStart(State shown)
{
    qDebug() << "AcMotorDebug start taken back, no write carried it in" << m_waitTicks << "ticks";
    m_start = false;
    ++m_serial;
    enter(shown);
}

// The start goes to 0 under a new request number, and the stop is then owed to the controller until it
// echoes a write that carries it.
void AcMotorCommand::stopForSafety(State shown)
{
    qDebug() << "AcMotorDebug stop owed to the controller";
    m_start = false;
    newRequest(shown);
}

void AcMotorCommand::forgetWhatIsHeld()
{
    ++m_epoch;
    m_startHeldKnown = false;
}

void AcMotorCommand::tick(bool answered, bool exchangeRan, int answerTicks)
{
    m_silentLimit = std::max(kSilentTicks, 2 * answerTicks);
    const bool exchangeMoving = exchangeRan && m_silentTicks <= m_silentLimit;
    m_silentTicks = answered ? 0 : m_silentTicks + 1;
    m_answeredInState = m_answeredInState || answered;
    stepState(exchangeMoving);
    // However the stop came to be owed (pressed, a start not echoed, a link lost under a running motor), off
    // the page the exchange goes on for it only so long: then it gives up, says so in front, and the machine
    // takes other work again. The stop stays in the write image.
    if (!stopOwed() || m_state == State::StopFailed)
        return;
    if (written() || !m_onPage)
        ++m_owedTicks;
    if (!m_onPage && m_owedTicks > kGiveUpTicks) {
        qDebug() << "AcMotorDebug stop owed for" << m_owedTicks << "ticks without its echo: given up";
        m_warning = silent() ? QStringLiteral("控制器无应答，停止指令未获确认，电机可能仍在运行，请检查控制器")
                             : QStringLiteral("控制器未确认停止指令，电机可能仍在运行，请检查控制器");
        enter(State::StopFailed);
    }
}

void AcMotorCommand::stepState(bool exchangeMoving)
{
    switch (m_state) {
    case State::StopNoAnswer:
        if (m_answeredInState) {
            // The controller answers again: the stop goes out with the next write and waits for its echo anew.
            m_waitTicks = 0;
            m_writeTicks = -1;
            enter(State::StopPending);
            return;
        }
        break;
    case State::StartDropped:
        if (m_answeredInState)
            enter(State::StartNotSent);  // no longer "no answer": the start was simply not sent
        return;
    case State::StartPending:
    case State::StopPending:
    case State::StopUnconfirmed:
        break;
    default:
        return;
    }
    if (written())
        ++m_writeTicks;
    else if (!exchangeMoving)
        ++m_waitTicks;
    if (m_state == State::StartPending) {
        if ((written() ? m_writeTicks : m_waitTicks) <= kEchoTicks)
            return;
        if (!written()) {
            takeBackStart(silent() ? State::StartDropped : State::StartNotSent);
        } else {
            qDebug() << "AcMotorDebug start not echoed" << m_writeTicks << "ticks after its write";
            stopForSafety(State::StartUnconfirmed);
        }
        return;
    }
    if (m_state == State::StopPending && (written() ? m_writeTicks : m_waitTicks) > kEchoTicks) {
        qDebug() << "AcMotorDebug stop not echoed after" << m_writeTicks << "ticks, still pending";
        enter(silent() ? State::StopNoAnswer : State::StopUnconfirmed);
    }
}

void AcMotorCommand::writeSent()
{
    m_sentSerial = m_serial;
    m_sentStart = m_start;
    if (m_sentStart)
        m_motorMayRun = true;
    // A request waiting for its echo (a stop owed, however it came, included) is timed from its first write.
    const bool waiting = m_state == State::StartPending || m_state == State::StopPending
                         || m_state == State::StopUnconfirmed || m_state == State::StopNoAnswer || stopOwed();
    if (waiting && !written())
        m_writeTicks = 0;
}

void AcMotorCommand::writeEchoed()
{
    m_echoedStart = m_sentStart;
    m_motorMayRun = m_sentStart;
    ++m_epoch;
    if (m_sentSerial != m_serial)
        return;
    m_startConfirmed = m_sentStart;
    m_startHeldKnown = m_sentStart;  // it has just taken the value
    // A start taken back because the controller no longer held it, or because a firmware write went first,
    // stays on the page until the next press.
    if (m_state != State::StartLost && m_state != State::StartYielded)
        enter(State::Done);
}

// The controller refused the command values: nothing they carry took effect.
void AcMotorCommand::writeRefused()
{
    m_motorMayRun = m_echoedStart;
}

void AcMotorCommand::requestsLost()
{
    forgetWhatIsHeld();
}

void AcMotorCommand::startValueRead(int mark, bool held)
{
    // Only a read asked after the last echo, the last lost request, link open and page entry tells.
    if (mark != m_epoch || !m_start || !m_startConfirmed)
        return;
    if (held) {
        m_startHeldKnown = true;
        return;
    }
    qDebug() << "AcMotorDebug the controller no longer holds the start: it stays 0 until the next press";
    m_startConfirmed = false;
    m_echoedStart = false;
    m_motorMayRun = false;
    stopForSafety(State::StartLost);
}

void AcMotorCommand::linkClosed()
{
    forgetWhatIsHeld();
    m_startConfirmed = false;
    if (m_state == State::StartPending && !written())
        takeBackStart(State::StartDropped);
    else if (m_state == State::StartPending)
        stopForSafety(State::StartUnconfirmed);
    else if (m_start)
        stopForSafety(State::StopNoAnswer);  // the motor may run: it is stopped once a link answers again
    else if (stopOwed())
        newRequest(State::StopNoAnswer);
    m_answeredInState = false;  // only answers on the link opened again count
}

void AcMotorCommand::firmwareFirst()
{
    if (m_state == State::StartPending && !written()) {
        qDebug() << "AcMotorDebug start taken back: a firmware write goes first";
        takeBackStart(State::StartYielded);
    }
}

void AcMotorCommand::pageEntered()
{
    m_onPage = true;
    forgetWhatIsHeld();
}

void AcMotorCommand::pageLeft()
{
    m_onPage = false;
    // A start no write carried yet would otherwise go out whenever the page is entered again.
    if (m_state == State::StartPending && !written())
        takeBackStart(State::StartNotSent);
}

QString AcMotorCommand::takeWarning()
{
    QString warning;
    warning.swap(m_warning);
    return warning;
}
