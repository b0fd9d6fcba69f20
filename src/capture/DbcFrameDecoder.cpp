#include "DbcFrameDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kMaxFrameId = 0x1FFFFFFF;

inline int idSlot(quint32 id, int shift)
{
    return int((id * 0x9E3779B1u) >> shift); // Fibonacci hashing: consecutive ids spread over the table
}

} // namespace

void DbcFrameDecoder::setMessages(const QVector<DbcMessage> &messages)
{
    m_messages = messages;
    m_plans.clear();
    m_steps.clear();
    m_details.clear();
    m_ranges.clear();
    size_t widest = 0;
    for (int mi = 0; mi < m_messages.size(); ++mi) {
        const DbcMessage &msg = m_messages.at(mi);
        Plan plan{msg.sizeBytes, int(m_steps.size()), 0, false};

        // Place the signals so that each multiplexer comes before the signals it selects: a signal's chain of
        // multiplexers is walked up once to the first one placed (or to its top) and placed from there down,
        // so a chain listed in any order costs time in proportion to its length. A signal that hangs on an
        // invalid multiplexer or on a loop of them is never placed.
        const QVector<DbcSignal> &list = msg.signalList;
        const int count = int(list.size());
        std::vector<int> stepOf(size_t(count), -1);
        enum : quint8 { Unseen, OnChain, Placed, Unplaceable };
        std::vector<quint8> state(size_t(count), Unseen);
        std::vector<int> chain;
        const auto place = [&](int si) {
            const DbcSignal &sig = list.at(si);
            const int sw = sig.muxSwitchIndex;
            Step step{};
            StepDetail detail{};
            step.signalIndex = si;
            detail.switchStep = sw >= 0 ? stepOf[size_t(sw)] - plan.firstStep : -1;
            detail.rangeBegin = int(m_ranges.size());
            if (sw >= 0) {
                plan.multiplexed = true;
                if (sig.muxRanges.isEmpty())
                    m_ranges.push_back(DbcSignal::MuxRange{sig.muxValue, sig.muxValue});
                for (const DbcSignal::MuxRange &range : sig.muxRanges)
                    m_ranges.push_back(range);
            }
            detail.rangeEnd = int(m_ranges.size());
            const bool motorola = sig.byteOrder == DbcSignal::ByteOrder::Motorola;
            step.motorola = motorola ? 1 : 0;
            detail.isSigned = sig.isSigned;
            switch (sig.valueType) {
            case DbcSignal::ValueType::Float:
                step.kind = Kind::Float;
                break;
            case DbcSignal::ValueType::Double:
                step.kind = Kind::Double;
                break;
            default:
                step.kind = sig.isSigned ? Kind::Signed : sig.bitLength < 64 ? Kind::Unsigned : Kind::Unsigned64;
                break;
            }
            detail.bitLength = sig.bitLength;
            detail.startBit = motorola ? (sig.startBit / 8) * 8 + (7 - sig.startBit % 8) : sig.startBit;
            // A valid signal lies inside its message, so both shifts stay within 0 to 63 for payloads of
            // up to 8 bytes; the clamp only keeps wider messages (read bit by bit) defined.
            const int lowBit = motorola ? 64 - detail.startBit - sig.bitLength : sig.startBit;
            step.leftShift = quint8(std::clamp(64 - lowBit - sig.bitLength, 0, 63));
            step.rightShift = quint8(std::clamp(64 - sig.bitLength, 0, 63));
            step.factor = sig.factor;
            step.offset = sig.offset;
            stepOf[size_t(si)] = int(m_steps.size());
            m_steps.push_back(step);
            m_details.push_back(detail);
        };
        for (int first = 0; first < count; ++first) {
            chain.clear();
            bool placeable = true;
            for (int at = first;;) {
                if (state[size_t(at)] == Placed)
                    break;
                if (state[size_t(at)] != Unseen || !list.at(at).valid) {
                    placeable = false;
                    break;
                }
                state[size_t(at)] = OnChain;
                chain.push_back(at);
                at = list.at(at).muxSwitchIndex;
                if (at < 0)
                    break;
                if (at >= count) {
                    placeable = false;
                    break;
                }
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (placeable)
                    place(*it);
                state[size_t(*it)] = placeable ? Placed : Unplaceable;
            }
        }
        plan.endStep = int(m_steps.size());
        widest = std::max(widest, size_t(plan.endStep - plan.firstStep));
        m_plans.push_back(plan);
    }
    m_raw.assign(widest, 0);
    m_present.assign(widest, 0);
    buildIdTable();
}

void DbcFrameDecoder::buildIdTable()
{
    int bits = 4;
    while ((qsizetype(1) << bits) < 2 * m_messages.size())
        ++bits;
    m_idShift = 32 - bits;
    m_idKeys.assign(size_t(1) << bits, 0);
    m_idValues.assign(size_t(1) << bits, -1);
    const size_t mask = m_idKeys.size() - 1;
    for (int mi = 0; mi < m_messages.size(); ++mi) {
        const quint32 id = m_messages.at(mi).uniqueId();
        size_t slot = size_t(idSlot(id, m_idShift));
        while (m_idValues[slot] >= 0 && m_idKeys[slot] != id)
            slot = (slot + 1) & mask;
        if (m_idValues[slot] < 0) { // the first message of an id decodes it
            m_idKeys[slot] = id;
            m_idValues[slot] = mi;
        }
    }
}

int DbcFrameDecoder::indexOf(quint32 uniqueId) const
{
    if (m_idValues.empty())
        return -1;
    const size_t mask = m_idKeys.size() - 1;
    for (size_t slot = size_t(idSlot(uniqueId, m_idShift));; slot = (slot + 1) & mask) {
        const int value = m_idValues[slot];
        if (value < 0 || m_idKeys[slot] == uniqueId)
            return value;
    }
}

double DbcFrameDecoder::number(Kind kind, quint64 raw)
{
    switch (kind) {
    case Kind::Unsigned:
    case Kind::Signed:
        return double(qint64(raw));
    case Kind::Unsigned64:
        return double(raw);
    case Kind::Float: {
        const quint32 bits = quint32(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    default: {
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    }
}

quint64 DbcFrameDecoder::extractWide(const Step &step, const StepDetail &detail, const quint8 *data)
{
    quint64 raw = 0;
    if (step.motorola) {
        for (int i = 0; i < detail.bitLength; ++i) {
            const int pos = detail.startBit + i;
            raw = (raw << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
        }
    } else {
        for (int i = 0; i < detail.bitLength; ++i) {
            const int pos = detail.startBit + i;
            raw |= quint64((data[pos / 8] >> (pos % 8)) & 1u) << i;
        }
    }
    if (step.kind == Kind::Signed && detail.bitLength < 64 && ((raw >> (detail.bitLength - 1)) & 1u))
        raw |= ~((quint64(1) << detail.bitLength) - 1);
    return raw;
}

template <bool Multiplexed>
int DbcFrameDecoder::run(const Plan &plan, const quint8 *data, int size, DbcDecodedValue *out) const
{
    // Up to 8 bytes: the payload as one little-endian (Intel) and one big-endian (Motorola) word.
    const bool wide = size > 8;
    quint64 words[2] = {0, 0};
    if (!wide && size > 0) {
        std::memcpy(&words[0], data, size_t(size));
        words[0] = qFromLittleEndian(words[0]);
        words[1] = qbswap(words[0]);
    }
    const Step *steps = m_steps.data() + plan.firstStep;
    const StepDetail *details = m_details.data() + plan.firstStep;
    const int count = plan.endStep - plan.firstStep;
    DbcDecodedValue *const first = out;
    for (int k = 0; k < count; ++k) {
        const Step &step = steps[k];
        if constexpr (Multiplexed) {
            const StepDetail &detail = details[k];
            m_present[size_t(k)] = 0;
            if (detail.switchStep >= 0) {
                // Multiplexer values compare as raw values; a negative one selects nothing.
                if (!m_present[size_t(detail.switchStep)])
                    continue;
                const quint64 selector = m_raw[size_t(detail.switchStep)];
                if (details[detail.switchStep].isSigned && qint64(selector) < 0)
                    continue;
                bool selected = false;
                for (int r = detail.rangeBegin; r < detail.rangeEnd && !selected; ++r)
                    selected = selector >= m_ranges[size_t(r)].from && selector <= m_ranges[size_t(r)].to;
                if (!selected)
                    continue;
            }
        }
        quint64 raw;
        if (wide) {
            raw = extractWide(step, details[k], data);
        } else {
            // Signed fields have their sign copied into the bits above them without a branch: signed and
            // unsigned fields alternate in no order a predictor could learn.
            const quint64 word = words[step.motorola] << step.leftShift;
            const quint64 fill = quint64(0) - ((word >> 63) & quint64(step.kind == Kind::Signed));
            raw = (word >> step.rightShift) | (fill & ~(~quint64(0) >> step.rightShift));
        }
        if constexpr (Multiplexed) {
            m_raw[size_t(k)] = raw;
            m_present[size_t(k)] = 1;
        }
        const double value = step.kind <= Kind::Signed ? double(qint64(raw)) : number(step.kind, raw);
        // Field by field: a value built whole and then copied in makes the copy wait for the two stores
        // that built it.
        out->signalIndex = step.signalIndex;
        out->value = value * step.factor + step.offset;
        ++out;
    }
    return int(out - first);
}

int DbcFrameDecoder::decode(quint32 frameId, const quint8 *data, int size, DbcDecodedValue *values, int &count) const
{
    count = 0;
    if (frameId > kMaxFrameId)
        return -1;
    const int mi = indexOf(frameId);
    if (mi < 0)
        return -1;
    const Plan &plan = m_plans[size_t(mi)];
    if (size != plan.sizeBytes)
        return -1;
    count = plan.multiplexed ? run<true>(plan, data, size, values) : run<false>(plan, data, size, values);
    return mi;
}

int DbcFrameDecoder::decode(quint32 frameId, const quint8 *data, int size, std::vector<DbcDecodedValue> &values) const
{
    if (values.size() < size_t(maxValues()))
        values.resize(size_t(maxValues()));
    int count = 0;
    const int mi = decode(frameId, data, size, values.data(), count);
    values.resize(size_t(count));
    return mi;
}
