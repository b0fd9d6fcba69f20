#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;

// Fetches, for the connected controller's product model, the matching firmware image and parameter
// workbook from the release server and saves them as "downloaded_bin_file.bin" and
// "downloaded_xlsx_file.xlsx" in the "DownloadedFiles" folder beside the program. The release index
// "typeBin.inf" and the files it names lie under "/release/" on the server.
//
// The server is "http://host[:port]": the environment variable TARNWICK_RELEASE_SERVER when set, else the
// setting "releaseServer", else kDefaultServer. It is read once, at construction.
//
// A file goes to disk as it arrives, into a temporary file beside the saved one ("<name>.XXXXXX"): what a
// download holds in memory stays small whatever the file's size. The firmware image and the workbook of one
// index entry replace the saved pair together, once both have come whole; until then, and whenever either
// fails, the pair saved before stays as it was, so "DownloadedFiles" never holds an image beside a workbook
// of another release. The warning of a failed download says so.
//
// A request ends, as a failure, when its reply brings nothing for kIdleTimeoutMs: a server that never
// answers, or stops in the middle of a file, cannot keep a download going. A reply that keeps bringing
// bytes, however slowly, goes on: nothing else limits its time, only kMaxFileBytes its length. The size
// bound counts the file's own bytes, after the reply's Content-Encoding has been undone (Qt undoes gzip and
// deflate itself, and past 10 MiB refuses, or stops reading, a reply that inflates more than 40 times: the
// time-out ends the latter). Redirects are followed as Qt follows them by default, to another host name,
// port or scheme too, but never from HTTPS to plain HTTP, and at most kMaxRedirects of them for one request:
// a release server that moved keeps working. The bounds hold across them: the file's size counts what the
// last reply brings, and the time-out runs on through the whole chain.
class ReleaseDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kDefaultServer = "http://release.tarnwick.local";
    static constexpr const char *kServerSettingsKey = "releaseServer";
    static constexpr const char *kServerEnvironmentVariable = "TARNWICK_RELEASE_SERVER";
    static constexpr const char *kBinFileName = "downloaded_bin_file.bin";
    static constexpr const char *kXlsxFileName = "downloaded_xlsx_file.xlsx";
    static constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;     // a real index lists models in a few KiB
    static constexpr qint64 kMaxFileBytes = 1024LL * 1024 * 1024;  // firmware images and workbooks are MiBs
    static constexpr qint64 kReadBufferBytes = 256 * 1024;        // what a reply holds before it is read
    static constexpr int kIdleTimeoutMs = 30000;                   // a reply silent this long has stopped
    static constexpr int kMaxRedirects = 50;                       // Qt's own default; a loop ends there

    explicit ReleaseDownloader(QObject *parent = nullptr);

    QString server() const { return m_server; }
    // The server followed by "/release/": the folder of the released files.
    QString releaseBaseUrl() const;
    // Where the files are saved; the "DownloadedFiles" folder of the application directory unless set.
    QString saveFolder() const { return m_saveFolder; }
    void setSaveFolder(const QString &folder) { m_saveFolder = folder; }
    // A file longer than this fails its download (kMaxFileBytes unless set).
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }

    QString productModel() const { return m_productModel; }
    QString binFilePath() const { return m_binFilePath; }
    QString xlsxFilePath() const { return m_xlsxFilePath; }
    int downloadedFileCount() const { return m_downloadedFileCount; }

    // The index entries of a model, in index order: the firmware name, a line feed, the workbook name.
    static QStringList matchingEntries(const QString &indexText, const QString &productModel);

    // Requests the release index and, for exactly one matching entry, downloads both of its files.
    void downloadFile(const QString &productModel);
    // Downloads the firmware image and the workbook of one index entry.
    void downloadAllFile(const QString &version);
    // Downloads one file ("bin" for the firmware image, anything else for the workbook) and saves it.
    void downloadAndSaveFile(const QString &url, const QString &fileType);

signals:
    void warningMessage(QString msg);
    void noMatchingModelFound();
    void multipleFilesFound(QStringList versionFiles);
    void fileDownloadFail();
    void fileSaved(QString binFilePath, QString xlsxFilePath);
    // A saved file becomes the current firmware or parameter file; "default" drops the parameter file.
    void firmwareFileChosen(QString fileUrl);
    void parameterFileChosen(QString fileUrl);

private:
    struct IndexDownload;
    struct FileDownload;
    struct PairDownload;

    std::shared_ptr<FileDownload> startFileDownload(const QString &url, bool isBin);
    // Ends the reply through `stalled` once it has brought nothing for kIdleTimeoutMs.
    void watchIdle(QNetworkReply *reply, std::function<void()> stalled);
    // Ends the index download before its reply has, for the reason given.
    void abandonIndex(IndexDownload &download, const QString &reason);
    void indexArrived(IndexDownload &download);
    void indexFinished(IndexDownload &download);
    void fileArrived(FileDownload &download);
    void fileFinished(FileDownload &download);
    // False when the download has ended (refused, or its file could not be written).
    bool takeArrived(FileDownload &download);
    bool openSaveFile(FileDownload &download);
    // A file that has come whole takes its place: alone, or with its pair once the other one has come too.
    void fileComplete(FileDownload &download);
    // Puts both files of a pair in place of the saved ones, or leaves the saved ones as they were.
    void replacePair(PairDownload &pair);
    // The file is saved: it becomes the current firmware or parameter file.
    void fileInPlace(FileDownload &download);
    // Ends a download before its reply has: the reply is stopped and what it brought is dropped; so is the
    // other file of its pair.
    void abandon(FileDownload &download);
    void downloadFailed(FileDownload &download, const QString &reason);
    void saveFailed(FileDownload &download);
    void fileFailed(const char *userText);
    // The pair the download belongs to leaves the runs in flight; null for a file downloaded alone.
    std::shared_ptr<PairDownload> endPair(FileDownload &download);

    QNetworkAccessManager m_network;  // one for the index and every file
    std::vector<std::shared_ptr<PairDownload>> m_pairs;  // pairs in flight: they hold their files' downloads
    QString m_server;
    QString m_saveFolder;
    qint64 m_maxFileBytes = kMaxFileBytes;
    QString m_productModel;
    QString m_binFilePath;
    QString m_xlsxFilePath;
    int m_downloadedFileCount = 0;
};
