#include "ReleaseDownloader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// The user texts belong to BackEnd's translation context, where the window looks for them.
QString userText(const char *text)
{
    return QCoreApplication::translate("BackEnd", text);
}

bool isSectionHeader(const QString &line)
{
    return line.size() >= 2 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
}

QString sectionName(const QString &header)
{
    return header.mid(1, header.size() - 2);
}

// The text after the last "=", trimmed.
QString valueOf(const QString &line)
{
    return line.mid(line.lastIndexOf(QLatin1Char('=')) + 1).trimmed();
}

QString idleReason()
{
    return QStringLiteral("nothing received from the server for %1 s").arg(ReleaseDownloader::kIdleTimeoutMs / 1000);
}

QNetworkRequest releaseRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setMaximumRedirectsAllowed(ReleaseDownloader::kMaxRedirects);
    return request;
}

bool isErrorPage(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() / 100 != 2;
}

} // namespace

// The release index while it arrives; kept whole, as it is small.
struct ReleaseDownloader::IndexDownload
{
    QNetworkReply *reply = nullptr;
    QByteArray body;
    QString failure;  // why it was ended before its reply was
};

// One file while it arrives.
struct ReleaseDownloader::FileDownload
{
    QPointer<QNetworkReply> reply;  // null once the finished reply has been deleted
    bool isBin = false;
    QString path;
    std::unique_ptr<QSaveFile> file;  // opened by the first bytes of the file; its temporary name until committed
    qint64 bytes = 0;                 // written to it
    bool complete = false;            // come whole, waiting in its temporary file for the other of its pair
    bool ended = false;               // reported; what the reply does afterwards changes nothing
    std::weak_ptr<PairDownload> pair; // empty for a file downloaded alone
};

// The firmware image and the workbook of one index entry, which replace the saved pair together.
struct ReleaseDownloader::PairDownload
{
    std::shared_ptr<FileDownload> bin;
    std::shared_ptr<FileDownload> xlsx;
};

ReleaseDownloader::ReleaseDownloader(QObject *parent)
    : QObject(parent)
{
    m_server = qEnvironmentVariable(kServerEnvironmentVariable);
    if (m_server.isEmpty())
        m_server = QSettings().value(QLatin1String(kServerSettingsKey), QLatin1String(kDefaultServer)).toString();
    while (m_server.endsWith(QLatin1Char('/')))
        m_server.chop(1);
    m_saveFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/DownloadedFiles");
    // As Qt does by default: a moved server is followed wherever it went, but a secure address never leads
    // to a plain one.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QString ReleaseDownloader::releaseBaseUrl() const
{
    return m_server + QStringLiteral("/release/");
}

QStringList ReleaseDownloader::matchingEntries(const QString &indexText, const QString &productModel)
{
    const QStringList lines = indexText.split(QLatin1Char('\n'));
    const auto trimmedLine = [&lines](qsizetype i) { return i < lines.size() ? lines[i].trimmed() : QString(); };
    QStringList entries;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString line = trimmedLine(i);
        if (!isSectionHeader(line) || sectionName(line) != productModel) {
            // Once the model's entries have begun, the next model's section ends them.
            if (!entries.isEmpty() && isSectionHeader(line))
                break;
            ++i;
            continue;
        }
        const QString binLine = trimmedLine(i + 1);
        if (!binLine.startsWith(QLatin1String("binFile="))) {
            i += 2;
            continue;
        }
        const QString xlsxLine = trimmedLine(i + 2);
        if (xlsxLine.startsWith(QLatin1String("xlsxFile=")))
            entries.append(valueOf(binLine) + QLatin1Char('\n') + valueOf(xlsxLine));
        i += 3;
    }
    return entries;
}

void ReleaseDownloader::downloadFile(const QString &productModel)
{
    m_productModel = productModel;
    auto download = std::make_shared<IndexDownload>();
    download->reply = m_network.get(releaseRequest(m_server + QStringLiteral("/release/typeBin.inf")));
    download->reply->setReadBufferSize(kReadBufferBytes);
    watchIdle(download->reply, [this, download] { abandonIndex(*download, idleReason()); });
    connect(download->reply, &QNetworkReply::readyRead, this, [this, download] { indexArrived(*download); });
    connect(download->reply, &QNetworkReply::finished, this, [this, download] { indexFinished(*download); });
    qDebug() << "Downloading file for product model: " << productModel;
}

void ReleaseDownloader::watchIdle(QNetworkReply *reply, std::function<void()> stalled)
{
    auto *idle = new QTimer(reply);  // goes with the reply
    idle->setSingleShot(true);
    idle->setInterval(kIdleTimeoutMs);
    // Any sign of the reply counts: its header, its bytes, however few. Redirects do not: a chain of them
    // must end in a reply within the time-out.
    const auto moved = [idle, reply] {
        if (reply->isRunning())
            idle->start();
    };
    connect(reply, &QNetworkReply::metaDataChanged, idle, moved);
    connect(reply, &QNetworkReply::readyRead, idle, moved);
    connect(reply, &QNetworkReply::downloadProgress, idle, moved);
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    connect(idle, &QTimer::timeout, this, std::move(stalled));
    idle->start();
}

void ReleaseDownloader::abandonIndex(IndexDownload &download, const QString &reason)
{
    if (!download.failure.isEmpty())
        return;
    download.failure = reason;
    download.body.clear();
    download.reply->abort();  // finished() comes at once
}

void ReleaseDownloader::indexArrived(IndexDownload &download)
{
    if (!download.failure.isEmpty())
        return;
    download.body += download.reply->readAll();
    if (download.body.size() > kMaxIndexBytes)
        abandonIndex(download, QStringLiteral("the release index is larger than %1 bytes").arg(kMaxIndexBytes));
}

void ReleaseDownloader::indexFinished(IndexDownload &download)
{
    QNetworkReply *reply = download.reply;
    reply->deleteLater();
    if (download.failure.isEmpty() && reply->error() == QNetworkReply::NoError)
        indexArrived(download);
    if (!download.failure.isEmpty() || reply->error() != QNetworkReply::NoError) {
        const QString reason = download.failure.isEmpty() ? reply->errorString() : download.failure;
        qDebug() << "下载文件出错: " << reason;
        emit warningMessage(userText(QT_TRANSLATE_NOOP("BackEnd", "下载文件出错: ")) + reason);
        return;
    }
    // Matched against the model of the latest request.
    const QStringList entries = matchingEntries(QString::fromUtf8(download.body), m_productModel);
    download.body.clear();
    if (entries.isEmpty()) {
        qDebug() << "未找到匹配的 productModel: " << m_productModel;
        emit parameterFileChosen(QStringLiteral("default"));
        emit warningMessage(userText(QT_TRANSLATE_NOOP("BackEnd", "未找到匹配的型号")));
        emit noMatchingModelFound();
    } else if (entries.size() == 1) {
        downloadAllFile(entries.first());
    } else {
        emit multipleFilesFound(entries);
    }
}

void ReleaseDownloader::downloadAllFile(const QString &version)
{
    const qsizetype firstBreak = version.indexOf(QLatin1Char('\n'));
    const QString binFileName = firstBreak < 0 ? version : version.left(firstBreak);
    const QString xlsxFileName = version.mid(version.lastIndexOf(QLatin1Char('\n')) + 1);
    qDebug() << "downloadAllFile binFileName: " << binFileName << " xlsxFileName:" << xlsxFileName;
    m_downloadedFileCount = 0;
    // Both requests run at once; either may finish first, and the first to come whole waits for the other.
    auto pair = std::make_shared<PairDownload>();
    m_pairs.push_back(pair);
    pair->bin = startFileDownload(releaseBaseUrl() + binFileName, true);
    pair->bin->pair = pair;
    pair->xlsx = startFileDownload(releaseBaseUrl() + xlsxFileName, false);
    pair->xlsx->pair = pair;
}

void ReleaseDownloader::downloadAndSaveFile(const QString &url, const QString &fileType)
{
    startFileDownload(url, fileType == QLatin1String("bin"));
}

std::shared_ptr<ReleaseDownloader::FileDownload> ReleaseDownloader::startFileDownload(const QString &url, bool isBin)
{
    qDebug() << "downloadAndSaveFile:" << url;
    auto download = std::make_shared<FileDownload>();
    download->isBin = isBin;
    download->reply = m_network.get(releaseRequest(url));
    // What the reply may hold before its bytes go to the file: a disk slower than the network slows the
    // transfer rather than filling memory.
    download->reply->setReadBufferSize(kReadBufferBytes);
    watchIdle(download->reply, [this, download] {
        if (!download->ended)
            downloadFailed(*download, idleReason());
    });
    connect(download->reply, &QNetworkReply::readyRead, this, [this, download] { fileArrived(*download); });
    connect(download->reply, &QNetworkReply::finished, this, [this, download] { fileFinished(*download); });
    return download;
}

void ReleaseDownloader::fileArrived(FileDownload &download)
{
    if (!download.ended)
        takeArrived(download);
}

bool ReleaseDownloader::takeArrived(FileDownload &download)
{
    QNetworkReply *reply = download.reply;
    // An error page is not the file: its bytes are dropped, and the end of the reply reports the error.
    if (isErrorPage(reply)) {
        reply->skip(reply->bytesAvailable());
        return true;
    }
    const QByteArray data = reply->readAll();
    // The bound is on the file as saved: an encoded reply announces the length of its encoded form, and
    // only what it decodes to counts.
    const qint64 announced = reply->hasRawHeader("Content-Encoding")
                                 ? 0
                                 : reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > m_maxFileBytes || download.bytes + data.size() > m_maxFileBytes) {
        downloadFailed(download, QStringLiteral("the file is larger than %1 bytes").arg(m_maxFileBytes));
        return false;
    }
    if (!download.file && !openSaveFile(download))
        return false;
    if (download.file->write(data) != data.size()) {
        saveFailed(download);
        return false;
    }
    download.bytes += data.size();
    return true;
}

bool ReleaseDownloader::openSaveFile(FileDownload &download)
{
    qDebug() << "saveDir:" << m_saveFolder;
    QDir().mkpath(m_saveFolder);
    download.path = m_saveFolder + QLatin1Char('/') + QLatin1String(download.isBin ? kBinFileName : kXlsxFileName);
    // Written beside the old file and put in its place only when complete, so a full disk, a lost folder or
    // a cut connection never leaves a part of a file behind as the current firmware or workbook.
    download.file = std::make_unique<QSaveFile>(download.path);
    if (download.file->open(QIODevice::WriteOnly))
        return true;
    saveFailed(download);
    return false;
}

void ReleaseDownloader::fileFinished(FileDownload &download)
{
    QNetworkReply *reply = download.reply;
    reply->deleteLater();
    if (download.ended)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        downloadFailed(download, reply->errorString());
        return;
    }
    if (isErrorPage(reply)) {
        downloadFailed(download,
                       QStringLiteral("HTTP status %1").arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        return;
    }
    // A connection that ends before the announced length or the closing chunk fails the reply itself.
    if (!takeArrived(download))
        return;
    // Put in place later, a file whose last buffered bytes a full disk refused would look whole.
    if (!download.file->flush()) {
        saveFailed(download);
        return;
    }
    download.complete = true;
    fileComplete(download);
}

void ReleaseDownloader::fileComplete(FileDownload &download)
{
    const std::shared_ptr<PairDownload> pair = download.pair.lock();
    if (pair) {
        if (pair->bin->complete && pair->xlsx->complete)
            replacePair(*endPair(download));
        else
            qDebug() << "Release download:" << download.file->fileName() << "has come whole; it waits for the other file";
        return;
    }
    if (!download.file->commit()) {
        saveFailed(download);
        return;
    }
    download.ended = true;
    download.file.reset();
    fileInPlace(download);
    if (m_downloadedFileCount >= 2 && !m_binFilePath.isEmpty() && !m_xlsxFilePath.isEmpty())
        emit fileSaved(m_binFilePath, m_xlsxFilePath);
}

void ReleaseDownloader::replacePair(PairDownload &pair)
{
    FileDownload *const files[] = {pair.bin.get(), pair.xlsx.get()};
    for (FileDownload *file : files)
        file->ended = true;
    // The saved pair steps aside under names of its own, the new one takes its names, and only then is the old
    // one removed; a step that fails undoes the steps before it. Every rename stays within the folder.
    QString aside[2];
    const auto restore = [&](int count) {
        bool restored = true;
        for (int i = 0; i < count; ++i) {
            if (QFileInfo::exists(files[i]->path) && !QFile::remove(files[i]->path))
                restored = false;
            if (!aside[i].isEmpty() && !QFile::rename(aside[i], files[i]->path)) {
                qWarning() << "the file saved before stays as" << aside[i] << "; it could not be put back";
                restored = false;
            }
        }
        return restored;
    };
    const auto fail = [&](FileDownload &file, int undo) {
        qDebug() << "无法保存文件到:" << file.path << file.file->errorString();
        for (FileDownload *f : files)
            f->file.reset();  // their temporary files go with them
        fileFailed(restore(undo) ? QT_TRANSLATE_NOOP("BackEnd", "无法保存文件到手机，DownloadedFiles 中原有的文件保持不变")
                                 : QT_TRANSLATE_NOOP("BackEnd", "无法保存文件到手机，DownloadedFiles 中原有的文件未能复原，见 log.txt"));
    };
    for (int i = 0; i < 2; ++i) {
        if (!QFileInfo::exists(files[i]->path))
            continue;
        aside[i] = files[i]->path + QStringLiteral(".previous");
        QFile::remove(aside[i]);  // left by a run that could not finish
        if (!QFile::rename(files[i]->path, aside[i])) {
            qDebug() << "cannot move the file saved before aside to" << aside[i];
            aside[i].clear();
            return fail(*files[i], i);
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (!files[i]->file->commit())
            return fail(*files[i], 2);
    }
    for (const QString &old : aside) {
        if (!old.isEmpty())
            QFile::remove(old);
    }
    qDebug() << "Release download: the firmware image and the workbook replace the pair saved before together";
    for (FileDownload *file : files) {
        file->file.reset();
        fileInPlace(*file);
    }
    emit fileSaved(m_binFilePath, m_xlsxFilePath);
}

void ReleaseDownloader::fileInPlace(FileDownload &download)
{
    ++m_downloadedFileCount;
    qDebug() << "文件下载成功，保存至:" << download.path;

    const QString fileUrl = QUrl::fromLocalFile(download.path).toString();
    if (download.isBin) {
        m_binFilePath = fileUrl;
        emit firmwareFileChosen(fileUrl);
    } else {
        m_xlsxFilePath = fileUrl;
        emit parameterFileChosen(fileUrl);
    }
}

std::shared_ptr<ReleaseDownloader::PairDownload> ReleaseDownloader::endPair(FileDownload &download)
{
    std::shared_ptr<PairDownload> pair = download.pair.lock();
    if (pair)
        m_pairs.erase(std::remove(m_pairs.begin(), m_pairs.end(), pair), m_pairs.end());
    return pair;
}

void ReleaseDownloader::abandon(FileDownload &download)
{
    // The other file of a pair goes too: alone it would replace half of the saved pair.
    const std::shared_ptr<PairDownload> pair = endPair(download);
    for (FileDownload *file : {&download, pair ? pair->bin.get() : nullptr, pair ? pair->xlsx.get() : nullptr}) {
        if (!file || (file != &download && file->ended))
            continue;
        file->ended = true;
        file->file.reset();  // its temporary file goes with it; the file saved before stays as it was
        if (file->reply)
            file->reply->abort();  // its finished() finds the download ended
    }
}

void ReleaseDownloader::downloadFailed(FileDownload &download, const QString &reason)
{
    qDebug() << "下载文件失败:" << reason;
    abandon(download);
    fileFailed(QT_TRANSLATE_NOOP("BackEnd", "下载文件失败，DownloadedFiles 中原有的文件保持不变"));
}

void ReleaseDownloader::saveFailed(FileDownload &download)
{
    qDebug() << "无法保存文件到:" << download.path << download.file->errorString();
    abandon(download);
    fileFailed(QT_TRANSLATE_NOOP("BackEnd", "无法保存文件到手机，DownloadedFiles 中原有的文件保持不变"));
}

void ReleaseDownloader::fileFailed(const char *text)
{
    emit parameterFileChosen(QStringLiteral("default"));
    emit fileDownloadFail();
    emit warningMessage(userText(text));
}
