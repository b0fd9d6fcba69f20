// Runs the real start-up routine as a separate program under the offscreen platform, in a fresh folder that
// holds a copy of the program, so "log.txt" and the capture settings stay inside the test's folder.

#include "BenchStatus.h"
#include "Startup.h"
#include "UnreadableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <unistd.h>

namespace {

// The size past which start-up removes an existing log. The data rows try exactly this size and
// one byte more.
constexpr qint64 kLogLimitBytes = 10485760;  // 0xA00000
// Bounds each wait on starting, and the whole run, before the program is killed.
constexpr int kRunTimeoutMs = 60000;
constexpr long kStartupMemoryBoundKb = 1024 * 1024; // what start-up may take, whatever the settings name

// Two blanks follow the closing bracket. The source part may be empty but holds no "<", and the
// line number inside "<>" is digits only.
const QRegularExpression kLineFormat(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} "
                   "\\[(Debug|Warning|Critical|Fatal|Info|Trace)\\]  [^<\\r\\n]*<\\d+>: .*$"));

// The defaults describe a run that never started or was killed. The fields are overwritten only
// once the program has finished.
struct RunResult
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    long peakKb = -1; // the program's resident size at its highest, as last seen while it ran
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Resizing an empty file to the requested size gives a log of exactly that many bytes without
// writing them.
void writeFiller(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private:
    // A fresh folder with a copy of the named program; the program starts in it.
    QString prepare(QTemporaryDir &dir, const char *program)
    {
        // The copy lives in the test folder and starts there, so everything it writes beside
        // itself stays in that folder. A failed copy returns an empty path, and each test checks
        // for that.
        const QString target = dir.filePath(QStringLiteral("Tarnwick"));
        if (!QFile::copy(QString::fromLocal8Bit(program), target))
            return QString();
        // Read and execute rights for others let the program start when a case runs it as a
        // different user through setpriv.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        return target;
    }

    RunResult run(const QString &dir, const QString &program, const QStringList &prefix = {},
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.setProcessEnvironment(env);
        // The program's output goes straight to the test's own output rather than being buffered
        // here.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (prefix.isEmpty()) {
            process.start(program, {});
        } else {
            // With a prefix, its first entry is the launcher, and the rest, followed by the
            // program path, are its arguments. For example, {"setpriv", "--reuid=65534", …} runs
            // "setpriv --reuid=65534 … <program>".
            process.start(prefix.first(), prefix.mid(1) + QStringList{program});
        }
        RunResult result;
        // A program that never starts returns the defaults, with finished false.
        if (!process.waitForStarted(kRunTimeoutMs))
            return result;
        // The high-water mark only rises; read often, its last reading holds all but the program's last
        // few milliseconds, in which it only ends.
        const QByteArray status = "/proc/" + QByteArray::number(process.processId()) + "/status";
        QElapsedTimer running;
        running.start();
        while (!result.finished && running.elapsed() < kRunTimeoutMs) {
            // Only the largest VmHWM reading is kept. Polling every 10 ms up to the timeout means
            // the last reading is taken at most about 10 ms before the program ends.
            result.peakKb = std::max(result.peakKb, statusKb("VmHWM:", status.constData()));
            result.finished = process.waitForFinished(10);
        }
        // On timeout the program is killed and the result still says unfinished. The caller then
        // fails on result.finished rather than on an exit code.
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        result.exitStatus = process.exitStatus();
        result.exitCode = process.exitCode();
        return result;
    }

private slots:
    void firstLineOfRunIsStartupInTheLogFormat()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());

        const RunResult result = run(dir.path(), program);
        QVERIFY(result.finished);
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);

        const QByteArray log = readAll(dir.filePath(QStringLiteral("log.txt")));
        QVERIFY(log.endsWith("\r\n"));
        // Dropping the final "\n" before splitting leaves each line ending in "\r", which the loop
        // checks for every line.
        const QList<QByteArray> lines = log.left(log.size() - 1).split('\n');
        QVERIFY(lines.size() > 3);
        for (const QByteArray &raw : lines) {
            QVERIFY2(raw.endsWith('\r'), raw.constData());
            const QString line = QString::fromUtf8(raw.left(raw.size() - 1));
            QVERIFY2(kLineFormat.match(line).hasMatch(), qPrintable(line));
        }
        const QString first = QString::fromUtf8(lines.first());
        // The source part may carry a folder before "Startup.cpp", so only its end is matched.
        QVERIFY2(QRegularExpression(QStringLiteral(" \\[Debug\\]  [^<]*Startup\\.cpp<\\d+>: startup\\r$"))
                     .match(first).hasMatch(),
                 qPrintable(first));

        // QML's console output lands in the same file, and the capture settings were saved at quit.
        QVERIFY(log.contains(">: test window up, softVer SWver\r\n"));
        // Without "codeDefine.inf" the series box offers the one series in force.
        QVERIFY(log.contains(">: series offered: General\r\n"));
        const QJsonObject settings =
            QJsonDocument::fromJson(readAll(dir.filePath(QStringLiteral("waveform_settings.json")))).object();
        const QJsonObject win = settings.value(QStringLiteral("win")).toObject();
        // All eight window keys must have been saved, and the main width must be the 640 the
        // program used.
        for (const char *key : {"mainX", "mainY", "mainW", "mainH", "waveX", "waveY", "waveW", "waveH"})
            QVERIFY2(win.contains(QLatin1String(key)), key);
        QCOMPARE(win.value(QStringLiteral("mainW")).toInt(), 640);
        QVERIFY(settings.value(QStringLiteral("recentFiles")).isArray());
    }

    void twoRunsAppendToOneLog()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());

        QCOMPARE(run(dir.path(), program).exitCode, 0);
        const QByteArray firstRun = readAll(dir.filePath(QStringLiteral("log.txt")));
        QCOMPARE(run(dir.path(), program).exitCode, 0);
        const QByteArray both = readAll(dir.filePath(QStringLiteral("log.txt")));

        // The second run's bytes follow the first run's unchanged, and the first thing it wrote is
        // the "startup" line.
        QVERIFY(both.startsWith(firstRun));
        const QByteArray secondRun = both.mid(firstRun.size());
        QVERIFY(secondRun.left(secondRun.indexOf("\r\n")).endsWith(">: startup"));
        QCOMPARE(both.count(">: startup\r\n"), 2);
    }

    void oversizedLogIsRemoved_data()
    {
        QTest::addColumn<qint64>("existingBytes");
        QTest::addColumn<bool>("kept");
        // The rows sit on both sides of the limit: a log of exactly 10485760 bytes is kept, and
        // one of 10485761 is removed before the new run writes.
        QTest::newRow("exactly the limit is kept") << kLogLimitBytes << true;
        QTest::newRow("one byte over is removed") << kLogLimitBytes + 1 << false;
        QTest::newRow("small log is kept") << qint64(100) << true;
    }

    void oversizedLogIsRemoved()
    {
        QFETCH(qint64, existingBytes);
        QFETCH(bool, kept);

        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        const QString logPath = dir.filePath(QStringLiteral("log.txt"));
        writeFiller(logPath, existingBytes);

        QCOMPARE(run(dir.path(), program).exitCode, 0);

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        if (kept) {
            // A kept log has grown past the filler. The run's own lines begin right at the
            // filler's end, so the read below starts there.
            QVERIFY(log.size() > existingBytes);
            QVERIFY(log.seek(existingBytes));
        } else {
            // A removed log is replaced by one holding only this run, shorter than the filler, and
            // its first line is read from offset 0.
            QVERIFY(log.size() < existingBytes);
        }
        // 200 bytes are enough to hold the run's first line, the "startup" line.
        const QByteArray runStart = log.read(200);
        QVERIFY2(runStart.left(runStart.indexOf("\r\n")).endsWith(">: startup"), runStart.constData());
    }

    void unwritableLogDoesNotStopStartup_data()
    {
        QTest::addColumn<bool>("folderNamedLog");
        QTest::newRow("a folder named log.txt") << true;
        QTest::newRow("read-only working folder") << false;
    }

    void unwritableLogDoesNotStopStartup()
    {
        QFETCH(bool, folderNamedLog);

        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        QStringList prefix;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (folderNamedLog) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("log.txt")));
        } else {
            // Root may write anywhere, so the program then runs as an unprivileged user.
            if (geteuid() == 0) {
                // Without setpriv there is no way to drop root, and root could write into the
                // read-only folder, so the case is skipped rather than passed.
                if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                    QSKIP("running as root without setpriv: a read-only folder cannot be shown");
                prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups")};
                // The per-user folders point into the test folder, so the switched user does not
                // reach for root's own.
                env.insert(QStringLiteral("HOME"), dir.path());
                env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
                env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path());
            }
            // Removing every write bit means no file can be created in the folder the program
            // starts in.
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }

        const RunResult result = run(dir.path(), program, prefix, env);
        // Write permission is given back to the owner before any check can end the case, so the
        // temporary folder can still be deleted.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QVERIFY2(result.finished, "start-up hung");
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
        // Start-up must not replace the blocking folder, nor create a log in the read-only one.
        if (folderNamedLog)
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("log.txt"))).isDir());
        else
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("log.txt"))));
    }

    // The capture settings are read at every start and name the DBC files to load: a device that never ends,
    // a FIFO that waits for a writer, or a file past its bound must not hold start-up up. Each is refused with
    // a warning and start-up goes on.
    void unreadableCaptureFilesDoNotHoldStartupUp_data()
    {
        // "fifo" and "large" turn the settings file itself into that kind of file, and the DBC
        // column is then unused.
        QTest::addColumn<QString>("settingsKind"); // "dbc": the settings name the file below
        QTest::addColumn<QString>("dbcKind");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("DBC path naming a device") << "dbc" << "device"
                                                 << ">: DBC parse failed: \"/dev/zero\" \"not a regular file\"";
        QTest::newRow("DBC path naming a FIFO") << "dbc" << "fifo"
                                               << "/pipe.dbc\" \"not a regular file\"";
        QTest::newRow("DBC file past 64 MiB") << "dbc" << "large"
                                             << "/large.dbc\" \"larger than 67108864 bytes\"";
        QTest::newRow("settings file a FIFO") << "fifo" << QString() << "waveform_settings.json\" \"not a regular file\"";
        QTest::newRow("settings file past 4 MiB") << "large" << QString()
                                                 << "waveform_settings.json\" \"larger than 4194304 bytes\"";
    }

    void unreadableCaptureFilesDoNotHoldStartupUp()
    {
        QFETCH(QString, settingsKind);
        QFETCH(QString, dbcKind);
        QFETCH(QString, logLine);

        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        const QString settings = dir.filePath(QStringLiteral("waveform_settings.json"));
        if (settingsKind == "dbc") {
            // The settings name the path that make returns, and an empty result means the file
            // could not be made. The 67108864 passed here is the same bound that the "larger than"
            // log line names.
            const QString dbc = UnreadableFile::make(dbcKind, dir.filePath(dbcKind == "fifo" ? "pipe.dbc" : "large.dbc"),
                                                     67108864);
            QVERIFY(!dbc.isEmpty());
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The path is written into the JSON unescaped, so the folder's path has to contain no
            // quote or backslash for the settings to parse.
            file.write("{\"dbcFiles\": [\"" + dbc.toUtf8() + "\"]}");
        } else {
            // For these rows the settings file itself must be what make made, so the returned path
            // must be the one given.
            QCOMPARE(UnreadableFile::make(settingsKind, settings, 4194304), settings);
        }

        const RunResult result = run(dir.path(), program);
        QVERIFY2(result.finished, "start-up hung");
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
        const QString log = QString::fromUtf8(readAll(dir.filePath(QStringLiteral("log.txt"))));
        QVERIFY2(log.contains(logLine + QStringLiteral("\r\n")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(">: test window up, softVer SWver\r\n")));
        // At quit the settings were saved in a file of their own, without the refused DBC file.
        QVERIFY(QFileInfo(settings).isFile());
        const QJsonObject saved = QJsonDocument::fromJson(readAll(settings)).object();
        QCOMPARE(saved.value(QStringLiteral("dbcFiles")).toArray().size(), 0);
    }

    // A DBC file that costs little on disk but much as a catalogue: one message whose name is a million
    // characters long, with a thousand signals, each of whose keys would repeat the name (two gigabytes
    // before), named by the settings under five spellings (each of which was read again before). The
    // program starts within the memory bound, reads the file once, keeps its other message, and saves the
    // list as it was given.
    void aDbcOfAHugeNameUnderManySpellingsStartsOnce()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        QByteArray dbc = "BO_ 1 " + QByteArray(1000000, 'M') + ": 8 E\n";
        for (int i = 0; i < 1000; ++i)
            dbc += " SG_ s" + QByteArray::number(i) + " : 0|8@1+ (1,0) [0|0] \"\" E\n";
        dbc += "BO_ 2 Good: 8 E\n SG_ ok : 0|8@1+ (1,0) [0|0] \"\" E\n";
        QFile file(dir.filePath(QStringLiteral("huge.dbc")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(dbc), dbc.size());
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // The symbolic link is the fifth spelling. With "/./", "//" and "sub/../" the list holds
        // five paths that all lead to one file.
        QVERIFY(QFile::link(file.fileName(), dir.filePath(QStringLiteral("link.dbc"))));
        const QStringList spellings{file.fileName(), dir.path() + "/./huge.dbc", dir.path() + "//huge.dbc",
                                    dir.path() + "/sub/../huge.dbc", dir.filePath(QStringLiteral("link.dbc"))};
        const QString settings = dir.filePath(QStringLiteral("waveform_settings.json"));
        QFile settingsFile(settings);
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(QJsonDocument(QJsonObject{{"dbcFiles", QJsonArray::fromStringList(spellings)}}).toJson());
        settingsFile.close();

        const RunResult result = run(dir.path(), program);
        QVERIFY2(result.finished, "start-up hung");
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
        qInfo("peak resident size %ld kB", result.peakKb);
        // A positive peak shows that the status file was read at least once while the program ran.
        QVERIFY(result.peakKb > 0);
        // The bound is 1024 × 1024 kB, which is one GiB.
        QVERIFY2(result.peakKb < kStartupMemoryBoundKb, qPrintable(QString::number(result.peakKb)));

        const QString log = QString::fromUtf8(readAll(dir.filePath(QStringLiteral("log.txt"))));
        QVERIFY(log.contains(QStringLiteral(">: test window up, softVer SWver\r\n")));
        // Read once: the one warning the file gives is written once, with a short piece of the name.
        QCOMPARE(log.count(QStringLiteral("a name longer than 128 characters")), 1);
        // The warning names the file by the spelling given first and shows only the start of the
        // name.
        QVERIFY2(log.contains(QStringLiteral("DBC ") + file.fileName() + QStringLiteral(" line 1 : message M")),
                 qPrintable(log.right(2000)));
        // A log under 64 KiB shows that the million-character name was never written out whole.
        QVERIFY(log.size() < 64 * 1024);
        const QJsonObject saved = QJsonDocument::fromJson(readAll(settings)).object();
        // The saved list equals the five spellings in their order, with none merged or dropped.
        QCOMPARE(saved.value(QStringLiteral("dbcFiles")).toArray(), QJsonArray::fromStringList(spellings));
    }

    void mainWindowFailingEndsWithMinusOne()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_BROKEN);
        QVERIFY(!program.isEmpty());

        const RunResult result = run(dir.path(), program);
        QVERIFY(result.finished);
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        // The broken variant still writes the "startup" line first, before the main window fails.
        QCOMPARE(result.exitCode, 255);  // -1 as a process exit status

        const QByteArray log = readAll(dir.filePath(QStringLiteral("log.txt")));
        QVERIFY(log.left(log.indexOf("\r\n")).endsWith(">: startup"));
    }

    void waveFormWindowFailingKeepsRunning()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_NOWAVE);
        QVERIFY(!program.isEmpty());

        const RunResult result = run(dir.path(), program);
        QVERIFY(result.finished);
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);

        const QByteArray log = readAll(dir.filePath(QStringLiteral("log.txt")));
        // The failed wave-form window is logged as a warning, and the program goes on to its test
        // window and ends with 0.
        QVERIFY(log.contains(" [Warning] "));
        QVERIFY(log.contains(">: Failed to create WaveFormWindow: "));
        QVERIFY(log.contains(">: test window up, softVer SWver\r\n"));
    }

    void languagePicksErrorCodeTable_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("errcode.csv");
        QTest::newRow("Chinese, Taiwan") << QStringLiteral("zh_TW.UTF-8") << QStringLiteral("errcode.csv");
        QTest::newRow("English") << QStringLiteral("en_US.UTF-8") << QStringLiteral("errcodeEn.csv");
        QTest::newRow("German") << QStringLiteral("de_DE.UTF-8") << QStringLiteral("errcodeEn.csv");
    }

    void languagePicksErrorCodeTable()
    {
        QFETCH(QString, locale);
        QFETCH(QString, fileName);

        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both LC_ALL and LANG are set, so the chosen locale does not depend on whatever the outer
        // environment holds.
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);

        QCOMPARE(run(dir.path(), program, {}, env).exitCode, 0);

        const QString log = QString::fromUtf8(readAll(dir.filePath(QStringLiteral("log.txt"))));
        QVERIFY2(log.contains(QStringLiteral(">: Selected error code CSV file: \"%1\"\r\n").arg(fileName)),
                 qPrintable(log));
        // The logged path ends with the chosen file name, just before the closing quote.
        QVERIFY(log.contains(QStringLiteral("/%1\"\r\n").arg(fileName)));
        // No table is readable in the test folder; start-up says so and goes on.
        QVERIFY(log.contains(QStringLiteral(">: Failed to initialize error code parser: ")));
    }

    // A table beside the program that holds no record: start-up says why it is not in use, and never that
    // it loaded none "successfully".
    void errorCodeTableWithoutRecordSaysWhy()
    {
        QTemporaryDir dir;
        const QString program = prepare(dir, TARNWICK_STARTUP_QUITS);
        QVERIFY(!program.isEmpty());
        QFile table(dir.filePath(QStringLiteral("errcodeEn.csv")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        // The record uses semicolons, so its line splits into only one comma-separated field and
        // counts as no record. The message below then says "its 1 lines".
        table.write("code,name,action,solution\r\n5;Over voltage;Stop;Check supply\r\n");
        table.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));

        QCOMPARE(run(dir.path(), program, {}, env).exitCode, 0);

        const QString log = QString::fromUtf8(readAll(dir.filePath(QStringLiteral("log.txt"))));
        const QRegularExpression failed(QStringLiteral(
            ">: Failed to initialize error code parser: \"No error codes loaded from [^\r\n]*/errcodeEn\\.csv: none of "
            "its 1 lines after the header is a record of four comma-separated fields \\(code,name,action,solution\\)\"\r\n"));
        QVERIFY2(failed.match(log).hasMatch(), qPrintable(log));
        // Neither success message may appear beside the failure, so the log never claims a table
        // that holds nothing.
        QVERIFY2(!log.contains(QStringLiteral("Successfully loaded")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("initialized successfully")), qPrintable(log));
    }

    // Literary Chinese has no locale data to select through the environment, so the rule is checked directly.
    void literaryChineseCountsAsChinese_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("Chinese") << int(QLocale::Chinese) << true << QStringLiteral("errcode.csv");
        QTest::newRow("Literary Chinese") << int(QLocale::LiteraryChinese) << true << QStringLiteral("errcode.csv");
        QTest::newRow("English") << int(QLocale::English) << false << QStringLiteral("errcodeEn.csv");
        QTest::newRow("C") << int(QLocale::C) << false << QStringLiteral("errcodeEn.csv");
    }

    void literaryChineseCountsAsChinese()
    {
        QFETCH(int, language);
        QFETCH(bool, chinese);
        QFETCH(QString, fileName);
        // This first check ties the table's chinese column to two fixed numbers of the language
        // enum. The rows and those numbers must agree before the two functions are checked.
        QCOMPARE(language == 58 || language == 159, chinese);
        QCOMPARE(isChineseLanguage(QLocale::Language(language)), chinese);
        // The file name follows the same rule: a Chinese language gives "errcode.csv", and any
        // other gives "errcodeEn.csv".
        QCOMPARE(errorCodeFileName(QLocale::Language(language)), fileName);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "StartupTest.moc"
