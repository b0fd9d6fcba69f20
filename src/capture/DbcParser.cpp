#include "DbcParser.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kMaxMessageBytes = 64; // CAN FD
constexpr qsizetype kUtf8CheckChunk = 1 << 16; // the check decodes in pieces, so it never holds the whole text twice
constexpr char kIndependentSignalsMessage[] = "VECTOR__INDEPENDENT_SIG_MSG";

bool isIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// A cursor over one line. Every read skips blanks first and leaves the cursor unchanged on failure only
// where the caller needs to try an alternative.
struct Scanner
{
    const char *p;
    const char *end;

    void skipBlanks()
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    bool atEnd()
    {
        skipBlanks();
        return p >= end;
    }
    bool peek(char c)
    {
        skipBlanks();
        return p < end && *p == c;
    }
    bool consume(char c)
    {
        if (!peek(c))
            return false;
        ++p;
        return true;
    }
    QByteArrayView word()
    {
        skipBlanks();
        const char *start = p;
        while (p < end && *p != ' ' && *p != '\t')
            ++p;
        return QByteArrayView(start, p - start);
    }
    bool identifier(QByteArray &out)
    {
        skipBlanks();
        if (p >= end || !isIdentStart(*p))
            return false;
        const char *start = p;
        while (p < end && isIdentChar(*p))
            ++p;
        out = QByteArray(start, int(p - start));
        return true;
    }
    bool unsignedNumber(quint64 &out, quint64 max)
    {
        skipBlanks();
        const char *start = p;
        quint64 value = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            const unsigned digit = unsigned(*p - '0');
            if (value > (max - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++p;
        }
        out = value;
        return p > start;
    }
    bool smallNumber(int &out)
    {
        quint64 value = 0;
        if (!unsignedNumber(value, 0xFFFF))
            return false;
        out = int(value);
        return true;
    }
    // A real number as DBC writes them ("1", "-0.5", "1E-005"). Beyond the range of a double it is only
    // taken where allowed (limits), as an infinity or zero.
    bool real(double &out, bool allowOutOfRange = false)
    {
        skipBlanks();
        const char *start = p;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.' || *p == 'e' || *p == 'E'))
            ++p;
        const char *first = start;
        if (first < p && *first == '+')
            ++first;
        if (first == p)
            return false;
        double value = 0.0;
        const auto result = std::from_chars(first, p, value);
        if (result.ptr != p)
            return false;
        if (result.ec == std::errc::result_out_of_range && allowOutOfRange) {
            const char *e = std::find_if(first, p, [](char c) { return c == 'e' || c == 'E'; });
            const bool tiny = e + 1 < p && e[1] == '-';
            value = tiny ? 0.0 : (*first == '-' ? -HUGE_VAL : HUGE_VAL);
        } else if (result.ec != std::errc() || !std::isfinite(value)) {
            return false;
        }
        out = value;
        return true;
    }
    // A quoted string; \" and \\ are escapes.
    bool quoted(QByteArray &out)
    {
        if (!consume('"'))
            return false;
        out.clear();
        while (p < end) {
            const char c = *p++;
            if (c == '"')
                return true;
            if (c == '\\' && p < end)
                out.append(*p++);
            else
                out.append(c);
        }
        return false;
    }
};

// Whether a quoted string is open at the end of the line, given whether one was open at its start.
bool stringOpenAfter(const char *p, const char *end, bool open)
{
    for (; p < end; ++p) {
        if (*p == '\\' && open && p + 1 < end)
            ++p;
        else if (*p == '"')
            open = !open;
    }
    return open;
}

// The signals of one message in order of name, to find the first signal of a name by binary search rather
// than by a hash: Qt's string hash costs more than the rest of the parse, and no set of names, however
// chosen, makes a search slow.
class SignalNames
{
public:
    explicit SignalNames(const QVector<DbcSignal> &list) : m_list(list), m_order(size_t(list.size()))
    {
        std::iota(m_order.begin(), m_order.end(), 0);
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&list](int a, int b) { return list.at(a).name < list.at(b).name; });
    }
    // The position of the first signal of that name, or -1.
    int first(QStringView name) const
    {
        const auto at = std::lower_bound(m_order.begin(), m_order.end(), name,
                                         [this](int i, QStringView n) { return QStringView(m_list.at(i).name) < n; });
        return at != m_order.end() && m_list.at(*at).name == name ? *at : -1;
    }

private:
    const QVector<DbcSignal> &m_list; // only the names are read; they do not change once the file is read
    std::vector<int> m_order;
};

struct PendingValueType
{
    int line;
    quint32 uniqueId;
    QByteArray signalName;
    int type;
};

struct PendingMux
{
    int line;
    quint32 uniqueId;
    QByteArray signalName;
    QByteArray switchName;
    QVector<DbcSignal::MuxRange> ranges;
};

class Parser
{
public:
    explicit Parser(const QByteArray &text) : m_text(text)
    {
        // DBC files come as UTF-8 or in a Windows code page; anything that is not valid UTF-8 is read as
        // Latin-1 so that no byte is lost.
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder converts only when its result is taken as a string; the string is then dropped.
        for (qsizetype at = 0; at < text.size() && !utf8.hasError(); at += kUtf8CheckChunk)
            (void)QString(utf8(QByteArrayView(text).sliced(at, std::min(kUtf8CheckChunk, text.size() - at))));
        m_utf8 = !utf8.hasError();
    }

    DbcParseResult run();

private:
    QString toText(const QByteArray &bytes) const
    {
        return m_utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // Counts what the parse keeps; false (and the file refused) once that is more than it may keep.
    bool keep()
    {
        if (++m_entries <= DbcParser::kMaxEntries)
            return true;
        m_result.error =
            QStringLiteral("more than %1 messages, signals and signal statements").arg(DbcParser::kMaxEntries);
        return false;
    }
    void warn(int line, const QString &text)
    {
        if (m_result.warnings.size() < DbcParseResult::kKeptWarnings)
            m_result.warnings.append(DbcWarning{line, text});
        ++m_result.warningCount;
    }

    void message(int line, Scanner s);
    void signal(int line, Scanner s);
    void valueType(int line, Scanner s);
    void multiplexValues(int line, Scanner s);
    void finish();
    void finishMessage(DbcMessage &msg, const SignalNames &names, const QVector<int> &lines);
    const SignalNames &namesOf(int message);
    DbcSignal *findSignal(int line, quint32 uniqueId, const QByteArray &name, const char *what);

    const QByteArray &m_text;
    bool m_utf8 = true;
    DbcParseResult m_result;
    QHash<quint32, int> m_byUniqueId;
    std::vector<std::unique_ptr<SignalNames>> m_names; // per message, made once the file is read
    qsizetype m_entries = 0;
    QVector<QVector<int>> m_signalLines; // per message, the line of each signal
    int m_current = -1;                  // message that takes the next SG_ lines
    bool m_skippingMessage = false;      // the current BO_ was skipped: its SG_ lines go silently
    QVector<PendingValueType> m_valueTypes;
    QVector<PendingMux> m_muxes;
};

DbcParseResult Parser::run()
{
    const char *p = m_text.constData();
    const char *end = p + m_text.size();
    int line = 0;
    bool inString = false;   // inside a quoted string that began on an earlier line
    bool inNamespace = false; // the indented keyword list after "NS_ :"
    while (p < end && m_result.error.isEmpty()) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *next = eol ? eol + 1 : end;
        const char *lineEnd = eol ? eol : end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        ++line;
        const char *lineStart = p;
        p = next;

        if (inString) {
            inString = stringOpenAfter(lineStart, lineEnd, true);
            continue;
        }
        Scanner s{lineStart, lineEnd};
        if (s.atEnd())
            continue;
        const bool indented = *lineStart == ' ' || *lineStart == '\t';
        if (inNamespace) {
            if (indented)
                continue;
            inNamespace = false;
        }
        const QByteArrayView keyword = s.word();
        if (keyword == "BO_") {
            message(line, s);
        } else if (keyword == "SG_") {
            signal(line, s);
        } else if (keyword == "SIG_VALTYPE_") {
            if (!s.atEnd())
                valueType(line, s);
        } else if (keyword == "SG_MUL_VAL_") {
            if (!s.atEnd())
                multiplexValues(line, s);
        } else {
            // Comments, attributes, value tables and the rest: passed over, including any quoted text that
            // continues on the following lines.
            if (keyword == "NS_")
                inNamespace = true;
            inString = stringOpenAfter(lineStart, lineEnd, false);
            if (keyword != "BO_TX_BU_" && !indented)
                m_current = -1;
        }
    }
    if (!m_result.error.isEmpty()) {
        m_result.messages.clear();
        return std::move(m_result);
    }
    finish();
    return std::move(m_result);
}

void Parser::message(int line, Scanner s)
{
    m_current = -1;
    m_skippingMessage = true;
    quint64 id = 0;
    QByteArray name;
    int size = 0;
    if (!s.unsignedNumber(id, 0xFFFFFFFFu) || !s.identifier(name) || !s.consume(':') || !s.smallNumber(size)) {
        warn(line, QStringLiteral("malformed message line skipped"));
        return;
    }
    if (size > kMaxMessageBytes) {
        warn(line, QStringLiteral("message %1 skipped: %2 bytes is more than a CAN frame holds")
                       .arg(QString::fromLatin1(name))
                       .arg(size));
        return;
    }
    if (name == kIndependentSignalsMessage)
        return; // the pseudo-message of signals without a message: describes no frame
    DbcMessage msg;
    msg.rawId = quint32(id);
    msg.name = QString::fromLatin1(name);
    msg.sizeBytes = size;
    QByteArray transmitter;
    if (s.identifier(transmitter))
        msg.transmitter = QString::fromLatin1(transmitter);
    const auto seen = m_byUniqueId.constFind(msg.uniqueId());
    if (seen != m_byUniqueId.constEnd()) {
        warn(line, QStringLiteral("message %1 skipped: id 0x%2 is already message %3")
                       .arg(msg.name)
                       .arg(msg.uniqueId(), 0, 16)
                       .arg(m_result.messages.at(*seen).name));
        return;
    }
    if (!keep())
        return;
    m_byUniqueId.insert(msg.uniqueId(), m_result.messages.size());
    m_result.messages.append(msg);
    m_signalLines.append(QVector<int>());
    m_current = m_result.messages.size() - 1;
    m_skippingMessage = false;
}

void Parser::signal(int line, Scanner s)
{
    if (m_current < 0) {
        if (!m_skippingMessage)
            warn(line, QStringLiteral("signal outside a message skipped"));
        return;
    }
    DbcSignal sig;
    QByteArray name;
    if (!s.identifier(name)) {
        warn(line, QStringLiteral("malformed signal line skipped"));
        return;
    }
    sig.name = QString::fromLatin1(name);
    if (!s.peek(':')) {
        // Multiplexing: "M", "m<n>" or "m<n>M".
        const QByteArray mux = s.word().toByteArray();
        bool ok = mux == "M";
        if (ok) {
            sig.multiplex = DbcSignal::Multiplex::Switch;
        } else if (mux.size() >= 2 && mux.at(0) == 'm') {
            QByteArray digits = mux.mid(1);
            const bool alsoSwitch = digits.endsWith('M');
            if (alsoSwitch)
                digits.chop(1);
            Scanner d{digits.constData(), digits.constData() + digits.size()};
            quint64 value = 0;
            ok = d.unsignedNumber(value, ~quint64(0)) && d.atEnd();
            sig.muxValue = value;
            sig.multiplex = alsoSwitch ? DbcSignal::Multiplex::MultiplexedSwitch : DbcSignal::Multiplex::Multiplexed;
        }
        if (!ok) {
            warn(line, QStringLiteral("signal %1 skipped: unknown multiplexing \"%2\"")
                           .arg(sig.name, QString::fromLatin1(mux)));
            return;
        }
    }
    char order = 0;
    char sign = 0;
    QByteArray unit;
    const bool ok = s.consume(':') && s.smallNumber(sig.startBit) && s.consume('|') && s.smallNumber(sig.bitLength)
                    && s.consume('@') && s.p < s.end && ((order = *s.p++) == '0' || order == '1') && s.p < s.end
                    && ((sign = *s.p++) == '+' || sign == '-') && s.consume('(') && s.real(sig.factor)
                    && s.consume(',') && s.real(sig.offset) && s.consume(')') && s.consume('[')
                    && s.real(sig.minimum, true) && s.consume('|') && s.real(sig.maximum, true) && s.consume(']')
                    && s.quoted(unit);
    if (!ok) {
        warn(line, QStringLiteral("malformed signal line skipped"));
        return;
    }
    sig.byteOrder = order == '1' ? DbcSignal::ByteOrder::Intel : DbcSignal::ByteOrder::Motorola;
    sig.isSigned = sign == '-';
    sig.unit = toText(unit);
    if (!keep())
        return;
    m_result.messages[m_current].signalList.append(sig);
    m_signalLines[m_current].append(line);
}

void Parser::valueType(int line, Scanner s)
{
    quint64 id = 0;
    QByteArray name;
    int type = 0;
    if (!s.unsignedNumber(id, 0xFFFFFFFFu) || !s.identifier(name) || !s.consume(':') || !s.smallNumber(type)
        || type > 2) {
        warn(line, QStringLiteral("malformed SIG_VALTYPE_ line skipped"));
        return;
    }
    if (!keep())
        return;
    m_valueTypes.append(PendingValueType{line, quint32(id) & DbcMessage::kUniqueIdMask, name, type});
}

void Parser::multiplexValues(int line, Scanner s)
{
    PendingMux mux;
    mux.line = line;
    quint64 id = 0;
    bool ok = s.unsignedNumber(id, 0xFFFFFFFFu) && s.identifier(mux.signalName) && s.identifier(mux.switchName);
    while (ok) {
        DbcSignal::MuxRange range;
        ok = s.unsignedNumber(range.from, ~quint64(0)) && s.consume('-') && s.unsignedNumber(range.to, ~quint64(0))
             && range.from <= range.to;
        if (ok && !keep())
            return;
        if (ok)
            mux.ranges.append(range);
        if (!s.consume(','))
            break;
    }
    if (!ok || mux.ranges.isEmpty()) {
        warn(line, QStringLiteral("malformed SG_MUL_VAL_ line skipped"));
        return;
    }
    mux.uniqueId = quint32(id) & DbcMessage::kUniqueIdMask;
    if (!keep())
        return;
    m_muxes.append(mux);
}

// The first signal of that name, as the statements mean it.
DbcSignal *Parser::findSignal(int line, quint32 uniqueId, const QByteArray &name, const char *what)
{
    const auto msg = m_byUniqueId.constFind(uniqueId);
    if (msg != m_byUniqueId.constEnd()) {
        const int at = namesOf(*msg).first(QString::fromLatin1(name));
        if (at >= 0)
            return &m_result.messages[*msg].signalList[at];
    }
    warn(line, QStringLiteral("%1 for unknown signal %2 of message 0x%3 skipped")
                   .arg(QLatin1String(what), QString::fromLatin1(name))
                   .arg(uniqueId, 0, 16));
    return nullptr;
}

const SignalNames &Parser::namesOf(int message)
{
    if (m_names.empty())
        m_names.resize(size_t(m_result.messages.size()));
    std::unique_ptr<SignalNames> &names = m_names[size_t(message)];
    if (!names)
        names = std::make_unique<SignalNames>(m_result.messages.at(message).signalList);
    return *names;
}

void Parser::finish()
{
    for (const PendingValueType &vt : qAsConst(m_valueTypes)) {
        if (DbcSignal *sig = findSignal(vt.line, vt.uniqueId, vt.signalName, "SIG_VALTYPE_")) {
            sig->valueType = vt.type == 1   ? DbcSignal::ValueType::Float
                             : vt.type == 2 ? DbcSignal::ValueType::Double
                                            : DbcSignal::ValueType::Integer;
        }
    }
    for (const PendingMux &mux : qAsConst(m_muxes)) {
        if (DbcSignal *sig = findSignal(mux.line, mux.uniqueId, mux.signalName, "SG_MUL_VAL_")) {
            sig->muxSwitchName = QString::fromLatin1(mux.switchName);
            sig->muxRanges = mux.ranges;
        }
    }
    for (int i = 0; i < m_result.messages.size(); ++i)
        finishMessage(m_result.messages[i], namesOf(i), m_signalLines.at(i));
}

// Decides which signals can be decoded: bits inside the message, a length that fits the value type, a
// unique name, and a multiplexer that exists and is itself decodable.
void Parser::finishMessage(DbcMessage &msg, const SignalNames &names, const QVector<int> &lines)
{
    QVector<DbcSignal> &list = msg.signalList;
    const int messageBits = msg.sizeBytes * 8;
    QVector<QString> reasons(list.size());
    int plainSwitch = -1;
    int plainSwitchCount = 0;
    for (int i = 0; i < list.size(); ++i) {
        const DbcSignal &sig = list.at(i);
        if (sig.multiplex == DbcSignal::Multiplex::Switch) {
            plainSwitch = i;
            ++plainSwitchCount;
        }
        const int lastBit = sig.byteOrder == DbcSignal::ByteOrder::Intel
                                ? sig.startBit + sig.bitLength
                                : (sig.startBit / 8) * 8 + (7 - sig.startBit % 8) + sig.bitLength;
        if (sig.bitLength < 1 || sig.bitLength > 64)
            reasons[i] = QStringLiteral("a length of %1 bits").arg(sig.bitLength);
        else if (sig.startBit >= messageBits || lastBit > messageBits)
            reasons[i] = QStringLiteral("bits outside the %1-byte message").arg(msg.sizeBytes);
        else if (sig.valueType == DbcSignal::ValueType::Float && sig.bitLength != 32)
            reasons[i] = QStringLiteral("a float that is not 32 bits");
        else if (sig.valueType == DbcSignal::ValueType::Double && sig.bitLength != 64)
            reasons[i] = QStringLiteral("a double that is not 64 bits");
        else if (names.first(sig.name) != i)
            reasons[i] = QStringLiteral("a second signal of that name");
    }
    for (int i = 0; i < list.size(); ++i) {
        DbcSignal &sig = list[i];
        const bool multiplexed = sig.multiplex == DbcSignal::Multiplex::Multiplexed
                                 || sig.multiplex == DbcSignal::Multiplex::MultiplexedSwitch;
        if (!multiplexed)
            continue; // SG_MUL_VAL_ only qualifies multiplexed signals
        if (!sig.muxSwitchName.isEmpty()) {
            const int sw = names.first(sig.muxSwitchName);
            const bool isSwitch = sw >= 0 && (list.at(sw).multiplex == DbcSignal::Multiplex::Switch
                                              || list.at(sw).multiplex == DbcSignal::Multiplex::MultiplexedSwitch);
            if (!isSwitch && reasons.at(i).isEmpty())
                reasons[i] = QStringLiteral("multiplexer %1 is not a multiplexer of the message").arg(sig.muxSwitchName);
            sig.muxSwitchIndex = isSwitch && sw != i ? sw : -1;
            if (sw == i && reasons.at(i).isEmpty())
                reasons[i] = QStringLiteral("a signal that multiplexes itself");
        } else {
            if (plainSwitchCount == 1)
                sig.muxSwitchIndex = plainSwitch;
            else if (reasons.at(i).isEmpty())
                reasons[i] = QStringLiteral("no single multiplexer in the message");
        }
    }
    // A signal whose multiplexer cannot be decoded cannot be decoded either, and neither can multiplexers
    // that select one another in a loop. Each chain of multiplexers is walked once: a walk stops at the first
    // signal already decided, then decides the signals it passed, from the far end back.
    enum : char { Open, OnWalk, Decided };
    std::vector<char> state(size_t(list.size()), Open);
    std::vector<int> walk;
    for (int i = 0; i < list.size(); ++i) {
        walk.clear();
        int at = i;
        while (at >= 0 && state[size_t(at)] == Open && reasons.at(at).isEmpty()) {
            state[size_t(at)] = OnWalk;
            walk.push_back(at);
            at = list.at(at).muxSwitchIndex;
        }
        if (at >= 0 && state[size_t(at)] == OnWalk) {
            // The walk came back to itself: from there on it is a loop.
            for (auto loop = std::find(walk.begin(), walk.end(), at); loop != walk.end(); ++loop) {
                reasons[*loop] = QStringLiteral("multiplexers that select one another");
                state[size_t(*loop)] = Decided;
            }
        }
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (state[size_t(*it)] == Decided)
                continue;
            const int sw = list.at(*it).muxSwitchIndex;
            if (sw >= 0 && !reasons.at(sw).isEmpty())
                reasons[*it] = QStringLiteral("multiplexer %1 cannot be decoded").arg(list.at(sw).name);
            state[size_t(*it)] = Decided;
        }
        state[size_t(i)] = Decided;
    }
    for (int i = 0; i < list.size(); ++i) {
        list[i].valid = reasons.at(i).isEmpty();
        if (!list.at(i).valid) {
            warn(lines.at(i), QStringLiteral("signal %1.%2 cannot be decoded: %3")
                                  .arg(msg.name, list.at(i).name, reasons.at(i)));
        }
    }
}

} // namespace

DbcParseResult DbcParser::parse(const QByteArray &text)
{
    return Parser(text).run();
}
