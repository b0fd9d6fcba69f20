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
int parseSeriesId(const QString &line)
{
    const int x = line.indexOf(QLatin1Char('x'));
    const QString text = x < 0 ? line : line.mid(x + 1);
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? value : 0;
}

// Only the one character after the first "=" counts, so "byte=12" reads as 1; indexes above 7 are refused.
int parseSeriesByte(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    const int at = eq < 0 ? 0 : eq + 1;
    if (at >= line.size())
        return 0;
    const QChar c = line.at(at);
    if (c < QLatin1Char('0') || c > QLatin1Char('7'))
        return 0;
    return c.unicode() - '0';
}

void loadCodeDefine()
{
    for (DeviceSeries &series : deviceSeriesTable)
        series = DeviceSeries();
    deviceSeriesNames.clear();

    QFile file(QStringLiteral("codeDefine.inf"));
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

    // Read no more than the size allowed, even if the file grows while it is read.
    QTextStream in(file.read(kMaxCodeDefineBytes));
    auto nextLine = [&in]() { return in.atEnd() ? QString() : in.readLine(); };
    int k = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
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
        // The six value lines are taken unconditionally, even when one of them looks like a header.
        series.stateId = parseSeriesId(nextLine());
        series.stateByte = parseSeriesByte(nextLine());
        series.warnId = parseSeriesId(nextLine());
        series.warnByte = parseSeriesByte(nextLine());
        series.errId = parseSeriesId(nextLine());
        series.errByte = parseSeriesByte(nextLine());
        ++k;
    }
    file.close();
}
