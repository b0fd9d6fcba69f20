#pragma once

#include "DbcFrameDecoder.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

// Keeps the DBC files the user has loaded and what they describe: a catalogue of every signal under its
// key "message.signal", sorted by key, and the decoder with which the capture turns frames into values.
// For a unique id described by several files the file loaded first wins. Every change of the file list
// reads the remaining files again, so a file changed or removed on disk shows on the next change; the file
// just loaded is read once. Paths are compared as the files they name: a file listed under several
// spellings (through "./", "../", doubled slashes or a symbolic link) is read once and catalogued once,
// while the list keeps every spelling as it was given.
class DbcManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Element", "auto")
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(QVariantList allSignals READ allSignals NOTIFY allSignalsChanged)
    Q_PROPERTY(QStringList signalNames READ signalNames NOTIFY allSignalsChanged)
    Q_PROPERTY(QStringList loadedDbcFiles READ loadedDbcFiles NOTIFY allSignalsChanged)

public:
    // Far above any real DBC file; a path naming something larger, or no regular file at all (a FIFO, a
    // device), is refused as a file that cannot be read is.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
    // What all files together may hold, counted as the reader counts one file (messages, signals and signal
    // statements): a file at the reader's bound and several ordinary files beside it. With names and units
    // at their length bound a catalogue this full takes about 700 MB at start-up. A file that would take the
    // catalogue past it is not loaded.
    static constexpr qsizetype kMaxCatalogueEntries = 300000;

    explicit DbcManager(QObject *parent = nullptr);

    QVariantList allSignals() const { return m_allSignals; }
    QStringList signalNames() const { return m_signalNames; }
    QStringList loadedDbcFiles() const { return m_loadedDbcFiles; }

    // Loads one file by path or "file:///" URL. Only a file that cannot be read fails; lines it cannot
    // understand are logged and skipped.
    Q_INVOKABLE bool loadDbc(const QString &path);
    Q_INVOKABLE void removeDbc(int index);
    Q_INVOKABLE void removeAllDbc();
    // The same as removeAllDbc followed by loadDbc for each path, with one rebuild and each file read once:
    // a settings file naming many DBC files costs what reading them costs.
    void replaceAllDbc(const QStringList &paths);

    // For the capture.
    const DbcFrameDecoder &decoder() const { return m_decoder; }
    const QVector<DbcMessage> &messageDescriptions() const { return m_decoder.messages(); }
    QString messageNameOf(quint32 uniqueId) const;
    // Changes whenever the catalogue is rebuilt, so users of message and signal positions know to look again.
    quint64 generation() const { return m_generation; }

signals:
    void allSignalsChanged();

private:
    struct ParsedFile
    {
        QVector<DbcMessage> messages;
        qsizetype entries = 0; // as the reader counts them
    };
    // By the file they came from (fileKey).
    using ParsedFiles = QHash<QString, ParsedFile>;

    // Which file a path names: the same text for every spelling of one file.
    static QString fileKey(const QString &localPath);
    // Reads and parses one file into parsed, refusing it once it holds more than room entries; says what
    // went wrong in the log.
    static bool readFile(const QString &localPath, const QString &key, qsizetype room, ParsedFiles &parsed);
    // Takes the files already in parsed as they are and reads the others again.
    void rebuildSignals(ParsedFiles parsed = ParsedFiles());

    QStringList m_loadedDbcFiles; // local paths in loading order; the same file may appear twice
    QHash<QString, qsizetype> m_catalogued; // entries of each file in the catalogue, by fileKey
    qsizetype m_catalogueEntries = 0;       // all of them
    QVariantList m_allSignals;
    QStringList m_signalNames; // the catalogue's keys, in its order
    DbcFrameDecoder m_decoder;
    quint64 m_generation = 0;
};
