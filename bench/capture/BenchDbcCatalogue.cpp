// DBC catalogue figures, printed and not asserted: what loading costs in time and memory for files that are
// cheap on disk but were costly as a catalogue, and for a catalogue full to its bound.
//  - a message of a million-character name with 4,000 signals;
//  - a message of an 8-million-character name followed by 2,000 messages of its id;
//  - one DBC of 64 MiB (250,000 entries) named under 40 spellings, as a settings load names files;
//  - three files of 100,000 entries each whose every name and unit is 128 characters long (the catalogue at
//    its bound) and a fourth that no longer fits.
// Each case runs in a process of its own, so that its peak resident size is its own.
// Run: bench_dbc_catalogue. It works in a temporary directory and writes about 350 MB there.

#include "BenchStatus.h"
#include "DbcManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kNameBound = 128;


QString write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

QByteArray padded(const QByteArray &start, char fill)
{
    return start + QByteArray(kNameBound - start.size(), fill);
}

// Writes the files of a case and gives the paths to load, in order.
QStringList prepare(const QString &kind, const QDir &dir)
{
    if (kind == "huge-name") {
        QByteArray text = "BO_ 1 " + QByteArray(1000000, 'M') + ": 8 E\n";
        for (int i = 0; i < 4000; ++i)
            text += " SG_ s" + QByteArray::number(i) + " : 0|8@1+ (1,0) [0|0] \"\" E\n";
        return {write(dir.filePath("huge-name.dbc"), text)};
    }
    if (kind == "huge-name-warnings") {
        QByteArray text = "BO_ 1 " + QByteArray(8000000, 'M') + ": 8 E\n";
        for (int i = 0; i < 2000; ++i)
            text += "BO_ 1 X" + QByteArray::number(i) + ": 8 E\n";
        return {write(dir.filePath("huge-name-warnings.dbc"), text)};
    }
    if (kind == "spellings") {
        QByteArray text;
        for (int m = 0; m < 2500; ++m) {
            text += "BO_ " + QByteArray::number(m) + " Message_" + QByteArray::number(m) + ": 8 E\n";
            for (int s = 0; s < 99; ++s)
                text += " SG_ Signal_" + QByteArray::number(s) + " : " + QByteArray::number(s % 8 * 8)
                        + "|8@1+ (1,0) [0|255] \"unit\" E\n";
        }
        const QByteArray comment = "CM_ \"" + QByteArray(1000, 'x') + "\";\n";
        while (text.size() + comment.size() <= DbcManager::kMaxFileBytes)
            text += comment;
        const QString path = write(dir.filePath("large.dbc"), text);
        QStringList spellings;
        QString spelling = dir.path();
        for (int i = 0; i < 40; ++i) {
            spellings.append(spelling + "/large.dbc");
            spelling += "/.";
        }
        return spellings;
    }
    // "full": 100,000 entries a file, a message and its signals, every name and unit at the bound.
    QStringList paths;
    for (int f = 0; f < 4; ++f) {
        QByteArray text = "BO_ " + QByteArray::number(f + 1) + " " + padded("M" + QByteArray::number(f) + "_", 'm')
                          + ": 8 " + padded("E", 'e') + "\n";
        const QByteArray unit = QByteArray(kNameBound, 'u');
        for (int s = 0; s < 99999; ++s)
            text += " SG_ " + padded("s" + QByteArray::number(s) + "_", 's') + " : 0|8@1+ (1,0) [0|0] \"" + unit
                    + "\" E\n";
        paths.append(write(dir.filePath(QStringLiteral("full%1.dbc").arg(f)), text));
    }
    return paths;
}

int runCase(const QString &kind)
{
    QTemporaryDir dir;
    const QStringList paths = prepare(kind, QDir(dir.path()));
    resetPeak();
    const long before = statusKb("VmRSS:");
    const double start = cpuSeconds();
    DbcManager manager;
    manager.replaceAllDbc(paths);
    const double seconds = cpuSeconds() - start;
    std::printf("%-20s %6.2f CPU s  peak %8.1f MB (%+.1f MB)  %d files listed, %lld signals\n", qPrintable(kind),
                seconds, statusKb("VmHWM:") / 1024.0, (statusKb("VmHWM:") - before) / 1024.0,
                int(manager.loadedDbcFiles().size()), static_cast<long long>(manager.signalNames().size()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return runCase(QString::fromLocal8Bit(argv[1]));
    }
    for (const char *kind : {"huge-name", "huge-name-warnings", "spellings", "full"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kind)});
        child.waitForFinished(-1);
        std::fflush(stdout);
    }
    return 0;
}
