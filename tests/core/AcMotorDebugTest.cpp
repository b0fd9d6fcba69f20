// The AC motor debug exchange driven by BackEnd's hand-driven ticks against the fake controller: the cycle
// of reads and the write, its waits and retries, enabling and disabling, the write image that the set-point
// slots build, and the value texts made from the status image.
#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "ParaLists.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QMetaProperty>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "fn@address×count" of a request frame.
QString describe(const QByteArray &frame)
{
    const int address = quint8(frame[2]) << 8 | quint8(frame[3]);
    const int count = quint8(frame[4]) << 8 | quint8(frame[5]);
    return QStringLiteral("%1@%2x%3").arg(quint8(frame[1])).arg(address).arg(count);
}

QStringList describeAll(const QList<QByteArray> &frames)
{
    QStringList out;
    for (const QByteArray &frame : frames)
        out << describe(frame);
    return out;
}

// The last text a signal with one QString carried; empty before any.
QString lastText(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

const QStringList kOneCycle{"3@1000x24", "3@1024x24", "3@1048x2", "16@1000x18"};

// A start or stop must be echoed within 2 s: 125 ticks of 16 ms.
constexpr int kEchoTicks = 125;

} // namespace

class AcMotorDebugTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackEnd> m_backEnd;
    std::unique_ptr<AcMotorDebug> m_motor;
    FakeController m_controller;
    QTemporaryDir m_dir;

    // A firmware write asked for and confirmed ("写入文件期间，控制器将停止运行!" answered Ok), or, without
    // `readIdentity`, through the second confirmation, which skips the identity read.
    void confirmWrite(bool readIdentity = true)
    {
        QFile file(m_dir.filePath(QStringLiteral("image.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testImage(3000));
        file.close();
        m_backEnd->writeFile(QUrl::fromLocalFile(file.fileName()).toString());
        if (readIdentity)
            m_backEnd->writeFileConfirmed1();
        else
            m_backEnd->writeFileConfirmed2();
    }

    // What the back end says a held firmware write waits for; read by name ("" on a back end that says
    // nothing of it).
    QString waitText() const { return m_backEnd->property("wrFileWaitText").toString(); }

    // Bootloader requests the controller got.
    int bootRequests() const { return int(m_controller.receivedBytes().count(QByteArrayLiteral("WrflRqst"))); }

    // Ticks (at most `limit`) until the machine enters the bootloader step; -1 when it did not.
    int ticksUntilBootStep(int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            m_backEnd->timerUpdate();
            if (m_backEnd->state() == BackEndState::BootWait)
                return i;
        }
        return -1;
    }

    void openLink(bool canFrames = false)
    {
        m_controller.setCarriesFrames(canFrames);
        QVERIFY(openFakeLink(*m_backEnd, m_controller, canFrames ? LinkPort3 : LinkPort2));
    }

    // Ticks until the controller has seen `count` requests; gives the ticks taken, or -1.
    int ticksUntilRequests(int count, int limit = 500)
    {
        for (int i = 1; i <= limit; ++i) {
            m_backEnd->timerUpdate();
            if (m_controller.requestCount() >= count)
                return i;
        }
        return -1;
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_backEnd->timerUpdate();
    }

    // The state of the last start or stop request by its name ("none" on an object that keeps none).
    QString cmdState() const
    {
        const QMetaObject *meta = m_motor->metaObject();
        const int index = meta->indexOfProperty("amCmdState");
        if (index < 0)
            return QStringLiteral("none");
        const QMetaProperty property = meta->property(index);
        return QString::fromLatin1(property.enumerator().valueToKey(property.read(m_motor.get()).toInt()));
    }

    // Ticks until the request's state is `state`; gives the ticks taken, or -1.
    int ticksUntilCmdState(const QString &state, int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            m_backEnd->timerUpdate();
            if (cmdState() == state)
                return i;
        }
        return -1;
    }

    // The start value (register 1002) of each command write the controller took, from request `from` on.
    QList<int> startValuesWritten(int from) const
    {
        QList<int> values;
        const QList<QByteArray> frames = m_controller.requests();
        for (int i = from; i < frames.size(); ++i)
            if (quint8(frames[i][1]) == 16)
                values << (quint8(frames[i][11]) << 8 | quint8(frames[i][12]));
        return values;
    }

    // The motor runs at 1500 rpm: its start was written and echoed.
    void startTheMotor()
    {
        m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
        m_motor->acMotorStart(false);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 600) > 0);
        QCOMPARE(m_controller.registerAt(1002), quint16(1));
    }

    void setValue(int index, qint32 value)
    {
        m_controller.setRegister(quint16(1000 + 2 * index), quint16(quint32(value) & 0xFFFF));
        m_controller.setRegister(quint16(1001 + 2 * index), quint16(quint32(value) >> 16));
    }

private slots:
    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        m_controller = FakeController();
        m_backEnd = std::make_unique<BackEnd>();
        m_motor = std::make_unique<AcMotorDebug>();
        m_motor->setLink(&m_backEnd->link());
        m_backEnd->setAcMotorDebug(m_motor.get());
    }

    void cleanup()
    {
        m_backEnd.reset();
        m_motor.reset();
        linkKind = LinkNone;
        nodeAddr = '1';
        ParaLists::reset();
    }

    void blockSizes_data()
    {
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("registers");
        QTest::newRow("read 0") << 25 << 0 << 24;
        QTest::newRow("read 1") << 25 << 1 << 24;
        QTest::newRow("read 2") << 25 << 2 << 2;
        QTest::newRow("write 0") << 9 << 0 << 18;
    }
    void blockSizes()
    {
        QFETCH(int, values);
        QFETCH(int, block);
        QFETCH(int, registers);
        QCOMPARE(AcMotorDebug::blockSize(values, unsigned(block)), registers);
    }

    // Three reads of the status image, one write of the command image, a pause, and again; one signal per
    // complete read. Over a byte link and a CAN link alike.
    void cycleReadsThreeBlocksThenWrites_data()
    {
        QTest::addColumn<bool>("canFrames");
        QTest::newRow("byte link") << false;
        QTest::newRow("CAN link") << true;
    }
    void cycleReadsThreeBlocksThenWrites()
    {
        QFETCH(bool, canFrames);
        openLink(canFrames);
        QSignalSpy values(m_motor.get(), &AcMotorDebug::amValChanged);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(values.count(), 1);
        const int writeSent = m_controller.requestCount();
        QCOMPARE(writeSent, 4);
        // The write is answered at the next poll; then the exchange pauses 12 ticks before reading again.
        QCOMPARE(ticksUntilRequests(5), 14);
        QVERIFY(ticksUntilRequests(8) > 0);
        QCOMPARE(describeAll(m_controller.requests()), kOneCycle + kOneCycle);
        QCOMPARE(values.count(), 2);
        QCOMPARE(unsigned(m_backEnd->state()), 13u);
    }

    // Without a reply a read block is asked for again every 50 ticks, without end and without moving on.
    void unansweredReadRepeatsTheSameBlock()
    {
        openLink();
        m_motor->acMotorDebugEn();
        // Idle hands over to the debug state on the first tick; the first request goes out on the second.
        QCOMPARE(ticksUntilRequests(1), 2);
        m_controller.setFailure(FakeController::Failure::NoReply);  // block 0's reply is already on its way
        QCOMPARE(ticksUntilRequests(2), 2);
        QCOMPARE(ticksUntilRequests(3), 50);
        QCOMPARE(ticksUntilRequests(4), 50);
        QCOMPARE(describeAll(m_controller.requests()), (QStringList{"3@1000x24", "3@1024x24", "3@1024x24", "3@1024x24"}));
        QCOMPARE(m_motor->readBlock(), 1u);
    }

    // An unanswered write goes out again 50 ticks later, whole.
    void writeTimeoutResendsTheWrite()
    {
        openLink();
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(3) > 0);
        ticks(1);  // the last read block's reply arrives; the write goes out on the next tick
        m_controller.setFailure(FakeController::Failure::NoReply);
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(describe(m_controller.requests().last()), QStringLiteral("16@1000x18"));
        QCOMPARE(ticksUntilRequests(5), 50);
        QCOMPARE(describe(m_controller.requests().last()), QStringLiteral("16@1000x18"));
        QCOMPARE(m_motor->exchangeState(), int(AcMotorDebug::kSttAcWrting));
    }

    // Disabled between two read blocks: nothing more goes out, BackEnd returns to idle, and the next enable
    // asks for the block at which reading stopped.
    void disableAndEnableResumeWhereReadingStopped()
    {
        openLink();
        m_motor->acMotorDebugEn();
        QCOMPARE(ticksUntilRequests(1), 2);
        ticks(1);  // block 0's reply taken
        QCOMPARE(m_motor->readBlock(), 1u);
        m_motor->acMotorDebugDis();
        ticks(1);
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        ticks(100);
        QCOMPARE(m_controller.requestCount(), 1);

        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(2) > 0);
        QCOMPARE(describe(m_controller.requests().last()), QStringLiteral("3@1024x24"));
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(describeAll(m_controller.requests()), kOneCycle);
    }

    // Disabled while the write waits for its reply: the write stays unconfirmed and the exchange idle.
    void disableDuringTheWriteLeavesItUnconfirmed()
    {
        openLink();
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        m_motor->acMotorDebugDis();
        ticks(1);
        QCOMPARE(m_motor->exchangeState(), int(AcMotorDebug::kSttAcIdle));
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        ticks(60);
        QCOMPARE(m_controller.requestCount(), 4);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(5) > 0);
        QCOMPARE(describe(m_controller.requests().last()), QStringLiteral("3@1000x24"));
    }

    void setPointsBuildTheWriteImage_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("registers");  // pairs of register offset (0 = 1000) and value
        using L = QList<int>;
        QTest::newRow("torque 1.5") << "trq" << 2 << QStringList{"1.5"} << L{0, 2, 1, 0, 6, 0x8000, 7, 1, 16, 1, 17, 0};
        QTest::newRow("torque -32768 fits") << "trq" << 2 << QStringList{"-32768"} << L{6, 0, 7, 0x8000};
        QTest::newRow("torque just below 32768") << "trq" << 2 << QStringList{"32767.99999"} << L{6, 0xFFFF, 7, 0x7FFF};
        // A torque whose Q16 value does not fit 32 bits is 0, not whatever the conversion makes of it.
        QTest::newRow("torque 32768 does not fit") << "trq" << 2 << QStringList{"32768"} << L{6, 0, 7, 0};
        QTest::newRow("torque 1e300") << "trq" << 2 << QStringList{"1e300"} << L{6, 0, 7, 0};
        QTest::newRow("torque nan") << "trq" << 2 << QStringList{"nan"} << L{6, 0, 7, 0};
        QTest::newRow("torque inf") << "trq" << 2 << QStringList{"-inf"} << L{6, 0, 7, 0};
        QTest::newRow("torque not a number") << "trq" << 2 << QStringList{"1,5"} << L{6, 0, 7, 0};
        QTest::newRow("speed -100") << "rpm" << 1 << QStringList{"-100"} << L{0, 1, 4, 0, 5, 0xFF9C, 16, 1};
        QTest::newRow("speed 32767") << "rpm" << 1 << QStringList{"32767"} << L{4, 0, 5, 0x7FFF};
        QTest::newRow("speed -32768") << "rpm" << 1 << QStringList{"-32768"} << L{4, 0, 5, 0x8000};
        // Outside 16 bits a speed would be cut into a reversed request (99999 -> -31073): it is 0 instead.
        QTest::newRow("speed 99999") << "rpm" << 1 << QStringList{"99999"} << L{4, 0, 5, 0};
        QTest::newRow("speed 32768") << "rpm" << 1 << QStringList{"32768"} << L{4, 0, 5, 0};
        QTest::newRow("speed empty") << "rpm" << 1 << QStringList{""} << L{4, 0, 5, 0};
        QTest::newRow("currents") << "idq" << 5 << QStringList{"-5000", "7"} << L{0, 5, 10, 0, 11, 0xEC78, 12, 0, 13, 7};
        QTest::newRow("current outside 16 bits") << "idq" << 5 << QStringList{"40000", "-40000"} << L{11, 0, 13, 0};
        QTest::newRow("accelerator 50") << "acc" << 0 << QStringList{"50"} << L{0, 0, 14, 50, 15, 0, 16, 1};
        QTest::newRow("accelerator -1") << "acc" << 0 << QStringList{"-1"} << L{14, 0xFFFF, 15, 0xFFFF};
        QTest::newRow("accelerator not a number") << "acc" << 0 << QStringList{"abc"} << L{14, 0, 15, 0};
        QTest::newRow("accelerator past 32 bits") << "acc" << 0 << QStringList{"4294967296"} << L{14, 0, 15, 0};
        QTest::newRow("mode only") << "mode" << 4 << QStringList{} << L{0, 4, 1, 0, 16, 1};
        QTest::newRow("start: unchecked button asks for a start") << "start" << 0 << QStringList{"false"}
                                                                  << L{2, 1, 3, 0, 0, 0, 16, 0};
        QTest::newRow("stop") << "start" << 0 << QStringList{"true"} << L{2, 0, 16, 0};
    }
    void setPointsBuildTheWriteImage()
    {
        QFETCH(QString, call);
        QFETCH(int, mode);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, registers);
        AcMotorDebug &motor = *m_motor;
        if (call == QLatin1String("start"))
            motor.acMotorStart(true);  // value 1 first set to 0, so a row asking for 1 shows a change
        if (call == QLatin1String("trq"))
            motor.acMotorSetTrq(mode, texts[0]);
        else if (call == QLatin1String("rpm"))
            motor.acMotorSetRpm(mode, texts[0]);
        else if (call == QLatin1String("idq"))
            motor.acMotorSetIdq(mode, texts[0], texts[1]);
        else if (call == QLatin1String("acc"))
            motor.acMotorSetAcc(mode, texts[0]);
        else if (call == QLatin1String("mode"))
            motor.acMotorSetMode(mode);
        else
            motor.acMotorStart(texts[0] == QLatin1String("true"));
        for (int i = 0; i + 1 < registers.size(); i += 2)
            QVERIFY2(motor.writeRegister(registers[i]) == registers[i + 1],
                     qPrintable(QStringLiteral("register %1 holds 0x%2").arg(1000 + registers[i])
                                    .arg(motor.writeRegister(registers[i]), 0, 16)));
    }

    // The write that goes out carries the image: mode 2, torque 1.5 (Q16), value 8 set.
    void writeFrameCarriesTheCommandImage()
    {
        openLink();
        m_motor->acMotorSetTrq(2, QStringLiteral("1.5"));
        m_motor->acMotorStart(false);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(m_controller.requests().at(3),
                 withCrc16(QByteArray::fromHex("011003e8001224" "00020000" "00010000" "00000000" "80000001"
                                               "00000000" "00000000" "00000000" "00000000" "00010000")));
        QCOMPARE(m_controller.registerAt(1006), quint16(0x8000));
        QCOMPARE(m_controller.registerAt(1007), quint16(0x0001));
    }

    // Every value property: its name (the page binds to it), and its text from the status image.
    void valueTextsFromTheStatusImage()
    {
        openLink();
        // Before the first read: mode 0 and zeros.
        QCOMPARE(m_motor->amCurrentMode(), QStringLiteral("油门模式"));
        QCOMPARE(m_motor->amUdc(), QStringLiteral("0.00"));
        QCOMPARE(m_motor->amReqSpeed(), QStringLiteral("0"));

        setValue(0, 7);
        setValue(2, 1500 * 65536);
        setValue(3, -98304);  // -1.5
        setValue(5, 0x28000);  // 2.5
        setValue(6, -0x28000);
        setValue(7, 42);
        setValue(11, -20000 * 65536);
        setValue(12, 655360);  // 10.00
        setValue(13, 3162112);  // 48.25
        setValue(14, 32768);
        setValue(15, 0x2A4000);  // 42.25
        setValue(16, 0x3C0000);  // 60
        setValue(17, 1);  // 0.0000153: two decimals show 0.00
        setValue(18, -1);
        setValue(19, 0x7FFFFFFF);
        m_controller.setRegister(1040, 0x8000);  // amIdEst -0.50
        m_controller.setRegister(1041, 0xFFFF);
        setValue(21, 359);
        setValue(22, -12);
        setValue(23, 12);
        setValue(24, -1);
        QSignalSpy changed(m_motor.get(), &AcMotorDebug::amValChanged);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(changed.count(), 1);

        const QHash<QString, QString> expected{
            {"amWarnCode", "12"},       {"amErrCode", "-1"},        {"amUdc", "48.25"},
            {"amIdEst", "-0.50"},       {"amImag", "0.50"},         {"amUmag", "32768.00"},
            {"amAccPedal", "42"},       {"amReqSpeed", "1500"},     {"amReqTorque", "-1.50"},
            {"amIdref", "2.50"},        {"amIqref", "-2.50"},       {"amActualSpeed", "-20000"},
            {"amDangle", "359"},        {"amActualTorque", "10.00"}, {"amIdfed", "0.00"},
            {"amIqfed", "-0.00"},       {"amZeroAngle", "-12"},     {"amMotorTmp", "60.00"},
            {"amMosTmp", "42.25"},      {"amCurrentMode", "未知模式"}};
        const QMetaObject *meta = m_motor->metaObject();
        // The twenty values, and the state of the start or stop request with a signal of its own.
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 21);
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (QByteArray(property.name()) == "amCmdState") {
                QCOMPARE(property.notifySignal().name(), QByteArray("amCmdStateChanged"));
                continue;
            }
            QVERIFY2(expected.contains(QString::fromLatin1(property.name())), property.name());
            QCOMPARE(property.notifySignal().name(), QByteArray("amValChanged"));
            QCOMPARE(property.read(m_motor.get()).toString(), expected.value(QString::fromLatin1(property.name())));
        }
    }

    void modeTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "油门模式";
        QTest::newRow("1") << 1 << "速度模式";
        QTest::newRow("2") << 2 << "扭矩模式";
        QTest::newRow("3") << 3 << "角度自学习";
        QTest::newRow("4") << 4 << "码盘调整";
        QTest::newRow("5") << 5 << "电流闭环";
        QTest::newRow("6") << 6 << "未知模式";
        QTest::newRow("-1") << -1 << "未知模式";
        QTest::newRow("high word set") << 0x10003 << "未知模式";
    }
    void modeTexts()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        openLink();
        setValue(0, mode);
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        QCOMPARE(m_motor->amCurrentMode(), text);
    }

    // A stop pressed while the controller is silent (for longer than a read's wait) goes out with a write at
    // once, shows as pending, then as unanswered 2 s (125 ticks) after that write, and stays in the write
    // image: the writes go on while the page is shown, and the first once replies resume is echoed.
    void stopWhileSilentWaitsAndGoesOutWhenRepliesResume()
    {
        openLink();
        startTheMotor();
        m_controller.setFailure(FakeController::Failure::NoReply);
        ticks(AcMotorDebug::kReplyTimeoutTicks + 10);
        const int pressed = m_controller.requestCount();
        m_motor->acMotorStart(true);
        QCOMPARE(cmdState(), QStringLiteral("CmdStopPending"));
        ticks(1);
        QCOMPARE(startValuesWritten(pressed), QList<int>{0});
        ticks(kEchoTicks);
        QCOMPARE(cmdState(), QStringLiteral("CmdStopPending"));
        ticks(1);
        QCOMPARE(cmdState(), QStringLiteral("CmdStopNoAnswer"));
        ticks(600);
        QCOMPARE(cmdState(), QStringLiteral("CmdStopNoAnswer"));
        QCOMPARE(m_motor->writeRegister(2), quint16(0));

        const int seen = m_controller.requestCount();
        m_controller.setFailure(FakeController::Failure::None);
        // The write waiting for its retry (50 ticks), then its echo.
        const int took = ticksUntilCmdState(QStringLiteral("CmdDone"), 200);
        QVERIFY2(took > 0 && took <= 52, qPrintable(QString::number(took)));
        QCOMPARE(startValuesWritten(seen), QList<int>{0});
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
    }

    // A start pressed while the controller is silent (for longer than a read's wait) is taken back after 2 s:
    // when replies resume, the set-point goes out but the start never does.
    void startWhileSilentIsTakenBackAndNeverSent()
    {
        openLink();
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);  // one whole cycle: the motor is told to stay stopped
        ticks(20);
        m_controller.setFailure(FakeController::Failure::NoReply);
        ticks(AcMotorDebug::kReplyTimeoutTicks + 10);
        const int pressed = m_controller.requestCount();
        m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
        m_motor->acMotorStart(false);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartPending"));
        QCOMPARE(m_motor->writeRegister(2), quint16(1));
        ticks(kEchoTicks);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartPending"));
        ticks(1);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartDropped"));
        QCOMPARE(m_motor->writeRegister(2), quint16(0));
        ticks(600);

        m_controller.setFailure(FakeController::Failure::None);
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 200) > 0);  // the write of the 0 was echoed
        ticks(400);
        const QList<int> written = startValuesWritten(pressed);
        QVERIFY(written.size() >= 3);
        QCOMPARE(written, QList<int>(written.size(), 0));
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
        QCOMPARE(m_controller.registerAt(1005), quint16(1500));
    }

    // The ticks count whatever the machine does: a start made while it waits on a parameter read that the
    // controller does not answer is taken back after 2 s as well, and the exchange never sends it later.
    void startTimesOutWhileTheMachineIsBusy()
    {
        ParaLists::fill(12);
        openLink();
        m_controller.setFailure(FakeController::Failure::NoReply);
        m_backEnd->paraRead();
        ticks(12);
        QCOMPARE(unsigned(m_backEnd->state()), 11u);
        m_motor->acMotorDebugEn();
        m_motor->acMotorStart(false);
        ticks(kEchoTicks + 1);
        QCOMPARE(unsigned(m_backEnd->state()), 11u);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartDropped"));

        const int pressed = m_controller.requestCount();
        m_controller.setFailure(FakeController::Failure::None);
        m_backEnd->stopPara();
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 100) > 0);
        QCOMPARE(startValuesWritten(pressed), QList<int>{0});
    }

    // A wait cut short: the link is lost (the adapter pulled), or the page is left. A start no write carried
    // is taken back at once; a stop waits and goes out as soon as the controller answers again, on the link
    // opened again, without the page being entered again.
    void waitCutShort_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("state");  // right after the cut
        QTest::newRow("start, link lost") << false << true << "CmdStartDropped";
        QTest::newRow("stop, link lost") << true << true << "CmdStopNoAnswer";
        QTest::newRow("start, page left") << false << false << "CmdStartNotSent";
        QTest::newRow("stop, page left") << true << false << "CmdStopPending";
    }
    void waitCutShort()
    {
        QFETCH(bool, stop);
        QFETCH(bool, linkLost);
        QFETCH(QString, state);
        openLink();
        if (stop) {
            startTheMotor();
        } else {
            m_motor->acMotorDebugEn();
            QVERIFY(ticksUntilRequests(4) > 0);
            m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
        }
        m_controller.setFailure(FakeController::Failure::NoReply);
        ticks(10);
        const int pressed = m_controller.requestCount();
        m_motor->acMotorStart(stop);
        ticks(10);
        if (linkLost) {
            m_controller.dropLink();
            ticks(1);
            QVERIFY(!m_backEnd->portStatus());
        } else {
            m_motor->acMotorDebugDis();
            ticks(1);
        }
        QCOMPARE(cmdState(), state);
        ticks(200);

        m_controller.setFailure(FakeController::Failure::None);
        if (linkLost) {
            m_motor->acMotorDebugDis();  // "返回", to open the adapter again
            QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
        }
        if (!stop)
            m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 200) > 0);
        const QList<int> written = startValuesWritten(pressed);
        QVERIFY(!written.isEmpty());
        QCOMPARE(written, QList<int>(written.size(), 0));
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
        if (stop) {
            // Once the stop is echoed the exchange ends: the page is not shown.
            ticks(2);
            const int sent = m_controller.requestCount();
            ticks(200);
            QCOMPARE(m_controller.requestCount(), sent);
            QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        }
    }

    // "返回" 100 ms after a stop, whenever in the cycle the stop was pressed: the stop reaches the controller
    // before the exchange ends, and then nothing more is sent.
    void stopThenBackReachesTheController_data()
    {
        QTest::addColumn<int>("replyTicks");
        QTest::newRow("answers at once") << 1;
        QTest::newRow("answers after 480 ms") << 30;
    }
    void stopThenBackReachesTheController()
    {
        QFETCH(int, replyTicks);
        const int cycleTicks = 4 * (replyTicks + 1) + AcMotorDebug::kPauseEndTick - AcMotorDebug::kConfirmedTick + 2;
        for (int offset = 0; offset < cycleTicks; offset += 3) {
            init();
            openLink();
            m_controller.setReplyDelayPolls(replyTicks);
            m_controller.setServesOneAtATime(true);
            m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
            m_motor->acMotorStart(false);
            m_motor->acMotorDebugEn();
            QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 600) > 0);
            QCOMPARE(m_controller.registerAt(1002), quint16(1));
            ticks(offset);
            m_motor->acMotorStart(true);
            ticks(6);
            m_motor->acMotorDebugDis();
            for (int i = 0; i < 600 && m_backEnd->state() != BackEndState::Idle; ++i)
                m_backEnd->timerUpdate();
            QVERIFY2(m_backEnd->state() == BackEndState::Idle, qPrintable(QStringLiteral("offset %1").arg(offset)));
            QVERIFY2(m_controller.registerAt(1002) == 0, qPrintable(QStringLiteral("offset %1: the motor still runs").arg(offset)));
            QCOMPARE(cmdState(), QStringLiteral("CmdDone"));
            ticks(4 * replyTicks);
            const int sent = m_controller.requestCount();
            ticks(200);
            QCOMPARE(m_controller.requestCount(), sent);
            cleanup();
        }
    }

    // Motor running, adapter pulled, "返回", adapter opened again, the page entered again: the controller (which
    // stopped its motor when the link went) is told to stop as soon as the link answers, and no write after
    // the loss carries a start; the page shows the motor stopped.
    void reentryAfterALinkLossStartsNothing()
    {
        openLink();
        startTheMotor();
        ticks(20);
        m_controller.dropLink();
        ticks(1);
        QVERIFY(!m_backEnd->portStatus());
        QCOMPARE(cmdState(), QStringLiteral("CmdStopNoAnswer"));
        QCOMPARE(m_motor->writeRegister(2), quint16(0));
        m_motor->acMotorDebugDis();
        m_controller.setRegister(1002, 0);  // this controller stops the motor when its link is lost
        const int before = m_controller.requestCount();
        QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 200) > 0);
        m_motor->acMotorDebugEn();
        ticks(400);
        const QList<int> written = startValuesWritten(before);
        QVERIFY(written.size() >= 3);
        QCOMPARE(written, QList<int>(written.size(), 0));
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
        QCOMPARE(cmdState(), QStringLiteral("CmdDone"));
    }

    // A start that went out but was never echoed may have started the motor: it shows as such, and a stop
    // follows it. "控制器无应答" (a state of its own) only when the controller answers nothing.
    void startSentButNotEchoedIsFollowedByAStop_data()
    {
        QTest::addColumn<bool>("readsAnswered");
        QTest::newRow("the controller answers the reads") << true;
        QTest::newRow("the controller answers nothing") << false;
    }
    void startSentButNotEchoedIsFollowedByAStop()
    {
        QFETCH(bool, readsAnswered);
        openLink();
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
        m_motor->acMotorStart(false);
        const int pressed = m_controller.requestCount();
        // The write that carries the start reaches the controller, which never answers it.
        m_controller.setFailure(FakeController::Failure::NoWriteReply);
        for (int i = 0; i < 200 && m_controller.registerAt(1002) != 1; ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(m_controller.registerAt(1002), quint16(1));
        if (!readsAnswered)
            m_controller.setFailure(FakeController::Failure::NoReply);
        QCOMPARE(ticksUntilCmdState(QStringLiteral("CmdStartUnconfirmed"), 2 * kEchoTicks), kEchoTicks + 1);
        QCOMPARE(m_motor->writeRegister(2), quint16(0));
        for (int i = 0; i < 400 && m_controller.registerAt(1002) != 0; ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(m_controller.registerAt(1002), quint16(0));  // the stop reached it
        QCOMPARE(startValuesWritten(pressed).first(), 1);
        QCOMPARE(startValuesWritten(pressed).last(), 0);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartUnconfirmed"));
    }

    // A controller that refuses the command values (exception 2) has not started the motor: the start is not
    // confirmed, and after "返回" the exchange ends instead of waiting for a stop the controller cannot echo.
    void refusedCommandWriteLeavesNothingToStop()
    {
        openLink();
        m_controller.setFailure(FakeController::Failure::WriteRefused);
        m_motor->acMotorDebugEn();
        m_motor->acMotorStart(false);
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdStartUnconfirmed"), 600) > 0);
        m_motor->acMotorDebugDis();
        for (int i = 0; i < 400 && m_backEnd->state() != BackEndState::Idle; ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
    }

    // A slow but honest controller: whenever in the cycle the press comes, its echo is taken, and nothing is
    // taken back or called unanswered. A start pressed just after a write left waits for that write, the pause
    // and three reads (5 replies and 16 ticks in all); a stop goes out at once, and its echo comes after the
    // answer to the request in flight. The 2 s for the echo count from the write that carries it.
    void slowControllerEchoesEveryPressInTime_data()
    {
        QTest::addColumn<int>("replyTicks");
        QTest::newRow("answers at once") << 1;
        QTest::newRow("answers 21 ticks late") << 21;
        QTest::newRow("answers after 480 ms") << 30;
        QTest::newRow("answers after 640 ms") << 40;
    }
    void slowControllerEchoesEveryPressInTime()
    {
        QFETCH(int, replyTicks);
        const int cycleTicks = 4 * (replyTicks + 1) + AcMotorDebug::kPauseEndTick - AcMotorDebug::kConfirmedTick + 2;
        int worstStart = 0, worstStop = 0;
        for (int offset = 0; offset < 2 * cycleTicks; ++offset) {
            init();
            openLink();
            m_controller.setReplyDelayPolls(replyTicks);
            m_controller.setServesOneAtATime(true);
            m_motor->acMotorDebugEn();
            ticks(cycleTicks + offset / 2);
            const bool stop = offset % 2 == 0;
            m_motor->acMotorStart(stop);
            const QString pending = cmdState();
            int took = 0;
            while (cmdState() == pending && took <= 5 * replyTicks + 16) {
                m_backEnd->timerUpdate();
                ++took;
            }
            QVERIFY2(cmdState() == QStringLiteral("CmdDone"),
                     qPrintable(QStringLiteral("pressed %1 ticks into the cycle: %2").arg(offset / 2).arg(cmdState())));
            int &worst = stop ? worstStop : worstStart;
            worst = qMax(worst, took);
            cleanup();
        }
        QCOMPARE(worstStart, 5 * replyTicks + 16);
        QVERIFY2(worstStop <= 2 * replyTicks + 2, qPrintable(QString::number(worstStop)));
    }

    // The motor runs; the controller restarts (its registers back to 0, deaf for a moment), at any point of
    // the cycle, with the page shown or while it is left and then entered again. No write after the restart
    // carries the start: the page shows the motor stopped and why, until the start is pressed again. A
    // controller that did not restart keeps the start it holds.
    void restartedControllerIsNotStartedAgain_data()
    {
        QTest::addColumn<int>("replyTicks");
        QTest::addColumn<int>("deafTicks");  // -1: no restart
        QTest::addColumn<bool>("pageLeft");
        for (int reply : {1, 19}) {
            for (int deaf : {2, 20, 60}) {
                QTest::addRow("answers in %d ticks, deaf %d ticks, page shown", reply, deaf) << reply << deaf << false;
                QTest::addRow("answers in %d ticks, deaf %d ticks, page left", reply, deaf) << reply << deaf << true;
            }
            QTest::addRow("answers in %d ticks, no restart, page left", reply) << reply << -1 << true;
        }
    }
    void restartedControllerIsNotStartedAgain()
    {
        QFETCH(int, replyTicks);
        QFETCH(int, deafTicks);
        QFETCH(bool, pageLeft);
        const int cycleTicks = 4 * (replyTicks + 1) + AcMotorDebug::kPauseEndTick - AcMotorDebug::kConfirmedTick + 2;
        for (int offset = 0; offset < cycleTicks; offset += 2) {
            const QString at = QStringLiteral("%1 ticks into the cycle").arg(offset);
            init();
            openLink();
            m_controller.setReplyDelayPolls(replyTicks);
            m_controller.setServesOneAtATime(true);
            startTheMotor();
            ticks(2 * cycleTicks + offset);
            if (pageLeft) {
                m_motor->acMotorDebugDis();  // the motor runs on: leaving sends no stop
                ticks(30);
            }
            const int restartedAt = m_controller.requestCount();
            if (deafTicks >= 0)
                m_controller.restart(deafTicks);
            if (pageLeft) {
                ticks(qMax(deafTicks, 0) + 5);
                m_motor->acMotorDebugEn();
            }
            ticks(8 * cycleTicks);
            const QList<int> written = startValuesWritten(restartedAt);
            QVERIFY2(written.size() >= 2, qPrintable(at));
            if (deafTicks < 0) {
                QVERIFY2(written == QList<int>(written.size(), 1), qPrintable(at));
                QCOMPARE(cmdState(), QStringLiteral("CmdDone"));
            } else {
                QVERIFY2(written == QList<int>(written.size(), 0), qPrintable(at));
                QVERIFY2(m_controller.registerAt(1002) == 0, qPrintable(at));
                QVERIFY2(cmdState() == QStringLiteral("CmdStartLost"), qPrintable(at + ": " + cmdState()));
                QCOMPARE(m_motor->writeRegister(2), quint16(0));
            }
            cleanup();
        }
    }

    // The motor runs. A stop pressed at any moment reaches the controller within 1 s whenever it answers: also
    // 0.1-0.6 s after a write whose echo was lost, and past a slow controller's request in flight. Nothing says
    // the controller does not answer.
    void stopReachesTheControllerWithinASecond_data()
    {
        QTest::addColumn<int>("replyTicks");
        QTest::addColumn<bool>("echoLost");
        for (int reply : {1, 19, 56}) {
            QTest::addRow("answers in %d ticks", reply) << reply << false;
            QTest::addRow("answers in %d ticks, an echo lost before", reply) << reply << true;
        }
    }
    void stopReachesTheControllerWithinASecond()
    {
        QFETCH(int, replyTicks);
        QFETCH(bool, echoLost);
        const int cycleTicks = 4 * (replyTicks + 1) + AcMotorDebug::kPauseEndTick - AcMotorDebug::kConfirmedTick + 2;
        const int presses = echoLost ? 38 : cycleTicks;
        for (int offset = echoLost ? 6 : 0; offset < presses; offset += 2) {
            const QString at = QStringLiteral("pressed at %1").arg(offset);
            init();
            openLink();
            bool loseNextEcho = false;
            m_controller.setServesOneAtATime(true);
            m_controller.setReplyDelays([&](int) {
                const bool write = quint8(m_controller.requests().last()[1]) == 16;
                if (write && std::exchange(loseNextEcho, false))
                    return -replyTicks;
                return replyTicks;
            });
            startTheMotor();
            ticks(2 * cycleTicks);
            if (echoLost) {
                loseNextEcho = true;
                const int before = m_controller.requestCount();
                for (int i = 0; i < 4 * cycleTicks && startValuesWritten(before).isEmpty(); ++i)
                    m_backEnd->timerUpdate();
                QVERIFY(!startValuesWritten(before).isEmpty());
            }
            ticks(offset);
            QSet<QString> states;
            connect(m_motor.get(), &AcMotorDebug::amCmdStateChanged, this, [&] { states << cmdState(); });
            m_motor->acMotorStart(true);
            int took = 0;
            while (m_controller.registerAt(1002) != 0 && took < 200) {
                m_backEnd->timerUpdate();
                ++took;
            }
            QVERIFY2(took <= 62, qPrintable(QStringLiteral("%1: the stop reached the controller after %2 ticks").arg(at).arg(took)));
            QVERIFY2(ticksUntilCmdState(QStringLiteral("CmdDone"), 400) > 0, qPrintable(at + ": " + cmdState()));
            QVERIFY2(!states.contains(QStringLiteral("CmdStopNoAnswer")), qPrintable(at));
            cleanup();
        }
    }

    // A stop the controller never echoes (it ignores or refuses writes, or answers nothing), then "返回" and a
    // parameter read asked for: off the page the stop is sent until 5 s after its first write, then given up
    // and told in front once, saying whether the controller answered anything; the machine is free again, the
    // read runs, and nothing more is written until the page is entered again, when the stop goes out with the
    // writes and is echoed once the controller does. While the page is shown the writes go on.
    void unechoedStopIsGivenUpAndTold_data()
    {
        const QString noAnswer = QStringLiteral("控制器无应答，停止指令未获确认，电机可能仍在运行，请检查控制器");
        const QString unconfirmed = QStringLiteral("控制器未确认停止指令，电机可能仍在运行，请检查控制器");
        QTest::addColumn<FakeController::Failure>("failure");
        QTest::addColumn<int>("onPageTicks");  // from the press to "返回"
        QTest::addColumn<QString>("warning");
        // Off the page only writes go out: a controller that ignores them answers nothing.
        QTest::newRow("writes ignored, back at once") << FakeController::Failure::NoWriteReply << 6 << noAnswer;
        QTest::newRow("nothing answered, back at once") << FakeController::Failure::NoReply << 6 << noAnswer;
        QTest::newRow("writes ignored, back after 8 s") << FakeController::Failure::NoWriteReply << 500 << noAnswer;
        QTest::newRow("writes refused, back at once") << FakeController::Failure::WriteRefused << 6 << unconfirmed;
    }
    void unechoedStopIsGivenUpAndTold()
    {
        QFETCH(FakeController::Failure, failure);
        QFETCH(int, onPageTicks);
        QFETCH(QString, warning);
        ParaLists::fill(12);
        openLink();
        startTheMotor();
        ticks(20);
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_controller.setFailure(failure);
        const int pressed = m_controller.requestCount();
        m_motor->acMotorStart(true);
        ticks(onPageTicks);
        QCOMPARE(warnings.count(), 0);
        if (onPageTicks > AcMotorCommand::kGiveUpTicks)
            QCOMPARE(cmdState(), QStringLiteral("CmdStopNoAnswer"));  // on the page the writes go on
        m_motor->acMotorDebugDis();
        ticks(60);
        m_backEnd->paraRead();
        int tick = onPageTicks + 60;
        for (; tick < 2000 && m_backEnd->state() == BackEndState::AcMotor; ++tick)
            m_backEnd->timerUpdate();
        const int end = qMax(AcMotorCommand::kGiveUpTicks, onPageTicks);
        QVERIFY2(tick >= end && tick <= end + 70, qPrintable(QString::number(tick)));
        QCOMPARE(cmdState(), QStringLiteral("CmdStopFailed"));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.at(0).at(0).toString(), warning);
        QCOMPARE(startValuesWritten(pressed), QList<int>(startValuesWritten(pressed).size(), 0));
        const int writesBefore = startValuesWritten(pressed).size();
        QVERIFY(writesBefore >= 2);
        if (failure != FakeController::Failure::NoReply) {
            for (int i = 0; i < 600 && reading.last().at(0).toString() != QStringLiteral("OK!"); ++i)
                m_backEnd->timerUpdate();
            QCOMPARE(reading.last().at(0).toString(), QStringLiteral("OK!"));
        } else {
            ticks(20);
            QCOMPARE(m_backEnd->state(), BackEndState::ParaRead);
            m_backEnd->stopPara();  // "Close"
        }
        ticks(400);
        QCOMPARE(startValuesWritten(pressed).size(), writesBefore);
        QCOMPARE(warnings.count(), 1);

        m_controller.setFailure(FakeController::Failure::None);
        const int entered = m_controller.requestCount();
        m_motor->acMotorDebugEn();
        ticks(2);  // the stop still owed goes out with the first write, before the reads
        QCOMPARE(describeAll(m_controller.requests().mid(entered)), QStringList{"16@1000x18"});
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 200) > 0);
        QCOMPARE(startValuesWritten(pressed), QList<int>(startValuesWritten(pressed).size(), 0));
        QCOMPARE(m_controller.registerAt(1002), quint16(0));
    }

    // However a stop came to be owed (pressed, a start that went out unechoed, a start under way when the link
    // was lost, a running motor when the link was lost), with a controller that never echoes writes: after
    // "返回" the exchange gives up at the same bound, tells the user in front once, and a parameter read asked
    // for meanwhile runs. Swept over the moment of "返回".
    void stopOwedByAnyPathIsGivenUpOffThePage_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"pressed", "start not echoed", "start under way, link lost", "motor runs, link lost"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void stopOwedByAnyPathIsGivenUpOffThePage()
    {
        QFETCH(QString, path);
        for (int backAfter = 1; backAfter < 160; backAfter += 13) {
            const QString at = QStringLiteral("back %1 ticks after the stop was owed").arg(backAfter);
            init();
            ParaLists::fill(12);
            openLink();
            QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
            QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
            if (path == QLatin1String("pressed") || path == QLatin1String("motor runs, link lost")) {
                startTheMotor();
                ticks(30);
                m_controller.setFailure(FakeController::Failure::NoWriteReply);
                if (path == QLatin1String("pressed")) {
                    m_motor->acMotorStart(true);
                } else {
                    QVERIFY(!openFakeLink(*m_backEnd, m_controller, LinkPort2));
                    QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
                }
            } else {
                m_motor->acMotorDebugEn();
                QVERIFY(ticksUntilRequests(4) > 0);
                m_controller.setFailure(FakeController::Failure::NoWriteReply);
                m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
                m_motor->acMotorStart(false);
                for (int i = 0; i < 300 && m_controller.registerAt(1002) != 1; ++i)
                    m_backEnd->timerUpdate();
                QCOMPARE(m_controller.registerAt(1002), quint16(1));  // the start went out, unechoed
                if (path == QLatin1String("start not echoed")) {
                    QVERIFY(ticksUntilCmdState(QStringLiteral("CmdStartUnconfirmed"), 2 * kEchoTicks) > 0);
                } else {
                    QVERIFY(!openFakeLink(*m_backEnd, m_controller, LinkPort2));
                    QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
                }
            }
            ticks(backAfter);
            m_motor->acMotorDebugDis();
            m_backEnd->paraRead();
            int tick = 0;
            for (; tick < 2000 && lastText(reading) != QStringLiteral("OK!"); ++tick)
                m_backEnd->timerUpdate();
            QVERIFY2(lastText(reading) == QStringLiteral("OK!"), qPrintable(at + ": the read never ran"));
            // Given up 5 s after the stop's first write at the latest (it went out within a tick or two of being
            // owed, on the page), then the read itself (one block).
            QVERIFY2(tick <= qMax(0, AcMotorCommand::kGiveUpTicks - backAfter) + 80,
                     qPrintable(QStringLiteral("%1: the read ran %2 ticks after 返回").arg(at).arg(tick)));
            QCOMPARE(cmdState(), QStringLiteral("CmdStopFailed"));
            QVERIFY2(warnings.count() == 1, qPrintable(at));
            QVERIFY(warnings.at(0).at(0).toString().contains(QStringLiteral("电机可能仍在运行")));
            cleanup();
        }
    }

    // A prompt controller that is slow once, with the last read of a cycle (its repeat goes out, and is
    // answered later still): the exchange then stands at its write, held while the repeat may still be
    // answered. A stop pressed at any tick from that read on (waiting for the read, standing at the held
    // write, waiting for the echo) goes out on that tick or the next, never held for the pace.
    void stopPressIsWrittenAtOnceFromEveryPhase()
    {
        int pressedAtHeldWrite = 0;
        for (int offset = 0; offset < 170; offset += 2) {
            const QString at = QStringLiteral("pressed %1 ticks after the slow read went out").arg(offset);
            init();
            openLink();
            m_controller.setServesOneAtATime(true);
            startTheMotor();
            ticks(40);
            int slowReads = 0;
            m_controller.setReplyDelays([&](int) {
                const QByteArray last = m_controller.requests().last();
                if (describe(last) == QLatin1String("3@1048x2") && slowReads < 2)
                    return ++slowReads == 1 ? 80 : 60;  // the read, then its repeat
                return 2;
            });
            for (int i = 0; i < 400 && slowReads == 0; ++i)
                m_backEnd->timerUpdate();
            ticks(offset);
            // Standing at its write, not sent yet.
            const bool heldWrite = m_motor->exchangeState() == AcMotorDebug::kSttAcWrting
                                   && describe(m_controller.requests().last()) != kOneCycle.last();
            pressedAtHeldWrite += heldWrite;
            const int before = m_controller.requestCount();
            m_motor->acMotorStart(true);
            int took = 0;
            while (!startValuesWritten(before).contains(0) && took < 200) {
                m_backEnd->timerUpdate();
                ++took;
            }
            QVERIFY2(took <= 1, qPrintable(QStringLiteral("%1: the stop went out %2 ticks after the press%3").arg(at).arg(took).arg(heldWrite ? " (standing at its write)" : "")));
            cleanup();
        }
        QVERIFY2(pressedAtHeldWrite > 0, "the exchange never stood at its write");
    }

    // A firmware write confirmed, and the AC motor page entered right after (with a start pressed there):
    // the write goes first, reaches the bootloader step in its usual time, and no write of the page carries
    // a start meanwhile. The page's exchange runs again once the write has ended.
    void writeConfirmedBeforeThePageGoesFirst()
    {
        for (int enterAfter = 0; enterAfter < 120; enterAfter += 7) {
            const QString at = QStringLiteral("page entered %1 ticks after the confirmation").arg(enterAfter);
            init();
            openLink();
            const int before = m_controller.requestCount();
            confirmWrite();
            ticks(enterAfter);
            m_motor->acMotorDebugEn();
            m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
            m_motor->acMotorStart(false);
            const int took = ticksUntilBootStep(400);
            QVERIFY2(took > 0 && enterAfter + took <= 190, qPrintable(QStringLiteral("%1: %2 ticks").arg(at).arg(took)));
            QVERIFY2(!startValuesWritten(before).contains(1), qPrintable(at));
            QCOMPARE(m_controller.registerAt(1002), quint16(0));
            m_backEnd->stopWriteFile();
            ticks(40);
            QCOMPARE(m_backEnd->state(), BackEndState::AcMotor);
            cleanup();
        }
    }

    // The motor may run from the AC motor page, with no stop on its way to the controller: it was started and
    // runs on after "返回", or a start went out on the page and waits for its echo. A firmware write confirmed
    // then never restarts the controller under it: the confirmation is refused at once, told in front, and no
    // bootloader request goes out, nor, from then on, a write carrying a start it did not carry before. With
    // the stop echoed first, the next write goes. Either confirmation.
    void writeNeverStartsWhileTheMotorMayRun_data()
    {
        QTest::addColumn<bool>("readIdentity");
        QTest::addColumn<bool>("startUnechoed");
        QTest::newRow("running, confirmed") << true << false;
        QTest::newRow("running, confirmed without the identity read") << false << false;
        QTest::newRow("start not echoed yet, confirmed") << true << true;
        QTest::newRow("start not echoed yet, confirmed without the identity read") << false << true;
    }
    void writeNeverStartsWhileTheMotorMayRun()
    {
        QFETCH(bool, readIdentity);
        QFETCH(bool, startUnechoed);
        openLink();
        if (startUnechoed) {
            m_motor->acMotorDebugEn();
            QVERIFY(ticksUntilRequests(4) > 0);
            m_controller.setFailure(FakeController::Failure::NoWriteReply);
            m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
            m_motor->acMotorStart(false);
            for (int i = 0; i < 200 && m_controller.registerAt(1002) != 1; ++i)
                m_backEnd->timerUpdate();
            QCOMPARE(m_controller.registerAt(1002), quint16(1));
            QCOMPARE(cmdState(), QStringLiteral("CmdStartPending"));
        } else {
            startTheMotor();
            m_motor->acMotorDebugDis();
            ticks(30);
        }
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        confirmWrite(readIdentity);
        QCOMPARE(warnings.count(), 1);
        QVERIFY(warnings.at(0).at(0).toString().contains(QStringLiteral("电机可能仍在运行")));
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        QCOMPARE(ticksUntilBootStep(400), -1);
        QCOMPARE(bootRequests(), 0);
        QCOMPARE(warnings.count(), 1);

        m_controller.setFailure(FakeController::Failure::None);
        m_motor->acMotorDebugEn();
        m_motor->acMotorStart(true);
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 300) > 0);
        m_motor->acMotorDebugDis();
        ticks(30);
        confirmWrite(readIdentity);
        QVERIFY(ticksUntilBootStep(400) > 0);
        QCOMPARE(warnings.count(), 1);
    }

    // A stop owed off the page (pressed, then "返回") when a write is confirmed: the write waits for the stop's
    // echo and then goes; a stop never echoed is given up, and the write then ends, told, without a bootloader
    // request.
    void writeWaitsForAStopOwedAndEndsWhenItIsGivenUp_data()
    {
        QTest::addColumn<int>("echoAfter");  // ticks after the confirmation; -1: never
        QTest::newRow("echoed after 0.5 s") << 30;
        QTest::newRow("echoed after 3 s") << 190;
        QTest::newRow("never echoed") << -1;
    }
    void writeWaitsForAStopOwedAndEndsWhenItIsGivenUp()
    {
        QFETCH(int, echoAfter);
        openLink();
        startTheMotor();
        ticks(20);
        m_controller.setFailure(FakeController::Failure::NoWriteReply);
        m_motor->acMotorStart(true);
        ticks(5);
        m_motor->acMotorDebugDis();
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        confirmWrite();
        int tick = 0;
        for (; tick < 700 && m_backEnd->state() != BackEndState::BootWait; ++tick) {
            if (tick == echoAfter)
                m_controller.setFailure(FakeController::Failure::None);
            m_backEnd->timerUpdate();
        }
        if (echoAfter >= 0) {
            QVERIFY2(tick < echoAfter + 250, qPrintable(QString::number(tick)));
            QCOMPARE(warnings.count(), 0);
            QCOMPARE(m_controller.registerAt(1002), quint16(0));
            return;
        }
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        QCOMPARE(bootRequests(), 0);
        QCOMPARE(warnings.count(), 2);  // the stop given up, then the write not started
        QVERIFY(warnings.at(1).at(0).toString().contains(QStringLiteral("固件未写入")));
    }

    // A confirmed write held by a stop that awaits its echo (the motor ran, the controller leaves the stop's
    // writes unanswered), on the page or off it: within a second the back end says what the write waits for
    // (the window shows it in the handshake dialog, whose Close stops the write), for as long as it waits. It
    // ends told, once, when it is stopped, when the link goes, and when the stop is given up (off the page);
    // with the stop echoed it goes on to the bootloader and says nothing.
    void writeHeldByAStopShowsWhatItWaitsFor_data()
    {
        QTest::addColumn<bool>("onPage");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("told");  // "" when the write goes on
        QTest::newRow("on the page, stopped") << true << "stop" << "固件写入已停止，固件未写入";
        QTest::newRow("on the page, cable pulled") << true << "pull" << "通讯中断，固件未写入";
        QTest::newRow("on the page, link closed") << true << "close" << "通讯中断，固件未写入";
        QTest::newRow("on the page, stop echoed") << true << "echo" << "";
        QTest::newRow("off the page, stopped") << false << "stop" << "固件写入已停止，固件未写入";
        QTest::newRow("off the page, stop given up") << false << "give up" << "电机可能仍在运行，固件未写入";
    }
    void writeHeldByAStopShowsWhatItWaitsFor()
    {
        QFETCH(bool, onPage);
        QFETCH(QString, end);
        QFETCH(QString, told);
        openLink();
        startTheMotor();
        ticks(20);
        m_controller.setFailure(FakeController::Failure::NoWriteReply);
        m_motor->acMotorStart(true);
        ticks(5);
        if (!onPage)
            m_motor->acMotorDebugDis();
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy ended(m_backEnd.get(), &BackEnd::writeFileEnded);
        confirmWrite();
        int shownAfter = 0;
        while (waitText().isEmpty() && shownAfter < 200) {
            m_backEnd->timerUpdate();
            ++shownAfter;
        }
        QVERIFY2(shownAfter <= 63, qPrintable(QStringLiteral("shown after %1 ticks").arg(shownAfter)));
        QVERIFY(waitText().contains(QStringLiteral("停止指令")));
        if (onPage) {
            // 40 s on the page: still held and shown, nothing told, nothing asked of a bootloader.
            ticks(2500);
            QVERIFY(!waitText().isEmpty());
            QCOMPARE(warnings.count(), 0);
        }
        if (end == QLatin1String("stop")) {
            m_backEnd->stopWriteFile();
        } else if (end == QLatin1String("pull")) {
            m_controller.dropLink();
            ticks(1);
            QVERIFY(!m_backEnd->portStatus());
        } else if (end == QLatin1String("close")) {
            QVERIFY(!openFakeLink(*m_backEnd, m_controller, LinkPort2));
        } else if (end == QLatin1String("echo")) {
            m_controller.setFailure(FakeController::Failure::None);
        }
        if (end == QLatin1String("echo")) {
            QVERIFY(ticksUntilBootStep(400) > 0);
            QCOMPARE(warnings.count(), 0);
            QVERIFY(waitText().isEmpty());
            return;
        }
        if (end == QLatin1String("give up")) {
            for (int i = 0; i < 400 && cmdState() != QStringLiteral("CmdStopFailed"); ++i)
                m_backEnd->timerUpdate();
            QCOMPARE(cmdState(), QStringLiteral("CmdStopFailed"));
            ticks(20);
            QCOMPARE(warnings.count(), 2);  // the stop given up, then the write not started
            warnings.removeFirst();
        }
        QCOMPARE(warnings.count(), 1);
        QVERIFY2(warnings.at(0).at(0).toString().startsWith(told), qPrintable(warnings.at(0).at(0).toString()));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), false);  // the handshake dialog closes; nothing more to show
        QVERIFY(waitText().isEmpty());
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        if (!m_backEnd->portStatus()) {
            m_controller.setFailure(FakeController::Failure::None);
            QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
        }
        QCOMPARE(ticksUntilBootStep(600), -1);
        QCOMPARE(bootRequests(), 0);
        // Told once; off the page the stop itself may still be given up, which is told of its own.
        int writeTold = 0;
        for (const QList<QVariant> &warning : warnings)
            writeTold += warning.at(0).toString().contains(QStringLiteral("固件"));
        QCOMPARE(writeTold, 1);
    }

    // A start pressed while a confirmed write waits, at any moment from the confirmation to the bootloader step
    // (behind a stop that the controller echoes late, just before and just after that echo, during the
    // identity read and the bootloader wait): the start is taken back at once, the page says a firmware write
    // goes first, and the write goes on, unannounced by any warning. No write carrying the start reaches the
    // controller meanwhile.
    void startPressedWhileAWriteWaitsIsTakenBack()
    {
        constexpr int kEchoAt = 60;  // the controller answers the stop's writes again, ticks after the confirmation
        QList<int> offsets;
        for (int offset = -kEchoAt; offset < 30; ++offset)
            offsets << offset;
        for (int offset = 30; offset < 260; offset += 5)
            offsets << offset;
        for (const int offset : offsets) {
            const QString at = QStringLiteral("start pressed %1 ticks after the stop's echo could come").arg(offset);
            init();
            openLink();
            startTheMotor();
            ticks(20);
            m_controller.setFailure(FakeController::Failure::NoWriteReply);
            m_motor->acMotorStart(true);
            ticks(5);
            QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
            confirmWrite();
            const int confirmedAt = m_controller.requestCount();
            bool pressed = false;
            int tick = 0;
            for (; tick < 700 && (!pressed || m_backEnd->state() != BackEndState::BootWait); ++tick) {
                if (tick == kEchoAt)
                    m_controller.setFailure(FakeController::Failure::None);
                if (tick == kEchoAt + offset) {
                    QVERIFY2(m_backEnd->state() != BackEndState::Ymodem, qPrintable(at));
                    m_motor->acMotorStart(false);
                    pressed = true;
                }
                m_backEnd->timerUpdate();
                QVERIFY2(m_controller.registerAt(1002) == 0, qPrintable(at + QStringLiteral(": started")));
            }
            QVERIFY2(pressed && m_backEnd->state() == BackEndState::BootWait, qPrintable(at));
            QVERIFY2(cmdState() == QStringLiteral("CmdStartYielded"), qPrintable(at + ": " + cmdState()));
            QVERIFY2(!startValuesWritten(confirmedAt).contains(1), qPrintable(at));
            QVERIFY2(warnings.isEmpty(), qPrintable(at + ": " + lastText(warnings)));
            QCOMPARE(m_motor->writeRegister(2), quint16(0));
            cleanup();
        }
    }

    // A confirmed write that still waits (reading the controller's identity) ends when it is stopped or when
    // the link goes (closed by the user, or a pulled adapter), told once in front: it never reaches the
    // bootloader, also not once the link is opened again.
    void waitingWriteEndsOnAStopOrALostLink_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("told");
        QTest::newRow("stopped") << "stop" << "固件写入已停止，固件未写入";
        QTest::newRow("link closed") << "close" << "通讯中断，固件未写入";
        QTest::newRow("cable pulled") << "pull" << "通讯中断，固件未写入";
    }
    void waitingWriteEndsOnAStopOrALostLink()
    {
        QFETCH(QString, end);
        QFETCH(QString, told);
        for (int after = 0; after < 85; after += 7) {
            const QString at = QStringLiteral("after %1 ticks").arg(after);
            init();
            openLink();
            QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
            confirmWrite();
            ticks(after);
            QVERIFY(m_backEnd->state() != BackEndState::BootWait);
            if (end == QLatin1String("close")) {
                QVERIFY(!openFakeLink(*m_backEnd, m_controller, LinkPort2));
            } else if (end == QLatin1String("pull")) {
                m_controller.dropLink();
                ticks(1);
                QVERIFY(!m_backEnd->portStatus());
            } else {
                m_backEnd->stopWriteFile();
            }
            QVERIFY2(warnings.count() == 1, qPrintable(at));
            QVERIFY2(warnings.at(0).at(0).toString().startsWith(told), qPrintable(at));
            if (!m_backEnd->portStatus())
                QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
            QVERIFY2(ticksUntilBootStep(600) < 0, qPrintable(at));
            QCOMPARE(bootRequests(), 0);
            QCOMPARE(warnings.count(), 1);
            cleanup();
        }
    }

    // A second confirmation while a write runs its bootloader step is refused, told; once the first write is
    // stopped, nothing of a write is left waiting: the AC motor page runs its exchange and its start goes out.
    void secondConfirmationLeavesNoWriteWaiting_data()
    {
        QTest::addColumn<bool>("readIdentity");
        QTest::newRow("confirmed again") << true;
        QTest::newRow("confirmed again without the identity read") << false;
    }
    void secondConfirmationLeavesNoWriteWaiting()
    {
        QFETCH(bool, readIdentity);
        openLink();
        confirmWrite();
        QVERIFY(ticksUntilBootStep(400) > 0);
        ticks(4);
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        if (readIdentity)
            m_backEnd->writeFileConfirmed1();
        else
            m_backEnd->writeFileConfirmed2();
        QCOMPARE(warnings.count(), 1);
        QVERIFY(warnings.at(0).at(0).toString().contains(QStringLiteral("固件写入进行中")));
        ticks(4);
        m_backEnd->stopWriteFile();
        for (int i = 0; i < 40 && m_backEnd->state() != BackEndState::Idle; ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);

        m_motor->acMotorSetRpm(1, QStringLiteral("1500"));
        m_motor->acMotorStart(false);
        m_motor->acMotorDebugEn();
        QVERIFY2(ticksUntilCmdState(QStringLiteral("CmdDone"), 600) > 0, qPrintable(cmdState()));
        QCOMPARE(m_controller.registerAt(1002), quint16(1));
        QCOMPARE(bootRequests(), 1);
        QCOMPARE(warnings.count(), 1);
    }

    // The one-row automatic read repeats without end; it makes way for the AC motor page (a stop pressed there
    // goes out at once) and for a confirmed firmware write, and goes on afterwards.
    void automaticReadMakesWayForTheMotorPageAndAWrite()
    {
        ParaLists::fill(12);
        openLink();
        startTheMotor();
        m_motor->acMotorDebugDis();
        ticks(30);
        m_backEnd->autoRead(true, QStringLiteral("7"));
        ticks(100);
        QCOMPARE(m_backEnd->state(), BackEndState::AutoRead);
        m_motor->acMotorDebugEn();
        m_motor->acMotorStart(true);
        int took = 0;
        while (m_controller.registerAt(1002) != 0 && took < 300) {
            m_backEnd->timerUpdate();
            ++took;
        }
        QVERIFY2(took <= 40, qPrintable(QString::number(took)));
        QVERIFY(ticksUntilCmdState(QStringLiteral("CmdDone"), 200) > 0);
        m_motor->acMotorDebugDis();
        const int reads = m_controller.requestCount();
        ticks(100);
        QCOMPARE(m_backEnd->state(), BackEndState::AutoRead);  // on again
        QVERIFY(m_controller.requestCount() > reads);

        confirmWrite();
        QVERIFY(ticksUntilBootStep(300) > 0);
        m_backEnd->stopWriteFile();
        ticks(100);
        QCOMPARE(m_backEnd->state(), BackEndState::AutoRead);
    }

    // "控制器无应答" only while nothing answers. A stop pending when the controller goes quiet (whenever in the
    // cycle, answers still in flight) shows it and keeps it until the controller answers again; a start taken
    // back during a lost link no longer says it once the page is entered again and the controller answers.
    void noAnswerIsShownOnlyWhileNothingAnswers()
    {
        for (int offset = 0; offset < 30; ++offset) {
            const QString at = QStringLiteral("quiet %1 ticks after the press").arg(offset);
            init();
            openLink();
            m_controller.setReplyDelayPolls(3);
            startTheMotor();
            ticks(offset % 15);
            m_motor->acMotorStart(true);
            ticks(offset / 2);
            if (offset % 2 == 0) {
                m_controller.setFailure(FakeController::Failure::NoReply);
            } else {
                m_controller.dropLink();
                ticks(1);
                QVERIFY(!m_backEnd->portStatus());
            }
            int i = 0;
            for (; i < 2 * kEchoTicks && cmdState() != QStringLiteral("CmdStopNoAnswer"); ++i) {
                m_backEnd->timerUpdate();
                QVERIFY2(cmdState() != QStringLiteral("CmdStopUnconfirmed"), qPrintable(at));
            }
            if (cmdState() == QStringLiteral("CmdDone")) {
                cleanup();
                continue;  // the echo was on its way when the quiet began
            }
            QVERIFY2(cmdState() == QStringLiteral("CmdStopNoAnswer"), qPrintable(at + ": " + cmdState()));
            for (int i = 0; i < 200; ++i) {
                m_backEnd->timerUpdate();
                QVERIFY2(cmdState() == QStringLiteral("CmdStopNoAnswer"), qPrintable(at + ": " + cmdState()));
            }
            cleanup();
        }

        init();
        openLink();
        m_motor->acMotorDebugEn();
        QVERIFY(ticksUntilRequests(4) > 0);
        m_controller.setFailure(FakeController::Failure::NoReply);
        ticks(10);
        m_motor->acMotorStart(false);
        m_controller.dropLink();
        ticks(1);
        QCOMPARE(cmdState(), QStringLiteral("CmdStartDropped"));
        m_motor->acMotorDebugDis();
        m_controller.setFailure(FakeController::Failure::None);
        QVERIFY(openFakeLink(*m_backEnd, m_controller, LinkPort2));
        m_motor->acMotorDebugEn();
        const int replies = m_controller.replyCount();
        for (int i = 0; i < 100 && m_controller.replyCount() == replies; ++i)
            m_backEnd->timerUpdate();
        m_backEnd->timerUpdate();
        QCOMPARE(cmdState(), QStringLiteral("CmdStartNotSent"));
    }

    // A node character without a station sends nothing and never throws out of the tick.
    void unusableStationSendsNothing()
    {
        openLink();
        nodeAddr = char(0xF0);
        m_motor->acMotorDebugEn();
        ticks(120);
        QVERIFY(m_controller.receivedBytes().isEmpty());
        QCOMPARE(m_motor->exchangeState(), int(AcMotorDebug::kSttAcReading));
    }

    // Honest controllers answering one request at a time: after 55 ticks (past the 50-tick wait), and at
    // random timings (late once and still slow, busy for a while, jitter, an answer lost). No answer may be
    // taken for the next block (the 24 registers at 1024 read like those at 1000): each complete set shows
    // the controller's values.
    void lateAnswersNeverShiftTheLiveValues()
    {
        for (quint32 seed = 0; seed <= 40; ++seed) {
            init();
            openLink(seed % 3 == 2);
            for (int i = 0; i < AcMotorDebug::kRcvValNum; ++i)
                setValue(i, qint32(i) << 16);  // value i reads i in Q16
            m_controller.setServesOneAtATime(true);
            QRandomGenerator random(seed);
            const int base = 1 + int(random.bounded(20));
            const int late = 2 + int(random.bounded(12)), lateBy = 40 + int(random.bounded(150));
            m_controller.setReplyDelays([&, base, late, lateBy](int r) {
                if (seed == 0)
                    return 55;
                if (r == late)
                    return lateBy;
                if (r > late && r < late + 4)
                    return 20 + int(random.bounded(70));  // still slow for a while
                if (random.bounded(20) == 0)
                    return -base;  // an answer lost
                return base + int(random.bounded(seed % 2 ? 60 : 3));
            });
            QSignalSpy changed(m_motor.get(), &AcMotorDebug::amValChanged);
            QStringList seen;
            connect(m_motor.get(), &AcMotorDebug::amValChanged, this, [&] {
                seen << m_motor->amActualSpeed() + '/' + m_motor->amUdc() + '/' + m_motor->amZeroAngle() + '/'
                            + m_motor->amErrCode();
            });
            m_motor->acMotorDebugEn();
            for (int i = 0; i < 20000 && changed.count() < 4; ++i)
                m_backEnd->timerUpdate();
            QVERIFY2(changed.count() == 4, qPrintable(QStringLiteral("seed %1").arg(seed)));
            const QString expected = QStringLiteral("11/13.00/%1/%2").arg(22 << 16).arg(24 << 16);
            QVERIFY2(seen == QStringList(4, expected), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(seen.join(' '))));
            cleanup();
        }
    }
};

QTEST_GUILESS_MAIN(AcMotorDebugTest)
#include "AcMotorDebugTest.moc"
