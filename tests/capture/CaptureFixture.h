#pragma once

// Shared by the capture tests: a small DBC file, a capture that decodes with it, and the path of the peer
// script that produces reference results with python3-canmatrix, python3-can and numpy.

#include "CanSignalCapture.h"
#include "DbcManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace captureFixture {

// Motor (0x100, 8 bytes): Speed = raw16 * 0.5 at bit 0, Temp = signed raw8 - 40 at bit 16.
// Flt (0x200, 8 bytes): F = float32 at bit 0, N = raw8 at bit 32.
inline const QByteArray kDbc = "BO_ 256 Motor: 8 E\n"
                               " SG_ Speed : 0|16@1+ (0.5,0) [0|32767.5] \"rpm\" E\n"
                               " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"C\" E\n"
                               "BO_ 512 Flt: 8 E\n"
                               " SG_ F : 0|32@1- (1,0) [0|0] \"\" E\n"
                               " SG_ N : 32|8@1+ (1,0) [0|255] \"\" E\n"
                               "SIG_VALTYPE_ 512 F : 1;\n";

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

inline QString peerScript()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/capture/capture_peers.py");
}

// A capture with its own DBC catalogue, settings folder and temporary files.
struct Rig
{
    QTemporaryDir dir;
    DbcManager dbc;
    CanSignalCapture capture;

    explicit Rig(const QByteArray &dbcText = kDbc)
    {
        capture.setSettingsFolder(dir.path());
        capture.setDbcManager(&dbc);
        dbc.loadDbc(writeFile(dir.filePath(QStringLiteral("test.dbc")), dbcText));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A Motor frame: Speed = speedRaw * 0.5, Temp = tempRaw - 40.
    void motor(qint64 timeMs, quint16 speedRaw, qint8 tempRaw = 0)
    {
        const quint8 data[8] = {quint8(speedRaw & 0xFF), quint8(speedRaw >> 8), quint8(tempRaw), 0, 0, 0, 0, 0};
        capture.processFrame(0x100, false, data, 8, timeMs);
    }

    const WaveSeries *series(const QString &key) const { return capture.database().series(key); }
};

// One slot of a plot row as QML reads it: "name", "mid", "amp", "visible".
inline QVariantMap slotOf(const CanSignalCapture &capture, int plot, int slot)
{
    return capture.plotConfig(plot).value(QStringLiteral("slots")).toList().at(slot).toMap();
}

} // namespace captureFixture
