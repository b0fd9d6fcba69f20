#pragma once

// Peers played on 127.0.0.1 for the gateway's thread tests (POSIX sockets).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

inline int listenLoopback(uint16_t& port, int backlog, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, backlog) != 0)
        return -1;
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The 13-byte frame on the wire: info (data length 8), identifier most
// significant byte first, eight data bytes counting up from the first.
inline std::vector<uint8_t> wireStream(uint32_t canId, uint32_t count)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t frame[13] = {0x08, uint8_t(canId >> 24), uint8_t(canId >> 16), uint8_t(canId >> 8),
                                   uint8_t(canId), uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3),
                                   uint8_t(i + 4), uint8_t(i + 5), uint8_t(i + 6), uint8_t(i + 7)};
        bytes.insert(bytes.end(), frame, frame + 13);
    }
    return bytes;
}

// A gateway on 127.0.0.1: accepts every connection, keeps what each sends
// (unless told not to read), and sends each the feed over and over, always
// continuing where the last send stopped so the frames stay whole.
class LoopbackGateway {
public:
    explicit LoopbackGateway(bool reading = true, std::vector<uint8_t> feed = {})
        : m_reading(reading), m_feed(std::move(feed))
    {
        m_listener = listenLoopback(m_port, 64, reading ? 0 : 4096);
        ::fcntl(m_listener, F_SETFL, ::fcntl(m_listener, F_GETFL, 0) | O_NONBLOCK);
        m_thread = std::thread(&LoopbackGateway::run, this);
    }
    ~LoopbackGateway()
    {
        stopThread();
        for (Connection& c : m_connections)
            ::close(c.fd);
        ::close(m_listener);
    }

    uint16_t port() const { return m_port; }

    // After the device has closed its connections: every connection's bytes
    // up to its end.
    std::vector<std::vector<uint8_t>> finish()
    {
        stopThread();
        // Connections the device made and closed that were never taken up.
        acceptWaiting();
        std::vector<std::vector<uint8_t>> streams;
        for (Connection& c : m_connections) {
            timeval tv{5, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL, 0) & ~O_NONBLOCK);
            uint8_t buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                c.received.insert(c.received.end(), buffer, buffer + n);
            }
            streams.push_back(c.received);
        }
        return streams;
    }

private:
    struct Connection {
        int fd;
        size_t feedOffset;
        std::vector<uint8_t> received;
    };

    void stopThread()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void acceptWaiting()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_connections.push_back({fd, 0, {}});
        }
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Connection& c : m_connections)
                fds.push_back({c.fd, short(m_reading ? POLLIN : 0), 0});
            ::poll(fds.data(), fds.size(), 2);
            if (fds[0].revents & POLLIN)
                acceptWaiting();
            uint8_t buffer[65536];
            for (size_t i = 0; i + 1 < fds.size(); ++i) {
                Connection& c = m_connections[i];
                if (fds[i + 1].revents & POLLIN) {
                    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
                    if (n > 0)
                        c.received.insert(c.received.end(), buffer, buffer + n);
                }
                if (!m_feed.empty()) {
                    const ssize_t n = ::send(c.fd, m_feed.data() + c.feedOffset, m_feed.size() - c.feedOffset,
                                             MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0)
                        c.feedOffset = (c.feedOffset + size_t(n)) % m_feed.size();
                }
            }
        }
    }

    bool m_reading;
    std::vector<uint8_t> m_feed;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::vector<Connection> m_connections;  // the gateway's thread only, until finish()
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
