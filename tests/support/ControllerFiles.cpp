/*
 * Reads and writes plain-text register files. writeParameters splits each 32-bit parameter into
 * two 16-bit registers, lines filters a file's lines by prefix, and readDump builds on lines to
 * map register addresses to values.
 */
#include "ControllerFiles.h"

#include <QFile>

namespace ControllerFiles {

bool writeParameters(const QString &path, const QVector<qint32> &parameters)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Both number forms the controller takes, so its parser sees each.
    QByteArray text("# parameter i: registers 2i (low) and 2i + 1 (high)\n");
    for (int i = 0; i < parameters.size(); ++i) {
        // Negative values are split by their two's-complement bits; for example, parameter 1 = -2
        // writes "2 65534" and "0x3 0xffff".
        const quint32 v = quint32(parameters.at(i));
        text += QStringLiteral("%1 %2\n0x%3 0x%4\n").arg(2 * i).arg(v & 0xFFFF).arg(2 * i + 1, 0, 16)
                    .arg(v >> 16, 0, 16).toLatin1();
    }
    // Succeeds only if every byte of the text was written.
    return file.write(text) == text.size();
}

QStringList lines(const QString &path, const QString &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

QHash<int, quint16> readDump(const QString &path)
{
    QHash<int, quint16> registers;
    for (const QString &line : lines(path)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // Lines without exactly two space-separated fields are skipped, and fields that fail to
        // parse become 0.
        if (fields.size() == 2)
            registers.insert(fields.at(0).toInt(), quint16(fields.at(1).toUInt()));
    }
    return registers;
}

} // namespace ControllerFiles
