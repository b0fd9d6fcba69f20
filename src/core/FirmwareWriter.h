#pragma once

#include "FirmwareImage.h"
#include "Ymodem.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Com2Can;

// Writing a firmware image into the controller: the bootloader request and the wait for the bootloader's
// "C", the Ymodem transfer of the image, its stop, and the progress text. BackEnd owns it, keeps the state
// numbers and the command queue, and calls one of its tick functions per 16 ms tick (states 8, 9 and 10).
//
// The sender is armed once per write, when the transfer starts, and disarmed at every end (finished,
// cancelled, timed out, failed, stopped): a "C" that arrives afterwards, for example in the controller's
// boot text, never starts a second transfer.
//
// Every write ends in one of the ways of End, and the progress text then says which: the finishing text, or
// a failure text with its reason, so that a failed write never shows only the percentage it had reached.
// The percentage counts the bytes the controller has acknowledged: 100 % once it has the last data block.
// The write is finished only once the controller has acknowledged the end of transmission and then the
// closing block 0.
//
// Besides its step per tick, the sender answers bytes that arrive between two ticks at once while the data
// blocks flow (bytesArrived), so that the receiver's acknowledgement is followed by the next block without
// waiting for the tick; the ticks still count the idle time that repeats a packet and ends an unanswered
// transfer. The handshakes around the data (block 0, block 1 on the receiver's "C", the end) stay on the
// tick: a receiver may throw away what comes right after its own request (lrzsz's rb clears its input as it
// asks), and a few ticks per transfer cost nothing.
class FirmwareWriter : public QObject, public Ymodem
{
    Q_OBJECT

public:
    // The sender repeats a packet after 500 idle steps (8 s at one step per tick) and gives up after 3000.
    static constexpr uint32_t kTickDivider = 499;
    static constexpr uint32_t kTimeoutLimit = 5;
    static constexpr uint32_t kErrorLimit = 999;
    static constexpr int kSendsPerRequest = 625;  // node-address ticks between bootloader requests (10 s)
    static constexpr int kRequests = 3;           // the wait gives up after the third period
    static constexpr int kTransferDelayTicks = 44;  // the bootloader is left alone after its "C"
    static constexpr int kStopTicks = 10;
    // After the end, state 9 waits as long as the sender would have waited for a new "C", then stops.
    static constexpr int kIdleAfterEndTicks = int((kTickDivider + 1) * (kTimeoutLimit + 1));

    enum class BootWait { Waiting, Ready, TimedOut };

    // How the last write ended; None while it runs (or before the first).
    enum class End {
        None,
        Finished,
        NoAnswer,         // nothing came from the controller since the transfer last moved on, until the
                          // sender's waiting ran out
        Refused,          // the controller answered (a refusal, a late answer, a request), but never so that
                          // the transfer could go on or end
        Unconfirmed,      // the controller acknowledged the end of transmission, so it had taken every block,
                          // but never acknowledged the closing block 0 until the sender gave up
        Cancelled,        // the controller cancelled the transfer
        LinkLost,         // the link closed under the write
        ImageUnreadable,  // no image to send
        NoBootloader,     // the bootloader never answered
        Stopped,          // the user stopped the write
    };

    FirmwareWriter(Com2Can &link, QByteArray &rcvBytes, QObject *parent = nullptr);
    ~FirmwareWriter() override;

    // Reads the image to write (a local path) in place of the one held so far; only Ok leaves one held.
    FirmwareImage::Check loadImage(const QString &localPath) { return m_image.load(localPath); }
    bool hasImage() const { return m_image.isLoaded(); }
    // The progress percentage back to "0", and no end shown.
    void resetPercent();

    // "StatusTransmit...57%" while the write runs; once it has ended, the end's status, the percentage and a
    // line with how it ended ("StatusError...95%\n写入失败: ...").
    QString progressText() const;
    End end() const { return m_end; }
    // How the write ended, in one line fit for a title ("写入完成", "写入失败: 用户停止"); empty while it runs.
    QString endTitle() const;
    // What the user must know beyond the title once the write has ended: that the link is gone, and that the
    // controller holds an incomplete image when the bootloader had begun to take it and had not acknowledged
    // the end of transmission. Empty when nothing.
    QString endNotice() const;
    // The end is worth a dialog of its own: every end but a stop the user asked for before the transfer began
    // (closing the handshake) and a bootloader that never answered (told by warningMessage).
    bool endWantsDialog() const;
    quint32 progressPercent() const { return m_progressPercent; }
    quint32 ymodemStatus() const { return m_ymodemStatus; }
    bool senderArmed() const { return m_armed; }

    // State 8, one tick; `count` is the state's tick counter, 1 on entry. With `sendRequest` false (the
    // controller type is not known) the owner sends its hardware-version read in place of the first request.
    BootWait bootWaitTick(int count, bool sendRequest);
    // State 9 entry: a new transfer with data blocks of `blockSize` bytes (1024, or 128 on Bluetooth LE).
    void startYmodem(int blockSize);
    // State 9 after its entry: one sender step while the transfer runs.
    void transferTick();
    // True while data blocks flow and no step runs: bytes arriving now are worth answering at once.
    bool wantsArrivals() const { return m_armed && !m_stepping && stage() == StageTransmitting; }
    // Bytes were appended to the received-byte queue between two ticks: sender steps while wantsArrivals()
    // holds and bytes wait. Ignored inside a step (a write that makes bytes arrive): steps never nest.
    void bytesArrived();
    // State 10 entry: five 0x18 bytes to the controller, and the sender disarmed.
    void stopTransfer();
    // The user asked to stop (the transfer ends through state 10).
    void markStopRequested() { m_ymodemStatus = StatusAbort; }
    // The link closed: a write under way (bootloader wait or transfer) has ended with it.
    void linkLost();

signals:
    void rebootControler();
    void wrFileProcessPcntSig();
    void warningMessage(QString msg);
    // The owner queues its stop state.
    void stopWanted();
    // The write has ended (end() says how); once per write.
    void writeEnded();

protected:
    int callback(int status, uint8_t *data, uint32_t *length) override;
    uint32_t read(uint8_t *buffer, uint32_t maxLength) override;
    void write(const uint8_t *buffer, uint32_t length) override;

private:
    int fileInfo(uint8_t *data, uint32_t *length);
    int nextBlock(uint8_t *data, uint32_t *length);
    int ended(int status, End end);
    void finish(End end, int status);
    void step();
    void sendBootRequest();
    void setStatusText(const char *text);
    void setAcknowledged(quint64 bytes);
    QString endText() const;

    Com2Can &m_link;
    QByteArray &m_rcvBytes;  // the owner's received-byte queue; read() takes from its front
    FirmwareImage m_image;
    quint64 m_fileSize = 0;
    quint64 m_bytesSent = 0;
    int m_blockSize = 1024;
    QString m_statusText;
    QString m_percentText = QStringLiteral("0");
    quint32 m_progressPercent = 0;
    quint32 m_ymodemStatus = 0;
    bool m_armed = false;
    bool m_underWay = false;  // from the bootloader wait to the end
    bool m_imageTouched = false;  // block 0 went out: the bootloader has begun to take the image
    bool m_imageTaken = false;    // the bootloader acknowledged the end of transmission: it took every block
    End m_end = End::None;
    bool m_readInStep = false;          // the running step read a byte from the controller
    bool m_heardSinceProgress = false;  // a byte came from the controller since the transfer last moved on
    bool m_stepping = false;  // a sender step is running
    int m_idleAfterEnd = 0;
    int m_bootSends = 0;
    int m_bootRequests = 0;
    bool m_pcanReinit = false;
};
