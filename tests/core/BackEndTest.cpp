/*
 * Drives BackEnd's tick-driven controller state machine and its stored file paths against a
 * FakeController, calling timerUpdate by hand so each test can count exact ticks. Before every
 * test, init resets the global link kind, node address, selected device series and series table,
 * then builds a fresh BackEnd; cleanup destroys it before the link kind is reset again. openLink
 * binds the fake as transport for the chosen kind before opening, so the open goes to the fake.
 * The assertions pin tick counts (ten idle ticks before a queued state, fifty for the identity
 * pause, thirty per timeout), the signals each step emits, and how received bytes reach the
 * console text and the byte queue.
 */
#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanMsgCnt.h"
#include "DeviceSeries.h"
#include "FakeController.h"
#include "NodeAddress.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The controller state machine driven tick by tick against a fake controller on the plain serial link kind.
class BackEndTest : public QObject
{
    Q_OBJECT

private:
    // State number of idle, which state() reports after an open and after each finished identity
    // read.
    static constexpr int kIdle = 0;

    // Held by pointer so init can rebuild it and cleanup can destroy it before the global link
    // kind is reset.
    std::unique_ptr<BackEnd> m_backEnd;
    // Reassigned by value in init, so failures, identity, station and queued chunks never carry
    // over from one test to the next.
    FakeController m_controller;

    // With canFrames the fake must be told it carries frames before the open, and setTransport
    // must come before the open so that the open reaches the fake.
    void openLink(bool canFrames = false)
    {
        m_controller.setCarriesFrames(canFrames);
        const int kind = canFrames ? LinkPort3 : LinkPort2;
        m_backEnd->link().setTransport(kind, &m_controller);
        if (canFrames)
            m_backEnd->openPort3(QStringLiteral("fake:controller"), 115200);
        else
            m_backEnd->openPort2(QStringLiteral("fake:controller"), 115200);
        // Both the back end's status and the global linkKind must show the open; a failing QVERIFY
        // returns only from this helper, and the calling test then goes on.
        QVERIFY(m_backEnd->portStatus());
        QCOMPARE(linkKind, kind);
    }

    // Ticks until the state machine reaches `state`; gives the number of ticks it took, or -1.
    int ticksUntil(unsigned state, int limit = 400)
    {
        // Counting starts at 1, so a state reached on the first tick gives 1; the state is read
        // after each tick.
        for (int i = 1; i <= limit; ++i) {
            m_backEnd->timerUpdate();
            if (unsigned(m_backEnd->state()) == state)
                return i;
        }
        // The limit of 400 ticks passed without the state; callers that only need arrival check
        // for a result above 0.
        return -1;
    }

    void ticks(int n)
    {
        // Runs n ticks without looking at the state; n of 0 or less runs none.
        for (int i = 0; i < n; ++i)
            m_backEnd->timerUpdate();
    }

private slots:
    void init()
    {
        // The globals are reset before the BackEnd is built, so every test starts from LinkNone,
        // station '1' and series 0.
        linkKind = LinkNone;
        nodeAddr = '1';
        currentDeviceSeries = 0;
        // Every entry of the shared series table is reset, since
        // statusCodesFollowTheSelectedSeries writes entry 1.
        for (DeviceSeries &series : deviceSeriesTable)
            series = DeviceSeries();
        m_controller = FakeController();
        m_backEnd = std::make_unique<BackEnd>();
    }

    void cleanup()
    {
        // The BackEnd goes first, so its destruction still sees the link kind the test left.
        m_backEnd.reset();
        linkKind = LinkNone;
    }

    // The stored paths come back exactly as they were saved (the parameter export later strips the "file:///"
    // of the URL); a firmware file that is gone is dropped, a workbook that is gone is kept for the window to
    // name (and then forget); only an existing file's folder starts the file dialogs.
    void storedFilePathsComeBackAsSaved_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asUrl");
        QTest::addColumn<bool>("exists");
        // Each row stores one key, either as a file URL or as a plain path, to a file that does or
        // does not exist.
        QTest::newRow("firmware as file URL") << "appFilePath" << true << true;
        QTest::newRow("firmware as plain path") << "appFilePath" << false << true;
        QTest::newRow("missing firmware") << "appFilePath" << true << false;
        QTest::newRow("workbook as file URL") << "paraFilePath" << true << true;
        QTest::newRow("missing workbook") << "paraFilePath" << true << false;
    }
    void storedFilePathsComeBackAsSaved()
    {
        QFETCH(QString, key);
        QFETCH(bool, asUrl);
        QFETCH(bool, exists);
        // Each row gets its own temporary folder, removed when dir goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder name with a blank, '#' and Chinese must come back whole from the folder URL.
        const QString path = dir.filePath(QStringLiteral("固件 #2/image.bin"));
        // The folder is made in every row, so only the file's presence differs between rows.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (exists) {
            QFile file(path);
            // Opening for writing creates the empty file; its content does not matter.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString stored = asUrl ? QUrl::fromLocalFile(path).toString() : path;
        QVERIFY(!asUrl || stored.startsWith(QLatin1String("file:///")));
        {
            // Scoped so the settings are written back before the BackEnd below reads them during
            // construction.
            QSettings settings;
            settings.clear();
            settings.setValue(key, stored);
        }
        BackEnd backEnd;
        // Clearing right after construction shows the paths are held by the back end, not read
        // from the settings again on each call.
        QSettings().clear();
        const QString got = key == QLatin1String("appFilePath") ? backEnd.appFilePath() : backEnd.paraFilePath();
        // The stored text comes back for an existing file and also for a workbook that is gone;
        // only missing firmware gives an empty string.
        QCOMPARE(got, exists || key == QLatin1String("paraFilePath") ? stored : QString());
        // The dialogs' folder is set only when the file exists.
        QCOMPARE(backEnd.filePath().isEmpty(), !exists);
        if (exists) {
            QVERIFY(backEnd.filePath().startsWith(QLatin1String("file:///")));
            QVERIFY(!backEnd.filePath().startsWith(QLatin1String("file:////")));
            // Decoding the folder URL must give the folder back, blank, '#' and non-Latin name
            // included.
            QCOMPARE(QUrl(backEnd.filePath()).toLocalFile(), QFileInfo(path).absolutePath());
        }
    }

    // Choosing a file stores its path as given, publishes it, and moves the dialogs' folder only when the file
    // exists.
    void savingAFilePathStoresItAndFollowsItsFolder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("exists");
        QTest::newRow("firmware") << "appFilePath" << true;
        QTest::newRow("missing firmware") << "appFilePath" << false;
        QTest::newRow("workbook") << "paraFilePath" << true;
        QTest::newRow("missing workbook") << "paraFilePath" << false;
    }
    void savingAFilePathStoresItAndFollowsItsFolder()
    {
        QFETCH(QString, key);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The subfolder is created only when the file is, so in the missing rows the folder does
        // not exist either.
        const QString path = dir.filePath(QStringLiteral("sub/chosen.file"));
        if (exists) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The file URL, as a file dialog hands it over, is what save receives and what must be
        // stored unchanged.
        const QString url = QUrl::fromLocalFile(path).toString();
        const bool firmware = key == QLatin1String("appFilePath");
        // The path signal depends on the key; filePathSig is the folder signal for both.
        QSignalSpy pathSig(m_backEnd.get(), firmware ? &BackEnd::appFilePathSig : &BackEnd::paraFilePathSig);
        QSignalSpy folderSig(m_backEnd.get(), &BackEnd::filePathSig);
        // Taken before saving, so the missing-file rows can show that the folder did not move.
        const QString folderBefore = m_backEnd->filePath();
        if (firmware)
            m_backEnd->saveAppFilePath(url);
        else
            m_backEnd->saveParaFilePath(url);
        QCOMPARE(pathSig.count(), 1);
        QCOMPARE(firmware ? m_backEnd->appFilePath() : m_backEnd->paraFilePath(), url);
        QCOMPARE(QSettings().value(key).toString(), url);
        // The folder follows only an existing file: one folder signal and the file's parent
        // folder, or else no signal and the earlier folder.
        QCOMPARE(folderSig.count(), exists ? 1 : 0);
        QCOMPARE(exists ? QUrl(m_backEnd->filePath()).toLocalFile() : m_backEnd->filePath(),
                 exists ? QFileInfo(path).absolutePath() : folderBefore);
        // Saving writes the real settings store, so it is cleared for the tests that follow.
        QSettings().clear();
    }

    void openResetsIdentityAndStartsIdle()
    {
        QSignalSpy status(m_backEnd.get(), &BackEnd::portStatusChanged);
        QSignalSpy soft(m_backEnd.get(), &BackEnd::softVerSig);
        openLink();
        // One status change and one software-version signal per open.
        QCOMPARE(status.count(), 1);
        QCOMPARE(soft.count(), 1);
        // The debug-device text is set on open; the version and type texts hold their placeholders
        // until an identity read replaces them.
        QCOMPARE(m_backEnd->debugDevice(), QStringLiteral("灰匣"));
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SWver"));
        QCOMPARE(m_backEnd->type(), QStringLiteral("TYPE"));
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
    }

    void openSlotOnOpenLinkOnlyCloses()
    {
        openLink();
        QSignalSpy status(m_backEnd.get(), &BackEnd::portStatusChanged);
        // Any open slot, even one for another kind, closes an open link instead of opening the new
        // one; a single status signal marks the close.
        m_backEnd->openPort1(QStringLiteral("other"), 9600);
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(m_backEnd->debugDevice().isEmpty());
        // The close reaches the fake itself, not only the back end's flags.
        QVERIFY(!m_controller.isOpen());
        QCOMPARE(status.count(), 1);
    }

    void failedOpenLeavesLinkClosed()
    {
        // No transport answers for a port that does not exist.
        QSignalSpy status(m_backEnd.get(), &BackEnd::portStatusChanged);
        // No transport is set for this name, so the open fails, yet the status is still signalled
        // once and linkKind stays LinkNone.
        m_backEnd->openPort2(QStringLiteral("/nonexistent/tarnwick-port:desc"), 115200);
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QCOMPARE(status.count(), 1);
    }

    void queuedStateStartsOnTheTenthIdleTick()
    {
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->getDevInfo();
        // getDevInfo queues state 3; with no reply, the test only watches when the request goes
        // out.
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{3});
        // Idle waits ten ticks before taking the queue, and reaching state 3 sends nothing yet.
        QCOMPARE(ticksUntil(3), 10);
        QCOMPARE(m_controller.requestCount(), 0);
        ticks(1);  // entry of state 3 sends the request
        QCOMPARE(m_controller.requestCount(), 1);
    }

    // State 2 leaves the controller alone for 50 ticks before the software-version request goes out.
    void identityPauseWaitsFiftyTicksBeforeTheFirstRequest()
    {
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->enqueueState(2);
        // Ten idle ticks to reach state 2, then fifty ticks in state 2 before it moves to 3.
        QCOMPARE(ticksUntil(2), 10);
        QCOMPARE(ticksUntil(3), 50);
        QCOMPARE(m_controller.requestCount(), 0);
        ticks(1);
        QCOMPARE(m_controller.requestCount(), 1);
        // The first request carries the same bytes as the software-version read started by
        // getDevInfo in identityReadFillsAllThreeTexts.
        QCOMPARE(m_controller.requests().at(0), QByteArray::fromHex("0103ffee0002942a"));
    }

    void twoQueuedStatesRunAtLeastTenTicksApart()
    {
        openLink();
        m_backEnd->enqueueState(7);
        m_backEnd->enqueueState(7);
        QCOMPARE(ticksUntil(7), 10);
        // State 7 queues 8 and returns to idle in one tick; the next 7 waits for ten idle ticks.
        ticks(1);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        QCOMPARE(ticksUntil(7), 10);
        // The second 7 was queued ahead of the 8 the first one added, so it is taken first and
        // leaves only that 8; its own 8 is not queued until its step runs.
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{8}));
    }

    void idleDropsQueuedStopAndNone_data()
    {
        QTest::addColumn<unsigned>("value");
        QTest::newRow("stop") << 10u;
        QTest::newRow("none") << 1u;
        QTest::newRow("idle") << 0u;
    }
    void idleDropsQueuedStopAndNone()
    {
        QFETCH(unsigned, value);
        openLink();
        // Stop (10), none (1) and idle (0) are taken off the queue after the ten idle ticks but
        // never run; the machine stays idle and the queue ends empty.
        m_backEnd->enqueueState(value);
        ticks(10);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        // Twenty more ticks show that nothing was left to start later.
        ticks(20);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
    }

    // A number past the last state is queued and taken like any other; the tick then runs no step (there is
    // none to run), so the machine rests until it is started over from idle, here by opening the link again.
    void stateOutsideTheMachineRunsNoStep_data()
    {
        QTest::addColumn<unsigned>("value");
        QTest::newRow("14") << 14u;
        QTest::newRow("largest") << 0xFFFFFFFFu;
    }
    void stateOutsideTheMachineRunsNoStep()
    {
        QFETCH(unsigned, value);
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->enqueueState(value);
        m_backEnd->getDevInfo();
        // Queue order is kept: the outside number first, then the 3 from getDevInfo.
        QCOMPARE(m_backEnd->cmdQueue(), (QList<unsigned>{value, 3}));
        ticks(10);
        QCOMPARE(unsigned(m_backEnd->state()), value);
        ticks(100);
        QCOMPARE(unsigned(m_backEnd->state()), value);
        // The tick count stays 0, so no step ran.
        QCOMPARE(m_backEnd->tickCount(), 0);
        // The 3 behind it is never taken while the machine rests.
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{3});
        QCOMPARE(m_controller.requestCount(), 0);

        m_backEnd->openPort2(QStringLiteral("fake:controller"), 115200);  // closes
        // Reopening puts the machine back into idle, which then serves the waiting 3 after its
        // usual ten ticks.
        openLink();
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        QCOMPARE(ticksUntil(3), 10);
    }

    void identityReadFillsAllThreeTexts()
    {
        openLink();
        m_controller.setIdentity("1023", "2A01", "TW-MCU48");
        QSignalSpy soft(m_backEnd.get(), &BackEnd::softVerSig);
        QSignalSpy hw(m_backEnd.get(), &BackEnd::hwVerSig);
        QSignalSpy type(m_backEnd.get(), &BackEnd::typeSig);
        m_backEnd->getDevInfo();
        QCOMPARE(soft.count(), 1);  // the placeholders are signalled first
        QVERIFY(ticksUntil(4) > 0);
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SW:1.0.2.3"));
        QVERIFY(ticksUntil(5) > 0);
        // The hardware version is shown the same way: "2A01" gives "HW:2.A.0.1".
        QCOMPARE(m_backEnd->hwVer(), QStringLiteral("HW:2.A.0.1"));
        QVERIFY(ticksUntil(kIdle) > 0);
        QCOMPARE(m_backEnd->type(), QStringLiteral("TW-MCU48"));
        // Each text is signalled twice: once for the placeholder from getDevInfo and once for the
        // value read.
        QCOMPARE(soft.count(), 2);
        QCOMPARE(hw.count(), 2);
        QCOMPARE(type.count(), 2);
        // One request per text, three in all.
        QCOMPARE(m_controller.requestCount(), 3);
        QCOMPARE(m_controller.requests().at(0), QByteArray::fromHex("0103ffee0002942a"));
    }

    void identityOverCanFramesToo()
    {
        // The same read over the frame-carrying link gives the texts formatted the same way.
        openLink(true);
        m_controller.setIdentity("0107", "0203", "CAN-BOX");
        m_backEnd->getDevInfo();
        QVERIFY(ticksUntil(5) > 0);
        QVERIFY(ticksUntil(kIdle) > 0);
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SW:0.1.0.7"));
        QCOMPARE(m_backEnd->hwVer(), QStringLiteral("HW:0.2.0.3"));
        QCOMPARE(m_backEnd->type(), QStringLiteral("CAN-BOX"));
    }

    void identityTimeoutsAreThirtyTicksEach()
    {
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        QSignalSpy soft(m_backEnd.get(), &BackEnd::softVerSig);
        m_backEnd->getDevInfo();
        QVERIFY(ticksUntil(3) > 0);
        // With no reply, each of states 3, 4 and 5 waits thirty ticks before moving on, the last
        // one back to idle.
        QCOMPARE(ticksUntil(4), 30);
        QCOMPARE(ticksUntil(5), 30);
        QCOMPARE(ticksUntil(kIdle), 30);
        // Timeouts leave the placeholders in place and emit no further software-version signal.
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SWver"));
        QCOMPARE(m_backEnd->type(), QStringLiteral("TYPE"));
        QCOMPARE(soft.count(), 1);  // only the placeholder of getDevInfo
        QCOMPARE(m_controller.requestCount(), 3);
    }

    void badReplyKeepsTheTextAndMovesOn()
    {
        openLink();
        // A reply with a bad CRC still ends the wait after thirty ticks, and the text keeps its
        // placeholder.
        m_controller.setFailure(FakeController::Failure::BadCrc);
        m_backEnd->getDevInfo();
        QVERIFY(ticksUntil(3) > 0);
        QCOMPARE(ticksUntil(4), 30);
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SWver"));
    }

    void typeTextEdges_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("text");
        // A type of 32 bytes with no zero byte is shown whole; a zero byte ends the text, so a
        // leading one gives an empty string.
        QTest::newRow("no zero byte: all 32") << QByteArray(32, 'T') << QString(32, QLatin1Char('T'));
        QTest::newRow("leading zero: empty") << QByteArray("\0ABC", 4) << QString();
    }
    void typeTextEdges()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, text);
        openLink();
        m_controller.setIdentity("1111", "2222", type);
        m_backEnd->getDevInfo();
        QVERIFY(ticksUntil(5) > 0);
        QVERIFY(ticksUntil(kIdle) > 0);
        QCOMPARE(m_backEnd->type(), text);
        // Even the empty result replaces the placeholder.
        QVERIFY(m_backEnd->type() != QStringLiteral("TYPE"));
    }

    void nodeAddressLetterAddressesStation17()
    {
        openLink();
        m_controller.setStation(17);
        // The node letter 'A' maps to station 17 through stationOf, and that station is the first
        // byte of the request sent.
        m_backEnd->setNodeAddr(QStringLiteral("A"));
        QCOMPARE(stationOf(nodeAddr), 17);
        m_backEnd->getDevInfo();
        QVERIFY(ticksUntil(4) > 0);
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SW:1.0.2.3"));
        QCOMPARE(quint8(m_controller.requests().at(0).at(0)), quint8(17));
    }

    void nodeAddressWithoutStationIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        // '/' lies below '0', the empty text has no character, and U+00E9 lies above 0xB0; each of
        // them is refused.
        QTest::newRow("below '0'") << QStringLiteral("/");
        QTest::newRow("empty") << QString();
        QTest::newRow("from 0xB0 up") << QString(QChar(0xE9));
    }
    void nodeAddressWithoutStationIsRefused()
    {
        QFETCH(QString, text);
        m_backEnd->setNodeAddr(QStringLiteral("5"));
        m_backEnd->setNodeAddr(text);
        // A refused text leaves the earlier address '5' in place.
        QCOMPARE(nodeAddr, '5');
    }

    void nodeAddressOutsideLatin1BecomesQuestionMark()
    {
        // A character outside Latin-1 is stored as '?', which stationOf maps to station 15.
        m_backEnd->setNodeAddr(QStringLiteral("站"));
        QCOMPARE(nodeAddr, '?');
        QCOMPARE(stationOf(nodeAddr), 15);
    }

    void requestWithUnusableStationSendsNothingAndDoesNotThrow()
    {
        openLink();
        // Stations that stationOf cannot map send nothing, and the test reaching its end shows
        // that neither call throws.
        m_backEnd->rqstSoftVer('/');
        m_backEnd->rqstType(char(0xF0));
        QVERIFY(m_controller.receivedBytes().isEmpty());
    }

    void identityRequestsNeedAnOpenLink()
    {
        // The transport is set but never opened, so the request must not reach it.
        m_backEnd->link().setTransport(LinkPort2, &m_controller);
        m_backEnd->rqstSoftVer('1');
        QVERIFY(m_controller.receivedBytes().isEmpty());
    }

    void statusCodesFollowTheSelectedSeries()
    {
        openLink(true);
        QSignalSpy state(m_backEnd.get(), &BackEnd::stateCodeSig);
        QSignalSpy warn(m_backEnd.get(), &BackEnd::warnCodeSig);
        QSignalSpy err(m_backEnd.get(), &BackEnd::errCodeSig);
        QSignalSpy counted(m_backEnd.get(), &BackEnd::canMsgCntRcved);

        // Under series 0, message 0x87 with bytes 05, 07 and 09 after the first one gives state
        // "5", error "7" and warning "9".
        m_controller.queueCanMessage(0x87, QByteArray::fromHex("00050709"));
        ticks(1);
        QCOMPARE(m_backEnd->stateCode(), QStringLiteral("5"));
        QCOMPARE(m_backEnd->errCode(), QStringLiteral("7"));
        QCOMPARE(m_backEnd->warnCode(), QStringLiteral("9"));
        QCOMPARE(state.count(), 1);
        QCOMPARE(warn.count(), 1);
        QCOMPARE(err.count(), 1);
        QCOMPARE(counted.count(), 1);
        // The message is also counted, and its identifier is kept as text in lastCanMsgText.
        QCOMPARE(lastCanMsgText.id, QStringLiteral("0x87"));

        // Extended: counted, codes untouched.
        m_controller.queueCanMessage(0x87, QByteArray::fromHex("00010203"), true);
        ticks(1);
        QCOMPARE(counted.count(), 2);
        QCOMPARE(m_backEnd->stateCode(), QStringLiteral("5"));

        // A series whose identifiers differ: only the matching code changes; the byte is read whatever the
        // data length, and a byte past the length reads 0, never what the adapter's record held before.
        deviceSeriesTable[1].stateId = 0x181;
        deviceSeriesTable[1].warnId = 0x182;
        deviceSeriesTable[1].warnByte = 7;
        deviceSeriesTable[1].errId = 0x183;
        // Selecting series 1 makes its identifiers and its warning byte index the ones used for
        // matching.
        m_backEnd->selectDeviceSeries(1);
        CanMsg msg;
        msg.id = 0x182;
        msg.length = 8;
        // Byte 7 holds 0x44, which is shown in decimal as "68".
        msg.data[7] = 0x44;
        m_controller.queueCanMessage(msg);
        ticks(1);
        QCOMPARE(m_backEnd->warnCode(), QStringLiteral("68"));
        QCOMPARE(m_backEnd->stateCode(), QStringLiteral("5"));
        // 0x182 is only the warning identifier, so the state code keeps its value and signals no
        // more.
        QCOMPARE(state.count(), 1);
        QCOMPARE(warn.count(), 2);
        // Same byte, but the length now stops before it.
        msg.length = 1;
        m_controller.queueCanMessage(msg);
        ticks(1);
        QCOMPARE(m_backEnd->warnCode(), QStringLiteral("0"));
        // The update to 0 still signals, giving the third warning signal.
        QCOMPARE(warn.count(), 3);
    }

    void seriesIndexOutsideTheTableIsRefused_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("32") << 32;
        QTest::newRow("huge") << (1 << 30);
    }
    void seriesIndexOutsideTheTableIsRefused()
    {
        QFETCH(int, index);
        m_backEnd->selectDeviceSeries(3);
        m_backEnd->selectDeviceSeries(index);
        // A refused index leaves the series selected before it, 3, in place.
        QCOMPARE(currentDeviceSeries, 3);
    }

    void replyMessagesFeedConsoleTextAndByteQueue()
    {
        openLink(true);
        // From reply identifier 0x6D2, the byte queue gets the raw bytes unchanged, while the
        // console text gets its rendered form, ">XA" here.
        m_controller.queueCanMessage(0x6D2, QByteArray::fromHex("061541"));
        ticks(1);
        QCOMPARE(m_backEnd->qsRcdTxt(), QStringLiteral(">XA"));
        QCOMPARE(m_backEnd->rcvByteQueue(), QByteArray::fromHex("061541"));

        // Other identifiers reach neither.
        m_controller.queueCanMessage(0x6D3, QByteArray("zz"));
        ticks(1);
        QCOMPARE(m_backEnd->qsRcdTxt(), QStringLiteral(">XA"));
    }

    void rawChunksFeedConsoleTextWhileIdle()
    {
        openLink();
        // On the serial link, a chunk received while idle goes to both the console text and the
        // byte queue.
        m_controller.queueChunk("hello");
        ticks(1);
        QCOMPARE(m_backEnd->qsRcdTxt(), QStringLiteral("hello"));
        QCOMPARE(m_backEnd->rcvByteQueue(), QByteArray("hello"));
    }

    void byteQueueStopsOneChunkPastItsLimit()
    {
        openLink();
        const QByteArray chunk(3000, 'q');
        for (int i = 0; i < 3; ++i) {
            m_controller.queueChunk(chunk);
            ticks(1);
        }
        // 3000 fits, 6000 is taken because 3000 <= 4095 was true, the third chunk is dropped.
        QCOMPARE(m_backEnd->rcvByteQueue().size(), 6000);
    }

    void receivedTextIsCutToItsTailPastTheLimit()
    {
        // 262143 characters leave the text one below 0x40000 (262144).
        m_backEnd->appendRcdTxt(QByteArray(0x40000 - 1, 'a'));
        // Reaching exactly 262144 keeps every character.
        m_backEnd->appendRcdTxt("b");
        QCOMPARE(m_backEnd->qsRcdTxt().size(), 262144);
        // One more character cuts the text to its last 32768 characters, which still end with the
        // "b" and "c" just added.
        m_backEnd->appendRcdTxt("c");
        QCOMPARE(m_backEnd->qsRcdTxt().size(), 32768);
        QVERIFY(m_backEnd->qsRcdTxt().endsWith(QLatin1String("bc")));
    }

    void clearingTheTextAlwaysSignalsOnce()
    {
        QSignalSpy text(m_backEnd.get(), &BackEnd::qsRcdTxtSig);
        // Even with nothing to clear, the signal goes out.
        m_backEnd->qsRcdTxtRdClear();
        QCOMPARE(text.count(), 1);
    }

    void linkErrorClosesAtTheNextTick()
    {
        openLink();
        QList<QByteArray> order;
        // The two lambdas record the order in which the signals arrive.
        connect(m_backEnd.get(), &BackEnd::portStatusChanged, this, [&order] { order << "status"; });
        connect(m_backEnd.get(), &BackEnd::portDisconnected, this, [&order] { order << "disconnected"; });
        // The fake reports a link error; nothing closes until the next tick.
        m_controller.dropLink(QStringLiteral("ResourceError"));
        ticks(1);
        // The status change comes before portDisconnected.
        QCOMPARE(order, (QList<QByteArray>{"status", "disconnected"}));
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        // The error is cleared on the fake as well, and the fake is closed.
        QVERIFY(!m_controller.hasError());
        QVERIFY(!m_controller.isOpen());
    }

    void closedLinkRunsNoStateStep()
    {
        openLink();
        m_backEnd->enqueueState(3);
        m_backEnd->openPort2(QStringLiteral("fake"), 115200);  // closes
        QSignalSpy info(m_backEnd.get(), &BackEnd::debugInfoSig);
        ticks(20);
        // A closed link still emits debugInfoSig on every tick but runs no state step, so the
        // machine stays idle.
        QCOMPARE(info.count(), 20);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        // The queue survives the close and is served after the next open.
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{3});
        openLink();
        QCOMPARE(ticksUntil(3), 10);
    }

    void reLinkReopensWithoutChangingTheKind()
    {
        openLink();
        // The first reLink closes but keeps linkKind, so the second can reopen the same kind.
        m_backEnd->reLink();
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(linkKind, int(LinkPort2));
        QVERIFY(!m_controller.isOpen());
        m_backEnd->reLink();
        QVERIFY(m_backEnd->portStatus());
        QVERIFY(m_controller.isOpen());
        // Reopening resets the software text to its placeholder, as a fresh open does.
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SWver"));
    }

    void reLinkKeepsABaudRateChangedSinceTheOpen()
    {
        openLink();
        QCOMPARE(m_controller.settings().baudRate, 115200);
        // The rate changes after the open, and the reopen must use it.
        m_backEnd->setPortBaudrate(9600);
        m_backEnd->reLink();
        m_backEnd->reLink();
        QVERIFY(m_backEnd->portStatus());
        QCOMPARE(m_controller.settings().baudRate, 9600);
        // The port name that reaches the fake is "fake", the part of "fake:controller" before the
        // colon.
        QCOMPARE(m_controller.settings().portName, QStringLiteral("fake"));
    }

    void reLinkWithoutLinkOnlySignals()
    {
        QSignalSpy status(m_backEnd.get(), &BackEnd::portStatusChanged);
        // With no link, reLink opens nothing but still signals the status once.
        m_backEnd->reLink();
        QCOMPARE(status.count(), 1);
        QVERIFY(!m_backEnd->portStatus());
    }

    void acMotorDebugRunsBeforeTheQueue()
    {
        AcMotorDebug acMotor;
        // Attached before the open; it lives on this stack, so it is detached at the end.
        m_backEnd->setAcMotorDebug(&acMotor);
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->enqueueState(3);
        // Enabling takes over on the next tick: state 13 comes before the queued 3 and holds while
        // debugging stays enabled.
        acMotor.acMotorDebugEn();
        ticks(1);
        QCOMPARE(unsigned(m_backEnd->state()), 13u);
        ticks(50);
        QCOMPARE(unsigned(m_backEnd->state()), 13u);
        // Disabling returns the machine to idle on the next tick.
        acMotor.acMotorDebugDis();
        ticks(1);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        // Idle resumes with its counter at 1, so the queue is served 9 ticks later.
        QCOMPARE(ticksUntil(3), 9);
        m_backEnd->setAcMotorDebug(nullptr);
    }

    void stopParaReturnsToIdleAndKeepsTheQueue()
    {
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->getDevInfo();
        m_backEnd->enqueueState(3);
        QVERIFY(ticksUntil(3) > 0);
        // A few ticks into state 3, with no reply coming.
        ticks(3);
        m_backEnd->stopPara();
        // stopPara returns to idle at once and zeroes the tick count, while the second queued 3
        // keeps waiting.
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        QCOMPARE(m_backEnd->tickCount(), 0);
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{3});
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code of this
// class.
QTEST_GUILESS_MAIN(BackEndTest)
#include "BackEndTest.moc"
