#pragma once

#include "Com2Can.h"

#include <QObject>
#include <QString>
#include <QVector>

// The parameter exchange with the controller: reading every parameter in blocks of 24 holding registers into
// the rows of the five sections (state 11), writing the user parameters back in blocks (state 12), and
// reading one parameter again and again (state 6). Parameter i lives in registers 2i (low half) and 2i + 1
// (high half). BackEnd owns it, queues the states and calls the steps from its tick; the steps count their
// waiting in ticks and never look at a clock.
class ParaExchange : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRegistersPerBlock = 24;
    static constexpr int kReadImageRegisters = 8192;  // so a read holds at most 4096 parameters
    static constexpr int kWriteImageValues = 1024;    // user parameters a write can hold
    static constexpr int kReadResendTicks = 62;
    static constexpr int kWriteResendTicks = 50;
    static constexpr int kWriteLastBlockTick = 100;   // the counter jumps here when the last block is acknowledged
    static constexpr int kWriteFlashEndTick = 284;    // passed 185 ticks later: the controller has stored them
    static constexpr int kAutoReadReplyTicks = 30;

    explicit ParaExchange(Com2Can &link, QObject *parent = nullptr);

    // What BackEnd's slots do before they queue a state; false means: do not queue it.
    bool prepareRead();
    bool prepareTableWrite();
    bool prepareFileWrite(const QString &paraFilePath);
    // Sets the parameter of the automatic read from a row number text; true when it is switched on.
    bool setAutoRead(bool on, const QString &rowNumber);
    bool autoReadOn() const { return m_autoReadOn; }

    // The steps of states 11, 12 and 6, run from the tick with the state's tick counter; true when the state
    // is done (state 6 then runs again while the automatic read is on).
    bool readStep(int &ticks);
    bool writeStep(int &ticks);
    bool autoReadStep(int &ticks);

    // How a write can end before its last block was acknowledged (Refused: the controller answered a block
    // with an exception that asking again would not change; it did not take that block).
    enum class WriteEnd { Stopped, LinkClosed, Refused };
    // A write queued or under way ends here; when blocks were still unacknowledged, the user is told that the
    // write is incomplete: which rows were acknowledged, which the controller may have taken (the block sent
    // and not acknowledged), and from which row on it surely keeps its old values. True when it said so.
    bool endWrite(WriteEnd end, quint8 exception = 0);
    // That text (a Chinese line, then an English one) after `acknowledged` blocks of a write of `parameters`
    // parameters, `nextSent` when the block after them went out at least once; a refused write names the
    // exception and the first register of the block refused.
    static QString writeEndText(WriteEnd end, quint32 acknowledged, bool nextSent, int parameters,
                                quint8 exception = 0, int refusedRegister = 0);
    // The link closed during a read: the dialog says the values were not all read, in place of its last
    // percentage (the read does not go on when a link is opened again).
    void endReadOnLinkClosed();

    quint32 paraRcvCount() const { return m_rcvCount; }
    quint32 paraWrtCount() const { return m_wrtCount; }
    quint16 autoReadRegister() const { return m_autoReadRegister; }
    qint32 writeImageValue(int i) const { return m_writeImage.value(i); }

    // Register value to the value text of parameter `index` (in its own row's format), and the copy of the
    // all-rows values into the shown rows. Rows that are not there are left out.
    static void regToParaText(int index, qint32 value);
    static void applyParaValue();

signals:
    void paraReading(QString msgTxt);
    void paraWrting(QString msgTxt);
    void userParaUpdate();
    // The automatic read stored the value of the parameter in this workbook row (its `no`).
    void paraRowUpdate(int rowNo);
    void paraFileNoExit();
    // The workbook is there but cannot be read, for the reason given.
    void paraFileUnreadable(QString reason);
    void inputInvalidSig(QString);
    void warningMessage(QString);

private:
    struct Block
    {
        quint16 address = 0;
        quint16 count = 0;
    };

    static Block blockOf(quint32 done, int registers);
    bool send(quint8 function, Block block, const quint16 *values = nullptr,
              Com2Can::Registers readable = Com2Can::Registers{0, 0});
    bool refuseWrite(const QString &why);
    template <typename Row>
    bool fillWriteImage(const QList<Row> &rows, int count);

    bool paraRqst();
    bool paraRcv();
    bool paraWrt();
    bool writeProgressText();
    static bool refusedForGood(quint8 exception);
    static QString exceptionName(quint8 exception);
    void endReadRefused(quint8 exception);
    bool rqstAutoVal();
    void storeAutoValue(qint32 value);

    Com2Can &m_link;
    QVector<quint16> m_readImage = QVector<quint16>(kReadImageRegisters);
    int m_readPos = 0;                  // registers filled in the current read: the next one to ask for
    int m_readRegisters = 0;            // registers of the current read
    QVector<qint32> m_writeImage = QVector<qint32>(kWriteImageValues);
    int m_writeRegisters = 0;           // registers of the current write
    bool m_writeUnfinished = false;     // a write was queued and its last block is not acknowledged yet
    bool m_writeBlockSent = false;      // the first unacknowledged block went out: the controller may have it
    quint32 m_rcvCount = 0;
    quint32 m_wrtCount = 0;
    Block m_pending;                    // the block last asked for or sent
    quint16 m_autoReadRegister = 0;
    bool m_autoReadOn = false;
};
