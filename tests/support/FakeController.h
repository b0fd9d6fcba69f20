#pragma once

#include "CanMsg.h"
#include "LinkTransport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class BufferYmodem;

// Plays the motor controller behind a link for state-machine tests driven by hand ticks. It parses the
// Modbus RTU requests it is sent (checking their CRC itself), answers from a register image, and hands the
// reply back at a later poll: as one raw chunk on a byte link, or as 0x6D2 CAN messages of up to 8 data
// bytes when it plays a CAN link (setCarriesFrames). Failure switches make it misbehave on purpose.
//
// The identity registers overlap (0xFFEE x2, 0xFFED x2, 0xFFEC x16), so, like the controller, it answers
// reads at those three start addresses from a small table instead of the flat image.
class FakeController : public LinkTransport
{
public:
    enum class Failure {
        None,
        NoReply,            // requests are counted, never answered
        BadCrc,             // the reply's last CRC byte is flipped
        SecondAttemptOnly,  // only every second request is answered (the 2nd, 4th, ...)
        ExceptionReply,     // function code | 0x80, exception code 2
        DropLink,           // half the reply arrives, then the link reports an error
        NoWriteReply,       // writes are taken but never answered; reads are answered
        WriteRefused,       // writes are answered with exception 2 and change nothing; reads are answered
    };

    explicit FakeController(int station = 1);

    // Register image (function 3 reads, functions 6 and 16 write).
    void setRegister(quint16 address, quint16 value) { m_registers[address] = value; }
    quint16 registerAt(quint16 address) const { return m_registers.value(address, 0); }
    // Software and hardware version: four characters each; type: up to 32 bytes, zero-padded.
    void setIdentity(const QByteArray &softVer, const QByteArray &hwVer, const QByteArray &type);

    void setStation(int station) { m_station = station; }
    void setCarriesFrames(bool frames) { m_frames = frames; }
    void setFailure(Failure failure) { m_failure = failure; }
    // The reply is handed over at the n-th poll after the request (1 = the next poll).
    void setReplyDelayPolls(int polls) { m_delayPolls = polls < 1 ? 1 : polls; }
    // Serves one request at a time, as a controller that is busy for the whole delay: a request that comes
    // while earlier ones wait is answered the delay after the answer before it.
    void setServesOneAtATime(bool on) { m_oneAtATime = on; }
    // The delay of each request by its number (1 = the first request to its station), in place of the one
    // delay: a request late once, a busy spell (one long delay while serving one at a time), jitter. A
    // negative delay -d: the controller takes the request and works d polls on it (a write changes its
    // registers), but its answer is lost on the line.
    void setReplyDelays(std::function<int(int request)> delayOf) { m_delayOf = std::move(delayOf); }
    // Reads and writes of registers at or past `address` are answered with this exception code (0: none), and
    // a refused write changes nothing, as a controller that has fewer registers than asked for.
    void setExceptionFrom(quint16 address, int code = 2)
    {
        m_exceptionFrom = address;
        m_exceptionCode = code;
    }
    // Answers with another station number in its replies (the CRC made to fit), as a second controller on
    // the line that answers in its place would; 0 answers with its own.
    void setReplyStation(int station) { m_replyStation = station; }
    // Bootloader: "WrflRqst" followed by the node character is answered with "C" once.
    void setBootloaderMode(bool on, char node = '1');
    // Bootloader that also takes the image: from its "C" on, a Ymodem receiver (the configurator's own, tested
    // against lrzsz elsewhere) plays the flash loader, one step per poll, until the transfer ends.
    void setBootloaderReceives(bool on);
    QByteArray flashedHeader() const;  // block 0's 128 data bytes
    QByteArray flashedImage() const;   // the data, cut to the size that block 0 announced
    QList<int> bootloaderEnds() const; // Ymodem statuses of the ends the receiver reported
    QByteArray bootloaderInput() const { return m_bootInput; }  // every byte after the "C", as it came
    // A CAN message (e.g. a status message) handed to the sink at the next poll (CAN links only).
    void queueCanMessage(const CanMsg &msg) { m_pendingMsgs.append(msg); }
    void queueCanMessage(uint32_t id, const QByteArray &data, bool extended = false, bool remote = false);
    // Raw bytes handed over as one chunk at the next poll (byte links only).
    void queueChunk(const QByteArray &bytes) { m_pendingChunks.append(bytes); }

    // What it saw.
    int requestCount() const { return m_requestCount; }        // well-formed requests to its station
    int badCrcCount() const { return m_badCrcCount; }
    int foreignCount() const { return m_foreignCount; }        // requests to other stations
    int replyCount() const { return m_replyCount; }            // answers handed over (lost ones not)
    int pendingReplyCount() const { return int(m_pendingReplies.size()); }  // answers not handed over yet
    QList<int> requestPolls() const { return m_requestPolls; }  // the poll count at which each request came
    QList<QByteArray> requests() const { return m_requests; }  // whole frames, CRC included
    QByteArray receivedBytes() const { return m_received; }    // every byte sent to it, in order
    int sentFrameCount() const { return m_sentFrames; }
    bool bootloaderAnswered() const { return m_bootAnswered; }
    const LinkSettings &settings() const { return m_settings; }  // of the last open

    // Makes the link fail now, as a pulled cable would.
    void dropLink(const QString &why = QStringLiteral("link dropped"));
    // Restarts, as after a power dip or a reset: its registers go back to 0, the answers it was working on
    // are lost, and it hears nothing for `deafPolls` polls.
    void restart(int deafPolls);


    // LinkTransport
    bool open(const LinkSettings &settings) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool carriesFrames() const override { return m_frames; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    void poll(LinkSink &sink) override;
    bool hasError() const override { return m_error; }
    QString errorString() const override { return m_errorText; }
    void clearError() override;

private:
    struct PendingReply {
        QByteArray bytes;
        int pollsLeft = 1;
        bool dropAfter = false;
        bool lost = false;  // worked on, but the answer never reaches the line
    };

    void accept(const QByteArray &bytes);
    void parseRequests();
    int expectedLength() const;
    QByteArray answer(const QByteArray &request);
    QByteArray readRegisters(quint16 address, quint16 count) const;
    void deliver(const QByteArray &bytes, LinkSink &sink);
    void stepBootReceiver();

    QHash<quint16, quint16> m_registers;
    QByteArray m_softVer = "1023";
    QByteArray m_hwVer = "2A01";
    QByteArray m_type = "TW-MCU48";
    int m_station = 1;
    bool m_frames = false;
    Failure m_failure = Failure::None;
    int m_delayPolls = 1;
    bool m_oneAtATime = false;
    std::function<int(int)> m_delayOf;
    quint16 m_exceptionFrom = 0;
    int m_exceptionCode = 0;
    int m_replyStation = 0;
    int m_polls = 0;
    int m_deafUntil = 0;  // requests before this poll are not heard
    QList<int> m_requestPolls;
    bool m_bootloader = false;
    char m_bootNode = '1';
    bool m_bootArmed = false;
    bool m_bootAnswered = false;

    bool m_open = false;
    bool m_error = false;
    QString m_errorText;
    LinkSettings m_settings;

    QByteArray m_inbox;
    QByteArray m_received;
    QList<PendingReply> m_pendingReplies;
    QList<CanMsg> m_pendingMsgs;
    QList<QByteArray> m_pendingChunks;
    QList<QByteArray> m_requests;
    int m_requestCount = 0;
    int m_badCrcCount = 0;
    int m_foreignCount = 0;
    int m_replyCount = 0;
    int m_sentFrames = 0;
    std::shared_ptr<BufferYmodem> m_bootReceiver;  // shared: the fake is copied by value in fixtures
    QByteArray m_bootInput;
};
