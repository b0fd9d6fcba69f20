#pragma once

#include "BleTransport.h"
#include "CFrameCodec.h"
#include "CModBus1.h"
#include "CanMsg.h"
#include "ControlCanTransport.h"
#include "FailureLog.h"
#include "FramedSerialTransport.h"
#include "LinkKind.h"
#include "LinkTransport.h"
#include "PcanTransport.h"
#include "RequestLedger.h"
#include "SerialTransport.h"

#include <QHash>
#include <QObject>
#include <QSerialPort>

class DeviceHandler;
class DeviceFinder;

// The link object: every byte between the configurator and the controller passes through it, over the one
// link that `linkKind` selects. On CAN links requests go out as standard 0x602 frames and replies come back
// as 0x6D2 frames; on the byte-stream links bytes travel as they are. The gathered reply bytes are offered to
// the Modbus codec after every arrival.
//
// Receivers read the public members while canMsgRcved() is being emitted: rxMsg (CAN links), lastChunk /
// lastChunkLen (byte links), and replyBuf / replyLen.
//
// Modbus answers are matched to the requests sent through requestModbus by the order of the answers (see
// RequestLedger): replyComplete rises only for the answer to the request now waited for, never for a late
// answer to an earlier send, an answer that could be another owed send's, another station's frame or an
// answer of another form; an exception answer to the request waited for sets replyException instead. A read
// asks in a form no owed send is answered in where it can (requestRead), so that its answer, once taken,
// settles every send before it. An answer that could be another owed send's is not taken, and the request
// waited for goes out again by itself at the controller's pace. Answers that are not taken for any request
// are logged. The sends stay owed when the link is closed and opened again.
class Com2Can : public QObject, private LinkSink
{
    Q_OBJECT

public:
    enum class Sent {
        Yes,      // sent, or (a repeat) sent by the poll as soon as it may go
        Held,     // the controller may still be working through earlier sends: nothing sent, ask again on a
                  // later tick
        Refused,  // the codec cannot build the request: nothing sent
    };

    static constexpr int kReplyBufSize = 4096;  // holds at most 4095 bytes
    static constexpr int kChunkSize = 4096;
    static constexpr uint32_t kRequestId = 0x602;
    static constexpr uint32_t kReplyId = 0x6D2;

    explicit Com2Can(QObject *parent = nullptr);
    ~Com2Can() override;

    // Sends request bytes on the current link kind. A CAN link splits them into 8-byte 0x602 frames.
    void transmit(const unsigned char *data, int length);
    // Builds a Modbus request for a station in the codec and transmits it (`values`: the registers of a
    // write), unless the codec refuses it (a station above 256, too many registers) or the controller may
    // still be working through earlier sends (the pace, see RequestLedger). When nothing is sent, *refusal,
    // when given, says why. A request `atOnce` (a stop for a motor) is not held back for that pace.
    Sent requestModbus(int station, uint8_t function, uint16_t address, uint16_t count,
                       const uint16_t *values = nullptr, QString *refusal = nullptr, bool atOnce = false);
    // Registers a read may ask for besides those wanted (all of them exist at the controller): `first` up to,
    // not including, `end`. None by default.
    struct Registers
    {
        uint16_t first;
        uint32_t end;
    };
    // As requestModbus for a read of holding registers (function 3) that asks for other registers than those
    // wanted when the answer to the wanted ones could be taken for an owed send's (the same request's copies
    // included): more, by whole `unit`s before or after them within `readable`, or else as many units fewer
    // as make it a form no owed send is answered in (a value of two registers is never split between two
    // reads). Its answer, once taken, settles every send before it. `count` gives the registers wanted from
    // `address` on and is set to those of them the read brings (fewer only when it asks for fewer; the rest
    // is asked for after). The same read asked again while its answer is awaited goes out as before. A read
    // that no form makes unmistakable goes out as wanted (its answer is then not taken while it could be
    // another's, and the read goes out again).
    Sent requestRead(int station, uint16_t address, uint16_t &count, uint16_t unit,
                     Registers readable = Registers{0, 0}, QString *refusal = nullptr);
    // The values of the registers wanted by the read whose answer was just taken, from the first wanted on
    // (a one-register answer's too, which the codec keeps apart as its single value); for another request's
    // answer, its values from the first.
    void readValues(uint16_t *target, uint16_t count);
    // True when a read of these registers would be answered in a form no owed send's answer takes (see
    // RequestLedger::placeable); a station the codec refuses counts as true.
    bool readPlaceable(int station, uint16_t address, uint16_t count) const;
    // As requestModbus; true when the request went out.
    bool transmitModbus(int station, uint8_t function, uint16_t address, uint16_t count,
                        const uint16_t *values = nullptr, QString *refusal = nullptr);
    // The per-tick poll: hands everything that arrived to the receivers, never waits. Each call is one tick
    // of the request ledger.
    void receive();
    // Discards the bytes the serial port has not sent yet (output direction only).
    void clear();
    // Drops the bytes not yet judged and a repeat held back, and waits for no answer any more (done by every
    // open and close of a link). The sends stay owed: the controller may answer them on the new link.
    void lineChanged();
    // The ledger of requests and answers, for inspection.
    const RequestLedger &ledger() const { return m_ledger; }
    // A repeat held back by the request ledger is not sent after all (its exchange has ended).
    void dropDeferredRepeat() { m_deferred.clear(); }

    // The one factory that turns a link kind into its transport (null for kind 0 and unknown kinds).
    LinkTransport *transportFor(int kind) const;
    // Puts another transport in place for a kind (CAN adapters, Bluetooth LE, test fakes); not owned.
    void setTransport(int kind, LinkTransport *transport);
    LinkTransport *activeTransport() const { return transportFor(linkKind); }

    // Opens or closes the transport of a kind; opening remembers the settings for a later re-open.
    bool openLink(int kind, const LinkSettings &settings);
    bool reopenLink(int kind);
    void closeLink(int kind);
    const LinkSettings &lastSettings() const { return m_lastSettings; }
    // Changes the serial rate at once when the port is open, and for a later re-open of the same link.
    void setBaudRate(int baud);

    // Writes bytes straight to the serial port, outside any framing (the box mode commands).
    void writeRaw(const QByteArray &bytes);

    const CanMsg &currentMsg() const { return rxMsg; }

    // The adapter transports, for what only they offer (the bootloader wait re-initialises and resets the
    // PCAN channel; the driver file name).
    PcanTransport &pcan() { return m_pcan; }
    ControlCanTransport &controlCan() { return m_controlCan; }

    QSerialPort serialPort;
    int zlgDeviceIndex = 0;
    int canBitRate = 0;
    int pcanChannel = 0;
    QString bleAddress;
    DeviceHandler *deviceHandler = nullptr;  // not owned, set by main
    DeviceFinder *deviceFinder = nullptr;    // not owned, set by main
    CFrameCodec frameCodec{4096, true};
    CanMsg txMsg;
    CanMsg rxMsg;
    CModBus1 modbus;
    unsigned char replyBuf[kReplyBufSize] = {};
    quint16 replyLen = 0;
    unsigned char lastChunk[kChunkSize] = {};
    quint16 lastChunkLen = 0;
    quint32 txFrameCount = 0;
    quint32 txByteCount = 0;
    bool cSeen = false;          // the bootloader's "C" arrived in a 0x6D2 message
    bool replyComplete = false;  // true only for the tick whose poll brought the answer to the last request
    quint8 replyException = 0;   // the exception code, for the tick whose poll brought an exception answer to it
    quint32 answerCount = 0;     // answers of the controller taken off the line, to any request

signals:
    void canMsgRcved();
    // Bytes wait on the link between two ticks (the serial port or the Bluetooth LE box said so). The next
    // poll takes them anyway; a receiver that must not wait for it may call receive() at once.
    void bytesWaiting();

private:
    void chunkReceived(const QByteArray &chunk) override;
    void frameReceived(const CanMsg &msg) override;
    void framesSentLater(quint32 frames) override { txFrameCount += frames; }
    void collectReply(const CanMsg &msg);
    void offerReply(const unsigned char *bytes, int length);
    void sendDeferred();
    Sent sendBuilt(QString *refusal, bool atOnce = false);
    static QByteArray buildRead(CModBus1 &codec, int station, uint16_t first, uint16_t count);
    void logAnswerNotTaken(RequestLedger::Verdict verdict);

    SerialTransport m_serialBytes{serialPort};
    FramedSerialTransport m_serialFramed{serialPort, frameCodec};
    BleTransport m_ble{deviceHandler, deviceFinder};
    ControlCanTransport m_controlCan;
    PcanTransport m_pcan;
    QHash<int, LinkTransport *> m_overrides;
    LinkSettings m_lastSettings;
    RequestLedger m_ledger{modbus};
    QByteArray m_line;  // reply bytes not yet taken off as whole frames, while answers are due
    QByteArray m_deferred;  // a repeat the ledger holds back, sent from the poll once it may go
    // The read last sent by requestRead: the registers wanted, and those its frame asks for.
    struct ReadAsked
    {
        int station = -1;
        uint16_t address = 0;
        uint16_t wanted = 0;
        uint16_t first = 0;
        uint16_t count = 0;
        QByteArray frame;
    };
    ReadAsked m_read;
    FailureLog m_answerLog;  // answers not taken for any request
    int m_forgottenLogged = 0;
};
