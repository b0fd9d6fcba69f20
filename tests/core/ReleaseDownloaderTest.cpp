// The release download: the index reader on its own, then whole downloads through BackEnd against the
// test release server (http.server serving a "release/" folder, plus generated files of any size).
#include "BackEnd.h"
#include "BenchStatus.h"
#include "DebugLines.h"
#include "FileSizeLimit.h"
#include "HttpServerPeer.h"
#include "ReleaseDownloader.h"
#include "TestImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QSslConfiguration>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed memory aside (256 MB by default) to catch late uses; in the memory figure of
// the large download that would stand for the download's own.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4";
}
#endif

namespace {

constexpr int kReplyWaitMs = 10000;

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex())
                                                                  : QString();
}

// The highest memory use of the process from now on is what peakMemoryKb() gives.
void restartPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

} // namespace

class ReleaseDownloaderTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;  // served: m_root/release/...
    HttpServerPeer m_server;
    QString m_serverUrl;
    QTemporaryDir m_saveRoot;

    QString releasePath(const QString &name) const { return m_root.filePath(QStringLiteral("release/") + name); }

    // A BackEnd whose downloads go to a fresh folder of this test.
    std::unique_ptr<BackEnd> makeBackEnd(const QString &saveFolder)
    {
        auto backEnd = std::make_unique<BackEnd>();
        backEnd->release().setSaveFolder(saveFolder);
        return backEnd;
    }

    // A release of the model whose firmware image the server makes up (release_server.py) and whose
    // workbook is a small file.
    bool publishGenerated(const QString &binName)
    {
        QFile::remove(m_root.filePath(binName + QStringLiteral(".sent")));
        return writeFile(releasePath(QStringLiteral("typeBin.inf")),
                         QStringLiteral("[TW-MCU48]\nbinFile=%1\nxlsxFile=small.xlsx\n").arg(binName).toUtf8())
               && writeFile(releasePath(QStringLiteral("small.xlsx")), "tiny");
    }

    QString saveFolder(const char *name) const { return m_saveRoot.filePath(QLatin1String(name) + QStringLiteral("/DownloadedFiles")); }

    // The "<bytes> <sha256>[ <compressed bytes>]" line that the server wrote for a generated file it sent.
    QStringList sentRecord(const QString &name) const
    {
        return QString::fromLatin1(readFile(m_root.filePath(name + QStringLiteral(".sent"))).trimmed())
            .split(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(m_saveRoot.isValid());
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("release")));
        m_serverUrl = m_server.start(m_root.path());
        QVERIFY2(!m_serverUrl.isEmpty(), "http.server did not come up");
        qputenv(ReleaseDownloader::kServerEnvironmentVariable, m_serverUrl.toLatin1());
    }

    void cleanupTestCase()
    {
        m_server.stop();
        qunsetenv(ReleaseDownloader::kServerEnvironmentVariable);
    }

    void cleanup()
    {
        QSettings().clear();
    }

    void indexEntriesOfAModel_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("entries");
        const QString model = QStringLiteral("TW-MCU48");
        QTest::newRow("one section") << "[TW-MCU48]\nbinFile=fw.bin\nxlsxFile=para.xlsx\n" << model
                                     << QStringList{"fw.bin\npara.xlsx"};
        QTest::newRow("two versions in file order")
            << "[TW-MCU48]\nbinFile=a1.bin\nxlsxFile=a1.xlsx\n[TW-MCU48]\nbinFile=a2.bin\nxlsxFile=a2.xlsx" << model
            << QStringList{"a1.bin\na1.xlsx", "a2.bin\na2.xlsx"};
        QTest::newRow("CR LF, indentation, blanks around values")
            << "  [TW-MCU48]  \r\n\tbinFile= fw.bin \r\n  xlsxFile=para.xlsx\r\n" << model
            << QStringList{"fw.bin\npara.xlsx"};
        QTest::newRow("blanks inside the brackets do not match") << "[ TW-MCU48 ]\nbinFile=x\nxlsxFile=y\n" << model
                                                                 << QStringList{};
        QTest::newRow("case matters") << "[tw-mcu48]\nbinFile=x\nxlsxFile=y\n" << model << QStringList{};
        QTest::newRow("other models first")
            << "; comment\n[OTHER]\nbinFile=o.bin\nxlsxFile=o.xlsx\n\n[TW-MCU48]\nbinFile=m.bin\nxlsxFile=m.xlsx\n"
            << model << QStringList{"m.bin\nm.xlsx"};
        QTest::newRow("section without binFile line") << "[TW-MCU48]\nversion=3\nbinFile=x\nxlsxFile=y\n" << model
                                                      << QStringList{};
        QTest::newRow("binFile without xlsxFile line") << "[TW-MCU48]\nbinFile=x\nnotes=y\n" << model << QStringList{};
        QTest::newRow("another model ends the entries")
            << "[TW-MCU48]\nbinFile=1.bin\nxlsxFile=1.xlsx\n[OTHER]\nbinFile=o\nxlsxFile=o\n"
               "[TW-MCU48]\nbinFile=2.bin\nxlsxFile=2.xlsx\n"
            << model << QStringList{"1.bin\n1.xlsx"};
        QTest::newRow("value after the last '='") << "[TW-MCU48]\nbinFile=v=2=fw.bin\nxlsxFile=p.xlsx\n" << model
                                                  << QStringList{"fw.bin\np.xlsx"};
        QTest::newRow("section on the last line") << "[OTHER]\nbinFile=o\nxlsxFile=o\n[TW-MCU48]" << model
                                                  << QStringList{};
        QTest::newRow("binFile on the last line") << "[TW-MCU48]\nbinFile=fw.bin" << model << QStringList{};
        QTest::newRow("empty index") << "" << model << QStringList{};
        QTest::newRow("bracket alone") << "[\n]\n[]\nbinFile=a\nxlsxFile=b\n" << QString() << QStringList{"a\nb"};
    }
    void indexEntriesOfAModel()
    {
        QFETCH(QString, index);
        QFETCH(QString, model);
        QFETCH(QStringList, entries);
        QCOMPARE(ReleaseDownloader::matchingEntries(index, model), entries);
    }

    void serverComesFromEnvironmentThenSetting()
    {
        QCOMPARE(ReleaseDownloader().server(), m_serverUrl);
        const QByteArray saved = qgetenv(ReleaseDownloader::kServerEnvironmentVariable);
        qunsetenv(ReleaseDownloader::kServerEnvironmentVariable);
        QCOMPARE(ReleaseDownloader().server(), QString::fromLatin1(ReleaseDownloader::kDefaultServer));
        QSettings().setValue(QLatin1String(ReleaseDownloader::kServerSettingsKey), QStringLiteral("http://10.1.2.3:81/"));
        const ReleaseDownloader fromSetting;
        QCOMPARE(fromSetting.server(), QStringLiteral("http://10.1.2.3:81"));
        QCOMPARE(fromSetting.releaseBaseUrl(), QStringLiteral("http://10.1.2.3:81/release/"));
        qputenv(ReleaseDownloader::kServerEnvironmentVariable, saved);
    }

    // One matching section: both files saved byte for byte, made the current files, one fileSaved; a second
    // run overwrites both.
    void oneSectionSavesBothFiles()
    {
        const QByteArray bin = testImage(70000, 1);
        const QByteArray xlsx = testImage(9000, 2);
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")),
                          "[OTHER]\nbinFile=other.bin\nxlsxFile=other.xlsx\n"
                          "[TW-MCU48]\r\nbinFile=fw_1.2.bin\r\nxlsxFile=para_1.2.xlsx\r\n"));
        QVERIFY(writeFile(releasePath(QStringLiteral("fw_1.2.bin")), bin));
        QVERIFY(writeFile(releasePath(QStringLiteral("para_1.2.xlsx")), xlsx));
        const QString folder = saveFolder("one");
        auto backEnd = makeBackEnd(folder);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(saved.wait(kReplyWaitMs));
        QTest::qWait(200);  // nothing more comes

        const QString binPath = folder + QStringLiteral("/downloaded_bin_file.bin");
        const QString xlsxPath = folder + QStringLiteral("/downloaded_xlsx_file.xlsx");
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QUrl::fromLocalFile(binPath).toString());
        QCOMPARE(saved.at(0).at(1).toString(), QUrl::fromLocalFile(xlsxPath).toString());
        QVERIFY(readFile(binPath) == bin);
        QVERIFY(readFile(xlsxPath) == xlsx);
        QCOMPARE(backEnd->appFilePath(), QUrl::fromLocalFile(binPath).toString());
        QCOMPARE(backEnd->paraFilePath(), QUrl::fromLocalFile(xlsxPath).toString());
        QCOMPARE(QSettings().value(QStringLiteral("appFilePath")).toString(), backEnd->appFilePath());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(warning.count(), 0);

        const QByteArray bin2 = testImage(1000, 3);
        QVERIFY(writeFile(releasePath(QStringLiteral("fw_1.2.bin")), bin2));
        QVERIFY(writeFile(releasePath(QStringLiteral("para_1.2.xlsx")), "x"));
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(saved.wait(kReplyWaitMs));
        QVERIFY(readFile(binPath) == bin2);
        QCOMPARE(readFile(xlsxPath), QByteArray("x"));
        // The pair saved before went with its replacement: nothing else is left beside the two files.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"downloaded_bin_file.bin", "downloaded_xlsx_file.xlsx"}));
    }

    void twoSectionsOfferTheChoice()
    {
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")),
                          "[TW-MCU48]\nbinFile=a.bin\nxlsxFile=a.xlsx\n[TW-MCU48]\nbinFile=b.bin\nxlsxFile=b.xlsx\n"));
        const QString folder = saveFolder("two");
        auto backEnd = makeBackEnd(folder);
        QSignalSpy multiple(backEnd.get(), &BackEnd::multipleFilesFound);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(multiple.wait(kReplyWaitMs));
        QCOMPARE(multiple.at(0).at(0).toStringList(), (QStringList{"a.bin\na.xlsx", "b.bin\nb.xlsx"}));
        QTest::qWait(200);
        QCOMPARE(saved.count(), 0);
        QVERIFY(!QFileInfo::exists(folder));
    }

    void noSectionDropsTheParameterFile()
    {
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")), "[OTHER]\nbinFile=a.bin\nxlsxFile=a.xlsx\n"));
        auto backEnd = makeBackEnd(saveFolder("none"));
        QSignalSpy noMatch(backEnd.get(), &BackEnd::noMatchingModelFound);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(noMatch.wait(kReplyWaitMs));
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), QStringLiteral("未找到匹配的型号"));
        QCOMPARE(backEnd->paraFilePath(), QStringLiteral("default"));
    }

    void missingIndexIsReported()
    {
        QFile::remove(releasePath(QStringLiteral("typeBin.inf")));
        auto backEnd = makeBackEnd(saveFolder("noindex"));
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy noMatch(backEnd.get(), &BackEnd::noMatchingModelFound);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(warning.wait(kReplyWaitMs));
        QVERIFY(warning.at(0).at(0).toString().startsWith(QStringLiteral("下载文件出错: ")));
        QVERIFY(warning.at(0).at(0).toString().size() > 8);  // the reason follows
        QCOMPARE(noMatch.count(), 0);
        QCOMPARE(failed.count(), 0);
    }

    // The image and the workbook of a release replace the saved pair together or not at all: model A's
    // download is saved, then model B's fails in one of its files, and "DownloadedFiles" still holds A's image
    // beside A's workbook, nothing else (no temporary file, no half of B). The warning says the files stayed;
    // the parameter file becomes "default" as after any failed download, and the firmware stays A's.
    void failedFileLeavesTheSavedPair_data()
    {
        QTest::addColumn<QString>("binName");
        QTest::addColumn<QString>("xlsxName");
        QTest::addColumn<bool>("workbookCameFirst");  // the workbook had come whole when the image failed
        QTest::addColumn<QString>("warning");
        const QString downloadFailed = QStringLiteral("下载文件失败，DownloadedFiles 中原有的文件保持不变");
        QTest::newRow("the image fails after the workbook came")
            << "generated_3000000_late1500.bin" << "para_B.xlsx" << true << downloadFailed;
        QTest::newRow("the image goes round a redirect loop") << "generated_30000_redirectloop.bin" << "para_B.xlsx"
                                                              << false << downloadFailed;
        QTest::newRow("the workbook is not on the server") << "fw_B.bin" << "not_there.xlsx" << false << downloadFailed;
        // The old workbook cannot step aside (a folder holds the name it would take): nothing is replaced.
        QTest::newRow("the old pair cannot step aside") << "fw_B.bin" << "para_B.xlsx" << false
                                                        << "无法保存文件到手机，DownloadedFiles 中原有的文件保持不变";
    }
    void failedFileLeavesTheSavedPair()
    {
        QFETCH(QString, binName);
        QFETCH(QString, xlsxName);
        QFETCH(bool, workbookCameFirst);
        QFETCH(QString, warning);
        const QByteArray binA = testImage(20000, 11);
        const QByteArray xlsxA = testImage(3000, 12);
        QVERIFY(writeFile(releasePath(QStringLiteral("fw_A.bin")), binA));
        QVERIFY(writeFile(releasePath(QStringLiteral("para_A.xlsx")), xlsxA));
        QVERIFY(writeFile(releasePath(QStringLiteral("fw_B.bin")), testImage(20000, 13)));
        QVERIFY(writeFile(releasePath(QStringLiteral("para_B.xlsx")), testImage(3000, 14)));
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")),
                          QStringLiteral("[A]\nbinFile=fw_A.bin\nxlsxFile=para_A.xlsx\n[B]\nbinFile=%1\nxlsxFile=%2\n")
                              .arg(binName, xlsxName)
                              .toUtf8()));
        const QByteArray folderName = "pair-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        const QString folder = saveFolder(folderName.constData());
        const QString binPath = folder + QStringLiteral("/downloaded_bin_file.bin");
        const QString xlsxPath = folder + QStringLiteral("/downloaded_xlsx_file.xlsx");
        auto backEnd = makeBackEnd(folder);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        QSignalSpy warnings(backEnd.get(), &BackEnd::warningMessage);
        backEnd->downloadFile(QStringLiteral("A"));
        QVERIFY(saved.wait(kReplyWaitMs));
        const QString binUrlA = backEnd->appFilePath();
        QCOMPARE(binUrlA, QUrl::fromLocalFile(binPath).toString());
        if (QTest::currentDataTag() == QLatin1String("the old pair cannot step aside")) {
            QVERIFY(QDir().mkpath(xlsxPath + QStringLiteral(".previous/in-the-way")));
        }

        DebugLines lines;
        backEnd->downloadFile(QStringLiteral("B"));
        QVERIFY(failed.wait(kReplyWaitMs));
        QTest::qWait(300);  // nothing more comes

        QCOMPARE(saved.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toString(), warning);
        QVERIFY(readFile(binPath) == binA);
        QVERIFY(readFile(xlsxPath) == xlsxA);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"downloaded_bin_file.bin", "downloaded_xlsx_file.xlsx"}));
        QCOMPARE(backEnd->appFilePath(), binUrlA);
        QCOMPARE(backEnd->paraFilePath(), QStringLiteral("default"));
        if (workbookCameFirst) {
            const QStringList order = lines.startingWith(QStringLiteral("Release download:"))
                                      + lines.startingWith(QStringLiteral("下载文件失败:"));
            QCOMPARE(order.size(), 2);
            const qsizetype came = lines.lines().indexOf(order.at(0));
            QVERIFY2(order.at(0).contains(QLatin1String("downloaded_xlsx_file.xlsx\" has come whole"))
                         && came < lines.lines().indexOf(order.at(1)),
                     qPrintable(lines.lines().join(QLatin1Char('\n'))));
        }
        if (binName.contains(QLatin1String("_redirectloop")))
            QCOMPARE(lines.startingWith(QStringLiteral("下载文件失败:")), QStringList{"下载文件失败: \"Too many redirects\""});
    }

    // A download that cannot be written whole never becomes the current firmware: a file where the folder
    // should be, or a write that fails halfway (the file-size limit stands in for a full disk), also when
    // the whole file still sat in the file's buffer and only its last flush fails. What an earlier download
    // saved stays as it was.
    void unsavableDownloadIsNotMadeCurrent_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::addColumn<int>("binBytes");
        QTest::addColumn<int>("limitBytes");
        QTest::newRow("a file where the folder should be") << true << 400000 << -1;
        QTest::newRow("write fails halfway") << false << 400000 << 100000;
        QTest::newRow("only the last flush fails") << false << 5000 << 1000;
    }
    void unsavableDownloadIsNotMadeCurrent()
    {
        QFETCH(bool, folderIsAFile);
        QFETCH(int, binBytes);
        QFETCH(int, limitBytes);
        const QByteArray bin = testImage(binBytes, 5);
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")),
                          "[TW-MCU48]\nbinFile=big.bin\nxlsxFile=small.xlsx\n"));
        QVERIFY(writeFile(releasePath(QStringLiteral("big.bin")), bin));
        QVERIFY(writeFile(releasePath(QStringLiteral("small.xlsx")), "tiny"));
        const QString folder = saveFolder(folderIsAFile ? "blocked" : "full");
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        const QByteArray earlier = "earlier firmware";
        if (folderIsAFile) {
            QVERIFY(writeFile(folder, "not a folder"));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(writeFile(folder + QStringLiteral("/downloaded_bin_file.bin"), earlier));
        }
        auto backEnd = makeBackEnd(folder);
        const QString chosen = QStringLiteral("file:///chosen/before.bin");
        backEnd->saveAppFilePath(chosen);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);

        {
            const FileSizeLimit limit(limitBytes);
            backEnd->downloadFile(QStringLiteral("TW-MCU48"));
            QVERIFY(failed.wait(kReplyWaitMs));
            QTest::qWait(300);
        }

        QCOMPARE(saved.count(), 0);
        QCOMPARE(failed.count(), 1);  // one report for the run, whichever file failed first
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), QStringLiteral("无法保存文件到手机，DownloadedFiles 中原有的文件保持不变"));
        QCOMPARE(backEnd->appFilePath(), chosen);
        QCOMPARE(backEnd->release().binFilePath(), QString());
        QCOMPARE(backEnd->release().xlsxFilePath(), QString());
        if (!folderIsAFile) {
            QCOMPARE(readFile(folder + QStringLiteral("/downloaded_bin_file.bin")), earlier);
            // Neither a temporary file nor the small workbook without its image.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"downloaded_bin_file.bin"});
        }
    }

    // A file goes to disk as it arrives, however it comes whole (announced length, chunks, compressed on the
    // way): the saved bytes are the server's (SHA-256 on both sides), and a file far larger than what a
    // download may hold in memory grows the process by a small part of it.
    void completeDownloadIsSaved_data()
    {
        QTest::addColumn<QString>("binName");
        QTest::newRow("48 MB with its length") << "generated_48000000.bin";
        QTest::newRow("in chunks") << "generated_3000000_chunked.bin";
        QTest::newRow("compressed") << "generated_3000000_gzip.bin";
        QTest::newRow("empty") << "generated_0.bin";
    }
    void completeDownloadIsSaved()
    {
        constexpr long kMemoryBoundKb = 16 * 1024;  // a third of the largest file
        QFETCH(QString, binName);
        QVERIFY(publishGenerated(binName));
        const QString folder = saveFolder("complete");
        auto backEnd = makeBackEnd(folder);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);

        restartPeakMemory();
        const long before = statusKb("VmRSS:");
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(saved.wait(180000));
        const long grownKb = statusKb("VmHWM:") - before;
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QStringLiteral("grew by %1 kB").arg(grownKb)));

        QCOMPARE(failed.count(), 0);
        const QString binPath = folder + QStringLiteral("/downloaded_bin_file.bin");
        const QString sentPath = m_root.filePath(binName + QStringLiteral(".sent"));
        QTRY_VERIFY(QFileInfo::exists(sentPath));
        QCOMPARE(QString::fromLatin1(readFile(sentPath).trimmed()),
                 QStringLiteral("%1 %2").arg(QFileInfo(binPath).size()).arg(sha256Of(binPath)));
        QCOMPARE(backEnd->appFilePath(), QUrl::fromLocalFile(binPath).toString());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary file left
        QFile::remove(binPath);
    }

    // A file that does not arrive whole, or is longer than a file may be, never becomes the current firmware:
    // the file saved before stays as it was, nothing of the new one is left, and the user is told.
    void incompleteOrOversizedDownloadStaysNotCurrent_data()
    {
        QTest::addColumn<QString>("binName");
        QTest::addColumn<qint64>("maxFileBytes");
        QTest::newRow("cut short") << "generated_3000000_cut1000000.bin" << qint64(0);
        QTest::newRow("cut short in chunks") << "generated_3000000_chunkedcut1000000.bin" << qint64(0);
        QTest::newRow("announced longer than sent") << "generated_3000000_claim5000000.bin" << qint64(0);
        QTest::newRow("longer than a file may be") << "generated_3000000.bin" << qint64(2000000);
        QTest::newRow("longer than a file may be, in chunks") << "generated_3000000_chunked.bin" << qint64(2000000);
        // Inflates 30 times (under what Qt's own check of compressed replies stops) to 3 GiB: what counts is
        // what it inflates to, so it ends long before its compressed bytes come near the bound.
        QTest::newRow("compressed, inflating past the bound")
            << "generated_3221225472_inflate30.bin" << qint64(32 * 1024 * 1024);
    }
    void incompleteOrOversizedDownloadStaysNotCurrent()
    {
        QFETCH(QString, binName);
        QFETCH(qint64, maxFileBytes);
        QVERIFY(publishGenerated(binName));
        const QString folder = saveFolder("incomplete");
        const QString binPath = folder + QStringLiteral("/downloaded_bin_file.bin");
        const QByteArray earlier = "earlier firmware";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(binPath, earlier));
        auto backEnd = makeBackEnd(folder);
        if (maxFileBytes > 0)
            backEnd->release().setMaxFileBytes(maxFileBytes);
        const QString chosen = QStringLiteral("file:///chosen/before.bin");
        backEnd->saveAppFilePath(chosen);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy paraChosen(&backEnd->release(), &ReleaseDownloader::parameterFileChosen);

        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QVERIFY(failed.wait(kReplyWaitMs));
        QTest::qWait(200);

        QCOMPARE(failed.count(), 1);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), QStringLiteral("下载文件失败，DownloadedFiles 中原有的文件保持不变"));
        // The workbook came whole but never took the place of the saved one: only "default" was chosen.
        QCOMPARE(paraChosen.count(), 1);
        QCOMPARE(paraChosen.at(0).at(0).toString(), QStringLiteral("default"));
        QCOMPARE(backEnd->appFilePath(), chosen);
        QCOMPARE(backEnd->release().binFilePath(), QString());
        QCOMPARE(readFile(binPath), earlier);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"downloaded_bin_file.bin"});
        if (binName.contains(QLatin1String("_inflate"))) {
            QTRY_VERIFY(QFileInfo::exists(m_root.filePath(binName + QStringLiteral(".sent"))));
            const qint64 compressed = sentRecord(binName).value(2).toLongLong();
            QVERIFY2(compressed > 0 && compressed < maxFileBytes,
                     qPrintable(QStringLiteral("%1 compressed bytes sent").arg(compressed)));
        }
    }

    // Redirects are followed as Qt follows them by default: on the server, to another host name, and a
    // whole server that moved to another host name (index and files answered with 301 to the same path on
    // "localhost", same port); never from HTTPS to plain HTTP, and not round a loop for ever (50 redirects,
    // then the request fails). A refused redirect asks nothing of the host it points to.
    void redirectsAreFollowedButNeverFromHttpsToHttp_data()
    {
        QTest::addColumn<QString>("server"); // "main", "moved" (to localhost), "tls" (moved to http://localhost)
        QTest::addColumn<QString>("binName");
        QTest::addColumn<QString>("failure"); // the log line of the failure; "" when both files are saved
        QTest::newRow("to another file of the server") << "main" << "generated_30000_redirect.bin" << "";
        QTest::newRow("to another host name") << "main" << "generated_30000_redirecthost.bin" << "";
        QTest::newRow("the server moved to another host name") << "moved" << "generated_30000.bin" << "";
        QTest::newRow("from HTTPS to HTTP") << "tls" << "generated_30000.bin"
                                            << "下载文件出错:  \"Insecure redirect\"";
        QTest::newRow("round a loop") << "main" << "generated_30000_redirectloop.bin"
                                      << "下载文件失败: \"Too many redirects\"";
    }
    void redirectsAreFollowedButNeverFromHttpsToHttp()
    {
        QFETCH(QString, server);
        QFETCH(QString, binName);
        QFETCH(QString, failure);
        const bool saves = failure.isEmpty();
        // Where the redirects lead: the file without the "_redirect..." of its name.
        const QString target = QStringLiteral("generated_30000.bin");
        QFile::remove(m_root.filePath(target + QStringLiteral(".sent")));
        QFile::remove(m_root.filePath(binName + QStringLiteral(".hops")));
        QVERIFY(publishGenerated(binName));

        HttpServerPeer other;
        QString serverUrl = m_serverUrl;
        if (server != QLatin1String("main")) {
            QStringList options{QStringLiteral("--moved-to"), QStringLiteral("http://localhost")};
            if (server == QLatin1String("tls")) {
                const QString certificate = m_saveRoot.filePath(QStringLiteral("server.pem"));
                options << QStringLiteral("--tls") << certificate;
                serverUrl = other.start(m_root.path(), options);
                // The test's own certificate authority: the one the server made for itself.
                QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
                QVERIFY(tls.addCaCertificates(certificate));
                QSslConfiguration::setDefaultConfiguration(tls);
            } else {
                serverUrl = other.start(m_root.path(), options);
            }
            QVERIFY2(!serverUrl.isEmpty(), "the moved server did not come up");
        }
        const QByteArray folderName = "redirected-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        const QString folder = saveFolder(folderName.constData());
        const QString binPath = folder + QStringLiteral("/downloaded_bin_file.bin");
        const QByteArray earlier = "earlier firmware";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(binPath, earlier));
        qputenv(ReleaseDownloader::kServerEnvironmentVariable, serverUrl.toLatin1());
        auto backEnd = makeBackEnd(folder);
        qputenv(ReleaseDownloader::kServerEnvironmentVariable, m_serverUrl.toLatin1());
        const QString chosen = QStringLiteral("file:///chosen/before.bin");
        backEnd->saveAppFilePath(chosen);
        QSignalSpy failed(backEnd.get(), &BackEnd::fileDownloadFail);
        QSignalSpy saved(backEnd.get(), &BackEnd::fileSaved);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        DebugLines lines;

        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() + saved.count() + warning.count() > 0, kReplyWaitMs);
        QTest::qWait(200);

        const QString sentPath = m_root.filePath(target + QStringLiteral(".sent"));
        if (saves) {
            QCOMPARE(saved.count(), 1);
            QCOMPARE(failed.count(), 0);
            QCOMPARE(warning.count(), 0);
            QTRY_VERIFY(QFileInfo::exists(sentPath));
            QCOMPARE(sentRecord(target).join(QLatin1Char(' ')),
                     QStringLiteral("%1 %2").arg(QFileInfo(binPath).size()).arg(sha256Of(binPath)));
            QCOMPARE(readFile(folder + QStringLiteral("/downloaded_xlsx_file.xlsx")), QByteArray("tiny"));
            QCOMPARE(backEnd->appFilePath(), QUrl::fromLocalFile(binPath).toString());
            return;
        }
        QCOMPARE(saved.count(), 0);
        QCOMPARE(warning.count(), 1);
        const QString logged = failure.left(failure.indexOf(QLatin1Char(':')) + 1);
        QCOMPARE(lines.startingWith(logged), QStringList{failure});
        QCOMPARE(backEnd->appFilePath(), chosen);
        QCOMPARE(readFile(binPath), earlier);
        QVERIFY(!QFileInfo::exists(sentPath));
        if (binName.contains(QLatin1String("_redirectloop"))) {
            // The first request and 50 redirects.
            QCOMPARE(readFile(m_root.filePath(binName + QStringLiteral(".hops"))).count('\n'), 51);
        }
    }

    // A reply that stops bringing bytes ends as a failure once the time-out passes without one; a reply
    // that brings them, however slowly, goes on past it. All cases run at once, so the test waits the
    // time-out once: a server that takes the connection and never answers (the index, and a file), one that
    // stops in the middle of a file, a gzip bomb (all zero bytes inflating to 3 GiB, which Qt either
    // refuses or stops reading), and a file that comes one byte every 3 s. Nothing of a failed file becomes
    // current, and what was saved before stays.
    void stoppedRepliesEndAndMovingOnesGoOn()
    {
        constexpr qint64 kIdleMs = 30000;  // a reply that brings nothing this long has stopped
        constexpr qint64 kLateMs = 20000;  // what a loaded machine may add to the time-out
        QTcpServer silent;  // takes connections, never reads nor answers them
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")),
                          "[SILENT]\nbinFile=generated_1000_silent.bin\nxlsxFile=small.xlsx\n"
                          "[STALL]\nbinFile=generated_3000000_stall1000000.bin\nxlsxFile=small.xlsx\n"
                          "[BOMB]\nbinFile=generated_3221225472_inflate0.bin\nxlsxFile=small.xlsx\n"
                          "[DRIP]\nbinFile=generated_11_drip3000.bin\nxlsxFile=small.xlsx\n"));
        QVERIFY(writeFile(releasePath(QStringLiteral("small.xlsx")), "tiny"));
        QFile::remove(m_root.filePath(QStringLiteral("generated_11_drip3000.bin.sent")));

        struct Case
        {
            const char *name;
            const char *model;
            bool silentIndex;  // the index comes from the server that never answers
            bool saves;
            bool mayEndEarly;  // Qt may refuse it before the time-out
            std::unique_ptr<BackEnd> backEnd = {};
            QString folder = {};
            qint64 endedMs = -1;
            QString outcome = {};  // the signals, in order
        };
        Case cases[] = {{"index never answered", "SILENT", true, false, false},
                        {"file never answered", "SILENT", false, false, false},
                        {"file stops after 1 MB of 3 MB", "STALL", false, false, false},
                        {"gzip bomb", "BOMB", false, false, true},
                        {"a byte every 3 s", "DRIP", false, true, false}};
        const QByteArray earlier = "earlier firmware";
        const QString chosen = QStringLiteral("file:///chosen/before.bin");
        const QByteArray releaseServer = qgetenv(ReleaseDownloader::kServerEnvironmentVariable);
        QElapsedTimer clock;
        DebugLines lines;
        for (int i = 0; i < int(std::size(cases)); ++i) {
            Case &c = cases[i];
            c.folder = m_saveRoot.filePath(QStringLiteral("stopped%1/DownloadedFiles").arg(i));
            QVERIFY(QDir().mkpath(c.folder));
            QVERIFY(writeFile(c.folder + QStringLiteral("/downloaded_bin_file.bin"), earlier));
            if (c.silentIndex)
                qputenv(ReleaseDownloader::kServerEnvironmentVariable,
                        QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()).toLatin1());
            c.backEnd = makeBackEnd(c.folder);
            qputenv(ReleaseDownloader::kServerEnvironmentVariable, releaseServer);
            c.backEnd->saveAppFilePath(chosen);
            const auto ended = [&clock, &c](const QString &outcome) {
                if (c.endedMs < 0)
                    c.endedMs = clock.elapsed();
                c.outcome += outcome;
            };
            connect(c.backEnd.get(), &BackEnd::fileSaved, this, [ended] { ended(QStringLiteral("saved;")); });
            connect(c.backEnd.get(), &BackEnd::fileDownloadFail, this, [ended] { ended(QStringLiteral("failed;")); });
            connect(c.backEnd.get(), &BackEnd::warningMessage, this,
                    [ended](const QString &text) { ended(QStringLiteral("warning %1;").arg(text)); });
        }
        clock.start();
        for (Case &c : cases)
            c.backEnd->downloadFile(QLatin1String(c.model));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(std::begin(cases), std::end(cases), [](const Case &c) { return c.endedMs >= 0; }),
                                 kIdleMs + 3 * 3000 + kLateMs);
        QTest::qWait(300);  // nothing more comes

        const QString idleReason = QStringLiteral("nothing received from the server for 30 s");
        for (const Case &c : cases) {
            const QString what = QStringLiteral("%1: after %2 ms, %3").arg(QLatin1String(c.name)).arg(c.endedMs).arg(c.outcome);
            const QString binPath = c.folder + QStringLiteral("/downloaded_bin_file.bin");
            if (c.saves) {
                // Eleven bytes, 3 s apart: longer than the time-out in all, and saved whole.
                QVERIFY2(c.outcome == QLatin1String("saved;") && c.endedMs > kIdleMs, qPrintable(what));
                QTRY_VERIFY(QFileInfo::exists(m_root.filePath(QStringLiteral("generated_11_drip3000.bin.sent"))));
                QCOMPARE(sentRecord(QStringLiteral("generated_11_drip3000.bin")).join(QLatin1Char(' ')),
                         QStringLiteral("11 %1").arg(sha256Of(binPath)));
                QCOMPARE(c.backEnd->appFilePath(), QUrl::fromLocalFile(binPath).toString());
                continue;
            }
            const qint64 earliestMs = c.mayEndEarly ? 0 : kIdleMs * 9 / 10;
            QVERIFY2(c.endedMs >= earliestMs && c.endedMs <= kIdleMs + kLateMs, qPrintable(what));
            if (c.silentIndex)
                QVERIFY2(c.outcome == QStringLiteral("warning 下载文件出错: %1;").arg(idleReason), qPrintable(what));
            else
                QVERIFY2(c.outcome == QStringLiteral("failed;warning 下载文件失败，DownloadedFiles 中原有的文件保持不变;"),
                         qPrintable(what));
            QCOMPARE(c.backEnd->appFilePath(), chosen);
            QCOMPARE(c.backEnd->release().binFilePath(), QString());
            QCOMPARE(readFile(binPath), earlier);
            QCOMPARE(QDir(c.folder).entryList(QDir::Files | QDir::Hidden), QStringList{"downloaded_bin_file.bin"});
        }
        // The file that never came and the one that stopped both ended for the time-out.
        QVERIFY2(lines.startingWith(QStringLiteral("下载文件失败: \"%1\"").arg(idleReason)).size() >= 2,
                 qPrintable(lines.startingWith(QStringLiteral("下载文件失败:")).join(QLatin1Char('\n'))));
    }

    // The index is read whole, up to a bound far past any real one; a longer one is refused with its reason.
    void indexLongerThanTheBoundIsRefused_data()
    {
        QTest::addColumn<qint64>("extraBytes");
        QTest::newRow("at the bound") << qint64(0);
        QTest::newRow("one byte past it") << qint64(1);
    }
    void indexLongerThanTheBoundIsRefused()
    {
        QFETCH(qint64, extraBytes);
        QByteArray index = "[TW-MCU48]\nbinFile=a.bin\nxlsxFile=a.xlsx\n[TW-MCU48]\nbinFile=b.bin\nxlsxFile=b.xlsx\n";
        const QByteArray comment = "; " + QByteArray(77, 'x') + "\n";
        while (index.size() + comment.size() <= ReleaseDownloader::kMaxIndexBytes)
            index += comment;
        index += QByteArray(ReleaseDownloader::kMaxIndexBytes - index.size() + extraBytes, '\n');
        QVERIFY(writeFile(releasePath(QStringLiteral("typeBin.inf")), index));
        auto backEnd = makeBackEnd(saveFolder("bigindex"));
        QSignalSpy multiple(backEnd.get(), &BackEnd::multipleFilesFound);
        QSignalSpy warning(backEnd.get(), &BackEnd::warningMessage);
        backEnd->downloadFile(QStringLiteral("TW-MCU48"));
        if (extraBytes == 0) {
            QVERIFY(multiple.wait(kReplyWaitMs));
            QCOMPARE(multiple.at(0).at(0).toStringList().size(), 2);
            QCOMPARE(warning.count(), 0);
        } else {
            QVERIFY(warning.wait(kReplyWaitMs));
            QCOMPARE(warning.at(0).at(0).toString(),
                     QStringLiteral("下载文件出错: the release index is larger than 4194304 bytes"));
            QCOMPARE(multiple.count(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(ReleaseDownloaderTest)
#include "ReleaseDownloaderTest.moc"
