/*
 * Tracks a confirmed firmware write through the command queue it shares by reference with its
 * owner: queue() appends the write's states, waiting() reads them back, and end() removes them and
 * emits ended once. countHeld() is called once per tick and counts how long the AC motor exchange
 * has held the write, which decides whether waitText() returns text.
 */
#include "WaitingWrite.h"

#include "AcMotorDebug.h"
#include "BackEndState.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

WaitingWrite::WaitingWrite(QList<unsigned> &queue, QObject *parent) : QObject(parent), m_queue(queue)
{
}

bool WaitingWrite::isItsState(unsigned state)
{
    // The three states that only a waiting write puts in the queue; a state of any other value is
    // left alone by end().
    return state == unsigned(BackEndState::IdentityPause) || state == unsigned(BackEndState::WriteStart)
           || state == unsigned(BackEndState::BootWait);
}

bool WaitingWrite::waiting() const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(), isItsState);
}

void WaitingWrite::queue(bool readIdentity)
{
    // With the identity read, both states are appended in this order, so the pause runs before the
    // write start.
    if (readIdentity) {
        m_queue.append(unsigned(BackEndState::IdentityPause));
        m_queue.append(unsigned(BackEndState::WriteStart));
    } else {
        m_queue.append(unsigned(BackEndState::BootWait));
    }
}

// A confirmed firmware write restarts the controller into its bootloader; never while the controller may be
// running the motor from the AC motor page.
bool WaitingWrite::motorLetsGo(const AcMotorDebug *acMotorDebug, bool mayWait)
{
    // Passes when there is no AC motor page, when its motor cannot run, or at the confirmation
    // while a stop is still awaited; every other case ends the write.
    if (!acMotorDebug || !acMotorDebug->motorMayRun() || (mayWait && acMotorDebug->stopAwaited()))
        return true;
    qDebug() << "firmware write not started: the AC motor may still run";
    end(QCoreApplication::translate("BackEnd",
                                    "电机可能仍在运行，固件未写入：请先在交流电机调试页面停止电机并确认已停止"));
    return false;
}

void WaitingWrite::end(const QString &why)
{
    // Every queued copy of the write's states goes, so waiting() is false afterwards.
    m_queue.removeIf(isItsState);
    qDebug() << "confirmed firmware write ended before the bootloader step:" << why;
    // Resets the held count, so a shown wait text disappears together with the write.
    countHeld(false);
    emit ended(why);
}

void WaitingWrite::countHeld(bool held)
{
    const bool shownBefore = shown();
    // Only consecutive held ticks with a write waiting count; any other tick restarts at zero. For
    // example, after 62 held ticks shown() is true, and one unheld tick hides it again.
    m_heldTicks = held && waiting() ? m_heldTicks + 1 : 0;
    // The signal fires only when the shown state flips, not on every tick.
    if (shownBefore != shown())
        emit waitShownChanged();
}

// In BackEnd's translation context, where the window's other texts are.
QString WaitingWrite::waitText() const
{
    if (!shown())
        return QString();
    return QCoreApplication::translate("BackEnd",
                                       "等待控制器确认交流电机的停止指令，确认后开始写入固件\n"
                                       "waiting for the controller to echo the AC motor's stop; the firmware write "
                                       "starts after it");
}
