#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The files the libmodbus controller (modbus_controller.c) reads and writes: its register presets
// (--registers), its request log (--log) and its register dump (--dump).
namespace ControllerFiles {

// A --registers file holding parameter i in registers 2i (low half) and 2i + 1 (high half). False when the
// file cannot be written.
bool writeParameters(const QString &path, const QVector<qint32> &parameters);
// The lines of a text file that start with `prefix` (every line for an empty prefix); none when the file
// cannot be read.
QStringList lines(const QString &path, const QString &prefix = QString());
// A --dump file as register address to value.
QHash<int, quint16> readDump(const QString &path);

} // namespace ControllerFiles
