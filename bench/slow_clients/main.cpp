// A slow-client attack on the daemons' HTTP front and the time a fresh client waits meanwhile.
//
//   bench_slow_clients [--seconds 40] [--interval-ms 5000]
//
// 64 connections from 127.0.0.2 to 127.0.0.9 (8 each, every address's share of the slots) each send one piece of
// their request per interval: half a head line ("X-Trickle: x"), half a body byte after "Content-Length:
// 60000". A connection the server closes is opened again at once, as an attacker would. Meanwhile a fresh
// client from 127.0.0.10 asks every 250 ms, one connection per request, and the time to its whole answer is
// measured (an answer that takes 10 s counts as none). Prints the fresh client's times without and during the
// attack and the trickling connections the server closed; the last line is the headline.

#include "common/httpserver.h"
#include "common/logging.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned attackAddresses = httpConnectionLimit / httpConnectionsPerClient;
constexpr auto freshPace = std::chrono::milliseconds(250);
constexpr auto answerLimit = std::chrono::seconds(10);

int connectFrom(const std::string& source, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request from the fresh client; the time to its whole answer, or nothing when none came in time.
std::optional<double> freshRequestMs(std::uint16_t port)
{
    const auto start = Clock::now();
    const int fd = connectFrom("127.0.0.10", port);
    if (fd < 0)
        return std::nullopt;
    const std::string request = "GET /benchapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    while (Clock::now() - start < answerLimit) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Trickler {
    std::string source;
    bool inBody = false;
    int fd = -1;
    Clock::time_point next;
    bool sawTimeout = false;
};

struct Attack {
    std::vector<Trickler> tricklers;
    unsigned closedByServer = 0;
    unsigned answered408 = 0;
};

void openTrickler(Trickler& trickler, std::uint16_t port)
{
    trickler.fd = connectFrom(trickler.source, port);
    trickler.sawTimeout = false;
    const std::string head = trickler.inBody ? "POST /benchapi/v0/Open HTTP/1.1\r\nHost: localhost\r\n"
                                               "Content-Length: 60000\r\n\r\n"
                                             : "GET /benchapi/v0/Open HTTP/1.1\r\n";
    if (trickler.fd >= 0)
        (void)send(trickler.fd, head.data(), head.size(), MSG_NOSIGNAL);
}

// True when the server has closed the connection (what it sent is looked at for a 408).
bool closedByServer(Trickler& trickler)
{
    char buffer[256];
    for (;;) {
        const ssize_t got = recv(trickler.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            const std::string text(buffer, static_cast<std::size_t>(got));
            trickler.sawTimeout = trickler.sawTimeout || text.find(" 408 ") != std::string::npos;
            continue;
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

void runAttack(Attack& attack, std::uint16_t port, std::chrono::milliseconds interval, const std::atomic<bool>& stop)
{
    const auto start = Clock::now();
    for (unsigned address = 0; address < attackAddresses; ++address) {
        for (unsigned i = 0; i < httpConnectionsPerClient; ++i) {
            Trickler trickler;
            trickler.source = "127.0.0." + std::to_string(2 + address);
            trickler.inBody = i % 2 == 1;
            // Spread over the interval, so that some piece goes out all the time.
            trickler.next = start + interval * attack.tricklers.size() / httpConnectionLimit;
            openTrickler(trickler, port);
            attack.tricklers.push_back(trickler);
        }
    }
    while (!stop) {
        const auto now = Clock::now();
        for (Trickler& trickler : attack.tricklers) {
            if (trickler.fd >= 0 && closedByServer(trickler)) {
                ++attack.closedByServer;
                attack.answered408 += trickler.sawTimeout ? 1 : 0;
                close(trickler.fd);
                trickler.fd = -1;
            }
            if (trickler.fd < 0)
                openTrickler(trickler, port);
            if (trickler.fd >= 0 && now >= trickler.next) {
                const char* piece = trickler.inBody ? "x" : "X-Trickle: x\r\n";
                (void)send(trickler.fd, piece, std::strlen(piece), MSG_NOSIGNAL);
                trickler.next += interval;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (Trickler& trickler : attack.tricklers) {
        if (trickler.fd >= 0)
            close(trickler.fd);
    }
}

struct Times {
    std::vector<double> ms;
    unsigned unanswered = 0;
};

Times freshClientFor(std::uint16_t port, std::chrono::seconds duration)
{
    Times times;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto asked = Clock::now();
        if (const auto ms = freshRequestMs(port))
            times.ms.push_back(*ms);
        else
            ++times.unanswered;
        std::this_thread::sleep_until(asked + freshPace);
    }
    std::sort(times.ms.begin(), times.ms.end());
    return times;
}

void printTimes(const char* what, const Times& times)
{
    if (times.ms.empty()) {
        std::printf("%s: no answer in %u requests\n", what, times.unanswered);
        return;
    }
    const auto at = [&](std::size_t percent) { return times.ms[percent * (times.ms.size() - 1) / 100]; };
    std::printf("%s: %zu answered, %u unanswered; min %.2f ms, median %.2f ms, p99 %.2f ms, max %.2f ms\n", what,
                times.ms.size(), times.unanswered, times.ms.front(), at(50), at(99), times.ms.back());
}

unsigned argumentValue(int argc, char** argv, const char* name, unsigned fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return static_cast<unsigned>(std::stoul(argv[i + 1]));
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const auto seconds = std::chrono::seconds(argumentValue(argc, argv, "--seconds", 40));
    const auto interval = std::chrono::milliseconds(argumentValue(argc, argv, "--interval-ms", 5000));
    // One WARNING per closed connection would drown the figures.
    applyLogLevel("ERROR");
    HttpServer server({},
                      [](const HttpRequest&, std::string* response, const HttpCompletion&) {
                          *response = "open";
                          return 200;
                      },
                      {});
    if (!server.start(0)) {
        std::fprintf(stderr, "bench_slow_clients: the server did not start\n");
        return 1;
    }
    const std::uint16_t port = server.boundPort();

    const Times quiet = freshClientFor(port, std::chrono::seconds(3));
    std::atomic<bool> stop{false};
    Attack attack;
    std::thread attacker(runAttack, std::ref(attack), port, interval, std::cref(stop));
    // Let the attack take every slot first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const unsigned heldAtStart = server.currentConnections();
    const Times during = freshClientFor(port, seconds);
    stop = true;
    attacker.join();

    printTimes("fresh client, no attack", quiet);
    std::printf(
        "attack: %u trickling connections (%u addresses x %u), one piece each per %lld ms, %lld s; server "
        "held %u connections after 0.5 s\n",
        httpConnectionLimit, attackAddresses, httpConnectionsPerClient, static_cast<long long>(interval.count()),
        static_cast<long long>(seconds.count()), heldAtStart);
    std::printf("trickling connections closed by the server: %u (%u with a 408 read first)\n", attack.closedByServer,
                attack.answered408);
    printTimes("fresh client during the attack", during);
    if (during.ms.empty()) {
        std::printf("fresh client during a 64-connection slow-client attack: never answered\n");
        return 0;
    }
    std::printf(
        "fresh client during a 64-connection slow-client attack: max %.1f ms, median %.2f ms over %lld s "
        "(%zu answered, %u unanswered)\n",
        during.ms.back(), during.ms[during.ms.size() / 2], static_cast<long long>(seconds.count()), during.ms.size(),
        during.unanswered);
    return 0;
}
