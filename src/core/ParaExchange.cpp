#include "ParaExchange.h"

#include "BackEndState.h"
#include "Com2Can.h"
#include "NodeAddress.h"
#include "ParaRows.h"
#include "ParaTemplate.h"
#include "XlsxWorkbook.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTime>

// The dialog texts are translated in BackEnd's context, where the dialogs' other texts are.
namespace {

constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteMultiple = 16;
constexpr quint16 kRegistersPerValue = 2;  // a parameter is read whole, never half from one read
constexpr int kReadState = int(BackEndState::ParaRead);
constexpr int kWriteState = int(BackEndState::ParaWrite);
constexpr int kAutoState = int(BackEndState::AutoRead);

QString progress(const char *format, quint32 blocks, int registers)
{
    return QString::asprintf(format, double(blocks) / (registers / double(ParaExchange::kRegistersPerBlock)) * 100.0);
}

QString readProgress(int done, int registers)
{
    return QString::asprintf("Reading:%.1f%%", double(done) / registers * 100.0);
}

// The row of parameter `index` in its section's all-rows list, or null when the list has no such row.
template <typename Row>
SigRow *sigRowAt(QList<Row> &rows, int position)
{
    return position >= 0 && position < rows.size() ? &rows[position] : nullptr;
}

template <typename Row>
void copyValues(QList<Row> &shown, const QList<Row> &all, int before)
{
    for (Row &row : shown) {
        const int k = row.no.toInt() - ParaTemplate::kFirstRow - before;
        if (k >= 0 && k < all.size())
            row.value = all.at(k).value;
    }
}

} // namespace

ParaExchange::ParaExchange(Com2Can &link, QObject *parent) : QObject(parent), m_link(link) {}

// Block k starts at register 24k and holds 24 registers while a whole block fits, else what remains.
ParaExchange::Block ParaExchange::blockOf(quint32 done, int registers)
{
    Block block;
    const qint64 start = qint64(done) * kRegistersPerBlock;
    block.address = quint16(start);
    const bool whole = start + kRegistersPerBlock <= registers;
    block.count = quint16(whole ? kRegistersPerBlock : registers % kRegistersPerBlock);
    return block;
}

// False only while the link holds the request back (the controller may still be working through earlier
// sends): the step then asks again on the next tick. A request the codec refuses counts as sent, as it always
// did: the state waits and asks again. A read may ask for more of the `readable` registers than the block, or
// for fewer (see Com2Can::requestRead): the block kept is the part of it that the read brings.
bool ParaExchange::send(quint8 function, Block block, const quint16 *values, Com2Can::Registers readable)
{
    QString refusal;
    const Com2Can::Sent sent =
        function == kReadHolding
            ? m_link.requestRead(stationOf(nodeAddr), block.address, block.count, kRegistersPerValue, readable,
                                 &refusal)
            : m_link.requestModbus(stationOf(nodeAddr), function, block.address, block.count, values, &refusal);
    if (sent == Com2Can::Sent::Held)
        return false;
    if (sent == Com2Can::Sent::Refused)
        qDebug() << "parameter request not sent:" << refusal;
    else
        m_pending = block;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Read of all parameters (state 11)

bool ParaExchange::prepareRead()
{
    const qint64 registers = 2 * qint64(paraSectionSizes.total);
    if (registers > kReadImageRegisters || registers <= 0) {
        qDebug() << "paraRead refused:" << paraSectionSizes.total << "parameters";
        emit paraReading(QCoreApplication::translate("BackEnd",
            "参数超过4096个, 无法读取\nmore than 4096 parameters, not read"));
        return false;
    }
    m_link.replyLen = 0;
    m_rcvCount = 0;
    m_readPos = 0;
    m_readRegisters = int(registers);
    emit paraReading(QCoreApplication::translate("BackEnd", "读取中..."));
    return true;
}

// The rest of the block the read is in: the whole block, unless an earlier request took its first registers
// (the link asks for fewer registers while the answer of a whole block could be taken for an earlier one's).
bool ParaExchange::paraRqst()
{
    const int inBlock = kRegistersPerBlock - m_readPos % kRegistersPerBlock;
    const Block rest{quint16(m_readPos), quint16(qMin(inBlock, m_readRegisters - m_readPos))};
    if (!send(kReadHolding, rest, nullptr, Com2Can::Registers{0, quint32(m_readRegisters)}))
        return false;
    qDebug() << "paraRqst paraRcvCount:" << m_rcvCount << QTime::currentTime();
    if (m_pending.count != rest.count)
        qDebug() << "registers" << m_pending.address << "to" << m_pending.address + m_pending.count - 1
                 << "asked for apart: an earlier request may still be answered";
    return true;
}

bool ParaExchange::paraRcv()
{
    quint16 values[kRegistersPerBlock] = {};
    m_link.readValues(values, m_pending.count);
    for (int i = 0; i < m_pending.count && m_readPos < m_readImage.size(); ++i)
        m_readImage[m_readPos++] = values[i];
    qDebug() << "paraRcvCount++ :" << m_rcvCount;
    ++m_rcvCount;
    if (m_readPos < m_readRegisters) {
        emit paraReading(readProgress(m_readPos, m_readRegisters));
        return false;
    }
    m_readPos = 0;
    for (int i = 0; i < m_readRegisters / 2; ++i)
        regToParaText(i, WireValue::fromRegisters(m_readImage.at(2 * i), m_readImage.at(2 * i + 1)));
    applyParaValue();
    m_rcvCount = 0;
    emit userParaUpdate();
    emit paraReading(QStringLiteral("OK!"));
    return true;
}

bool ParaExchange::readStep(int &ticks)
{
    if (ticks == 0) {
        m_link.replyLen = 0;
        if (m_readRegisters <= 0) {
            qDebug() << kReadState << "out, nothing to read";
            return true;
        }
        if (!paraRqst())
            return false;
        qDebug() << kReadState << "en" << QTime::currentTime();
        ticks = 1;
        return false;
    }
    ++ticks;
    if (m_link.replyComplete) {
        if (paraRcv()) {
            qDebug() << kReadState << "out, count:" << ticks << QTime::currentTime();
            return true;
        }
        qDebug() << "request next block, count:" << ticks << QTime::currentTime();
        ticks = 0;
        return false;
    }
    if (refusedForGood(m_link.replyException)) {
        endReadRefused(m_link.replyException);
        return true;
    }
    if (ticks >= kReadResendTicks) {
        qDebug() << "sttParaRead rcv timeout:" << ticks << QTime::currentTime();
        ticks = 0;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Write of the user parameters (state 12)

bool ParaExchange::refuseWrite(const QString &why)
{
    qDebug() << "parameter write refused:" << why;
    emit paraWrting(why);
    return false;
}

// The image changes only when every value has its wire form, so a write still waiting in the queue never
// sends half of one table and half of another.
template <typename Row>
bool ParaExchange::fillWriteImage(const QList<Row> &rows, int count)
{
    QVector<qint32> image(kWriteImageValues);
    for (int i = 0; i < count; ++i) {
        const WireValue wire = rows.at(i).toWire();
        if (!wire.ok) {
            const QString no = rows.at(i).no;
            emit inputInvalidSig(QStringLiteral("%1行数值无法写入\n%1 Row cannot be written: %2").arg(no, wire.problem));
            return false;
        }
        image[i] = wire.value;
    }
    m_writeImage = image;
    m_writeRegisters = 2 * count;
    m_wrtCount = 0;
    m_writeBlockSent = false;
    m_writeUnfinished = true;
    m_link.replyLen = 0;
    return true;
}

bool ParaExchange::prepareTableWrite()
{
    const int user = paraSectionSizes.user;
    if (user > kWriteImageValues)
        return refuseWrite(QCoreApplication::translate("BackEnd",
            "用户参数超过1024个, 未写入\nmore than 1024 user parameters, nothing written"));
    if (user <= 0)
        return refuseWrite(QCoreApplication::translate("BackEnd",
            "没有用户参数, 未写入\nno user parameters, nothing written"));
    // Before a workbook is loaded the sizes promise rows that are not there.
    if (userParaAllRows.size() < user)
        return refuseWrite(QCoreApplication::translate("BackEnd",
            "参数表未载入, 未写入\nno parameter table loaded, nothing written"));
    if (!fillWriteImage(userParaAllRows, user))
        return refuseWrite(QCoreApplication::translate("BackEnd",
            "参数无法写入, 未写入\na value cannot be written, nothing written"));
    emit paraWrting(QCoreApplication::translate("BackEnd", "正在写入..."));
    return true;
}

bool ParaExchange::prepareFileWrite(const QString &paraFilePath)
{
    const QString path = ParaTemplate::localPath(paraFilePath);
    qDebug() << QDir::toNativeSeparators(path);
    XlsxWorkbook workbook;
    const bool opened = workbook.load(path);
    qDebug() << workbook.documentPropertyNames();
    if (!opened) {
        qDebug() << "workbook not opened:" << ParaTemplate::namedReason(path, workbook.errorString());
        if (QFileInfo::exists(path))
            emit paraFileUnreadable(ParaTemplate::loadRefusal(path, workbook));
        else
            emit paraFileNoExit();
        return false;
    }
    const int user = paraSectionSizes.user;
    QList<UserParaRow> fileRows;
    for (int r = ParaTemplate::kFirstRow; r < ParaTemplate::kFirstRow + user; ++r) {
        const UserParaRow row = ParaTemplate::readUserRow(workbook, r);
        if (r - ParaTemplate::kFirstRow < ParaTemplate::kRowsLoggedOneByOne)
            qDebug() << r << "-" << ParaTemplate::logged(row.name) << "_Color:"
                     << workbook.fontColor(r, ParaTemplate::kNameColumn).rgba() << "Hide:" << row.hidden;
        else if (r - ParaTemplate::kFirstRow == ParaTemplate::kRowsLoggedOneByOne)
            qDebug() << "Warning:" << user - ParaTemplate::kRowsLoggedOneByOne << "further parameter rows not logged";
        double value = 0, lower = 0, upper = 0;
        if (!row.inRange(&value, &lower, &upper)) {
            emit inputInvalidSig(QString::asprintf("%d行超限或不正确\n%d Row out of range,v:%f,l:%f,u%f", r, r, value,
                                                   lower, upper));
            return false;
        }
        fileRows.append(row);
    }
    if (user > kWriteImageValues || user <= 0) {
        qDebug() << "paraFile2Ctrler:" << user << "user parameters cannot be written";
        return false;
    }
    if (!fillWriteImage(fileRows, user))
        return false;
    emit paraWrting(QCoreApplication::translate("BackEnd", "正在写入..."));
    return true;
}

bool ParaExchange::paraWrt()
{
    const Block block = blockOf(m_wrtCount, m_writeRegisters);
    quint16 values[kRegistersPerBlock] = {};
    for (int i = 0; i < block.count; ++i) {
        const int reg = block.address + i;
        const quint32 value = quint32(m_writeImage.at(reg / 2));
        values[i] = quint16(reg % 2 == 0 ? value & 0xFFFF : value >> 16);
    }
    if (!send(kWriteMultiple, block, values))
        return false;
    m_writeBlockSent = true;
    qDebug() << "paraWrt paraWrtCount:" << m_wrtCount << QTime::currentTime();
    return true;
}

bool ParaExchange::writeProgressText()
{
    ++m_wrtCount;
    m_writeBlockSent = false;
    if (qint64(m_wrtCount) * kRegistersPerBlock >= m_writeRegisters) {
        m_writeUnfinished = false;
        emit paraWrting(QCoreApplication::translate("BackEnd", "写入Flash, 请等待..."));
        return true;
    }
    emit paraWrting(progress("Writing: %.1f%%", m_wrtCount, m_writeRegisters));
    return false;
}

bool ParaExchange::writeStep(int &ticks)
{
    if (ticks == 0) {
        m_link.replyLen = 0;
        if (m_writeRegisters <= 0) {
            qDebug() << kWriteState << "out, nothing to write";
            return true;
        }
        if (!paraWrt())
            return false;
        qDebug() << kWriteState << "en" << QTime::currentTime();
        ticks = 1;
        return false;
    }
    if (ticks >= kWriteLastBlockTick) {
        // The controller stores its parameters meanwhile; nothing is sent.
        ++ticks;
        qDebug() << ticks;
        if (ticks <= kWriteFlashEndTick)
            return false;
        emit paraWrting(QCoreApplication::translate("BackEnd", "写入: OK!"));
        qDebug() << "sttParaWrt out, count:" << ticks << QTime::currentTime();
        return true;
    }
    ++ticks;
    if (refusedForGood(m_link.replyException)) {
        qDebug() << "parameter write refused at register" << m_pending.address << "exception" << m_link.replyException;
        endWrite(WriteEnd::Refused, m_link.replyException);
        return true;
    }
    if (m_link.replyComplete) {
        if (writeProgressText()) {
            ticks = kWriteLastBlockTick;
        } else {
            qDebug() << "write next block, count:" << ticks << QTime::currentTime();
            ticks = 0;
        }
        return false;
    }
    if (ticks >= kWriteResendTicks) {
        qDebug() << "sttParaWrt rcv timeout:" << ticks << QTime::currentTime();
        ticks = 0;
    }
    return false;
}

bool ParaExchange::endWrite(WriteEnd end, quint8 exception)
{
    if (!m_writeUnfinished)
        return false;
    m_writeUnfinished = false;
    const bool mayHaveTaken = m_writeBlockSent && end != WriteEnd::Refused;
    const QString text = writeEndText(end, m_wrtCount, mayHaveTaken, m_writeRegisters / 2, exception, m_pending.address);
    qDebug() << "parameter write ended after" << m_wrtCount << "acknowledged blocks,"
             << (m_writeBlockSent ? "the next one sent" : "the next one not sent");
    emit paraWrting(text);
    emit warningMessage(text);
    return true;
}

// Exception 5 (the request is being worked on) and 6 (busy) ask to be asked again later; any other refuses
// the request, and asking again would be refused again.
bool ParaExchange::refusedForGood(quint8 exception)
{
    return exception != 0 && exception != 5 && exception != 6;
}

QString ParaExchange::exceptionName(quint8 exception)
{
    switch (exception) {
    case 1: return QStringLiteral("非法功能, illegal function");
    case 2: return QStringLiteral("非法数据地址, illegal data address");
    case 3: return QStringLiteral("非法数据值, illegal data value");
    case 4: return QStringLiteral("从站设备故障, device failure");
    default: return QStringLiteral("exception");
    }
}

// The controller refused a block of the read: the rows before it keep what was read, and the dialog says from
// which row (and register) on nothing was read, and why.
void ParaExchange::endReadRefused(quint8 exception)
{
    const int firstRow = m_pending.address / 2 + ParaTemplate::kFirstRow;
    qDebug() << "parameter read refused at register" << m_pending.address << "exception" << exception;
    for (int i = 0; i < m_readPos / 2; ++i)
        regToParaText(i, WireValue::fromRegisters(m_readImage.at(2 * i), m_readImage.at(2 * i + 1)));
    applyParaValue();
    if (m_readPos > 0)
        emit userParaUpdate();
    m_readPos = 0;
    m_rcvCount = 0;
    emit paraReading(QCoreApplication::translate("BackEnd",
        "读取未完成: 控制器拒绝第%1行起的参数 (寄存器%2, 异常码%3: %4)\n"
        "Read incomplete: the controller refused the rows from %1 on (register %2); the rows before were read")
                         .arg(firstRow).arg(m_pending.address).arg(exception).arg(exceptionName(exception)));
}

// Block k holds the parameters 12k to 12k + 11, in rows 12k + 2 to 12k + 13. The acknowledged blocks
// arrived; the block sent and not acknowledged may have arrived too (the controller may have taken it and
// its answer been lost, or not come yet): its rows are neither new nor old for sure. Only the rows after it
// surely keep their old values.
QString ParaExchange::writeEndText(WriteEnd end, quint32 acknowledged, bool nextSent, int parameters,
                                   quint8 exception, int refusedRegister)
{
    const int perBlock = kRegistersPerBlock / 2;
    const int lastRow = parameters + ParaTemplate::kFirstRow - 1;
    const int firstUnacknowledged = qMin(int(acknowledged) * perBlock + ParaTemplate::kFirstRow, lastRow + 1);
    const int firstOld = nextSent ? qMin(firstUnacknowledged + perBlock, lastRow + 1) : firstUnacknowledged;
    const auto rows = [](int first, int last) {
        return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
    };
    QStringList zh, en;
    if (firstUnacknowledged > ParaTemplate::kFirstRow) {
        const QString range = rows(ParaTemplate::kFirstRow, firstUnacknowledged - 1);
        zh << QCoreApplication::translate("BackEnd", "第%1行已写入").arg(range);
        en << QCoreApplication::translate("BackEnd", "rows %1 written").arg(range);
    }
    if (firstOld > firstUnacknowledged) {
        const QString range = rows(firstUnacknowledged, firstOld - 1);
        zh << QCoreApplication::translate("BackEnd", "第%1行可能已写入").arg(range);
        en << QCoreApplication::translate("BackEnd", "rows %1 may be new").arg(range);
    }
    if (firstOld <= lastRow) {
        zh << QCoreApplication::translate("BackEnd", "第%1行起仍为原值").arg(firstOld);
        en << QCoreApplication::translate("BackEnd", "old values from row %1 on").arg(firstOld);
    }
    QString zhHead = QCoreApplication::translate("BackEnd", "参数写入已停止");
    QString enHead = QCoreApplication::translate("BackEnd", "Write stopped");
    if (end == WriteEnd::LinkClosed) {
        zhHead = QCoreApplication::translate("BackEnd", "通讯中断, 参数写入未完成");
        enHead = QCoreApplication::translate("BackEnd", "Link closed, write incomplete");
    } else if (end == WriteEnd::Refused) {
        zhHead = QCoreApplication::translate("BackEnd", "控制器拒绝写入 (寄存器%1, 异常码%2: %3)")
                     .arg(refusedRegister).arg(exception).arg(exceptionName(exception));
        enHead = QCoreApplication::translate("BackEnd", "Write refused by the controller (register %1, exception %2)")
                     .arg(refusedRegister).arg(exception);
    }
    return zhHead + QStringLiteral(": ") + zh.join(QStringLiteral(", ")) + QLatin1Char('\n') + enHead
        + QStringLiteral(": ") + en.join(QStringLiteral(", "));
}

void ParaExchange::endReadOnLinkClosed()
{
    qDebug() << "parameter read ended by the link after" << m_rcvCount << "blocks";
    m_rcvCount = 0;
    emit paraReading(QCoreApplication::translate("BackEnd",
        "通讯中断, 参数读取未完成\nLink closed, the parameters were not all read"));
}

// ---------------------------------------------------------------------------------------------------------
// Automatic read of one parameter (state 6)

bool ParaExchange::setAutoRead(bool on, const QString &rowNumber)
{
    // The entry is a workbook row number: row n holds parameter n - 2, in registers 2n - 4 and 2n - 3. The
    // register is a 16-bit address: past row 32769 it wraps, and the value read is stored in the row of the
    // register that was read.
    const int n = qBound(2, rowNumber.toInt(), qMax(2, paraSectionSizes.total + 1));
    m_autoReadRegister = quint16(2 * n - 4);
    m_autoReadOn = on;
    if (on)
        m_link.replyLen = 0;
    return on;
}

// The parameter's two registers; the read may bring its neighbours' too, of the workbook's parameters.
bool ParaExchange::rqstAutoVal()
{
    const quint32 readable = quint32(qBound(0, 2 * paraSectionSizes.total, 0x10000));
    return send(kReadHolding, Block{m_autoReadRegister, kRegistersPerValue}, nullptr, Com2Can::Registers{0, readable});
}

// The value goes to the parameter whose registers the read asked for, whatever row is chosen by now.
void ParaExchange::storeAutoValue(qint32 value)
{
    regToParaText(m_pending.address / 2, value);
    applyParaValue();
}

bool ParaExchange::autoReadStep(int &ticks)
{
    if (ticks == 0) {
        m_link.replyLen = 0;
        // Switched off: no further read goes out.
        if (!m_autoReadOn) {
            qDebug() << kAutoState << "out, switched off";
            return true;
        }
        if (!rqstAutoVal())
            return false;
        qDebug() << kAutoState << "en";
        ticks = 1;
        return false;
    }
    if (m_link.replyComplete) {
        // The read asks for the parameter's two registers whole (it is never shortened below one value).
        quint16 values[2] = {};
        m_link.readValues(values, qMin<quint16>(m_pending.count, 2));
        const qint32 value = WireValue::fromRegisters(values[0], values[1]);
        storeAutoValue(value);
        qDebug() << "sttAutoRqst val" << value;
        // One value changed: the tables refresh that row, not all of their rows.
        emit paraRowUpdate(m_pending.address / 2 + ParaTemplate::kFirstRow);
    } else if (++ticks < kAutoReadReplyTicks) {
        return false;
    }
    qDebug() << kAutoState << "out";
    return true;
}

// ---------------------------------------------------------------------------------------------------------

void ParaExchange::regToParaText(int index, qint32 value)
{
    const ParaSectionSizes &sizes = paraSectionSizes;
    if (index < 0 || index >= sizes.total)
        return;
    int at = index;
    SigRow *row = nullptr;
    if (at < sizes.user) {
        if (at < userParaAllRows.size())
            userParaAllRows[at].setFromWire(value);
        return;
    }
    at -= sizes.user;
    if (at < sizes.inSig) {
        row = sigRowAt(inSigAllRows, at);
    } else if ((at -= sizes.inSig) < sizes.outSig) {
        row = sigRowAt(outSigAllRows, at);
    } else if ((at -= sizes.outSig) < sizes.errInfo) {
        row = sigRowAt(errInfoAllRows, at);
    } else if ((at -= sizes.errInfo) < sizes.fctryPara) {
        row = sigRowAt(fctryParaAllRows, at);
    }
    if (row)
        row->setFromWire(value);
}

void ParaExchange::applyParaValue()
{
    const ParaSectionSizes &sizes = paraSectionSizes;
    int before = 0;
    copyValues(userParaShownRows, userParaAllRows, before);
    before += sizes.user;
    copyValues(inSigShownRows, inSigAllRows, before);
    before += sizes.inSig;
    copyValues(outSigShownRows, outSigAllRows, before);
    before += sizes.outSig;
    copyValues(errInfoShownRows, errInfoAllRows, before);
    before += sizes.errInfo;
    copyValues(fctryParaShownRows, fctryParaAllRows, before);
}
