// The link at a bench: a controller that restarts and goes silent for a while, one that is busy (answers in
// 0.3-2 s), and a user who switches the one-row automatic read off and on with another row. The controller
// fake answers every request it hears once, in order, one after the other; the time is counted in 16 ms ticks,
// so the figures are the same on every machine. Printed, not asserted. Run: bench_controller_link [runs of the
// busy rows, default 12].

#include "BackEnd.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "ParaLists.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kParameters = 446;
constexpr int kUser = 256;
constexpr int kTickMs = BackEnd::kTickMs;

int ticksOf(double seconds)
{
    return std::max(1, int(std::lround(seconds * 1000.0 / kTickMs)));
}

double secondsOf(int ticks)
{
    return ticks * kTickMs / 1000.0;
}

qint32 registerValueOf(int i)
{
    return qint32(i * 7919 - 900000);
}

QString expectedText(int index)
{
    const qint32 v = registerValueOf(index);
    const QString format = index < kUser ? userParaAllRows.at(index).qFormat : QString();
    if (format == QLatin1String("IQ15"))
        return QString::asprintf("%.4f", v / 32768.0);
    if (format == QLatin1String("IQ10"))
        return QString::asprintf("%.4f", v / 1024.0);
    return QString::number(v);
}

// A read of one or two values: the one-row read (a parameter read asks for up to 24 registers a block).
bool isOneRowRead(const QByteArray &request)
{
    return quint8(request[1]) == 3 && quint8(request[4]) == 0 && quint8(request[5]) <= 4;
}

// One controller and the configurator's BackEnd on a byte link, every tick driven by hand.
struct Rig
{
    FakeController controller;  // outlives the BackEnd, which holds it as its link
    std::unique_ptr<BackEnd> backEnd;
    int tick = 0;
    QList<QPair<int, int>> rowUpdates;  // tick, row, of the updates that showed the row's own value
    int wrong = 0;                      // row updates showing a value that is not the row's
    QString lastReadText;

    Rig()
    {
        ParaLists::fill(kUser);
        linkKind = LinkNone;
        backEnd = std::make_unique<BackEnd>();
        openFakeLink(*backEnd, controller, LinkPort2);
        preset();
        controller.setServesOneAtATime(true);
        QObject::connect(backEnd.get(), &BackEnd::paraRowUpdate, backEnd.get(), [this](int row) {
            if (userParaAllRows.at(row - 2).value != expectedText(row - 2))
                ++wrong;
            else
                rowUpdates.append({tick, row});
        });
        QObject::connect(backEnd.get(), &BackEnd::paraReading, backEnd.get(),
                         [this](const QString &text) { lastReadText = text; });
    }
    ~Rig()
    {
        backEnd.reset();
        linkKind = LinkNone;
    }
    void preset()
    {
        for (int i = 0; i < kParameters; ++i) {
            const quint32 v = quint32(registerValueOf(i));
            controller.setRegister(quint16(2 * i), quint16(v & 0xFFFF));
            controller.setRegister(quint16(2 * i + 1), quint16(v >> 16));
        }
    }
    // A busy controller: each answer takes 0.3 to 2 s, drawn from a generator seeded by `random`.
    void answerBusily(QRandomGenerator &random)
    {
        auto rng = std::make_shared<QRandomGenerator>(random.generate());
        controller.setReplyDelays([rng](int) { return ticksOf(0.3 + 1.7 * rng->generateDouble()); });
    }
    void step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            backEnd->timerUpdate();
            ++tick;
        }
    }
    void changeRow(int from, int to)
    {
        backEnd->autoRead(false, QString::number(from));
        backEnd->autoRead(true, QString::number(to));
    }
    // The first update of `row` showing its own value at or after tick `from`; -1 when none came.
    int firstUpdate(int row, int from) const
    {
        for (const auto &[at, r] : rowUpdates)
            if (at >= from && r == row)
                return at;
        return -1;
    }
    void reopen()
    {
        openFakeLink(*backEnd, controller, LinkPort2);  // closes it
        openFakeLink(*backEnd, controller, LinkPort2);
    }
    // The controller restarts and hears nothing for `silentTicks`; its parameters are back after it.
    void restart(int silentTicks)
    {
        controller.restart(silentTicks);
        preset();
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Row 10 read at a controller answering in `answerTicks`, switched off and on with row 20 `offset` ticks after
// a read went out: does row 20 show another row's value, and when does its own come?
void rowChangeAtTimings(int answerTicks)
{
    int wrongTimings = 0, timings = 0;
    std::vector<double> firsts;
    for (int offset = 0; offset <= answerTicks; offset += std::max(1, answerTicks / 5)) {
        Rig rig;
        rig.controller.setReplyDelayPolls(answerTicks);
        rig.backEnd->autoRead(true, QStringLiteral("10"));
        rig.step(200);
        const int requests = rig.controller.requestCount();
        while (rig.controller.requestCount() == requests && rig.tick < 2000)
            rig.step();
        rig.step(offset);
        const int changedAt = rig.tick;
        rig.changeRow(10, 20);
        rig.step(ticksOf(6));
        ++timings;
        wrongTimings += rig.wrong > 0;
        const int first = rig.firstUpdate(20, changedAt);
        firsts.push_back(first < 0 ? 99 : secondsOf(first - changedAt));
    }
    std::printf("  row 10 -> 20 at a controller answering in %.2f s: %d of %d timings show a wrong value; first value "
                "of row 20 after %.2f s (median)\n",
                secondsOf(answerTicks), wrongTimings, timings, median(firsts));
}

// A busy controller (each answer 0.3-2 s, one after the other); the user picks another row every 2-5 s, five
// times, then leaves the last row read for 15 s.
struct Busy
{
    int requests = 0, answers = 0, maxQueued = 0, wrongRuns = 0, noValue = 0;
    std::vector<double> firstAfterLast;
};

void busyRowChanges(Busy &busy, quint32 seed)
{
    Rig rig;
    QRandomGenerator random(seed);
    rig.answerBusily(random);
    int row = 10;
    rig.backEnd->autoRead(true, QString::number(row));
    int lastChange = 0;
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            rig.step();
            busy.maxQueued = std::max(busy.maxQueued, rig.controller.pendingReplyCount());
        }
    };
    for (int change = 0; change < 5; ++change) {
        run(ticksOf(2.0 + 3.0 * random.generateDouble()));
        const int next = 10 + int(random.bounded(200));
        rig.changeRow(row, next);
        row = next == row ? row + 1 : next;
        if (next != row)
            rig.changeRow(next, row);
        lastChange = rig.tick;
    }
    run(ticksOf(15));
    busy.requests += rig.controller.requestCount();
    busy.answers += rig.controller.replyCount();
    busy.wrongRuns += rig.wrong > 0;
    const int first = rig.firstUpdate(row, lastChange);
    if (first < 0)
        ++busy.noValue;
    else
        busy.firstAfterLast.push_back(secondsOf(first - lastChange));
}

// The read on, a controller that restarts and is silent for `silent` s, answers again; then the user picks
// another row once the first value after the silence came.
void rowAfterSilence(double silent, int answerTicks)
{
    Rig rig;
    rig.controller.setReplyDelayPolls(answerTicks);
    rig.backEnd->autoRead(true, QStringLiteral("10"));
    rig.step(100);
    rig.restart(ticksOf(silent));
    const int back = rig.tick + ticksOf(silent);
    rig.step(ticksOf(silent));
    while (rig.firstUpdate(10, back) < 0 && rig.tick < back + ticksOf(120))
        rig.step();
    rig.step(20);
    const int changedAt = rig.tick;
    const int requests = rig.controller.requestCount();
    rig.changeRow(10, 20);
    while (rig.firstUpdate(20, changedAt) < 0 && rig.tick < changedAt + ticksOf(120))
        rig.step();
    const int first = rig.firstUpdate(20, changedAt);
    std::printf("  %4.0f s silent, answering in %.2f s: row 20's first value %6.2f s after the change, %3d requests "
                "meanwhile%s\n",
                silent, secondsOf(answerTicks), first < 0 ? 120.0 : secondsOf(first - changedAt),
                rig.controller.requestCount() - requests, rig.wrong ? ", WRONG values shown" : "");
}

// A parameter read: from paraRead to "OK!".
int readTicks(Rig &rig)
{
    rig.lastReadText.clear();
    const int from = rig.tick;
    rig.backEnd->paraRead();
    while (rig.lastReadText != QStringLiteral("OK!") && rig.tick < from + ticksOf(300))
        rig.step();
    return rig.tick - from;
}

// What was under way while the controller went silent (restarted); then the link closed and opened again (or
// not), and a parameter read at once.
void readAfterSilence(const char *what, bool autoReadBefore, bool reopen)
{
    Rig rig;
    rig.controller.setReplyDelayPolls(2);
    if (autoReadBefore) {
        rig.backEnd->autoRead(true, QStringLiteral("10"));
        rig.step(100);
    }
    rig.restart(ticksOf(10));
    if (!autoReadBefore)
        rig.backEnd->paraRead();
    rig.step(ticksOf(8));
    if (autoReadBefore)
        rig.backEnd->autoRead(false, QStringLiteral("10"));
    else
        rig.backEnd->stopPara();
    if (reopen)
        rig.reopen();
    rig.step(ticksOf(3));
    const int requests = rig.controller.requestCount();
    const int ticks = readTicks(rig);
    Rig fresh;
    fresh.controller.setReplyDelayPolls(2);
    const int freshRequests = fresh.controller.requestCount();
    const int freshTicks = readTicks(fresh);
    std::printf("  %-62s %6.2f s, %3d requests (fresh link %.2f s, %d requests)%s\n", what, secondsOf(ticks),
                rig.controller.requestCount() - requests, secondsOf(freshTicks),
                fresh.controller.requestCount() - freshRequests,
                rig.lastReadText == QStringLiteral("OK!") ? "" : ", not OK");
}

// The read on, the controller silent for `silent` s (restarted); the read off `offBefore` s before the
// controller answers again, or 1 s after; the identity read once it answers again (with a reopen first, or
// not).
void identityAfterSilence(double silent, bool reopen, double offBefore = -1)
{
    Rig rig;
    rig.controller.setReplyDelayPolls(2);
    rig.backEnd->autoRead(true, QStringLiteral("10"));
    rig.step(100);
    rig.restart(ticksOf(silent));
    if (offBefore > 0) {
        rig.step(ticksOf(silent - offBefore));
        rig.backEnd->autoRead(false, QStringLiteral("10"));
        rig.step(ticksOf(offBefore));
    } else {
        rig.step(ticksOf(silent) + ticksOf(1));
        rig.backEnd->autoRead(false, QStringLiteral("10"));
    }
    if (reopen)
        rig.reopen();
    rig.step(ticksOf(1));
    const int requests = rig.controller.requestCount();
    rig.backEnd->getDevInfo();
    rig.step(ticksOf(4));
    const int fields = (rig.backEnd->softVer() != QStringLiteral("SWver")) + (rig.backEnd->hwVer() != QStringLiteral("HWver"))
                       + (rig.backEnd->type() != QStringLiteral("TYPE"));
    const QByteArray off = offBefore > 0 ? QStringLiteral(", read off %1 s before").arg(offBefore).toUtf8() : "";
    std::printf("  identity after %2.0f s silent%-30s %d of 3 fields shown, %d requests\n", silent,
                (off + (reopen ? ", reopened:" : ":")).constData(), fields, rig.controller.requestCount() - requests);
}

// Many row changes at a busy controller, then "off" and a parameter read asked at once: one-row reads that
// went out after "off", and when the parameter read's first request reached the controller.
void readsAfterOff(quint32 seed, std::vector<double> &reads, std::vector<double> &starts)
{
    Rig rig;
    QRandomGenerator random(seed);
    rig.answerBusily(random);
    int row = 10;
    rig.backEnd->autoRead(true, QString::number(row));
    for (int change = 0; change < 20; ++change) {
        rig.step(ticksOf(0.2 + 0.6 * random.generateDouble()));
        rig.changeRow(row, row + 1);
        ++row;
    }
    rig.step(ticksOf(1));
    rig.backEnd->autoRead(false, QString::number(row));
    const int offAt = rig.tick;
    const int before = rig.controller.requestCount();
    rig.backEnd->paraRead();
    int started = -1;
    while (rig.tick < offAt + ticksOf(90) && started < 0) {
        rig.step();
        const QList<QByteArray> requests = rig.controller.requests();
        for (int i = before; i < requests.size() && started < 0; ++i)
            if (quint8(requests[i][1]) == 3 && quint8(requests[i][5]) > 4)
                started = rig.tick;
    }
    // The one-row reads before the parameter read's first request.
    int oneRow = 0;
    const QList<QByteArray> requests = rig.controller.requests();
    for (int i = before; i < requests.size() && !(quint8(requests[i][5]) > 4); ++i)
        oneRow += isOneRowRead(requests[i]);
    reads.push_back(oneRow);
    starts.push_back(started < 0 ? 90 : secondsOf(started - offAt));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // BackEnd writes its CAN log into the working directory.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());

    std::printf("The one-row read switched off and on with another row\n");
    rowChangeAtTimings(ticksOf(0.35));
    rowChangeAtTimings(2);

    std::printf("A busy controller (answers in 0.3-2 s), five row changes 2-5 s apart, %d runs\n", runs);
    Busy busy;
    for (int seed = 1; seed <= runs; ++seed)
        busyRowChanges(busy, quint32(seed));
    std::printf("  %d requests for %d answers, up to %d queued at the controller; first value after the last change "
                "%.2f s (median), none within 15 s in %d runs; %d runs showed a wrong value\n",
                busy.requests, busy.answers, busy.maxQueued, median(busy.firstAfterLast), busy.noValue,
                busy.wrongRuns);

    std::printf("A controller that restarts and is silent, then the one-row read of another row\n");
    for (const double silent : {10.0, 30.0, 60.0})
        rowAfterSilence(silent, 2);
    rowAfterSilence(60, ticksOf(0.3));

    std::printf("A parameter read after a controller restart\n");
    readAfterSilence("one-row read under way during the silence", true, false);
    readAfterSilence("one-row read under way during the silence, reopened", true, true);
    readAfterSilence("parameter read under way during the silence", false, false);
    readAfterSilence("parameter read under way during the silence, reopened", false, true);

    std::printf("The identity after a controller restart (one-row read under way during the silence)\n");
    for (const double silent : {10.0, 30.0}) {
        identityAfterSilence(silent, false);
        identityAfterSilence(silent, true);
        identityAfterSilence(silent, false, 2);
        identityAfterSilence(silent, true, 2);
    }

    std::printf("Twenty row changes at a busy controller, then \"off\" and a parameter read at once, %d runs\n", runs);
    std::vector<double> reads, starts;
    for (int seed = 1; seed <= runs; ++seed)
        readsAfterOff(quint32(seed), reads, starts);
    std::printf("  one-row reads after \"off\": %.0f-%.0f (median %.1f); the parameter read started %.2f-%.2f s "
                "after (median %.2f)\n",
                *std::min_element(reads.begin(), reads.end()), *std::max_element(reads.begin(), reads.end()),
                median(reads), *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()), median(starts));
    return 0;
}
