/*
 * Reads the controller's software version, hardware version and type over Modbus holding-register
 * reads and keeps each as display text, starting from placeholders. ask() picks which field's read
 * goes out, request() sends it and records that field in m_asked, and takeReply() later decodes
 * the completed reply as the recorded field and reports whether the wanted field is done. reset()
 * returns all three texts to their placeholders.
 */
#include "IdentityReader.h"

#include "Com2Can.h"
#include "NodeAddress.h"

#include <QDebug>

namespace {

constexpr uint8_t kReadHolding = 3;
constexpr unsigned short kSoftVerRegister = 0xFFEE;
constexpr unsigned short kHwVerRegister = 0xFFED;
constexpr unsigned short kTypeRegister = 0xFFEC;
constexpr unsigned short kVersionRegisterCount = 2;
constexpr unsigned short kTypeRegisterCount = 16;

const QString kSoftVerPlaceholder = QStringLiteral("SWver");
const QString kHwVerPlaceholder = QStringLiteral("HWver");
const QString kTypePlaceholder = QStringLiteral("TYPE");

} // namespace

IdentityReader::IdentityReader(Com2Can &link, QObject *parent)
    : QObject(parent), m_link(link), m_softVer(kSoftVerPlaceholder), m_hwVer(kHwVerPlaceholder),
      m_type(kTypePlaceholder)
{
}

bool IdentityReader::typeKnown() const
{
    // A reply whose decoded text equals the placeholder also counts as unknown.
    return m_type != kTypePlaceholder;
}

IdentityReader::Read IdentityReader::readOf(Field field)
{
    switch (field) {
    case Field::SoftVer: return {kSoftVerRegister, kVersionRegisterCount};
    case Field::HwVer: return {kHwVerRegister, kVersionRegisterCount};
    case Field::Type: break;
    }
    // Type, and any value outside the enum, leaves the switch and gets the 16-register type read.
    return {kTypeRegister, kTypeRegisterCount};
}

bool IdentityReader::request(Field field, char node)
{
    const Read read = readOf(field);
    // Set before sending, even when the request is held or refused, so takeReply decodes by the
    // field most recently tried.
    m_asked = field;
    QString refusal;
    // A station the codec refuses must never take the tick down with it.
    const Com2Can::Sent sent =
        m_link.requestModbus(stationOf(node), kReadHolding, read.address, read.count, nullptr, &refusal);
    if (sent == Com2Can::Sent::Refused)
        qDebug() << "request not sent:" << refusal;
    // A refused request returns true: the caller waits as if it were sent, and only a held request
    // returns false.
    return sent != Com2Can::Sent::Held;
}

bool IdentityReader::ask(Field field, char node)
{
    if (field != m_askedFor) {
        m_askedFor = field;
        // A new field clears the flag, so the detour through another field happens at most once
        // per field.
        m_readAhead = false;
    }
    Field asked = field;
    const auto placeable = [&](Field f) {
        const Read read = readOf(f);
        return m_link.readPlaceable(stationOf(node), read.address, read.count);
    };
    // After a detour reply was taken, the field is asked for directly even if it is still not
    // placeable; the detour tries Type, then SoftVer, then HwVer.
    if (!m_readAhead && !placeable(field)) {
        for (const Field other : {Field::Type, Field::SoftVer, Field::HwVer}) {
            if (other != field && placeable(other)) {
                qDebug() << "identity: register" << Qt::hex << readOf(other).address << "read before register"
                         << readOf(field).address << "- an owed request would be answered in the form of its answer";
                asked = other;
                break;
            }
        }
    }
    return request(asked, node);
}

bool IdentityReader::takeReply(Field field, int ticks)
{
    switch (m_asked) {
    case Field::SoftVer:
        m_softVer = versionText("SW:", ticks);
        emit softVerChanged();
        break;
    case Field::HwVer:
        m_hwVer = versionText("HW:", ticks);
        emit hwVerChanged();
        break;
    case Field::Type:
        m_type = typeText(ticks);
        emit typeChanged();
        break;
    }
    if (m_asked == field)
        return true;
    // The next ask for the same field then skips the detour.
    m_readAhead = true;
    return false;
}

void IdentityReader::reset()
{
    m_softVer = kSoftVerPlaceholder;
    emit softVerChanged();
    m_hwVer = kHwVerPlaceholder;
    emit hwVerChanged();
    m_type = kTypePlaceholder;
    emit typeChanged();
}

// The version replies hold two registers whose four bytes are the four version characters.
QString IdentityReader::versionText(const char *prefix, int ticks) const
{
    unsigned short regs[kVersionRegisterCount] = {};
    m_link.modbus.values(regs, kVersionRegisterCount);
    const QString text = QString::fromLatin1(prefix) + QLatin1Char(char(regs[0] >> 8)) + QLatin1Char('.')
                         + QLatin1Char(char(regs[0] & 0xFF)) + QLatin1Char('.') + QLatin1Char(char(regs[1] >> 8))
                         + QLatin1Char('.') + QLatin1Char(char(regs[1] & 0xFF));
    qDebug() << text << "count:" << ticks;
    return text;
}

// The type reply is 32 bytes of text, high byte of each register first, ended by the first zero byte.
QString IdentityReader::typeText(int ticks) const
{
    unsigned short regs[kTypeRegisterCount] = {};
    m_link.modbus.values(regs, kTypeRegisterCount);
    QByteArray bytes;
    for (unsigned short reg : regs) {
        bytes.append(char(reg >> 8));
        bytes.append(char(reg & 0xFF));
    }
    const int end = bytes.indexOf('\0');
    // Without a zero byte, all 32 bytes are kept.
    if (end >= 0)
        bytes.truncate(end);
    const QString text = QString::fromLocal8Bit(bytes);
    qDebug() << text << "count:" << ticks;
    return text;
}
