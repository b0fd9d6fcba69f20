#include "DbcManager.h"

#include "BoundedFile.h"
#include "DbcParser.h"

#include <QDebug>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kLoggedWarnings = 20; // per file; a broken file should not flood the log

QString localPathOf(const QString &path)
{
    return path.startsWith(QLatin1String("file:///")) ? QUrl(path).toLocalFile() : path;
}

// The messages of a DBC file; false when it cannot be read.
bool parseFile(const QString &path, DbcParseResult &parsed, QString &error)
{
    QByteArray bytes;
    if (!BoundedFile::read(path, DbcManager::kMaxFileBytes, bytes, error))
        return false;
    parsed = DbcParser::parse(bytes);
    error = parsed.error;
    return error.isEmpty();
}

} // namespace

DbcManager::DbcManager(QObject *parent) : QObject(parent) {}

// Reads and parses one file for loading, saying what went wrong in the log.
bool DbcManager::readFile(const QString &localPath, ParsedFiles &parsed)
{
    DbcParseResult result;
    QString error;
    if (!parseFile(localPath, result, error)) {
        qWarning() << "DBC parse failed:" << localPath << error;
        return false;
    }
    for (int i = 0; i < result.warnings.size() && i < kLoggedWarnings; ++i)
        qWarning().noquote() << "DBC" << localPath << "line" << result.warnings.at(i).line << ":"
                             << result.warnings.at(i).text;
    if (result.warningCount > kLoggedWarnings)
        qWarning().noquote() << "DBC" << localPath << ":" << result.warningCount - kLoggedWarnings
                             << "more lines skipped";
    parsed.insert(localPath, std::move(result.messages));
    return true;
}

bool DbcManager::loadDbc(const QString &path)
{
    const QString localPath = localPathOf(path);
    ParsedFiles parsed;
    if (!readFile(localPath, parsed))
        return false;
    m_loadedDbcFiles.append(localPath);
    rebuildSignals(std::move(parsed));
    emit allSignalsChanged();
    return true;
}

void DbcManager::replaceAllDbc(const QStringList &paths)
{
    const bool hadFiles = !m_loadedDbcFiles.isEmpty();
    m_loadedDbcFiles.clear();
    ParsedFiles parsed;
    for (const QString &path : paths) {
        const QString localPath = localPathOf(path);
        if (parsed.contains(localPath) || readFile(localPath, parsed))
            m_loadedDbcFiles.append(localPath);
    }
    if (!hadFiles && m_loadedDbcFiles.isEmpty())
        return;
    rebuildSignals(std::move(parsed));
    emit allSignalsChanged();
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

void DbcManager::rebuildSignals(ParsedFiles parsed)
{
    QVector<DbcMessage> messages;
    QSet<quint32> taken;
    QSet<QString> done;
    for (const QString &path : qAsConst(m_loadedDbcFiles)) {
        // A file listed twice adds nothing the second time: every id it has is taken by then.
        if (done.contains(path))
            continue;
        done.insert(path);
        auto file = parsed.constFind(path);
        if (file == parsed.constEnd()) {
            DbcParseResult result;
            QString error;
            // Gone or unreadable since it was loaded: contributes nothing until it is back.
            file = parsed.insert(path, parseFile(path, result, error) ? std::move(result.messages)
                                                                     : QVector<DbcMessage>());
        }
        for (const DbcMessage &msg : *file) {
            if (msg.name == QLatin1String("VECTOR__INDEPENDENT_SIG_MSG") || taken.contains(msg.uniqueId()))
                continue;
            taken.insert(msg.uniqueId());
            messages.append(msg);
        }
    }

    struct Entry
    {
        QString name;
        int message;
        int signal;
    };
    std::vector<Entry> entries;
    for (int mi = 0; mi < messages.size(); ++mi) {
        const DbcMessage &msg = messages.at(mi);
        for (int si = 0; si < msg.signalList.size(); ++si) {
            if (msg.signalList.at(si).valid)
                entries.push_back(Entry{msg.name + QLatin1Char('.') + msg.signalList.at(si).name, mi, si});
        }
    }
    // Case-sensitive, by UTF-16 code units: "ABS.Wheel" < "Motor.Speed" < "Motor.speed".
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    m_allSignals.clear();
    m_allSignals.reserve(qsizetype(entries.size()));
    m_signalNames.clear();
    m_signalNames.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries) {
        const DbcMessage &msg = messages.at(entry.message);
        const DbcSignal &sig = msg.signalList.at(entry.signal);
        QVariantMap record;
        record.insert(QStringLiteral("name"), entry.name);
        record.insert(QStringLiteral("message"), msg.name);
        record.insert(QStringLiteral("signal"), sig.name);
        record.insert(QStringLiteral("id"), msg.uniqueId());
        record.insert(QStringLiteral("unit"), sig.unit);
        record.insert(QStringLiteral("rawMin"), sig.minimum);
        record.insert(QStringLiteral("rawMax"), sig.maximum);
        m_allSignals.append(record);
        m_signalNames.append(entry.name);
    }

    m_decoder.setMessages(messages);
    ++m_generation;
}
