#pragma once
// Connections that hold a slot of the server without getting a request through: a client that sends its head a
// line at a time, or its body a byte at a time, keeps libmicrohttpd's idle timer from ever running out, since
// the library restarts it on every byte it reads. Each connection therefore has deadlines of its own: the head
// must be complete within httpHeadDeadline of the connection's start (of the previous request's end on a kept
// connection), the body must arrive at httpMinimumBodyRate once httpBodyGrace has passed. The server checks them
// whenever it runs (a connection arriving or ending, a request call), and when every slot is taken a newcomer
// takes the slot of the connection that has waited longest for its request to arrive.
// Everything here runs on the server's thread.

#include <chrono>
#include <cstddef>
#include <list>

struct MHD_Connection;

using SlowClientClock = std::chrono::steady_clock;

// A request head must be complete this long after the connection opened (or its previous request ended).
constexpr std::chrono::seconds httpHeadDeadline{5};
// A request body must have arrived at httpMinimumBodyRate bytes per second on average, after this grace time.
constexpr std::chrono::seconds httpBodyGrace{5};
constexpr std::size_t httpMinimumBodyRate = 1024;

// What the server knows of one open connection.
struct ClientConnection {
    enum class Phase { head, body, serving };

    MHD_Connection* connection = nullptr;
    int fd = -1;
    Phase phase = Phase::head;
    SlowClientClock::time_point waitingSince; // the connection's start, or the end of its previous request
    SlowClientClock::time_point bodySince;
    std::size_t bodyBytes = 0;
    bool servedBefore = false;
    bool closing = false; // closed by the guard; the library has not let go of it yet
};

class SlowClientGuard {
public:
    // `plainHttp`: the guard may write a 408 answer into a connection it closes (not under TLS).
    explicit SlowClientGuard(bool plainHttp) : canAnswer(plainHttp) {}

    ClientConnection* opened(MHD_Connection* connection, int fd, SlowClientClock::time_point now);
    void closed(const ClientConnection* client);

    // The head is complete: false when it came after its deadline (the request is to be refused with 408).
    bool headArrived(ClientConnection& client, SlowClientClock::time_point now);
    // Body bytes arrived: false when the body is too slow (a 408 is written; the connection is to be closed).
    bool bodyArrived(ClientConnection& client, std::size_t bytes, SlowClientClock::time_point now);
    // The request is complete and goes to the router (or is answered without it).
    static void serving(ClientConnection& client) { client.phase = ClientConnection::Phase::serving; }
    // The answer is sent; the connection waits for its next request.
    static void requestEnded(ClientConnection& client, SlowClientClock::time_point now);

    // Closes every connection past its deadline.
    void closeOverdue(SlowClientClock::time_point now);
    // Closes the connection that has waited longest for its request to arrive; false when every connection is
    // being served.
    bool evictLongestWaiting();
    // Connections closed by the guard that the library still counts.
    unsigned closingCount() const;

private:
    bool overdue(const ClientConnection& client, SlowClientClock::time_point now) const;
    void close(ClientConnection& client);

    bool canAnswer;
    std::list<ClientConnection> clients;
};
