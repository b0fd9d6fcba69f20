// A firmware write as BackEnd's state machine runs it (states 2 to 10), against the fake controller, every
// tick driven by hand: the bootloader request and the wait for its "C", the transfer, the stop.
#include "BackEnd.h"
#include "DebugLines.h"
#include "DriverStandin.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

const QByteArray kRequest = QByteArrayLiteral("WrflRqst");
const QByteArray kCancel5(5, '\x18');
const QString kNoBootloader = QStringLiteral("无法进入bootloader，请断电重启控制器后重试");
constexpr unsigned kIdle = 0;
constexpr unsigned kBootWait = 8;
constexpr unsigned kTransfer = 9;
constexpr unsigned kStop = 10;

// A controller whose link tells of the answer while the configurator is still writing: every send is
// followed, inside it, by `onSend` (the test makes the link report waiting bytes there).
class EagerController : public FakeController
{
public:
    std::function<void()> onSend;
    int depth = 0;
    int deepest = 0;

    bool send(const QByteArray &bytes) override
    {
        ++depth;
        deepest = std::max(deepest, depth);
        const bool sent = FakeController::send(bytes);
        if (onSend)
            onSend();
        --depth;
        return sent;
    }
};

} // namespace

class FirmwareStatesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackEnd> m_backEnd;
    FakeController m_controller;
    QTemporaryDir m_dir;

    void openLink(bool can)
    {
        m_controller.setCarriesFrames(can);
        QVERIFY(openFakeLink(*m_backEnd, m_controller, can ? LinkPort3 : LinkPort2));
    }

    QString imageUrl(const QString &name, const QByteArray &data)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        return QUrl::fromLocalFile(file.fileName()).toString();
    }

    unsigned state() const { return unsigned(m_backEnd->state()); }

    // Ticks until the machine is in `target`; the number of ticks it took, or -1.
    int ticksUntil(unsigned target, int limit = 400)
    {
        for (int i = 1; i <= limit; ++i) {
            m_backEnd->timerUpdate();
            if (state() == target)
                return i;
        }
        return -1;
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_backEnd->timerUpdate();
    }

    // A confirmed write up to the first tick of the bootloader wait (not yet run).
    void startWrite(bool readIdentity, const QByteArray &image = testImage(3000))
    {
        m_backEnd->writeFile(imageUrl(QStringLiteral("image.bin"), image));
        if (readIdentity)
            m_backEnd->writeFileConfirmed1();
        else
            m_backEnd->writeFileConfirmed2();
        QVERIFY(ticksUntil(kBootWait) > 0);
        QCOMPARE(m_backEnd->tickCount(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        quietDebugLines();
    }

    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        m_controller = FakeController();
        m_backEnd = std::make_unique<BackEnd>();
    }

    void cleanup()
    {
        m_backEnd.reset();
        linkKind = LinkNone;
    }

    void writeFileChecksTheImage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("file URL") << "url" << true;
        QTest::newRow("plain path") << "path" << true;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("a folder") << "folder" << false;
    }
    void writeFileChecksTheImage()
    {
        QFETCH(QString, what);
        QFETCH(bool, confirmed);
        const QString url = imageUrl(QStringLiteral("fw.bin"), "abc");
        const QString fileUrl = what == QLatin1String("url") ? url
                                : what == QLatin1String("path") ? QUrl(url).toLocalFile()
                                : what == QLatin1String("missing") ? url + QStringLiteral(".not")
                                                                   : QUrl::fromLocalFile(m_dir.path()).toString();
        QSignalSpy confirm(m_backEnd.get(), &BackEnd::confirmWriteFileSig);
        QSignalSpy missing(m_backEnd.get(), &BackEnd::fileNoExit);
        QSignalSpy progress(m_backEnd.get(), &BackEnd::wrFileProcessPcntSig);
        m_backEnd->writeFile(fileUrl);
        QCOMPARE(confirm.count(), confirmed ? 1 : 0);
        QCOMPARE(missing.count(), confirmed ? 0 : 1);
        QCOMPARE(progress.count(), confirmed ? 1 : 0);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        if (confirmed)
            QVERIFY(m_backEnd->wrFileProcessPcnt().endsWith(QLatin1String("...0%")));
    }

    // With an image taken; without one, a confirmation queues nothing. A second confirmation, or another image
    // asked for, while the first write waits is refused, told: the write keeps the image that was confirmed.
    void confirmationsQueueTheirStates()
    {
        openLink(false);
        m_backEnd->writeFileConfirmed1();
        m_backEnd->writeFileConfirmed2();
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>());
        m_backEnd->writeFile(imageUrl(QStringLiteral("fw.bin"), "abc"));
        m_backEnd->writeFileConfirmed1();
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{2, 7}));

        QSignalSpy refused(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy asked(m_backEnd.get(), &BackEnd::confirmWriteFileSig);
        m_backEnd->writeFileConfirmed2();
        m_backEnd->writeFile(imageUrl(QStringLiteral("other.bin"), "other image"));
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{2, 7}));
        QCOMPARE(asked.count(), 0);
        QCOMPARE(refused.count(), 2);
        for (const QList<QVariant> &text : refused)
            QVERIFY(text.at(0).toString().startsWith(QStringLiteral("固件写入进行中")));
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        for (int i = 0; i < 1000 && m_controller.bootloaderEnds().isEmpty(); ++i)
            ticks(1);
        QCOMPARE(m_controller.flashedImage(), QByteArray("abc"));
    }

    // A write confirmed while no link is open (the confirmation stayed open under "通讯中断") is refused and
    // told: nothing is queued, and nothing starts by itself on the link opened later.
    void confirmationWithoutALinkIsRefused_data()
    {
        QTest::addColumn<bool>("readIdentity");
        QTest::addColumn<QString>("link");
        for (const bool readIdentity : {true, false}) {
            const char *how = readIdentity ? "confirmed" : "confirmed without the identity read";
            QTest::addRow("%s, never opened", how) << readIdentity << "never";
            QTest::addRow("%s, cable pulled", how) << readIdentity << "pulled";
            QTest::addRow("%s, link closed", how) << readIdentity << "closed";
        }
    }
    void confirmationWithoutALinkIsRefused()
    {
        QFETCH(bool, readIdentity);
        QFETCH(QString, link);
        if (link != QLatin1String("never"))
            openLink(false);
        m_backEnd->writeFile(imageUrl(QStringLiteral("image.bin"), testImage(3000)));
        if (link == QLatin1String("pulled")) {
            m_controller.dropLink();
            ticks(1);
        } else if (link == QLatin1String("closed")) {
            QVERIFY(!openFakeLink(*m_backEnd, m_controller, LinkPort2));
        }
        QVERIFY(!m_backEnd->portStatus());
        QSignalSpy warning(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        if (readIdentity)
            m_backEnd->writeFileConfirmed1();
        else
            m_backEnd->writeFileConfirmed2();
        QCOMPARE(warning.count(), 1);
        QVERIFY(warning.at(0).at(0).toString().contains(QStringLiteral("固件未写入")));
        QVERIFY(m_backEnd->cmdQueue().isEmpty());

        m_controller = FakeController();
        openLink(false);
        for (int i = 0; i < 400; ++i) {
            m_backEnd->timerUpdate();
            QVERIFY(state() != kBootWait);
        }
        QVERIFY(!m_controller.receivedBytes().contains(kRequest));
        QCOMPARE(m_controller.requestCount(), 0);
        QCOMPARE(warning.count(), 1);
    }

    // Identity, request, "C", 44 quiet ticks, the transfer; after the end the machine waits for the user
    // or, at most, as long as the sender would have waited for a new "C", and then stops with a cancel.
    void wholeWriteRunsThroughTheStates_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("plain serial") << false;
        QTest::newRow("CAN box") << true;
    }
    void wholeWriteRunsThroughTheStates()
    {
        QFETCH(bool, can);
        openLink(can);
        QSignalSpy reboot(m_backEnd.get(), &BackEnd::rebootControler);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::writingFileSig);
        QSignalSpy warning(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        const QByteArray image = testImage(5000);
        m_backEnd->writeFile(imageUrl(QStringLiteral("image.bin"), image));
        m_backEnd->writeFileConfirmed1();
        QList<unsigned> states{state()};
        for (int i = 0; i < 400 && state() != kBootWait; ++i) {
            m_backEnd->timerUpdate();
            if (state() != states.last())
                states.append(state());
        }
        QCOMPARE(states, (QList<unsigned>{0, 2, 3, 4, 5, 0, 7, 0, 8}));
        QCOMPARE(m_backEnd->type(), QStringLiteral("TW-MCU48"));

        // The controller's program hands over to its bootloader on the request.
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        const qsizetype before = m_controller.receivedBytes().size();
        QCOMPARE(ticksUntil(kTransfer, 20), 5);  // request at 2, node from 4, the "C" read at 5
        QCOMPARE(reboot.count(), 1);
        QVERIFY(m_controller.receivedBytes().mid(before).startsWith(kRequest + "11"));
        QCOMPARE(m_backEnd->rcvByteQueue(), QByteArray("C"));
        ticks(44);
        QCOMPARE(writing.count(), 0);
        ticks(1);
        QCOMPARE(writing.count(), 1);
        QCOMPARE(m_backEnd->wrFileProcessPcnt(), QStringLiteral("StatusEstablish...0%"));

        for (int i = 0; i < 200 && m_controller.bootloaderEnds().isEmpty(); ++i)
            ticks(1);
        ticks(2);
        QCOMPARE(m_controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(m_controller.flashedImage(), image);
        QCOMPARE(m_backEnd->firmware().ymodemStatus(), quint32(Ymodem::StatusFinish));
        QCOMPARE(m_backEnd->wrFileProcessPcnt(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
        QCOMPARE(m_controller.receivedBytes().count(kRequest), 1);
        QCOMPARE(warning.count(), 0);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), true);
        QCOMPARE(m_backEnd->wrFileEndTitle(), QStringLiteral("写入完成"));
        QCOMPARE(m_backEnd->wrFileEndNotice(), QString());

        ticks(2900);
        QCOMPARE(state(), kTransfer);
        QVERIFY(ticksUntil(kStop, 200) > 0);
        ticks(1);
        QVERIFY(m_controller.receivedBytes().endsWith(kCancel5));
        QCOMPARE(ticksUntil(kIdle, 20), 9);
        QCOMPARE(writing.count(), 1);
        QCOMPARE(ended.count(), 1);
    }

    // Three requests 625 ticks apart, the warning after the third period, the cancel, and idle 10 ticks
    // later. While the controller type is unknown the first request is the hardware-version read.
    void bootloaderThatNeverAnswers_data()
    {
        QTest::addColumn<bool>("readIdentity");
        QTest::addColumn<int>("requests");
        QTest::newRow("type known") << true << 3;
        QTest::newRow("type unknown") << false << 2;
    }
    void bootloaderThatNeverAnswers()
    {
        QFETCH(bool, readIdentity);
        QFETCH(int, requests);
        openLink(false);
        startWrite(readIdentity);
        m_controller.setFailure(FakeController::Failure::NoReply);
        QSignalSpy reboot(m_backEnd.get(), &BackEnd::rebootControler);
        QSignalSpy warning(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        const qsizetype before = m_controller.receivedBytes().size();

        QCOMPARE(ticksUntil(kStop, 3000), 1878);  // entry, request, PCAN step, then 1875 node characters
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), kNoBootloader);
        // The wait has ended (the handshake dialog goes); the warning alone tells it.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        QVERIFY(m_backEnd->wrFileProcessPcnt().endsWith(
            QStringLiteral("\n写入失败: 无法进入bootloader\nwrite failed: no answer from the bootloader")));
        QCOMPARE(reboot.count(), 3);
        QByteArray sent = m_controller.receivedBytes().mid(before);
        QCOMPARE(sent.count(kRequest), requests);
        if (!readIdentity)
            QVERIFY(sent.startsWith(withCrc16(hex("0103ffed0002"))));
        QVERIFY(sent.mid(sent.lastIndexOf(kRequest)).startsWith(kRequest + QByteArray(624, '1')));
        sent.replace(kRequest, "");
        QCOMPARE(sent.count('1'), 1875);

        ticks(1);
        QVERIFY(m_controller.receivedBytes().endsWith(kCancel5));
        QCOMPARE(ticksUntil(kIdle, 20), 9);
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>());
    }

    // The link fails under the write, while the bootloader is awaited or the blocks go out: the write ends
    // there and says so beside the window's own notice; once the link is open again, a new write goes through.
    void linkLostEndsTheWrite_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<bool>("transferring");
        QTest::newRow("plain serial, awaiting the bootloader") << false << false;
        QTest::newRow("plain serial, transferring") << false << true;
        QTest::newRow("CAN box, transferring") << true << true;
    }
    void linkLostEndsTheWrite()
    {
        QFETCH(bool, can);
        QFETCH(bool, transferring);
        openLink(can);
        startWrite(true, testImage(20000));
        m_controller.setBootloaderMode(transferring);
        m_controller.setBootloaderReceives(transferring);
        QSignalSpy disconnected(m_backEnd.get(), &BackEnd::portDisconnected);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        if (transferring) {
            for (int i = 0; i < 400 && m_backEnd->firmware().progressPercent() < 30; ++i)
                ticks(1);
            QVERIFY(m_backEnd->firmware().progressPercent() >= 30);
        } else {
            ticks(100);
        }
        const QString before = m_backEnd->wrFileProcessPcnt();
        m_controller.dropLink();
        ticks(1);
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(m_backEnd->firmware().end(), FirmwareWriter::End::LinkLost);
        QCOMPARE(m_backEnd->wrFileProcessPcnt(),
                 QStringLiteral("StatusError...") + QString::number(m_backEnd->firmware().progressPercent())
                     + QStringLiteral("%\n写入失败: 通讯中断\nwrite failed: link lost"));
        QVERIFY(before != m_backEnd->wrFileProcessPcnt());
        // The writing dialog tells it, before the window hears of the lost link: the link is gone, and the
        // image is incomplete once the bootloader had begun to take it.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), true);
        QVERIFY(m_backEnd->wrFileLinkLost());
        QCOMPARE(m_backEnd->wrFileEndTitle(), QStringLiteral("写入失败: 通讯中断"));
        QCOMPARE(m_backEnd->wrFileEndNotice().startsWith(QStringLiteral("请重新选择设备打开\n")), true);
        QCOMPARE(m_backEnd->wrFileEndNotice().contains(QStringLiteral("控制器中的程序不完整")), transferring);

        m_controller = FakeController();
        openLink(can);
        QCOMPARE(state(), kIdle);
        startWrite(true, testImage(3000));
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        for (int i = 0; i < 1000 && m_controller.bootloaderEnds().isEmpty(); ++i)
            ticks(1);
        ticks(2);
        QCOMPARE(m_controller.flashedImage(), testImage(3000));
        QCOMPARE(m_backEnd->firmware().end(), FirmwareWriter::End::Finished);
    }

    // A stop while the bootloader is awaited (the user closed the handshake dialog) ends the write quietly: the
    // user asked for it and nothing of the image was sent.
    void stopEndsTheWaitWithACancel()
    {
        openLink(false);
        startWrite(false);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        ticks(100);
        m_backEnd->stopWriteFile();
        QCOMPARE(m_backEnd->firmware().ymodemStatus(), quint32(Ymodem::StatusAbort));
        ticks(1);
        QCOMPARE(state(), kStop);
        ticks(1);
        QVERIFY(m_controller.receivedBytes().endsWith(kCancel5));
        QCOMPARE(ticksUntil(kIdle, 20), 9);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        QCOMPARE(m_backEnd->firmware().end(), FirmwareWriter::End::Stopped);
    }

    // The same holds for a stop asked for in the quiet ticks after the bootloader's "C", when the handshake
    // dialog is still open: the transfer never begins (no writing dialog, not a byte of block 0), the stop
    // runs, and a value queued before the stop is dropped as during the write.
    void stopInTheQuietTicksEndsTheWriteBeforeItBegins()
    {
        openLink(false);
        startWrite(true);
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::writingFileSig);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        QCOMPARE(ticksUntil(kTransfer, 20), 5);
        ticks(20);
        m_backEnd->paraRead();
        m_backEnd->stopWriteFile();
        const qsizetype sent = m_controller.receivedBytes().size();
        QCOMPARE(ticksUntil(kStop, 30), 25);  // the rest of the 44 quiet ticks, then the entry tick
        QCOMPARE(writing.count(), 0);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        ticks(1);
        QCOMPARE(m_controller.receivedBytes().mid(sent), kCancel5);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        QCOMPARE(ticksUntil(kIdle, 20), 9);
        ticks(100);
        QCOMPARE(state(), kIdle);
    }

    void stopWinsOverTheCOfTheSameTick()
    {
        openLink(false);
        startWrite(true);
        m_controller.setBootloaderMode(true);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::writingFileSig);
        ticks(4);  // the node character goes out; the "C" comes with the next poll
        QVERIFY(m_controller.bootloaderAnswered());
        m_backEnd->stopWriteFile();
        ticks(1);
        QCOMPARE(state(), kStop);
        ticks(100);
        QCOMPARE(state(), kIdle);
        QCOMPARE(writing.count(), 0);
    }

    void stopQueuedWhileIdleIsDropped()
    {
        openLink(false);
        m_backEnd->stopWriteFile();
        ticks(30);
        QCOMPARE(state(), kIdle);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        QVERIFY(m_controller.receivedBytes().isEmpty());
    }

    // States 8 and 9 take one queued value a tick and honour only a stop: a parameter read and an identity
    // read asked for during the write are dropped, never to run afterwards, and a stop queued behind them
    // still ends the write once they are taken.
    void valuesQueuedDuringTheWriteAreDropped_data()
    {
        QTest::addColumn<unsigned>("during");
        QTest::newRow("bootloader wait") << kBootWait;
        QTest::newRow("transfer") << kTransfer;
    }
    void valuesQueuedDuringTheWriteAreDropped()
    {
        QFETCH(unsigned, during);
        openLink(false);
        startWrite(true, testImage(20000));
        if (during == kTransfer) {
            m_controller.setBootloaderMode(true);
            m_controller.setBootloaderReceives(true);
            QCOMPARE(ticksUntil(kTransfer, 20), 5);
            ticks(45 + 6);
        } else {
            ticks(4);
        }
        QCOMPARE(state(), during);
        const int requests = m_controller.requestCount();
        m_backEnd->paraRead();
        m_backEnd->getDevInfo();
        m_backEnd->stopWriteFile();
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{11, 3, kStop}));
        ticks(1);
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{3, kStop}));
        QCOMPARE(state(), during);
        ticks(1);
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{kStop});
        QCOMPARE(state(), during);
        ticks(1);
        QCOMPARE(state(), kStop);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());

        QCOMPARE(ticksUntil(kIdle, 20), 10);
        for (int i = 0; i < 200; ++i) {
            m_backEnd->timerUpdate();
            QCOMPARE(state(), kIdle);
        }
        QCOMPARE(m_controller.requestCount(), requests);
    }

    // The "C" counts as the last byte of what arrived in a tick, or as a CAN message of its own.
    void bootloaderReadyByItsC_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ready");
        QTest::newRow("C alone") << false << QByteArray("C") << true;
        QTest::newRow("C ending boot text") << false << QByteArray("Boot 1.4\r\nC") << true;
        QTest::newRow("C followed by text") << false << QByteArray("C\r\n") << false;
        QTest::newRow("C in a CAN message of its own") << true << QByteArray("C") << true;
        QTest::newRow("C ending a CAN message") << true << QByteArray("boot C") << true;
        QTest::newRow("C inside a CAN message") << true << QByteArray("Ca") << false;
    }
    void bootloaderReadyByItsC()
    {
        QFETCH(bool, can);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ready);
        openLink(can);
        startWrite(false);
        ticks(4);
        if (can)
            m_controller.queueCanMessage(0x6D2, bytes);
        else
            m_controller.queueChunk(bytes);
        ticks(1);
        QCOMPARE(state(), ready ? kTransfer : kBootWait);
        if (ready)
            QCOMPARE(m_backEnd->rcvByteQueue(), QByteArray("C"));
    }

    // Console text that filled the reply buffer before the bootloader spoke must not hide its "C".
    void chattyControllerStillReachesTheBootloader()
    {
        openLink(false);
        startWrite(false);
        ticks(2);
        for (int i = 0; i < 3; ++i) {
            m_controller.queueChunk(QByteArray(1000, 'x') + "\r\n");
            ticks(1);
        }
        m_controller.queueChunk(QByteArray(1100, '=') + "\r\nBootloader ready\r\nC");
        ticks(1);
        QCOMPARE(state(), kTransfer);
    }

    // On a PCAN link the channel is set up afresh when the controller restarts into its bootloader (tick 3),
    // again after each unanswered period, and reset once the bootloader's "C" has come.
    void pcanChannelIsSetUpAgainForTheBootloader()
    {
        DriverStandin driver;
        QVERIFY(driver.isValid());
        m_backEnd->link().pcan().setLibraryName(DriverStandin::path(DriverStandin::Library::Pcan));
        m_backEnd->openPcan(250000, 1);
        QVERIFY(m_backEnd->portStatus());
        startWrite(false);
        driver.clearCalls();
        ticks(3);
        QCOMPARE(driver.calls(QStringLiteral("CAN_Initialize")).size(), 1);
        QVERIFY(driver.calls(QStringLiteral("CAN_Initialize")).first().startsWith(QLatin1String("CAN_Initialize 0x52 ")));
        ticks(626);  // the first period ends at tick 628; the next tick sets the channel up again
        QCOMPARE(driver.calls(QStringLiteral("CAN_Initialize")).size(), 2);
        QVERIFY(driver.calls(QStringLiteral("CAN_Reset")).isEmpty());

        driver.setScript({QStringLiteral("frame 6D2 43")});
        ticks(1);
        QCOMPARE(state(), kTransfer);
        QCOMPARE(driver.calls(QStringLiteral("CAN_Reset")), QStringList{QStringLiteral("CAN_Reset 0x52 -> 0x0")});
    }

    // Between two ticks the link reports waiting bytes (each report here is one poll of the fake, whose
    // bootloader answers at the poll after it took a packet): once block 1 is out, the sender answers every
    // acknowledgement at once, so every data block and the end of transmission go out without a tick. The
    // handshakes before and after stay on the tick.
    void dataBlocksFollowAnswersBetweenTicks_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("plain serial") << false;
        QTest::newRow("CAN box") << true;
    }
    void dataBlocksFollowAnswersBetweenTicks()
    {
        QFETCH(bool, can);
        openLink(can);
        const QByteArray image = testImage(5000);
        startWrite(true, image);
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        QCOMPARE(ticksUntil(kTransfer, 20), 5);
        const FirmwareWriter &writer = m_backEnd->firmware();
        for (int i = 0; i < 100 && writer.stage() != Ymodem::StageTransmitting; ++i)
            ticks(1);
        QCOMPARE(writer.stage(), uint32_t(Ymodem::StageTransmitting));
        QCOMPARE(m_controller.bootloaderInput().count(ymodemPacket(1, image.left(1024))), 1);

        for (int i = 0; i < 100 && writer.stage() == Ymodem::StageTransmitting; ++i)
            emit m_backEnd->link().bytesWaiting();
        QCOMPARE(writer.stage(), uint32_t(Ymodem::StageFinishing));
        const QByteArray input = m_controller.bootloaderInput();
        QVERIFY(input.endsWith('\x04'));
        QVERIFY(input.contains(ymodemPacket(4, image.mid(3072, 1024))));
        QVERIFY(input.contains(ymodemPacket(5, image.mid(4096) + QByteArray(120, '\xff'))));
        QCOMPARE(state(), kTransfer);

        for (int i = 0; i < 20 && writer.senderArmed(); ++i)
            ticks(1);
        QCOMPARE(m_controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(m_controller.flashedImage(), image);
        QCOMPARE(writer.ymodemStatus(), quint32(Ymodem::StatusFinish));
    }

    // Outside a running transfer (the bootloader wait, the quiet ticks after its "C", a queued stop, the
    // stop itself) a report of waiting bytes changes nothing: the bytes stay for the tick's poll.
    void answersOutsideTheTransferWaitForTheTick_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("bootloader wait") << "wait";
        QTest::newRow("quiet ticks after the C") << "quiet";
        QTest::newRow("stop queued") << "stop queued";
        QTest::newRow("stopping") << "stopping";
    }
    void answersOutsideTheTransferWaitForTheTick()
    {
        QFETCH(QString, when);
        openLink(false);
        startWrite(true, testImage(20000));
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        if (when == QLatin1String("wait")) {
            ticks(4);  // the node character goes out; the "C" waits for the next poll
            QVERIFY(m_controller.bootloaderAnswered());
        } else {
            QCOMPARE(ticksUntil(kTransfer, 20), 5);
            if (when == QLatin1String("quiet")) {
                ticks(20);
            } else {
                ticks(45 + 6);
                m_backEnd->stopWriteFile();
                if (when == QLatin1String("stopping")) {
                    QCOMPARE(ticksUntil(kStop, 2), 1);
                    ticks(1);
                }
            }
        }
        const unsigned before = state();
        const QByteArray queued = m_backEnd->rcvByteQueue();
        const qsizetype sent = m_controller.receivedBytes().size();
        const int replies = m_controller.replyCount();

        for (int i = 0; i < 5; ++i)
            emit m_backEnd->link().bytesWaiting();
        QCOMPARE(m_controller.replyCount(), replies);  // nothing was polled
        QCOMPARE(m_backEnd->rcvByteQueue(), queued);
        QCOMPARE(m_controller.receivedBytes().size(), sent);
        QCOMPARE(state(), before);
        if (when == QLatin1String("wait")) {
            ticks(1);
            QCOMPARE(state(), kTransfer);  // the tick's poll still finds the "C"
        }
    }

    // A link that reports the answer while a step is still writing must not start a step inside that step:
    // the sends never nest, and the image still arrives whole on the ticks.
    void answerReportedInsideAStepDoesNotNest()
    {
        EagerController controller;
        const auto releaseFirst = qScopeGuard([this] { m_backEnd.reset(); });  // the link points at it
        QVERIFY(openFakeLink(*m_backEnd, controller, LinkPort2));
        // Two polls inside the send: the bootloader takes the packet at the first and answers at the second.
        controller.onSend = [this] {
            emit m_backEnd->link().bytesWaiting();
            emit m_backEnd->link().bytesWaiting();
        };
        const QByteArray image = testImage(5000);
        startWrite(true, image);
        controller.setBootloaderMode(true);
        controller.setBootloaderReceives(true);
        for (int i = 0; i < 400 && controller.bootloaderEnds().isEmpty(); ++i)
            ticks(1);
        ticks(3);
        QCOMPARE(controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(controller.flashedImage(), image);
        QCOMPARE(m_backEnd->firmware().ymodemStatus(), quint32(Ymodem::StatusFinish));
        QCOMPARE(controller.deepest, 1);
    }

    // Whatever the controller said before the wait (console text, late replies) never reaches the sender.
    void wordsFromBeforeTheWaitAreDropped()
    {
        openLink(false);
        m_controller.queueChunk("stale C\x06\x15");
        ticks(1);
        QVERIFY(!m_backEnd->rcvByteQueue().isEmpty());
        startWrite(false);
        ticks(1);
        QVERIFY(m_backEnd->rcvByteQueue().isEmpty());
    }

    // A write stopped halfway leaves the sender disarmed: a "C" from the restarted bootloader, while the
    // stop runs or later, begins nothing.
    void strayCAfterAStoppedWriteStartsNothing()
    {
        openLink(false);
        startWrite(true, testImage(20000));
        m_controller.setBootloaderMode(true);
        m_controller.setBootloaderReceives(true);
        QCOMPARE(ticksUntil(kTransfer, 20), 5);
        ticks(45 + 6);
        m_backEnd->stopWriteFile();
        QCOMPARE(ticksUntil(kStop, 2), 1);
        ticks(1);
        QVERIFY(m_controller.receivedBytes().endsWith(kCancel5));
        const qsizetype sent = m_controller.receivedBytes().size();

        m_controller.queueChunk("C");
        ticks(2);
        m_controller.queueChunk("Bootloader 2.0\r\nC");
        QCOMPARE(ticksUntil(kIdle, 30), 7);
        m_controller.queueChunk("C");
        ticks(100);
        QCOMPARE(m_controller.receivedBytes().size(), sent);
        QCOMPARE(state(), kIdle);
    }
};

QTEST_GUILESS_MAIN(FirmwareStatesTest)
#include "FirmwareStatesTest.moc"
