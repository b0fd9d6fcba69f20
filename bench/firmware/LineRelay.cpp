/*
 * Relays bytes between two pseudo-terminal ends at a bounded rate on a background thread. start
 * opens both ends raw and non-blocking, then run loops: it polls for up to a millisecond, drains
 * each end into its Direction's queue, and lets each Direction write as many queued bytes as the
 * credit earned from elapsed time allows. The byte counters are atomics because run updates them
 * while the owning thread reads them. stop sets the flag, joins the thread and only then closes
 * both descriptors, so run never uses a closed one.
 */
#include "LineRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

int openRaw(const std::string &path)
{
    // Non-blocking, so the read loop in take ends when an end is empty instead of stalling the
    // relay thread.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        // Raw mode: no echo, line editing or newline translation, so every byte passes through
        // unchanged.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

} // namespace

// One way of the line: bytes read and waiting, and the line's credit in bytes.
struct LineRelay::Direction
{
    Direction(int fromFd, int toFd, std::atomic<uint64_t> &counter) : from(fromFd), to(toFd), count(counter) {}

    int from;
    int to;
    std::atomic<uint64_t> &count;
    std::string queue;
    double credit = 0;

    void take()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n <= 0)
                return;
            queue.append(buffer, size_t(n));
        }
    }

    // `seconds` of line time have passed; an idle line saves up no more than one byte's time.
    void pass(double seconds, double rate)
    {
        if (rate <= 0) {
            // A rate of 0 lets the whole queue go at once, which is the unpaced case.
            credit = double(queue.size());
        } else {
            credit += seconds * rate;
            if (queue.empty())
                credit = std::min(credit, 1.0);
        }
        // At 11,520 bytes/s a 1 ms pass adds 11.52 credit: 11 bytes are written and 0.52 carries
        // over to the next pass.
        const size_t allowed = std::min(queue.size(), size_t(credit));
        if (allowed == 0)
            return;
        const ssize_t n = ::write(to, queue.data(), allowed);
        if (n <= 0)
            return;
        // A partial write leaves the rest at the front of the queue, and only bytes actually
        // written use credit or are counted.
        queue.erase(0, size_t(n));
        credit -= double(n);
        count += uint64_t(n);
    }
};

LineRelay::LineRelay(std::string pathA, std::string pathB, double bytesPerSecond)
    : m_pathA(std::move(pathA)), m_pathB(std::move(pathB)), m_rate(bytesPerSecond)
{
}

LineRelay::~LineRelay()
{
    stop();
}

bool LineRelay::start()
{
    m_fdA = openRaw(m_pathA);
    m_fdB = openRaw(m_pathB);
    // If only one end opened, its descriptor stays set and is closed by stop, which the destructor
    // calls.
    if (m_fdA < 0 || m_fdB < 0)
        return false;
    m_thread = std::thread(&LineRelay::run, this);
    return true;
}

void LineRelay::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (int *fd : {&m_fdA, &m_fdB}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LineRelay::run()
{
    Direction aToB{m_fdA, m_fdB, m_aToB};
    Direction bToA{m_fdB, m_fdA, m_bToA};
    auto last = Clock::now();
    while (!m_stop) {
        pollfd fds[2] = {{m_fdA, POLLIN, 0}, {m_fdB, POLLIN, 0}};
        ::poll(fds, 2, 1);  // at most a millisecond: the pace is kept to about 12 bytes
        aToB.take();
        bToA.take();
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        aToB.pass(seconds, m_rate);
        bToA.pass(seconds, m_rate);
    }
}
