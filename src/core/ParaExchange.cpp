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
#include <QTime>

// The dialog texts are translated in BackEnd's context, where the dialogs' other texts are.
namespace {

constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteMultiple = 16;
constexpr int kReadState = int(BackEndState::ParaRead);
constexpr int kWriteState = int(BackEndState::ParaWrite);
constexpr int kAutoState = int(BackEndState::AutoRead);

QString progress(const char *format, quint32 blocks, int registers)
{
    return QString::asprintf(format, double(blocks) / (registers / double(ParaExchange::kRegistersPerBlock)) * 100.0);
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

// False only while the link holds the request back (an earlier send is still owed its answer): the step
// then asks again on the next tick. A request the codec refuses counts as sent, as it always did: the state
// waits and asks again.
bool ParaExchange::send(quint8 function, const Block &block, const quint16 *values)
{
    QString refusal;
    const Com2Can::Sent sent =
        m_link.requestModbus(stationOf(nodeAddr), function, block.address, block.count, values, &refusal);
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

bool ParaExchange::paraRqst()
{
    if (!send(kReadHolding, blockOf(m_rcvCount, m_readRegisters)))
        return false;
    qDebug() << "paraRqst paraRcvCount:" << m_rcvCount << QTime::currentTime();
    return true;
}

bool ParaExchange::paraRcv()
{
    quint16 values[kRegistersPerBlock] = {};
    m_link.modbus.values(values, m_pending.count);
    for (int i = 0; i < m_pending.count && m_readPos < m_readImage.size(); ++i)
        m_readImage[m_readPos++] = values[i];
    qDebug() << "paraRcvCount++ :" << m_rcvCount;
    ++m_rcvCount;
    if (m_readPos < m_readRegisters) {
        emit paraReading(progress("Reading:%.1f%%", m_rcvCount, m_readRegisters));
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
    qDebug() << "paraWrt paraWrtCount:" << m_wrtCount << QTime::currentTime();
    return true;
}

bool ParaExchange::writeProgressText()
{
    ++m_wrtCount;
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

bool ParaExchange::endWrite(WriteEnd end)
{
    if (!m_writeUnfinished)
        return false;
    m_writeUnfinished = false;
    // Block k holds parameters 12k to 12k + 11; the blocks before the first unacknowledged one arrived.
    const int firstRow = int(m_wrtCount) * (kRegistersPerBlock / 2) + ParaTemplate::kFirstRow;
    const QString text = end == WriteEnd::Stopped
        ? QCoreApplication::translate("BackEnd",
              "参数写入已停止, 未完成: 控制器自第%1行起仍为原值\n"
              "Parameter write stopped before its end: from row %1 on the controller keeps its old values")
        : QCoreApplication::translate("BackEnd",
              "通讯中断, 参数写入未完成: 控制器自第%1行起仍为原值\n"
              "Link closed, parameter write incomplete: from row %1 on the controller keeps its old values");
    qDebug() << "parameter write ended after" << m_wrtCount << "acknowledged blocks";
    emit paraWrting(text.arg(firstRow));
    emit warningMessage(text.arg(firstRow));
    return true;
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

bool ParaExchange::rqstAutoVal()
{
    return send(kReadHolding, Block{m_autoReadRegister, 2});
}

void ParaExchange::storeAutoValue(qint32 value)
{
    regToParaText(m_autoReadRegister / 2, value);
    applyParaValue();
}

bool ParaExchange::autoReadStep(int &ticks)
{
    if (ticks == 0) {
        m_link.replyLen = 0;
        if (!rqstAutoVal())
            return false;
        qDebug() << kAutoState << "en";
        ticks = 1;
        return false;
    }
    if (m_link.replyComplete) {
        quint16 values[2] = {};
        m_link.modbus.values(values, 2);
        const qint32 value = WireValue::fromRegisters(values[0], values[1]);
        storeAutoValue(value);
        qDebug() << "sttAutoRqst val" << value;
        // One value changed: the tables refresh that row, not all of their rows.
        emit paraRowUpdate(m_autoReadRegister / 2 + ParaTemplate::kFirstRow);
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
