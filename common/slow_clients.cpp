#include "common/slow_clients.h"

#include "common/httpserver.h"
#include "common/logging.h"

#include <sys/socket.h>

#include <algorithm>

namespace {

// A kept connection may first stay silent for the idle time-out, then it has the head deadline like a new one.
SlowClientClock::duration headDeadline(const ClientConnection& client)
{
    const SlowClientClock::duration keptIdle = std::chrono::seconds(httpConnectionTimeoutSeconds);
    return httpHeadDeadline + (client.servedBefore ? keptIdle : SlowClientClock::duration::zero());
}

bool bodyTooSlow(const ClientConnection& client, SlowClientClock::time_point now)
{
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - client.bodySince - httpBodyGrace);
    return late.count() > 0 && client.bodyBytes * 1000 < httpMinimumBodyRate * static_cast<std::size_t>(late.count());
}

// A 408 goes to a client that is sending a request, not to one that may just be about to reuse a kept
// connection (it would take the 408 as the answer to its next request).
bool expectsAnAnswer(const ClientConnection& client)
{
    return client.phase == ClientConnection::Phase::body || !client.servedBefore;
}

void writeRequestTimeout(int fd)
{
    static const char answer[] = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    // Best effort: the connection is closed whatever becomes of the answer.
    (void)send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

ClientConnection* SlowClientGuard::opened(MHD_Connection* connection, int fd, SlowClientClock::time_point now)
{
    ClientConnection& client = clients.emplace_back();
    client.connection = connection;
    client.fd = fd;
    client.waitingSince = now;
    return &client;
}

void SlowClientGuard::closed(const ClientConnection* client)
{
    clients.remove_if([client](const ClientConnection& known) { return &known == client; });
}

bool SlowClientGuard::headArrived(ClientConnection& client, SlowClientClock::time_point now)
{
    if (now - client.waitingSince > headDeadline(client)) {
        serving(client);
        return false;
    }
    client.phase = ClientConnection::Phase::body;
    client.bodySince = now;
    client.bodyBytes = 0;
    return true;
}

bool SlowClientGuard::bodyArrived(ClientConnection& client, std::size_t bytes, SlowClientClock::time_point now)
{
    client.bodyBytes += bytes;
    if (!bodyTooSlow(client, now))
        return true;
    LOG_WARNING({"event", "Slow client closed"}, {"reason", "body too slow"}, {"received", client.bodyBytes});
    if (canAnswer)
        writeRequestTimeout(client.fd);
    client.closing = true;
    return false;
}

void SlowClientGuard::requestEnded(ClientConnection& client, SlowClientClock::time_point now)
{
    client.phase = ClientConnection::Phase::head;
    client.waitingSince = now;
    client.servedBefore = true;
}

bool SlowClientGuard::overdue(const ClientConnection& client, SlowClientClock::time_point now) const
{
    if (client.closing)
        return false;
    switch (client.phase) {
    case ClientConnection::Phase::head:
        return now - client.waitingSince > headDeadline(client);
    case ClientConnection::Phase::body:
        return bodyTooSlow(client, now);
    case ClientConnection::Phase::serving:
        return false;
    }
    return false;
}

void SlowClientGuard::close(ClientConnection& client)
{
    if (canAnswer && expectsAnAnswer(client))
        writeRequestTimeout(client.fd);
    // The library reads the end of the stream at its next turn and closes the connection itself, so that its
    // own bookkeeping stays right.
    shutdown(client.fd, SHUT_RDWR);
    client.closing = true;
}

void SlowClientGuard::closeOverdue(SlowClientClock::time_point now)
{
    for (ClientConnection& client : clients) {
        if (!overdue(client, now))
            continue;
        const bool inHead = client.phase == ClientConnection::Phase::head;
        LOG_WARNING({"event", "Slow client closed"},
                    {"reason", inHead ? "head not complete in time" : "body too slow"});
        close(client);
    }
}

bool SlowClientGuard::evictLongestWaiting()
{
    ClientConnection* longest = nullptr;
    for (ClientConnection& client : clients) {
        if (client.closing || client.phase == ClientConnection::Phase::serving)
            continue;
        if (longest == nullptr || client.waitingSince < longest->waitingSince)
            longest = &client;
    }
    if (longest == nullptr)
        return false;
    LOG_WARNING({"event", "Slow client closed"}, {"reason", "every slot taken, longest waiting connection"});
    close(*longest);
    return true;
}

unsigned SlowClientGuard::closingCount() const
{
    return static_cast<unsigned>(
        std::count_if(clients.begin(), clients.end(), [](const ClientConnection& client) { return client.closing; }));
}
