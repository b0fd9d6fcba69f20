/*
 * Drives two outside programs for the workbook tests. runPython() runs para_workbook.py, sending
 * the request on standard input and parsing JSON from standard output; make(), dump() and parts()
 * each go through it. libreOfficeConvert() runs soffice with one profile folder that lasts the
 * whole process. text() and entry() only read results: a cell value from a dump, or the bytes of
 * one zip entry.
 */
#include "WorkbookFixtures.h"

#include "PeerProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <quazip.h>
#include <quazipfile.h>

namespace WorkbookFixtures {

namespace {

// Only a peer that hangs meets these: the largest batch of workbooks takes openpyxl 20 s, and up to 45 s beside
// a full test run; LibreOffice converts one in 3 s.
constexpr int kPythonTimeoutMs = 240000;
constexpr int kOfficeTimeoutMs = 240000;

QString script()
{
    return QStringLiteral(TARNWICK_PARA_WORKBOOK);
}

// Writes input and closes the channel before waiting, so a script that reads standard input to its
// end gets end-of-file. On any failure it returns a null document and, when error is given, the
// reason: start, timeout, nonzero exit or no JSON.
QJsonDocument runPython(const QStringList &arguments, const QByteArray &input, QString *error)
{
    QProcess process;
    process.start(PeerProcess::pythonPath(), QStringList{script()} + arguments);
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("python did not start: ") + process.errorString();
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kPythonTimeoutMs) || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("para_workbook.py %1 failed: %2")
                         .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()));
        process.kill();
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput(), &parseError);
    if (doc.isNull() && error)
        *error = QStringLiteral("para_workbook.py gave no JSON: ") + parseError.errorString();
    return doc;
}

} // namespace

QString make(const QList<Job> &jobs)
{
    QJsonArray batch;
    for (const Job &job : jobs)
        batch.append(QJsonArray::fromStringList(QStringList{QStringLiteral("make"), job.out} + job.options));
    QString error;
    const QJsonDocument doc = runPython({QStringLiteral("batch")}, QJsonDocument(batch).toJson(), &error);
    if (!error.isEmpty())
        return error;
    // An exit code of 0 is not enough. Each output file must also exist, and the first missing one
    // is named.
    for (const Job &job : jobs) {
        if (!QFileInfo::exists(job.out))
            return QStringLiteral("%1 was not made").arg(job.out);
    }
    return {};
}

QJsonObject dump(const QString &path, bool formulas, QString *error)
{
    QStringList arguments{QStringLiteral("dump"), path};
    if (formulas)
        arguments << QStringLiteral("--formulas");
    // object() of a null document is an empty object, so a failed run reads as having no cells.
    return runPython(arguments, {}, error).object();
}

QJsonObject parts(const QString &path, QString *error)
{
    return runPython({QStringLiteral("parts"), path}, {}, error).object();
}

QString libreOfficeConvert(const QString &input, const QString &format, const QString &outDir)
{
    // The static folder is made once per process and used by every conversion of one test program.
    static QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/tarnwick-office-XXXXXX"));
    if (!profile.isValid())
        return QStringLiteral("no folder for the office profile");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/soffice"),
                  {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                   QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), format,
                   QStringLiteral("--outdir"), outDir, input});
    if (!process.waitForStarted(10000))
        return QStringLiteral("soffice did not start: ") + process.errorString();
    if (!process.waitForFinished(kOfficeTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("soffice took longer than %1 ms").arg(kOfficeTimeoutMs);
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    // The extension is the part of format before any colon. With format "xlsx:filter" and input
    // dir/book.ods, the result expected is outDir/book.xlsx.
    const QString extension = format.section(QLatin1Char(':'), 0, 0);
    const QString result = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + extension);
    if (process.exitCode() != 0 || !QFileInfo::exists(result))
        return QStringLiteral("soffice made no %1: %2").arg(result, output);
    return {};
}

QString text(const QJsonObject &dump, const QString &cell)
{
    // Each missing level reads as an empty object or value, so an absent cell gives an empty
    // string.
    return dump.value(QStringLiteral("cells")).toObject().value(cell).toObject().value(QStringLiteral("v")).toString();
}

QByteArray entry(const QString &zipPath, const QString &entryName)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entryName))
        return {};
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace WorkbookFixtures
