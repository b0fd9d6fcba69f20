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
constexpr qsizetype kQuotedInWarning = 32; // of text from the file that a warning repeats

bool tooLong(QByteArrayView name)
{
    return name.size() > DbcParser::kMaxNameLength;
}

// The characters of text from the file: in UTF-8 every byte but the continuation bytes starts one, in a
// single-byte code page every byte is one.
qsizetype characterCount(QByteArrayView text, bool utf8)
{
    if (!utf8)
        return text.size();
    return std::count_if(text.begin(), text.end(), [](char c) { return (uchar(c) & 0xC0) != 0x80; });
}

// Text from the file repeated in a warning, cut short: a warning never holds more than a piece of a line,
// however long the line.
QString excerpt(QByteArrayView text)
{
    if (text.size() <= kQuotedInWarning)
        return QString::fromLatin1(text);
    return QString::fromLatin1(text.first(kQuotedInWarning)) + QStringLiteral("...");
}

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
    // The identifier is a view into the line: nothing is copied before its length is known.
    bool identifier(QByteArrayView &out)
    {
        skipBlanks();
        if (p >= end || !isIdentStart(*p))
            return false;
        const char *start = p;
        while (p < end && isIdentChar(*p))
            ++p;
        out = QByteArrayView(start, p - start);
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
    // A quoted string; \" and \\ are escapes. Of a string longer than maxBytes only the first maxBytes are
    // kept, and cut says so.
    bool quoted(QByteArray &out, qsizetype maxBytes, bool &cut)
    {
        if (!consume('"'))
            return false;
        out.clear();
        cut = false;
        while (p < end) {
            char c = *p++;
            if (c == '"')
                return true;
            if (c == '\\' && p < end)
                c = *p++;
            if (out.size() < maxBytes)
                out.append(c);
            else
                cut = true;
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
    QByteArray signalName; // at most kMaxNameLength
    int type;
};

struct PendingMux
{
    int line;
    quint32 uniqueId;
    QByteArray signalName; // both at most kMaxNameLength
    QByteArray switchName;
    QVector<DbcSignal::MuxRange> ranges;
};

class Parser
{
public:
    Parser(const QByteArray &text, int maxEntries) : m_text(text), m_maxEntries(maxEntries)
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
        if (++m_result.entries <= m_maxEntries)
            return true;
        m_result.error = QStringLiteral("more than %1 messages, signals and signal statements").arg(m_maxEntries);
        m_result.tooManyEntries = true;
        return false;
    }
    void warn(int line, const QString &text)
    {
        warn(line, [&text] { return text; });
    }
    // The text is made only for a warning that is kept: a file of bad lines costs no text for the rest.
    template <typename MakeText>
    void warn(int line, MakeText makeText)
    {
        if (m_result.warnings.size() < DbcParseResult::kKeptWarnings)
            m_result.warnings.append(DbcWarning{line, makeText()});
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
    const int m_maxEntries;
    bool m_utf8 = true;
    DbcParseResult m_result;
    QHash<quint32, int> m_byUniqueId;
    std::vector<std::unique_ptr<SignalNames>> m_names; // per message, made once the file is read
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
    QByteArrayView name;
    int size = 0;
    if (!s.unsignedNumber(id, 0xFFFFFFFFu) || !s.identifier(name) || !s.consume(':') || !s.smallNumber(size)) {
        warn(line, QStringLiteral("malformed message line skipped"));
        return;
    }
    QByteArrayView transmitter;
    s.identifier(transmitter);
    if (tooLong(name) || tooLong(transmitter)) {
        warn(line, [&] {
            return QStringLiteral("message %1 skipped: a name longer than %2 characters")
                .arg(excerpt(name))
                .arg(DbcParser::kMaxNameLength);
        });
        return;
    }
    if (size > kMaxMessageBytes) {
        warn(line, [&] {
            return QStringLiteral("message %1 skipped: %2 bytes is more than a CAN frame holds")
                .arg(QString::fromLatin1(name))
                .arg(size);
        });
        return;
    }
    if (name == kIndependentSignalsMessage)
        return; // the pseudo-message of signals without a message: describes no frame
    DbcMessage msg;
    msg.rawId = quint32(id);
    msg.name = QString::fromLatin1(name);
    msg.sizeBytes = size;
    msg.transmitter = QString::fromLatin1(transmitter);
    const auto seen = m_byUniqueId.constFind(msg.uniqueId());
    if (seen != m_byUniqueId.constEnd()) {
        warn(line, [&] {
            return QStringLiteral("message %1 skipped: id 0x%2 is already message %3")
                .arg(msg.name)
                .arg(msg.uniqueId(), 0, 16)
                .arg(m_result.messages.at(*seen).name);
        });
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
    QByteArrayView name;
    if (!s.identifier(name)) {
        warn(line, QStringLiteral("malformed signal line skipped"));
        return;
    }
    if (tooLong(name)) {
        warn(line, [&] {
            return QStringLiteral("signal %1 skipped: a name longer than %2 characters")
                .arg(excerpt(name))
                .arg(DbcParser::kMaxNameLength);
        });
        return;
    }
    if (!s.peek(':')) {
        // Multiplexing: "M", "m<n>" or "m<n>M".
        const QByteArrayView mux = s.word();
        bool ok = mux == "M";
        if (ok) {
            sig.multiplex = DbcSignal::Multiplex::Switch;
        } else if (mux.size() >= 2 && mux.at(0) == 'm') {
            QByteArrayView digits = mux.sliced(1);
            const bool alsoSwitch = digits.endsWith('M');
            if (alsoSwitch)
                digits.chop(1);
            Scanner d{digits.data(), digits.data() + digits.size()};
            quint64 value = 0;
            ok = d.unsignedNumber(value, ~quint64(0)) && d.atEnd();
            sig.muxValue = value;
            sig.multiplex = alsoSwitch ? DbcSignal::Multiplex::MultiplexedSwitch : DbcSignal::Multiplex::Multiplexed;
        }
        if (!ok) {
            warn(line, [&] {
                return QStringLiteral("signal %1 skipped: unknown multiplexing \"%2\"")
                    .arg(QString::fromLatin1(name), excerpt(mux));
            });
            return;
        }
    }
    char order = 0;
    char sign = 0;
    QByteArray unit;
    bool unitCut = false;
    // The bound counts characters; kMaxNameLength of them take at most four bytes each in UTF-8.
    const bool ok = s.consume(':') && s.smallNumber(sig.startBit) && s.consume('|') && s.smallNumber(sig.bitLength)
                    && s.consume('@') && s.p < s.end && ((order = *s.p++) == '0' || order == '1') && s.p < s.end
                    && ((sign = *s.p++) == '+' || sign == '-') && s.consume('(') && s.real(sig.factor)
                    && s.consume(',') && s.real(sig.offset) && s.consume(')') && s.consume('[')
                    && s.real(sig.minimum, true) && s.consume('|') && s.real(sig.maximum, true) && s.consume(']')
                    && s.quoted(unit, 4 * DbcParser::kMaxNameLength, unitCut);
    if (!ok) {
        warn(line, QStringLiteral("malformed signal line skipped"));
        return;
    }
    if (unitCut || characterCount(unit, m_utf8) > DbcParser::kMaxNameLength) {
        warn(line, [&] {
            return QStringLiteral("signal %1 skipped: a unit longer than %2 characters")
                .arg(QString::fromLatin1(name))
                .arg(DbcParser::kMaxNameLength);
        });
        return;
    }
    sig.name = QString::fromLatin1(name);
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
    QByteArrayView name;
    int type = 0;
    if (!s.unsignedNumber(id, 0xFFFFFFFFu) || !s.identifier(name) || !s.consume(':') || !s.smallNumber(type)
        || type > 2) {
        warn(line, QStringLiteral("malformed SIG_VALTYPE_ line skipped"));
        return;
    }
    if (tooLong(name)) {
        warn(line, [&] {
            return QStringLiteral("SIG_VALTYPE_ line skipped: a name longer than %1 characters")
                .arg(DbcParser::kMaxNameLength);
        });
        return;
    }
    if (!keep())
        return;
    m_valueTypes.append(PendingValueType{line, quint32(id) & DbcMessage::kUniqueIdMask, name.toByteArray(), type});
}

void Parser::multiplexValues(int line, Scanner s)
{
    PendingMux mux;
    mux.line = line;
    quint64 id = 0;
    QByteArrayView signalName;
    QByteArrayView switchName;
    bool ok = s.unsignedNumber(id, 0xFFFFFFFFu) && s.identifier(signalName) && s.identifier(switchName);
    if (ok && (tooLong(signalName) || tooLong(switchName))) {
        warn(line, [&] {
            return QStringLiteral("SG_MUL_VAL_ line skipped: a name longer than %1 characters")
                .arg(DbcParser::kMaxNameLength);
        });
        return;
    }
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
    mux.signalName = signalName.toByteArray();
    mux.switchName = switchName.toByteArray();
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
    warn(line, [&] {
        return QStringLiteral("%1 for unknown signal %2 of message 0x%3 skipped")
            .arg(QLatin1String(what), QString::fromLatin1(name))
            .arg(uniqueId, 0, 16);
    });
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
    // Why a signal cannot be decoded; the warning's text is made only if the warning is kept.
    enum class Reason : quint8 {
        None,
        Length,
        Outside,
        FloatLength,
        DoubleLength,
        SecondName,
        NotAMultiplexer,
        MultiplexesItself,
        NoSingleMultiplexer,
        Loop,
        MultiplexerUndecodable,
    };
    QVector<DbcSignal> &list = msg.signalList;
    const int messageBits = msg.sizeBytes * 8;
    std::vector<Reason> reasons(size_t(list.size()), Reason::None);
    const auto reasonOf = [&reasons](int i) -> Reason & { return reasons[size_t(i)]; };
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
            reasonOf(i) = Reason::Length;
        else if (sig.startBit >= messageBits || lastBit > messageBits)
            reasonOf(i) = Reason::Outside;
        else if (sig.valueType == DbcSignal::ValueType::Float && sig.bitLength != 32)
            reasonOf(i) = Reason::FloatLength;
        else if (sig.valueType == DbcSignal::ValueType::Double && sig.bitLength != 64)
            reasonOf(i) = Reason::DoubleLength;
        else if (names.first(sig.name) != i)
            reasonOf(i) = Reason::SecondName;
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
            if (!isSwitch && reasonOf(i) == Reason::None)
                reasonOf(i) = Reason::NotAMultiplexer;
            sig.muxSwitchIndex = isSwitch && sw != i ? sw : -1;
            if (sw == i && reasonOf(i) == Reason::None)
                reasonOf(i) = Reason::MultiplexesItself;
        } else {
            if (plainSwitchCount == 1)
                sig.muxSwitchIndex = plainSwitch;
            else if (reasonOf(i) == Reason::None)
                reasonOf(i) = Reason::NoSingleMultiplexer;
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
        while (at >= 0 && state[size_t(at)] == Open && reasonOf(at) == Reason::None) {
            state[size_t(at)] = OnWalk;
            walk.push_back(at);
            at = list.at(at).muxSwitchIndex;
        }
        if (at >= 0 && state[size_t(at)] == OnWalk) {
            // The walk came back to itself: from there on it is a loop.
            for (auto loop = std::find(walk.begin(), walk.end(), at); loop != walk.end(); ++loop) {
                reasonOf(*loop) = Reason::Loop;
                state[size_t(*loop)] = Decided;
            }
        }
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (state[size_t(*it)] == Decided)
                continue;
            const int sw = list.at(*it).muxSwitchIndex;
            if (sw >= 0 && reasonOf(sw) != Reason::None)
                reasonOf(*it) = Reason::MultiplexerUndecodable;
            state[size_t(*it)] = Decided;
        }
        state[size_t(i)] = Decided;
    }
    const auto reasonText = [&](int i) {
        const DbcSignal &sig = list.at(i);
        switch (reasonOf(i)) {
        case Reason::Length:
            return QStringLiteral("a length of %1 bits").arg(sig.bitLength);
        case Reason::Outside:
            return QStringLiteral("bits outside the %1-byte message").arg(msg.sizeBytes);
        case Reason::FloatLength:
            return QStringLiteral("a float that is not 32 bits");
        case Reason::DoubleLength:
            return QStringLiteral("a double that is not 64 bits");
        case Reason::SecondName:
            return QStringLiteral("a second signal of that name");
        case Reason::NotAMultiplexer:
            return QStringLiteral("multiplexer %1 is not a multiplexer of the message").arg(sig.muxSwitchName);
        case Reason::MultiplexesItself:
            return QStringLiteral("a signal that multiplexes itself");
        case Reason::NoSingleMultiplexer:
            return QStringLiteral("no single multiplexer in the message");
        case Reason::Loop:
            return QStringLiteral("multiplexers that select one another");
        case Reason::MultiplexerUndecodable:
            return QStringLiteral("multiplexer %1 cannot be decoded").arg(list.at(sig.muxSwitchIndex).name);
        case Reason::None:
            break;
        }
        return QString();
    };
    for (int i = 0; i < list.size(); ++i) {
        list[i].valid = reasonOf(i) == Reason::None;
        if (!list.at(i).valid) {
            warn(lines.at(i), [&] {
                return QStringLiteral("signal %1.%2 cannot be decoded: %3")
                    .arg(msg.name, list.at(i).name, reasonText(i));
            });
        }
    }
}

} // namespace

DbcParseResult DbcParser::parse(const QByteArray &text, int maxEntries)
{
    return Parser(text, std::min(maxEntries, kMaxEntries)).run();
}
