#pragma once

#include "DbcFrameDecoder.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

// Keeps the DBC files the user has loaded and what they describe: a catalogue of every signal under its
// key "message.signal", sorted by key, and the decoder with which the capture turns frames into values.
// For a unique id described by several files the file loaded first wins. Every change of the file list
// reads the remaining files again, so a file changed or removed on disk shows on the next change; the file
// just loaded is read once.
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
    using ParsedFiles = QHash<QString, QVector<DbcMessage>>;

    bool readFile(const QString &localPath, ParsedFiles &parsed);
    // Takes the files already in parsed as they are and reads the others again.
    void rebuildSignals(ParsedFiles parsed = ParsedFiles());

    QStringList m_loadedDbcFiles; // local paths in loading order; the same path may appear twice
    QVariantList m_allSignals;
    QStringList m_signalNames; // the catalogue's keys, in its order
    DbcFrameDecoder m_decoder;
    quint64 m_generation = 0;
};
