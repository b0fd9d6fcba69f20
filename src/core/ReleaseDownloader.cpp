#include "ReleaseDownloader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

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

} // namespace

ReleaseDownloader::ReleaseDownloader(QObject *parent)
    : QObject(parent)
{
    m_server = qEnvironmentVariable(kServerEnvironmentVariable);
    if (m_server.isEmpty())
        m_server = QSettings().value(QLatin1String(kServerSettingsKey), QLatin1String(kDefaultServer)).toString();
    while (m_server.endsWith(QLatin1Char('/')))
        m_server.chop(1);
    m_saveFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/DownloadedFiles");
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
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(m_server + QStringLiteral("/release/typeBin.inf"))));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { indexFinished(reply); });
    qDebug() << "Downloading file for product model: " << productModel;
}

void ReleaseDownloader::indexFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "下载文件出错: " << reply->errorString();
        emit warningMessage(userText(QT_TRANSLATE_NOOP("BackEnd", "下载文件出错: ")) + reply->errorString());
        return;
    }
    // Matched against the model of the latest request.
    const QStringList entries = matchingEntries(QString::fromUtf8(reply->readAll()), m_productModel);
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
    // Both requests run at once; either may finish first.
    downloadAndSaveFile(releaseBaseUrl() + binFileName, QStringLiteral("bin"));
    downloadAndSaveFile(releaseBaseUrl() + xlsxFileName, QStringLiteral("xlsx"));
}

void ReleaseDownloader::downloadAndSaveFile(const QString &url, const QString &fileType)
{
    qDebug() << "downloadAndSaveFile:" << url;
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, fileType] { fileFinished(reply, fileType); });
}

void ReleaseDownloader::fileFinished(QNetworkReply *reply, const QString &fileType)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "下载文件失败:" << reply->errorString();
        fileFailed(QT_TRANSLATE_NOOP("BackEnd", "下载文件失败"));
        return;
    }
    qDebug() << "saveDir:" << m_saveFolder;
    QDir().mkpath(m_saveFolder);
    const bool isBin = fileType == QLatin1String("bin");
    const QString path = m_saveFolder + QLatin1Char('/') + QLatin1String(isBin ? kBinFileName : kXlsxFileName);

    // Written beside the old file and put in its place only when complete, so a full disk or a lost folder
    // never leaves a cut file behind as the current firmware or workbook.
    const QByteArray body = reply->readAll();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qDebug() << "无法保存文件到:" << path << file.errorString();
        fileFailed(QT_TRANSLATE_NOOP("BackEnd", "无法保存文件到手机"));
        return;
    }
    ++m_downloadedFileCount;
    qDebug() << "文件下载成功，保存至:" << path;

    const QString fileUrl = QUrl::fromLocalFile(path).toString();
    if (isBin) {
        m_binFilePath = fileUrl;
        emit firmwareFileChosen(fileUrl);
    } else {
        m_xlsxFilePath = fileUrl;
        emit parameterFileChosen(fileUrl);
    }
    if (m_downloadedFileCount >= 2 && !m_binFilePath.isEmpty() && !m_xlsxFilePath.isEmpty())
        emit fileSaved(m_binFilePath, m_xlsxFilePath);
}

void ReleaseDownloader::fileFailed(const char *text)
{
    emit parameterFileChosen(QStringLiteral("default"));
    emit fileDownloadFail();
    emit warningMessage(userText(text));
}
