#include "DbcFrameDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kMaxFrameId = 0x1FFFFFFF;

double physical(quint64 raw, bool isSigned, DbcSignal::ValueType type, double factor, double offset)
{
    double value;
    switch (type) {
    case DbcSignal::ValueType::Float: {
        const quint32 bits = quint32(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        value = double(f);
        break;
    }
    case DbcSignal::ValueType::Double:
        std::memcpy(&value, &raw, sizeof value);
        break;
    default:
        value = isSigned ? double(qint64(raw)) : double(raw);
        break;
    }
    return value * factor + offset;
}

} // namespace

void DbcFrameDecoder::setMessages(const QVector<DbcMessage> &messages)
{
    m_messages = messages;
    m_byId.clear();
    m_plans.clear();
    m_steps.clear();
    m_ranges.clear();
    size_t widest = 0;
    for (int mi = 0; mi < m_messages.size(); ++mi) {
        const DbcMessage &msg = m_messages.at(mi);
        Plan plan{msg.sizeBytes, int(m_steps.size()), 0};
        if (!m_byId.contains(msg.uniqueId()))
            m_byId.insert(msg.uniqueId(), mi);

        // Place the signals so that each multiplexer comes before the signals it selects.
        const QVector<DbcSignal> &list = msg.signalList;
        std::vector<int> stepOf(size_t(list.size()), -1);
        for (bool placed = true; placed;) {
            placed = false;
            for (int si = 0; si < list.size(); ++si) {
                const DbcSignal &sig = list.at(si);
                if (!sig.valid || stepOf[size_t(si)] >= 0)
                    continue;
                const int sw = sig.muxSwitchIndex;
                if (sw >= 0 && stepOf[size_t(sw)] < 0)
                    continue;
                Step step{};
                step.signalIndex = si;
                step.switchStep = sw >= 0 ? stepOf[size_t(sw)] - plan.firstStep : -1;
                step.rangeBegin = int(m_ranges.size());
                if (sw >= 0) {
                    if (sig.muxRanges.isEmpty())
                        m_ranges.push_back(DbcSignal::MuxRange{sig.muxValue, sig.muxValue});
                    for (const DbcSignal::MuxRange &range : sig.muxRanges)
                        m_ranges.push_back(range);
                }
                step.rangeEnd = int(m_ranges.size());
                step.motorola = sig.byteOrder == DbcSignal::ByteOrder::Motorola;
                step.isSigned = sig.isSigned;
                step.valueType = sig.valueType;
                step.bitLength = sig.bitLength;
                step.startBit = step.motorola ? (sig.startBit / 8) * 8 + (7 - sig.startBit % 8) : sig.startBit;
                step.shift = step.motorola ? 64 - step.startBit - sig.bitLength : sig.startBit;
                step.mask = sig.bitLength >= 64 ? ~quint64(0) : (quint64(1) << sig.bitLength) - 1;
                step.factor = sig.factor;
                step.offset = sig.offset;
                stepOf[size_t(si)] = int(m_steps.size());
                m_steps.push_back(step);
                placed = true;
            }
        }
        plan.endStep = int(m_steps.size());
        widest = std::max(widest, size_t(plan.endStep - plan.firstStep));
        m_plans.push_back(plan);
    }
    m_raw.assign(widest, 0);
    m_present.assign(widest, 0);
}

quint64 DbcFrameDecoder::extract(const Step &step, const quint8 *data, quint64 intelWord, quint64 motorolaWord,
                                 bool wide) const
{
    if (!wide)
        return ((step.motorola ? motorolaWord : intelWord) >> step.shift) & step.mask;
    // Payloads above 8 bytes (CAN FD): bit by bit.
    quint64 raw = 0;
    if (step.motorola) {
        for (int i = 0; i < step.bitLength; ++i) {
            const int pos = step.startBit + i;
            raw = (raw << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
        }
    } else {
        for (int i = 0; i < step.bitLength; ++i) {
            const int pos = step.startBit + i;
            raw |= quint64((data[pos / 8] >> (pos % 8)) & 1u) << i;
        }
    }
    return raw;
}

int DbcFrameDecoder::decode(quint32 frameId, const quint8 *data, int size, std::vector<DbcDecodedValue> &values) const
{
    values.clear();
    if (frameId > kMaxFrameId)
        return -1;
    const int mi = indexOf(frameId);
    if (mi < 0)
        return -1;
    const Plan &plan = m_plans[size_t(mi)];
    if (size != plan.sizeBytes)
        return -1;

    const bool wide = size > 8;
    quint64 intelWord = 0;
    quint64 motorolaWord = 0;
    if (!wide) {
        for (int i = 0; i < size; ++i) {
            intelWord |= quint64(data[i]) << (8 * i);
            motorolaWord |= quint64(data[i]) << (56 - 8 * i);
        }
    }
    const Step *steps = m_steps.data() + plan.firstStep;
    const int count = plan.endStep - plan.firstStep;
    for (int k = 0; k < count; ++k) {
        const Step &step = steps[k];
        m_present[size_t(k)] = 0;
        if (step.switchStep >= 0) {
            // Multiplexer values compare as raw values; a negative one selects nothing.
            if (!m_present[size_t(step.switchStep)])
                continue;
            const Step &sw = steps[step.switchStep];
            const quint64 selector = m_raw[size_t(step.switchStep)];
            if (sw.isSigned && qint64(selector) < 0)
                continue;
            bool selected = false;
            for (int r = step.rangeBegin; r < step.rangeEnd && !selected; ++r)
                selected = selector >= m_ranges[size_t(r)].from && selector <= m_ranges[size_t(r)].to;
            if (!selected)
                continue;
        }
        quint64 raw = extract(step, data, intelWord, motorolaWord, wide);
        if (step.isSigned && step.valueType == DbcSignal::ValueType::Integer && step.bitLength < 64
            && ((raw >> (step.bitLength - 1)) & 1u))
            raw |= ~step.mask;
        m_raw[size_t(k)] = raw;
        m_present[size_t(k)] = 1;
        values.push_back(DbcDecodedValue{step.signalIndex,
                                         physical(raw, step.isSigned, step.valueType, step.factor, step.offset)});
    }
    return mi;
}
