/*
 * Opens TCP connections to a loopback port and reads from them until the server closes.
 * RawHttpClient sends one bodiless POST when constructed and leaves the rest to the test: answer
 * reads the reply, and disconnect, also called by the destructor, closes without reading.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int connectToLoopback(std::uint16_t port, int timeoutSeconds, const std::string& source)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval timeout{};
    timeout.tv_sec = timeoutSeconds;
    // Both directions time out, so a stuck server cannot block recv or send forever; zero seconds
    // means no time-out.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to `source` chooses which loopback address the server sees; a bad address or a
    // failed bind gives -1.
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    close(fd);
    return -1;
}

std::string receiveUntilClosed(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // Stops on close (0) or on an error or time-out (-1), keeping the bytes read so far.
    while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

RawHttpClient::RawHttpClient(std::uint16_t port, const std::string& path) : fd(connectToLoopback(port, 5))
{
    if (fd < 0)
        return;
    const std::string text = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    // sent is true only when the whole request went out in one call.
    sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

void RawHttpClient::disconnect()
{
    if (fd >= 0)
        close(fd);
    // Resetting fd makes a second disconnect and the destructor do nothing.
    fd = -1;
}

std::string RawHttpClient::answer()
{
    return receiveUntilClosed(fd);
}
