#include "DbcManager.h"

#include "DbcParser.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kLoggedWarnings = 20; // per file; a broken file should not flood the log

bool readFile(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

DbcManager::DbcManager(QObject *parent) : QObject(parent) {}

bool DbcManager::loadDbc(const QString &path)
{
    const QString localPath =
        path.startsWith(QLatin1String("file:///")) ? QUrl(path).toLocalFile() : path;
    QByteArray bytes;
    QString error;
    if (!readFile(localPath, bytes, error)) {
        qWarning() << "DBC parse failed:" << localPath << error;
        return false;
    }
    const DbcParseResult parsed = DbcParser::parse(bytes);
    for (int i = 0; i < parsed.warnings.size() && i < kLoggedWarnings; ++i)
        qWarning().noquote() << "DBC" << localPath << "line" << parsed.warnings.at(i).line << ":"
                             << parsed.warnings.at(i).text;
    if (parsed.warnings.size() > kLoggedWarnings)
        qWarning().noquote() << "DBC" << localPath << ":" << parsed.warnings.size() - kLoggedWarnings
                             << "more lines skipped";
    m_loadedDbcFiles.append(localPath);
    rebuildSignals();
    emit allSignalsChanged();
    return true;
}

void DbcManager::removeDbc(int index)
{
    if (index < 0 || index >= m_loadedDbcFiles.size())
        return;
    m_loadedDbcFiles.removeAt(index);
    rebuildSignals();
    emit allSignalsChanged();
}

void DbcManager::removeAllDbc()
{
    if (m_loadedDbcFiles.isEmpty())
        return;
    m_loadedDbcFiles.clear();
    rebuildSignals();
    emit allSignalsChanged();
}

QString DbcManager::messageNameOf(quint32 uniqueId) const
{
    const int index = m_decoder.indexOf(uniqueId);
    return index < 0 ? QString() : m_decoder.messages().at(index).name;
}

void DbcManager::rebuildSignals()
{
    QVector<DbcMessage> messages;
    QSet<quint32> taken;
    for (const QString &path : qAsConst(m_loadedDbcFiles)) {
        QByteArray bytes;
        QString error;
        if (!readFile(path, bytes, error))
            continue; // gone since it was loaded: contributes nothing until it is back
        const DbcParseResult parsed = DbcParser::parse(bytes);
        for (const DbcMessage &msg : parsed.messages) {
            if (msg.name == QLatin1String("VECTOR__INDEPENDENT_SIG_MSG") || taken.contains(msg.uniqueId()))
                continue;
            taken.insert(msg.uniqueId());
            messages.append(msg);
        }
    }

    QVector<QVariantMap> records;
    for (const DbcMessage &msg : qAsConst(messages)) {
        for (const DbcSignal &sig : msg.signalList) {
            if (!sig.valid)
                continue;
            QVariantMap record;
            record.insert(QStringLiteral("name"), msg.name + QLatin1Char('.') + sig.name);
            record.insert(QStringLiteral("message"), msg.name);
            record.insert(QStringLiteral("signal"), sig.name);
            record.insert(QStringLiteral("id"), msg.uniqueId());
            record.insert(QStringLiteral("unit"), sig.unit);
            record.insert(QStringLiteral("rawMin"), sig.minimum);
            record.insert(QStringLiteral("rawMax"), sig.maximum);
            records.append(record);
        }
    }
    // Case-sensitive, by UTF-16 code units: "ABS.Wheel" < "Motor.Speed" < "Motor.speed".
    std::stable_sort(records.begin(), records.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
    m_allSignals.clear();
    m_allSignals.reserve(records.size());
    m_signalNames.clear();
    m_signalNames.reserve(records.size());
    for (const QVariantMap &record : qAsConst(records)) {
        m_allSignals.append(record);
        m_signalNames.append(record.value(QStringLiteral("name")).toString());
    }

    m_decoder.setMessages(messages);
    ++m_generation;
}
