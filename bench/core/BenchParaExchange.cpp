// The parameter read and write against controllers of many timings: how long each takes, how many requests
// the controller gets, and how many values end wrong behind the end text. The controller fake answers one
// request at a time, in order, each the delay after the one before; the time is counted in 16 ms ticks, so
// the figures are the same on every machine. Printed, not asserted.
// Run: bench_para_exchange [seeds per busy row, default 20]; BENCH_SHOW=1 lists the wrong values, BENCH_TRACE=1
// the requests of each run.

#include "BackEnd.h"
#include "BenchStatus.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "ParaLists.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kParameters = 446;
constexpr int kUser = 256;
constexpr int kTickMs = BackEnd::kTickMs;
constexpr int kMaxTicks = 60 * 1000 / kTickMs * 5;  // 5 minutes

int ticksOf(int ms)
{
    return std::max(1, int(std::lround(double(ms) / kTickMs)));
}

qint32 registerValueOf(int i)
{
    return qint32(i * 7919 - 900000);
}

struct Outcome
{
    QString text;       // the last text the dialog showed
    int ticks = 0;      // from the request to that text
    int requests = 0;   // requests the controller got
    int wrong = 0;      // values (read) or registers (write) that are not what they should be
    bool finished = false;
};

// Delay (in polls, negative: answer lost) of a request by its number, knowing the tick it arrives at.
using Delay = std::function<int(int request, int tick)>;

// `reopenAt` > 0: at that tick the link is closed and opened again, and a new read is asked for at once (the
// figures are then of the new read).
Outcome run(bool write, const Delay &delay, int reopenAt = 0)
{
    ParaLists::fill(kUser);
    linkKind = LinkNone;
    FakeController controller;
    BackEnd backEnd;
    openFakeLink(backEnd, controller, LinkPort2);
    for (int i = 0; i < kParameters; ++i) {
        const quint32 v = quint32(registerValueOf(i));
        controller.setRegister(quint16(2 * i), quint16(v & 0xFFFF));
        controller.setRegister(quint16(2 * i + 1), quint16(v >> 16));
    }
    int tick = 0;
    controller.setServesOneAtATime(true);
    controller.setReplyDelays([&](int request) { return delay(request, tick); });
    const QString done = write ? QStringLiteral("写入: OK!") : QStringLiteral("OK!");
    Outcome out;
    QObject::connect(&backEnd, write ? &BackEnd::paraWrting : &BackEnd::paraReading, &backEnd,
                     [&out](const QString &text) { out.text = text; });
    if (write)
        backEnd.table2Ctrler();
    else
        backEnd.paraRead();
    // A read ends with "OK!"; a refusal or a failure ends it too, with its own text.
    const auto ended = [&] {
        return out.text == done || out.text.startsWith(QStringLiteral("读取未完成"))
               || out.text.startsWith(QStringLiteral("控制器拒绝"));
    };
    int startTick = 0;
    for (; tick < kMaxTicks && !ended(); ++tick) {
        if (tick == reopenAt && reopenAt > 0) {
            openFakeLink(backEnd, controller, LinkPort2);  // closes it
            openFakeLink(backEnd, controller, LinkPort2);
            out.text.clear();
            startTick = tick;
            backEnd.paraRead();
        }
        backEnd.timerUpdate();
    }
    out.ticks = tick - startTick;
    out.finished = out.text == done;
    out.requests = controller.requestCount();
    if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
        for (int i = 0; i < controller.requests().size(); ++i) {
            const QByteArray r = controller.requests().at(i);
            std::printf("    poll %5d: request %2d, register %d count %d\n", controller.requestPolls().at(i), i + 1,
                        int(quint8(r[2])) << 8 | quint8(r[3]), int(quint8(r[4])) << 8 | quint8(r[5]));
        }
    }
    if (write) {
        for (int i = 0; i < kUser; ++i) {
            const UserParaRow &row = userParaAllRows.at(i);
            const int n = row.qFormat == QLatin1String("IQ15") ? 15 : row.qFormat == QLatin1String("IQ10") ? 10 : 0;
            const quint32 wire = quint32(qint32(std::round((i + 0.5) * (1 << n))));
            out.wrong += controller.registerAt(quint16(2 * i)) != quint16(wire & 0xFFFF);
            out.wrong += controller.registerAt(quint16(2 * i + 1)) != quint16(wire >> 16);
        }
    } else {
        const QStringList values = ParaLists::allValues();
        for (int i = 0; i < kParameters; ++i) {
            const qint32 v = registerValueOf(i);
            const QString format = i < kUser ? userParaAllRows.at(i).qFormat : QString();
            const QString expected = format == QLatin1String("IQ15")   ? QString::asprintf("%.4f", v / 32768.0)
                                     : format == QLatin1String("IQ10") ? QString::asprintf("%.4f", v / 1024.0)
                                                                       : QString::number(v);
            out.wrong += values.at(i) != expected;
            if (values.at(i) != expected && qEnvironmentVariableIsSet("BENCH_SHOW"))
                std::printf("    parameter %d: %s, not %s\n", i, qPrintable(values.at(i)), qPrintable(expected));
        }
    }
    return out;
}

void printOne(const char *what, const Outcome &o)
{
    std::printf("  %-58s %7.2f s  %4d requests  %4d wrong  %s\n", what, o.ticks * kTickMs / 1000.0, o.requests,
                o.wrong, o.finished ? "ends OK" : qPrintable(QStringLiteral("ends: ") + o.text.section('\n', 0, 0)));
}

// Many runs of one kind of timing, one per seed.
void printMany(const char *what, bool write, int seeds, const std::function<Delay(QRandomGenerator &)> &make)
{
    int wrongRuns = 0, wrongMax = 0, unfinished = 0;
    double seconds = 0, secondsMax = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        QRandomGenerator random{quint32(seed)};
        const Outcome o = run(write, make(random));
        const double s = o.ticks * kTickMs / 1000.0;
        seconds += s;
        secondsMax = std::max(secondsMax, s);
        if (o.wrong > 0 && o.finished)
            ++wrongRuns;
        wrongMax = std::max(wrongMax, o.finished ? o.wrong : 0);
        unfinished += !o.finished;
    }
    std::printf("  %-58s mean %6.2f s, max %6.2f s; %2d of %d runs wrong behind OK (up to %d values); %d not OK\n",
                what, seconds / seeds, secondsMax, wrongRuns, seeds, wrongMax, unfinished);
}

// Prompt at `base` ms, but for 2-3 s from a random moment while the exchange runs every answer takes
// 0.8-1.5 s.
std::function<Delay(QRandomGenerator &)> busySpell(int base, int blocks)
{
    return [base, blocks](QRandomGenerator &random) -> Delay {
        const int start = int(random.bounded(blocks * (ticksOf(base) + 1)));
        const int length = ticksOf(2000 + int(random.bounded(1000)));
        auto rng = std::make_shared<QRandomGenerator>(random.generate());
        return [=](int, int tick) {
            if (tick >= start && tick < start + length)
                return ticksOf(800 + int(rng->bounded(700)));
            return ticksOf(base);
        };
    };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    std::printf("Parameter exchange, 446 parameters (38 read blocks, 22 write blocks), one request served at a time\n");
    const long rssBefore = statusKb("VmRSS:");
    resetPeak();
    printOne("read, controller answering in 2 polls", run(false, [](int, int) { return 2; }));
    printOne("write, controller answering in 2 polls", run(true, [](int, int) { return 2; }));
    std::printf("  (resident %ld kB before, peak %ld kB over the two runs)\n", rssBefore, statusKb("VmHWM:"));

    const auto lateOnce = [](int base, int request, int lateMs, int nextMs) -> Delay {
        return [=](int r, int) {
            return r == request ? ticksOf(lateMs) : r == request + 1 ? ticksOf(nextMs) : ticksOf(base);
        };
    };
    printOne("read, 30 ms, request 5 late 1.1 s, the next 0.19 s", run(false, lateOnce(30, 5, 1100, 190)));
    printOne("read, 60 ms, request 5 late 2.0 s, the next 0.45 s", run(false, lateOnce(60, 5, 2000, 450)));
    printOne("read, 300 ms, request 5 late 1.3 s, its repeat 0.8 s", run(false, lateOnce(300, 5, 1300, 800)));
    printOne("read, 30 ms, request 5 kept 4.5 s", run(false, lateOnce(30, 5, 4500, 30)));
    printOne("read, 30 ms, request 5 late 1.1 s, the answer after it lost",
             run(false, [](int r, int) { return r == 5 ? ticksOf(1100) : r == 6 ? -2 : 2; }));
    printOne("read, every answer 1.06 s (66 ticks)", run(false, [](int, int) { return 66; }));
    printOne("read, every answer 2.08 s (130 ticks)", run(false, [](int, int) { return 130; }));
    printOne("read, 30 ms, slowed for good to 1.1 s from request 5",
             run(false, [](int r, int) { return r < 5 ? 2 : ticksOf(1100); }));
    printOne("read, switched on 5 s after the read began",
             run(false, [](int, int tick) { return tick < ticksOf(5000) ? -1 : 2; }));
    printOne("write, 30 ms, request 5 late 1.1 s, the next 0.19 s", run(true, lateOnce(30, 5, 1100, 190)));
    printOne("read at once after a reopen 0.5 s into a 2.5 s late block",
             run(false, lateOnce(60, 5, 2500, 60), ticksOf(4 * 60 + 500)));
    printOne("read at once after a reopen 2 s into a 4 s late block",
             run(false, lateOnce(20, 8, 4000, 20), ticksOf(7 * 20 + 2000)));

    for (int base : {20, 150, 300}) {
        const QByteArray what =
            QStringLiteral("read, %1 ms, busy spell of 2-3 s (0.8-1.5 s answers)").arg(base).toUtf8();
        printMany(what.constData(), false, seeds, busySpell(base, 38));
    }
    printMany("write, 150 ms, busy spell of 2-3 s (0.8-1.5 s answers)", true, seeds, busySpell(150, 22));
    printMany("read, answers jitter over 1-69 ticks", false, seeds, [](QRandomGenerator &random) -> Delay {
        auto rng = std::make_shared<QRandomGenerator>(random.generate());
        return [rng](int, int) { return 1 + int(rng->bounded(69)); };
    });
    return 0;
}
