#pragma once

#include <QProcess>
#include <QString>

// The test release server (release_server.py: Debian's http.server serving one folder, plus generated files
// of any size that a test asks for by name) on a free loopback port; ended on destruction.
class HttpServerPeer
{
public:
    HttpServerPeer() = default;
    ~HttpServerPeer();
    HttpServerPeer(const HttpServerPeer &) = delete;
    HttpServerPeer &operator=(const HttpServerPeer &) = delete;

    // Serves `root` and waits (bounded) until the port takes connections. Gives the base URL
    // ("http://127.0.0.1:PORT"), or "" when the server did not come up.
    QString start(const QString &root);
    void stop();

private:
    QProcess m_process;
};
