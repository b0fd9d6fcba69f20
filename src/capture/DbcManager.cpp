#include "DbcManager.h"

#include "BoundedFile.h"
#include "DbcParser.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringBuilder>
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

QString catalogueFull()
{
    return QStringLiteral("the loaded DBC files would hold more than %1 messages, signals and signal statements")
        .arg(DbcManager::kMaxCatalogueEntries);
}

// The messages of a DBC file; false when it cannot be read, or when it holds more than room entries (of
// the catalogue, or of a single file, whichever is less).
bool parseFile(const QString &path, qsizetype room, DbcParseResult &parsed, QString &error)
{
    QByteArray bytes;
    if (!BoundedFile::read(path, DbcManager::kMaxFileBytes, bytes, error))
        return false;
    const int limit = int(std::clamp<qsizetype>(room, 0, DbcParser::kMaxEntries));
    parsed = DbcParser::parse(bytes, limit);
    error = parsed.tooManyEntries && limit < DbcParser::kMaxEntries ? catalogueFull() : parsed.error;
    return error.isEmpty();
}

// Which file each path names, each spelling resolved once: a list may hold one path many times over.
class FileKeys
{
public:
    explicit FileKeys(QString (*resolve)(const QString &)) : m_resolve(resolve) {}
    QString of(const QString &path)
    {
        auto at = m_keys.constFind(path);
        if (at == m_keys.constEnd())
            at = m_keys.insert(path, m_resolve(path));
        return *at;
    }

private:
    QString (*m_resolve)(const QString &);
    QHash<QString, QString> m_keys;
};

} // namespace

DbcManager::DbcManager(QObject *parent) : QObject(parent) {}

QString DbcManager::fileKey(const QString &localPath)
{
    const QFileInfo info(localPath);
    const QString canonical = info.canonicalFilePath();
    // A path that names nothing (yet): its spellings still agree once made absolute and cleaned.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool DbcManager::readFile(const QString &localPath, const QString &key, qsizetype room, ParsedFiles &parsed)
{
    DbcParseResult result;
    QString error;
    if (!parseFile(localPath, room, result, error)) {
        qWarning() << "DBC parse failed:" << localPath << error;
        return false;
    }
    for (int i = 0; i < result.warnings.size() && i < kLoggedWarnings; ++i)
        qWarning().noquote() << "DBC" << localPath << "line" << result.warnings.at(i).line << ":"
                             << result.warnings.at(i).text;
    if (result.warningCount > kLoggedWarnings)
        qWarning().noquote() << "DBC" << localPath << ":" << result.warningCount - kLoggedWarnings
                             << "more lines skipped";
    parsed.insert(key, ParsedFile{std::move(result.messages), result.entries});
    return true;
}

bool DbcManager::loadDbc(const QString &path)
{
    const QString localPath = localPathOf(path);
    const QString key = fileKey(localPath);
    // A file the catalogue holds already (under this spelling or another) takes the room it has.
    const qsizetype room = kMaxCatalogueEntries - m_catalogueEntries + m_catalogued.value(key, 0);
    ParsedFiles parsed;
    if (!readFile(localPath, key, room, parsed))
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
    QSet<QString> refused; // said once in the log, and not read again under another spelling
    FileKeys keys(&DbcManager::fileKey);
    qsizetype used = 0;
    for (const QString &path : paths) {
        const QString localPath = localPathOf(path);
        const QString key = keys.of(localPath);
        if (refused.contains(key))
            continue;
        if (!parsed.contains(key)) {
            if (!readFile(localPath, key, kMaxCatalogueEntries - used, parsed)) {
                refused.insert(key);
                continue;
            }
            used += parsed.value(key).entries;
        }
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
    QSet<QString> leftOut;
    FileKeys keys(&DbcManager::fileKey);
    m_catalogued.clear();
    m_catalogueEntries = 0;
    for (const QString &path : qAsConst(m_loadedDbcFiles)) {
        const QString key = keys.of(path);
        // A file listed twice adds nothing the second time: every id it has is taken by then.
        if (m_catalogued.contains(key) || leftOut.contains(key))
            continue;
        const qsizetype room = kMaxCatalogueEntries - m_catalogueEntries;
        auto file = parsed.constFind(key);
        if (file == parsed.constEnd()) {
            DbcParseResult result;
            QString error;
            if (!parseFile(path, room, result, error)) {
                // Gone or unreadable since it was loaded: contributes nothing until it is back. Grown past
                // the room it had: the list shows it while the catalogue does not, so the log says why.
                if (result.tooManyEntries)
                    qWarning() << "DBC parse failed:" << path << error;
                leftOut.insert(key);
                continue;
            }
            file = parsed.insert(key, ParsedFile{std::move(result.messages), result.entries});
        }
        if (file->entries > room) {
            qWarning() << "DBC parse failed:" << path << catalogueFull();
            leftOut.insert(key);
            continue;
        }
        m_catalogued.insert(key, file->entries);
        m_catalogueEntries += file->entries;
        for (const DbcMessage &msg : file->messages) {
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
            // Built to its exact size: every key repeats its message's name, and a string grown by appending
            // keeps spare room.
            if (msg.signalList.at(si).valid)
                entries.push_back(Entry{msg.name % QLatin1Char('.') % msg.signalList.at(si).name, mi, si});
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
