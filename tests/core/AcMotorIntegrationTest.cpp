// The AC motor debug exchange against a real Modbus RTU server (libmodbus) on a socat pseudo-terminal pair,
// over the plain serial link. Ticks are driven by hand; between them the test waits on the serial port.
#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "PtyPeer.h"
#include "WireReference.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The server's log: "req ... fn=<f> addr=<0xAAAA> count=<n> ..." per request, each followed by "frame <hex>".
struct ServerLog
{
    QStringList requests;  // "fn=3 addr=0x03E8 count=24"
    QStringList frames;    // hex of the whole request

    static ServerLog read(const QString &path)
    {
        ServerLog log;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return log;
        const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("req "))) {
                const int from = line.indexOf(QLatin1String("fn="));
                log.requests << line.mid(from, line.indexOf(QLatin1String(" reply=")) - from);
            } else if (line.startsWith(QLatin1String("frame "))) {
                log.frames << line.mid(6);
            }
        }
        return log;
    }
};

const QStringList kOneCycle{"fn=3 addr=0x03E8 count=24", "fn=3 addr=0x0400 count=24", "fn=3 addr=0x0418 count=2",
                            "fn=16 addr=0x03E8 count=18"};

// Status image presets: value i lives in registers 1000 + 2i (low) and 1001 + 2i (high).
const QStringList kStatusImage{
    "--reg", "1000=1",                          // mode 1: speed mode
    "--reg", "1006=0", "--reg", "1007=0",       // requested torque 0 (the server's image holds other values)
    "--reg", "1023=1500",                       // actual speed 1500 rpm (Q16)
    "--reg", "1026=0x4000", "--reg", "1027=48", // bus voltage 48.25 (Q16)
    "--reg", "1040=0x8000", "--reg", "1041=0xFFFF", // bus current -0.50 (Q16)
    "--reg", "1046=12", "--reg", "1047=0",      // warning code 12
    "--reg", "1048=0xFFFF", "--reg", "1049=0xFFFF", // fault code -1
};

} // namespace

class AcMotorIntegrationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PtyPeer m_server;
    std::unique_ptr<BackEnd> m_backEnd;
    std::unique_ptr<AcMotorDebug> m_motor;

    QString logPath() const { return m_dir.filePath(QStringLiteral("server.log")); }

    QString startRig()
    {
        const QStringList options{"--log", logPath(), "--log-frames", "--max-seconds", "40"};
        const QString problem = m_server.startController(options + kStatusImage);
        if (!problem.isEmpty())
            return problem;
        m_backEnd = std::make_unique<BackEnd>();
        m_motor = std::make_unique<AcMotorDebug>();
        m_motor->setLink(&m_backEnd->link());
        m_backEnd->setAcMotorDebug(m_motor.get());
        if (!openSerialLink(*m_backEnd, LinkPort2, m_server.configuratorEnd()))
            return QStringLiteral("the serial link did not open");
        return QString();
    }

    void tick() { serialTick(*m_backEnd); }

    // Ticks until the server has logged `count` requests (bounded); gives the log.
    ServerLog tickUntilRequests(int count, int limit = 400)
    {
        ServerLog log;
        for (int i = 0; i < limit; ++i) {
            tick();
            log = ServerLog::read(logPath());
            if (log.requests.size() >= count)
                break;
        }
        return log;
    }

private slots:
    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        QVERIFY(m_dir.isValid());
        QFile::remove(logPath());
    }

    void cleanup()
    {
        m_backEnd.reset();
        m_motor.reset();
        m_server.peer.stop();
        m_server.cable.kill();
        linkKind = LinkNone;
    }

    // Two whole cycles: three reads of the status image and one write of the command image each; the
    // write carries a torque command byte for byte; the status registers show as their texts.
    void cycleAgainstTheModbusServer()
    {
        const QString problem = startRig();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_motor->acMotorSetTrq(2, QStringLiteral("1.5"));
        m_motor->acMotorStart(false);
        QList<QStringList> sets;  // mode, speed, voltage, bus current, warning, fault, requested torque
        connect(m_motor.get(), &AcMotorDebug::amValChanged, this, [&] {
            sets << QStringList{m_motor->amCurrentMode(), m_motor->amActualSpeed(), m_motor->amUdc(),
                                m_motor->amIdEst(), m_motor->amWarnCode(), m_motor->amErrCode(),
                                m_motor->amReqTorque()};
        });
        m_motor->acMotorDebugEn();

        const ServerLog log = tickUntilRequests(8);
        QCOMPARE(log.requests.mid(0, 8), kOneCycle + kOneCycle);
        QCOMPARE(log.frames.size(), log.requests.size());
        // Station 1, function 16, 18 registers from 1000, 36 bytes: mode 2, start 1, speed 0, torque 1.5 in
        // Q16 (0x00018000, low word first), 0, d and q currents 0, accelerator 0, value 8 = 1.
        const QByteArray write = withCrc16(QByteArray::fromHex("011003e8001224"
                                                               "0002" "0000" "0001" "0000" "0000" "0000"
                                                               "8000" "0001" "0000" "0000" "0000" "0000"
                                                               "0000" "0000" "0000" "0000" "0001" "0000"));
        QCOMPARE(log.frames.at(3).toLatin1(), write.toHex());
        QCOMPARE(log.frames.at(0).toLatin1(), withCrc16(QByteArray::fromHex("010303e80018")).toHex());

        // One signal per read set; the second set was read after the write, so the server's flat image then
        // holds the command: torque mode and 1.50 Nm.
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets.at(0), (QStringList{"速度模式", "1500", "48.25", "-0.50", "12", "-1", "0.00"}));
        QCOMPARE(sets.at(1), (QStringList{"扭矩模式", "1500", "48.25", "-0.50", "12", "-1", "1.50"}));
    }

    // Switched off between two read blocks: nothing more is sent; switched on later, reading resumes with
    // the block at which it stopped.
    void disableThenEnableResumesWhereReadingStopped()
    {
        const QString problem = startRig();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_motor->acMotorDebugEn();
        for (int i = 0; i < 200 && m_motor->readBlock() == 0; ++i)
            tick();
        QCOMPARE(m_motor->readBlock(), 1u);
        m_motor->acMotorDebugDis();
        for (int i = 0; i < 20; ++i)
            tick();
        QCOMPARE(unsigned(m_backEnd->state()), 0u);
        QCOMPARE(ServerLog::read(logPath()).requests, QStringList{kOneCycle.at(0)});

        m_motor->acMotorDebugEn();
        const ServerLog log = tickUntilRequests(4);
        QCOMPARE(log.requests.mid(0, 4), (QStringList{kOneCycle.at(0), kOneCycle.at(1), kOneCycle.at(2), kOneCycle.at(3)}));
        QCOMPARE(m_motor->amCurrentMode(), QStringLiteral("速度模式"));
    }
};

QTEST_GUILESS_MAIN(AcMotorIntegrationTest)
#include "AcMotorIntegrationTest.moc"
