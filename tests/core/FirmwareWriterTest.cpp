// The firmware writer on its own: a link object, a received-byte queue and a fake controller whose
// bootloader takes the image by Ymodem. Every tick is driven by hand.
#include "BufferYmodem.h"
#include "Com2Can.h"
#include "FakeController.h"
#include "FirmwareWriter.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kMaxTicks = 20000;
const QByteArray kCancel5(5, '\x18');

// The writer with what BackEnd gives it: the link, the queue of received bytes, and the stop request.
struct Rig
{
    Com2Can link;
    QByteArray received;
    FakeController controller;
    FirmwareWriter writer{link, received};
    int stopRequests = 0;

    explicit Rig(bool can)
    {
        const int kind = can ? LinkPort3 : LinkPort2;
        controller.setCarriesFrames(can);
        controller.setBootloaderMode(true);
        controller.setBootloaderReceives(true);
        link.setTransport(kind, &controller);
        link.openLink(kind, {});
        linkKind = kind;
        // What BackEnd's receive handling does: controller bytes (0x6D2 data on CAN) go to the queue.
        QObject::connect(&link, &Com2Can::canMsgRcved, &link, [this, can] {
            if (!can)
                received.append(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen);
            else if (link.currentMsg().id == 0x6D2)
                received.append(reinterpret_cast<const char *>(link.currentMsg().data), link.currentMsg().length);
        });
        QObject::connect(&writer, &FirmwareWriter::stopWanted, &link, [this] { ++stopRequests; });
    }

    ~Rig() { linkKind = LinkNone; }

    // Request, node characters, the bootloader's "C".
    bool enterBootloader()
    {
        for (int count = 1; count < 50; ++count) {
            link.receive();
            if (writer.bootWaitTick(count, true) == FirmwareWriter::BootWait::Ready)
                return true;
        }
        return false;
    }

    void tick()
    {
        link.receive();
        writer.transferTick();
    }

    // Ticks until the bootloader or the writer has seen the end (bounded).
    void runTransfer(int blockSize)
    {
        writer.startYmodem(blockSize);
        for (int i = 0; i < kMaxTicks && controller.bootloaderEnds().isEmpty() && stopRequests == 0; ++i)
            tick();
        for (int i = 0; i < 3; ++i)  // the last acknowledgement reaches the writer
            tick();
    }

    // The transfer against `boot` in place of the fake's receiver, one bootloader step and one tick per tick:
    // the bootloader's answers reach the writer between ticks, as the link hands them over, and what the
    // writer sends reaches the bootloader. Until the writer has ended (or `ticks` have passed); gives the
    // ticks that ran.
    int runTransfer(StepBootloader &boot, int ticks = kMaxTicks)
    {
        qsizetype seen = controller.receivedBytes().size();
        writer.startYmodem(1024);
        int i = 0;
        for (; i < ticks && writer.senderArmed(); ++i) {
            const QByteArray answers = boot.step();
            if (!answers.isEmpty()) {
                received += answers;
                writer.bytesArrived();
            }
            writer.transferTick();
            const QByteArray line = controller.receivedBytes();
            boot.hear(line.mid(seen));
            seen = line.size();
        }
        return i;
    }
};

// Ticks of 16 ms in `halfSeconds` half seconds.
int ticksIn(int halfSeconds)
{
    return halfSeconds * 500 / 16;
}

} // namespace

class FirmwareWriterTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString imageFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        nodeAddr = '1';
        // Every block is logged.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    }

    void imageArrivesWhole_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("size");
        for (bool can : {false, true}) {
            for (int blockSize : {1024, 128}) {
                for (int size : {0, 1, 128, 1025, 5000})
                    QTest::addRow("%s, %d-byte blocks, %d bytes", can ? "CAN" : "bytes", blockSize, size)
                        << can << blockSize << size;
            }
        }
    }
    void imageArrivesWhole()
    {
        QFETCH(bool, can);
        QFETCH(int, blockSize);
        QFETCH(int, size);
        Rig rig(can);
        const QByteArray data = testImage(size);
        // An empty image is no firmware: it is refused when it is read, and no transfer starts with it.
        if (size == 0) {
            QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("image.bin"), data)), FirmwareImage::Check::Empty);
            QVERIFY(!rig.writer.hasImage());
            return;
        }
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("image.bin"), data)), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(blockSize);

        QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rig.controller.flashedImage(), data);
        QCOMPARE(rig.controller.flashedHeader(),
                 (QByteArray("image.bin") + '\0' + QByteArray::number(size) + '\0').leftJustified(128, '\0'));
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusFinish));
        QVERIFY(!rig.writer.senderArmed());
        QCOMPARE(rig.stopRequests, 0);
        // A short last block keeps the sender's 0xFF fill: 1025 bytes are one full block and one 128-byte
        // block of one data byte.
        if (size == 1025 && blockSize == 1024) {
            QVERIFY(rig.controller.bootloaderInput().contains(ymodemPacket(1, data.left(1024))));
            QVERIFY(rig.controller.bootloaderInput().contains(ymodemPacket(2, data.mid(1024) + QByteArray(127, '\xff'))));
        }
    }

    void progressTextFollowsTheTransfer()
    {
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("half.bin"), testImage(2048))), FirmwareImage::Check::Ok);
        QStringList texts;
        connect(&rig.writer, &FirmwareWriter::wrFileProcessPcntSig, this,
                [&] { texts.append(rig.writer.progressText()); });
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        QCOMPARE(rig.writer.progressText(), QStringLiteral("StatusEstablish...0%"));
        rig.runTransfer(1024);
        QVERIFY(texts.contains(QStringLiteral("StatusEstablish...0%")));
        QVERIFY(texts.contains(QStringLiteral("StatusTransmit...50%")));
        QVERIFY(texts.contains(QStringLiteral("StatusTransmit...100%")));
        QCOMPARE(texts.last(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
        QCOMPARE(rig.writer.progressPercent(), 100u);
    }

    // The percentage counts what the controller has acknowledged, never the block on its way: the receiver is
    // played by hand here, one acknowledgement at a time, and between two of them the percentage stands still
    // however long the block in flight waits. 100 % comes with the last data block's acknowledgement.
    void percentCountsAcknowledgedBlocks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QList<int>>("percents");  // before the first data block is acknowledged, then after each
        QTest::newRow("4 blocks of 1024 bytes") << 4096 << 1024 << QList<int>{0, 25, 50, 75, 100};
        QTest::newRow("1100 bytes: 1024 and a short last block") << 1100 << 1024 << QList<int>{0, 93, 100};
        QTest::newRow("300 bytes in 128-byte blocks") << 300 << 128 << QList<int>{0, 42, 85, 100};
    }
    void percentCountsAcknowledgedBlocks()
    {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(QList<int>, percents);
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("acks.bin"), testImage(size))), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());  // leaves the bootloader's "C" in the queue
        rig.writer.startYmodem(blockSize);
        QSignalSpy progress(&rig.writer, &FirmwareWriter::wrFileProcessPcntSig);
        // Steps without polling the fake: the receiver's bytes are only those put into the queue here.
        const auto steps = [&rig](int n) {
            for (int i = 0; i < n; ++i)
                rig.writer.transferTick();
        };
        steps(2);  // the sender begins, then answers the "C" with block 0
        rig.received.append("\x06" "C");  // block 0 taken, data asked for: block 1 goes out
        steps(2);
        QCOMPARE(rig.writer.stage(), uint32_t(Ymodem::StageTransmitting));
        for (int acked = 0; acked < percents.size(); ++acked) {
            if (acked > 0) {
                rig.received.append('\x06');
                steps(1);
            }
            const QString shown = QStringLiteral("StatusTransmit...%1%").arg(percents.at(acked));
            QCOMPARE(rig.writer.progressText(), shown);
            QCOMPARE(rig.writer.progressPercent(), quint32(percents.at(acked)));
            // The next block (or the end of transmission) is out and unanswered: nothing moves.
            steps(400);
            QCOMPARE(rig.writer.progressText(), shown);
        }
        QCOMPARE(rig.writer.stage(), uint32_t(Ymodem::StageFinishing));
        QCOMPARE(rig.writer.end(), FirmwareWriter::End::None);
        QVERIFY(progress.count() > 0);
    }

    // A bootloader that answers one packet late, past the sender's repeat (a long flash write or erase), and
    // refuses a later block once. It answers every copy it hears, in order, so a late packet gets two answers
    // or more; each must be taken for the copy it answers, never for the next packet: the sender then never
    // runs ahead of the bootloader, the copy it refused goes again, and the write finishes. Swept over how
    // late, from 8.5 s to 20 s in half seconds (531 to 1250 ticks; the sender repeats after 500).
    void lateAnswerIsTakenForItsOwnPacket_data()
    {
        QTest::addColumn<int>("late");      // the packet whose first copy is answered late (-1: none)
        QTest::addColumn<bool>("erase");    // block 0 acknowledged at once, its "C" late
        QTest::addColumn<int>("refused");   // the data block whose first copy is refused (-1: none)
        QTest::newRow("block 0 late, block 1 refused") << 0 << false << 1;
        QTest::newRow("block 0 late, block 2 refused") << 0 << false << 2;
        QTest::newRow("block 1 late, block 2 refused") << 1 << false << 2;
        QTest::newRow("block 1 late, block 4 refused") << 1 << false << 4;
        QTest::newRow("block 4 late, block 5 refused") << 4 << false << 5;
        QTest::newRow("last block late") << 6 << false << -1;
        QTest::newRow("end of transmission late") << StepBootloader::kEot << false << -1;
        QTest::newRow("C after block 0 late, block 1 refused") << -1 << true << 1;
        QTest::newRow("C after block 0 late, block 2 refused") << -1 << true << 2;
        QTest::newRow("C after block 0 late, block 5 refused") << -1 << true << 5;
    }
    void lateAnswerIsTakenForItsOwnPacket()
    {
        QFETCH(int, late);
        QFETCH(bool, erase);
        QFETCH(int, refused);
        const QByteArray data = testImage(6000);  // six blocks of 1024 bytes
        for (int halfSeconds = 17; halfSeconds <= 40; ++halfSeconds) {
            const QByteArray label = QByteArray::number(halfSeconds / 2.0) + " s late";
            Rig rig(false);
            QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("late.bin"), data)), FirmwareImage::Check::Ok);
            QVERIFY(rig.enterBootloader());
            StepBootloader boot;
            const int lateTicks = ticksIn(halfSeconds);
            boot.answerSteps = [late, lateTicks](int packet, int copy) {
                return packet == late && copy == 0 ? lateTicks : 0;
            };
            boot.refuses = [refused](int packet, int copy) { return packet == refused && copy == 0; };
            boot.eraseSteps = erase ? lateTicks : 0;
            rig.runTransfer(boot);

            // The late packet went out again before its answer came.
            QVERIFY2(boot.heard().count(erase ? 1 : late) >= 2, label.constData());
            QVERIFY2(boot.finished(), label.constData());
            QVERIFY2(boot.outOfOrder() == 0, label.constData());
            QVERIFY2(boot.blocksTaken() == 6, label.constData());
            QVERIFY2(boot.image() == data, label.constData());
            QVERIFY2(rig.writer.end() == FirmwareWriter::End::Finished, label.constData());
            QVERIFY2(rig.writer.ymodemStatus() == Ymodem::StatusFinish, label.constData());
            QVERIFY2(!boot.cancelled(), label.constData());
        }
    }

    // Honest bootloaders of common kinds, each answering in order every packet it hears, but not hearing every
    // copy: a copy lost on the line, the repeat sent while it erases without listening or just after its
    // "C", the repeat of block 0 that crossed its own "C" and that it clears away, a damaged copy answered with
    // "C". Some answer a repeated packet with NAK, some ask with "C" after a second of silence and cancel after
    // five asks. Each gets the image whole, finished, never a block out of order, and what a copy never heard
    // costs is its own delay (the sender's repeat after 500 ticks, the erase, the late answer) and the hold,
    // once: the write takes at most that many ticks more than a fault-free one.
    void honestBootloaderGetsTheImageWhole_data()
    {
        const int repeat = int(FirmwareWriter::kTickDivider) + 1;
        const int hold = int(Ymodem::kHoldSteps);
        const int second = ticksIn(2);
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("allowance");  // ticks beyond a fault-free write
        QTest::newRow("fault-free") << "fault-free" << 0;
        QTest::newRow("a block lost on the line") << "lost" << repeat + hold;
        QTest::newRow("a block lost on the line, NAK for a repeat") << "lost, nak repeats" << repeat + hold;
        QTest::newRow("a block answered 600 ticks late, heard twice") << "late" << 600;
        QTest::newRow("a block answered 600 ticks late, heard twice, NAK for a repeat") << "late, nak repeats" << 600;
        QTest::newRow("a damaged block answered with C") << "damaged asks" << repeat + hold;
        QTest::newRow("deaf for a second after each C") << "deaf after C" << 2 * repeat + hold;
        QTest::newRow("starts listening as it asks a second after the start, as rb")
            << "asks first" << second + hold;
        QTest::newRow("erases 10 s hearing meanwhile") << "erase 10" << 10 * second;
        QTest::newRow("erases 10 s deaf, asks each second, cancels after five, NAK for a repeat")
            << "erase 10 deaf" << 10 * second + hold;
        QTest::newRow("erases 20 s deaf, asks each second, cancels after five, NAK for a repeat")
            << "erase 20 deaf" << 20 * second + hold;
        QTest::newRow("NAKs the first EOT, asks each second, the last block late and its repeat unheard")
            << "late last, repeat unheard" << 600 + hold;
    }
    void honestBootloaderGetsTheImageWhole()
    {
        QFETCH(QString, kind);
        QFETCH(int, allowance);
        const QByteArray data = testImage(12 * 1024);  // blocks 1 to 12
        const int second = ticksIn(2);
        const auto configure = [&kind, second](StepBootloader &boot) {
            const auto is = [&kind](const char *name) { return kind == QLatin1String(name); };
            const auto firstCopyOf = [](int block) {
                return [block](int packet, int copy) { return packet == block && copy == 0; };
            };
            if (kind.startsWith(QLatin1String("lost")))
                boot.loses = firstCopyOf(5);
            if (kind.startsWith(QLatin1String("late")))
                boot.answerSteps = [](int packet, int copy) { return packet == 5 && copy == 0 ? 600 : 0; };
            const bool erasesDeaf = kind.startsWith(QLatin1String("erase")) && kind.endsWith(QLatin1String("deaf"));
            boot.naksRepeats = kind.endsWith(QLatin1String("nak repeats")) || erasesDeaf;
            if (is("damaged asks")) {
                boot.refuses = firstCopyOf(5);
                boot.asksForDamaged = true;
            }
            if (is("deaf after C"))
                boot.deafAfterC = second;
            if (is("asks first"))
                boot.asksAt = second;
            if (kind.startsWith(QLatin1String("erase"))) {
                boot.eraseSteps = (kind.startsWith(QLatin1String("erase 20")) ? 20 : 10) * second;
                boot.deafWhileErasing = erasesDeaf;
                boot.askEvery = erasesDeaf ? second : 0;
            }
            if (is("late last, repeat unheard")) {
                boot.answerSteps = [](int packet, int copy) { return packet == 12 && copy == 0 ? 600 : 0; };
                boot.loses = [](int packet, int copy) { return packet == 12 && copy == 1; };
                boot.askEvery = second;
            }
        };
        int ticks[2] = {};
        for (int run = 0; run < 2; ++run) {
            Rig rig(false);
            QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("kind.bin"), data)), FirmwareImage::Check::Ok);
            QVERIFY(rig.enterBootloader());
            StepBootloader boot;
            if (run == 1)
                configure(boot);
            ticks[run] = rig.runTransfer(boot);
            const QByteArray label = (run == 0 ? QByteArray("fault-free: ") : kind.toUtf8() + ": ")
                                     + rig.writer.progressText().toUtf8();
            QVERIFY2(boot.finished(), label.constData());
            QVERIFY2(boot.image() == data, label.constData());
            QVERIFY2(boot.outOfOrder() == 0, label.constData());
            QVERIFY2(!boot.gaveUp() && !boot.cancelled(), label.constData());
            QVERIFY2(rig.writer.end() == FirmwareWriter::End::Finished, label.constData());
            QVERIFY2(rig.writer.progressText() == QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"),
                     label.constData());
            if (kind == QLatin1String("fault-free"))
                break;
        }
        if (kind != QLatin1String("fault-free")) {
            QVERIFY2(ticks[1] <= ticks[0] + allowance + 8,
                     qPrintable(QStringLiteral("%1 ticks, fault-free %2, allowed %3 more").arg(ticks[1]).arg(ticks[0]).arg(allowance)));
        }
    }

    // A write the sender gave up on says "控制器无应答" only when nothing came from the controller since the
    // transfer last moved on. One that answered, even only with refusals, with requests for block 0 or with the
    // answer to a repeated copy, did not take the data: "控制器不接受数据". Swept over how long each answer
    // takes, from at once to past the sender's repeat. A controller that acknowledged the end of transmission
    // but never the closing block took every block: the write is not confirmed, never finished, and the image
    // is not said to be incomplete. One that answers every end of transmission with "C" never acknowledged one:
    // the closing block never goes.
    void givenUpWriteSaysWhetherTheControllerAnswered_data()
    {
        QTest::addColumn<int>("manner");
        QTest::addColumn<int>("late");        // the packet whose first copy is answered after the swept delay
        QTest::addColumn<int>("silentFrom");  // the packet from which it answers nothing
        QTest::addColumn<bool>("eotAsked");   // every end of transmission is answered with "C"
        QTest::addColumn<QList<int>>("delays");  // in ticks
        QTest::addColumn<int>("end");
        const QList<int> once{0};
        const QList<int> pastTheRepeat{531, 700, 1000, 1250};
        const QList<int> all{0, 1, 3, 20, 200, 531, 700, 1250};
        const int receives = int(StepBootloader::Manner::Receives);
        const int noAnswer = int(FirmwareWriter::End::NoAnswer);
        const int refused = int(FirmwareWriter::End::Refused);
        const int unconfirmed = int(FirmwareWriter::End::Unconfirmed);
        QTest::newRow("silent from block 0") << receives << -1 << 0 << false << once << noAnswer;
        QTest::newRow("silent from block 2") << receives << -1 << 2 << false << once << noAnswer;
        QTest::newRow("silent after answering block 2 late") << receives << 2 << 3 << false << pastTheRepeat << refused;
        QTest::newRow("NAK to every packet") << int(StepBootloader::Manner::RefusesAll) << -2 << -1 << false << all
                                             << refused;
        QTest::newRow("C to every packet") << int(StepBootloader::Manner::AsksAgain) << -2 << -1 << false << all
                                           << refused;
        QTest::newRow("silent from the closing block") << receives << -1 << int(StepBootloader::kClosing) << false
                                                       << once << unconfirmed;
        QTest::newRow("C to every end of transmission") << receives << -1 << -1 << true << once << refused;
    }
    void givenUpWriteSaysWhetherTheControllerAnswered()
    {
        QFETCH(int, manner);
        QFETCH(int, late);
        QFETCH(int, silentFrom);
        QFETCH(bool, eotAsked);
        QFETCH(QList<int>, delays);
        QFETCH(int, end);
        const QHash<int, QString> lines{
            {int(FirmwareWriter::End::NoAnswer), QStringLiteral("写入失败: 控制器无应答\nwrite failed: no answer from the controller")},
            {int(FirmwareWriter::End::Refused),
             QStringLiteral("写入失败: 控制器不接受数据\nwrite failed: the controller does not accept the data")},
            {int(FirmwareWriter::End::Unconfirmed),
             QStringLiteral("写入未确认: 控制器收到了全部数据, 但未确认写入结束\n"
                            "write not confirmed: the controller took every block but did not confirm the end")}};
        const QString line = lines.value(end);
        for (int delay : delays) {
            const QByteArray label = QByteArray::number(delay) + " ticks";
            Rig rig(false);
            QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("ends.bin"), testImage(6000))), FirmwareImage::Check::Ok);
            QVERIFY(rig.enterBootloader());
            StepBootloader boot;
            boot.manner = StepBootloader::Manner(manner);
            boot.silentFrom = silentFrom;
            // -2: every packet after the delay.
            boot.answerSteps = [late, delay](int packet, int copy) {
                return late == -2 || (packet == late && copy == 0) ? delay : 0;
            };
            if (eotAsked) {
                boot.refuses = [](int packet, int) { return packet == StepBootloader::kEot; };
                boot.asksForDamaged = true;
            }
            QStringList shown;
            connect(&rig.writer, &FirmwareWriter::wrFileProcessPcntSig, this,
                    [&] { shown.append(rig.writer.progressText()); });
            rig.runTransfer(boot, 200000);
            QVERIFY2(!rig.writer.senderArmed(), label.constData());
            QVERIFY2(int(rig.writer.end()) == end, qPrintable(label + ": " + rig.writer.progressText()));
            QVERIFY2(rig.writer.progressText().endsWith(line), label.constData());
            QVERIFY2(!shown.join(QLatin1Char('|')).contains(QStringLiteral("写入完成")), label.constData());
            QCOMPARE(rig.writer.endNotice().isEmpty(), end == int(FirmwareWriter::End::Unconfirmed));
            QCOMPARE(rig.stopRequests, 1);
            QVERIFY2(!boot.finished(), label.constData());
        }
    }

    // Every end of a write shows in the progress text: the status it ended with, the percentage reached, and
    // a line that says how it ended; its title is that line's first part, and what the user must know beyond
    // it comes as a notice: the link is gone, the controller holds an incomplete image. Two blocks of the
    // image are out when a failure comes, so the bootloader has begun to take the image.
    void everyEndSaysHowItEnded_data()
    {
        const QString incomplete =
            QStringLiteral("控制器中的程序不完整，请重新写入\nthe controller holds an incomplete image: write it again");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("notice");
        QTest::newRow("finished") << "finished" << "StatusFinish" << "写入完成\nwrite finished" << "";
        QTest::newRow("controller silent") << "silent" << "StatusError"
                                           << "写入失败: 控制器无应答\nwrite failed: no answer from the controller"
                                           << incomplete;
        QTest::newRow("controller refusing") << "refusing" << "StatusError"
                                             << "写入失败: 控制器不接受数据\nwrite failed: the controller does not accept the data"
                                             << incomplete;
        QTest::newRow("controller cancels") << "cancels" << "StatusAbort"
                                            << "写入失败: 控制器取消了写入\nwrite failed: cancelled by the controller"
                                            << incomplete;
        QTest::newRow("link lost") << "link lost" << "StatusError" << "写入失败: 通讯中断\nwrite failed: link lost"
                                   << "请重新选择设备打开\nselect the device and open it again\n" + incomplete;
        QTest::newRow("stopped by the user") << "stopped" << "StatusAbort"
                                             << "写入失败: 用户停止\nwrite failed: stopped by the user" << incomplete;
    }
    void everyEndSaysHowItEnded()
    {
        QFETCH(QString, end);
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(QString, notice);
        Rig rig(false);
        QSignalSpy ended(&rig.writer, &FirmwareWriter::writeEnded);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("ends.bin"), testImage(5000))), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        if (end == QLatin1String("finished")) {
            rig.runTransfer(1024);
        } else {
            rig.writer.startYmodem(1024);
            for (int i = 0; i < 100 && rig.writer.progressPercent() < 40; ++i)
                rig.tick();
            QCOMPARE(rig.writer.progressPercent(), 40u);
            QCOMPARE(rig.writer.end(), FirmwareWriter::End::None);
            QCOMPARE(rig.writer.progressText(), QStringLiteral("StatusTransmit...40%"));
            if (end == QLatin1String("cancels"))
                rig.controller.queueChunk(QByteArray(2, '\x18'));
            // Silent: the controller is no longer polled. Refusing: it answers every step with a NAK.
            for (int i = 0; i < 4000 && rig.stopRequests == 0; ++i) {
                if (end == QLatin1String("link lost") || end == QLatin1String("stopped"))
                    break;
                if (end == QLatin1String("refusing"))
                    rig.received.append('\x15');
                if (end == QLatin1String("cancels"))
                    rig.tick();
                else
                    rig.writer.transferTick();
            }
            if (end == QLatin1String("link lost"))
                rig.writer.linkLost();
            if (end == QLatin1String("stopped"))
                rig.writer.stopTransfer();
        }
        QVERIFY(rig.writer.end() != FirmwareWriter::End::None);
        QVERIFY(!rig.writer.senderArmed());
        const QString percent = QString::number(rig.writer.progressPercent());
        QCOMPARE(rig.writer.progressText(), status + QStringLiteral("...") + percent + QStringLiteral("%\n") + line);
        QCOMPARE(rig.writer.endTitle(), line.section(QLatin1Char('\n'), 0, 0));
        QCOMPARE(rig.writer.endNotice(), notice);
        QVERIFY(rig.writer.endWantsDialog());
        QCOMPARE(ended.count(), 1);
        // The stop that follows every end (state 10) keeps the end as it was.
        rig.writer.stopTransfer();
        QCOMPARE(rig.writer.progressText(), status + QStringLiteral("...") + percent + QStringLiteral("%\n") + line);
        QCOMPARE(rig.writer.endNotice(), notice);
        QCOMPARE(ended.count(), 1);
    }

    // Block 0 holds 128 bytes: a long name is shortened, at a character boundary, so that the size the
    // bootloader needs stays whole.
    void longNameGivesWayToTheSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("130 ASCII characters") << QString(126, QLatin1Char('n')) + QStringLiteral(".bin");
        QTest::newRow("60 Chinese characters") << QString(60, QChar(0x56FA)) + QStringLiteral(".bin");
    }
    void longNameGivesWayToTheSize()
    {
        QFETCH(QString, name);
        Rig rig(false);
        const QByteArray data = testImage(12345);
        const QString path = imageFile(name, data);
        QVERIFY(!path.isEmpty());
        QCOMPARE(rig.writer.loadImage(path), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(1024);

        const QByteArray header = rig.controller.flashedHeader();
        QCOMPARE(header.size(), 128);
        const QByteArray sentName = header.left(header.indexOf('\0'));
        const QByteArray sizeText = header.mid(sentName.size() + 1).split('\0').first();
        QCOMPARE(sizeText, QByteArray("12345"));
        QVERIFY(sentName.size() >= 128 - 2 - 5 - 2);  // shortened by at most one character's bytes
        QVERIFY(name.toUtf8().startsWith(sentName));
        QVERIFY(!QString::fromUtf8(sentName).contains(QChar::ReplacementCharacter));
        QCOMPARE(rig.controller.flashedImage(), data);
    }

    // The image is read when it is chosen for the write: a file cut or rewritten on disk after that, here
    // while the blocks go out, changes nothing of what the controller gets.
    void imageChangedOnDiskArrivesAsItWasRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("rewritten in place") << "rewritten";
        QTest::newRow("removed") << "removed";
    }
    void imageChangedOnDiskArrivesAsItWasRead()
    {
        QFETCH(QString, change);
        Rig rig(false);
        const QByteArray data = testImage(5000);
        const QString path = imageFile(QStringLiteral("changes.bin"), data);
        QCOMPARE(rig.writer.loadImage(path), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        for (int i = 0; i < 100 && rig.writer.progressPercent() == 0; ++i)
            rig.tick();
        QVERIFY(rig.writer.progressPercent() > 0);  // block 1 is out
        if (change == QLatin1String("cut"))
            QVERIFY(QFile::resize(path, 1500));
        else if (change == QLatin1String("removed"))
            QVERIFY(QFile::remove(path));
        else
            QCOMPARE(imageFile(QStringLiteral("changes.bin"), testImage(5000, 2)), path);
        for (int i = 0; i < kMaxTicks && rig.controller.bootloaderEnds().isEmpty() && rig.stopRequests == 0; ++i)
            rig.tick();
        for (int i = 0; i < 3; ++i)
            rig.tick();

        QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rig.controller.flashedImage(), data);
        QCOMPARE(rig.writer.end(), FirmwareWriter::End::Finished);
    }

    // Block 0 goes out only with an image to announce: a transfer started without one (the last image
    // refused) is cancelled at the bootloader's first "C" and says why.
    void transferWithoutAnImageSendsNoBlock()
    {
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("taken.bin"), testImage(100))), FirmwareImage::Check::Ok);
        const QString gone = imageFile(QStringLiteral("gone.bin"), testImage(100));
        QVERIFY(QFile::remove(gone));
        QCOMPARE(rig.writer.loadImage(gone), FirmwareImage::Check::Missing);
        QVERIFY(!rig.writer.hasImage());
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        for (int i = 0; i < 20 && rig.stopRequests == 0; ++i)
            rig.tick();
        QCOMPARE(rig.stopRequests, 1);
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusError));
        QCOMPARE(rig.writer.progressText(),
                 QStringLiteral("StatusError...0%\n写入失败: 文件无法读取\nwrite failed: the image cannot be read"));
        // Only the cancel follows the "C" (and the node character of the tick that found it): no block 0.
        QVERIFY(rig.controller.bootloaderInput().endsWith(kCancel5));
        QVERIFY(!rig.controller.bootloaderInput().contains('\x01'));
    }

    // The bound holds a real image of its size: one of exactly 16 MiB is taken and arrives whole; one byte more
    // is refused.
    void imageAtTheBoundArrivesWhole()
    {
        const qint64 bound = 16 * 1024 * 1024;
        const QByteArray data = testImage(bound, 7);
        const QString path = imageFile(QStringLiteral("full-flash.bin"), data);
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("past.bin"), data + 'x')), FirmwareImage::Check::TooLarge);
        QCOMPARE(rig.writer.loadImage(path), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        for (int i = 0; i < 20 * (bound / 1024) && rig.controller.bootloaderEnds().isEmpty() && rig.stopRequests == 0; ++i)
            rig.tick();
        QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QVERIFY(rig.controller.flashedImage() == data);
        QVERIFY(QFile::remove(path));
    }

    // Once a write has ended, a "C" (the bootloader asking again, or the letter in the controller's boot
    // text) must not begin a second transfer.
    void strayCAfterTheEndStartsNothing_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("finished") << "finished";
        QTest::newRow("cancelled by the bootloader") << "cancelled";
        QTest::newRow("stopped by the user") << "stopped";
    }
    void strayCAfterTheEndStartsNothing()
    {
        QFETCH(QString, end);
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("once.bin"), testImage(3000))), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        if (end == QLatin1String("finished")) {
            rig.runTransfer(1024);
            QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        } else {
            rig.writer.startYmodem(1024);
            for (int i = 0; i < 4; ++i)
                rig.tick();
            if (end == QLatin1String("cancelled")) {
                rig.controller.queueChunk(QByteArray(2, '\x18'));
                for (int i = 0; i < 3; ++i)
                    rig.tick();
                QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusAbort));
            } else {
                rig.writer.stopTransfer();
            }
        }
        QVERIFY(!rig.writer.senderArmed());
        const quint32 status = rig.writer.ymodemStatus();
        const qsizetype sentBefore = rig.controller.receivedBytes().size();

        rig.controller.queueChunk("Boot v2.1 C\r\n");
        rig.controller.queueChunk("C");
        for (int i = 0; i < 200; ++i)
            rig.tick();
        QCOMPARE(rig.controller.receivedBytes().size(), sentBefore);
        QCOMPARE(rig.writer.ymodemStatus(), status);
    }

    // After a finished write the machine waits as long as the sender would have waited for a new "C", then
    // asks once to stop.
    void finishedWriteAsksToStopAfterTheSendersWait()
    {
        Rig rig(false);
        QCOMPARE(rig.writer.loadImage(imageFile(QStringLiteral("done.bin"), testImage(10))), FirmwareImage::Check::Ok);
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(1024);
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusFinish));
        QCOMPARE(rig.stopRequests, 0);
        int ticks = 0;
        while (rig.stopRequests == 0 && ticks < 4000) {
            rig.writer.transferTick();
            ++ticks;
        }
        QVERIFY(ticks > 2990 && ticks <= 3000);
        for (int i = 0; i < 5000; ++i)
            rig.writer.transferTick();
        QCOMPARE(rig.stopRequests, 1);
    }
};

QTEST_GUILESS_MAIN(FirmwareWriterTest)
#include "FirmwareWriterTest.moc"
