#include "DeviceSeries.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

DeviceSeries deviceSeriesTable[kDeviceSeriesCount];
QStringList deviceSeriesNames;
int currentDeviceSeries = 0;

namespace {

// 32 sections of seven short lines take a few kilobytes; a file far past that is not a series file, and
// a FIFO or a device under the name would block start-up or never end.
constexpr qint64 kMaxCodeDefineBytes = 1 << 20;

bool isSectionHeader(const QString &line)
{
    return line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
}

} // namespace

// The identifier is whatever follows the first lower-case "x" ("stateId=0x181", "ID: 0x181"), or the whole
// line when there is none ("181"); the controller files use all three forms.
int parseSeriesId(const QString &line, bool *ok)
{
    const int x = line.indexOf(QLatin1Char('x'));
    const QString text = x < 0 ? line : line.mid(x + 1);
    bool converted = false;
    const int value = text.toInt(&converted, 16);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

// Only the one character after the first "=" counts, so "byte=12" reads as 1; indexes above 7 are refused.
int parseSeriesByte(const QString &line, bool *ok)
{
    const int eq = line.indexOf(QLatin1Char('='));
    const int at = eq < 0 ? 0 : eq + 1;
    const QChar c = at < line.size() ? line.at(at) : QChar();
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('7');
    if (ok)
        *ok = digit;
    return digit ? c.unicode() - '0' : 0;
}

namespace {

// The six value lines of a section, in file order.
enum class ValueKind { Id, Byte };
struct ValueLine
{
    ValueKind kind;
    int DeviceSeries::*field;
    const char *what;
};
const ValueLine kValueLines[] = {
    {ValueKind::Id, &DeviceSeries::stateId, "state-code identifier"},
    {ValueKind::Byte, &DeviceSeries::stateByte, "state-code byte index (0 to 7)"},
    {ValueKind::Id, &DeviceSeries::warnId, "warning-code identifier"},
    {ValueKind::Byte, &DeviceSeries::warnByte, "warning-code byte index (0 to 7)"},
    {ValueKind::Id, &DeviceSeries::errId, "error-code identifier"},
    {ValueKind::Byte, &DeviceSeries::errByte, "error-code byte index (0 to 7)"},
};

// A line as the log shows it: a line of any length may stand in the file, the log takes its beginning.
QString loggedText(const QString &line)
{
    constexpr qsizetype kLoggedChars = 200;
    return line.size() <= kLoggedChars ? line : line.left(kLoggedChars) + QStringLiteral("...");
}

// Reads the sections into the table, whatever the file holds.
void readCodeDefine(QFile &file)
{
    if (!file.exists()) {
        qDebug() << "No codeDefine.inf File";
        return;
    }
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxCodeDefineBytes) {
        qWarning() << "codeDefine.inf is not a regular file of at most" << kMaxCodeDefineBytes
                   << "bytes; the default series is used";
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    // The file as a user finds it, with the line, in each line logged.
    const QString path = info.absoluteFilePath();
    // Read no more than the size allowed, even if the file grows while it is read.
    QTextStream in(file.read(kMaxCodeDefineBytes));
    int lineNumber = 0;
    int k = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        if (!isSectionHeader(line))
            continue;
        if (k >= kDeviceSeriesCount) {
            // The table has room for 32 series; a longer file would offer names without records.
            qDebug() << "codeDefine.inf: more than" << kDeviceSeriesCount << "sections, the rest is ignored";
            break;
        }
        DeviceSeries &series = deviceSeriesTable[k];
        series.name = line.mid(1, line.size() - 2);
        deviceSeriesNames.append(series.name);
        // The six value lines are taken unconditionally, even when one of them looks like a header: a line
        // that gives no value still takes its place, and its value is 0. Each one is logged, since the
        // series would otherwise read its codes from frames of identifier 0 without a word.
        bool cut = false;
        for (const ValueLine &value : kValueLines) {
            if (cut || in.atEnd()) {
                series.*value.field = 0;
                if (!cut)
                    qWarning().noquote() << QStringLiteral("%1: the file ends after line %2, inside series \"%3\": "
                                                           "its %4 and the values after it are 0")
                                                .arg(path, QString::number(lineNumber), series.name,
                                                     QLatin1String(value.what));
                cut = true;
                continue;
            }
            const QString text = in.readLine();
            ++lineNumber;
            bool ok = false;
            series.*value.field = value.kind == ValueKind::Id ? parseSeriesId(text, &ok) : parseSeriesByte(text, &ok);
            const QString where = QStringLiteral("%1 line %2: ").arg(path, QString::number(lineNumber));
            if (isSectionHeader(text)) {
                // The series this header starts is lost: its own lines follow as lines between sections.
                qWarning().noquote() << where + QStringLiteral("the header \"%1\" is read as the %2 of series \"%3\"%4, "
                                                               "so series \"%5\" is not read")
                                                    .arg(loggedText(text), QLatin1String(value.what), series.name,
                                                         ok ? QString() : QStringLiteral(" (0 is used)"),
                                                         loggedText(text.mid(1, text.size() - 2)));
            } else if (text.trimmed().isEmpty()) {
                // Every value after it comes from the line after the one meant for it, whether that line
                // happens to give a value or not.
                qWarning().noquote() << where + QStringLiteral("a blank line is read as the %1 of series \"%2\" "
                                                               "(0 is used); its values after it are read one line "
                                                               "further down")
                                                    .arg(QLatin1String(value.what), series.name);
            } else if (!ok) {
                qWarning().noquote() << where + QStringLiteral("\"%1\" gives no %2 for series \"%3\"; 0 is used")
                                                    .arg(loggedText(text), QLatin1String(value.what), series.name);
            }
        }
        ++k;
    }
    file.close();
}

} // namespace

void loadCodeDefine()
{
    for (DeviceSeries &series : deviceSeriesTable)
        series = DeviceSeries();
    deviceSeriesNames.clear();

    QFile file(QStringLiteral("codeDefine.inf"));
    readCodeDefine(file);
    // Without a section the first record's defaults are in force: the series box offers that series by its
    // name rather than nothing.
    if (deviceSeriesNames.isEmpty())
        deviceSeriesNames.append(deviceSeriesTable[0].name);
}
