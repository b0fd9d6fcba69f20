#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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
    // ("http://127.0.0.1:PORT", "https://..." with "--tls"), or "" when the server did not come up.
    // `options` go to release_server.py as they are ("--moved-to", "--tls").
    QString start(const QString &root, const QStringList &options = {});
    void stop();

private:
    QProcess m_process;
};
