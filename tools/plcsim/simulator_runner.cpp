/*
 * Runs a Simulation against live network interfaces. The constructor pairs each scenario segment
 * with an interface name. open() creates one raw packet socket per segment, plus an optional Unix
 * stream socket for control. run() then polls all of them in one thread: received frames go to the
 * simulation, and the answers it returns are held in `pending`, ordered by due time. After every
 * wake-up, sendDue transmits the answers whose time has come. run() watches only the descriptors
 * open() created, so open() comes first. queryControlSocket is the client side of the control
 * socket.
 */
#include "tools/plcsim/simulator_runner.h"

#include <json/writer.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace plcsim {

namespace {

// Frames longer than this arrive cut to this length, and only the cut part reaches the simulation.
constexpr std::size_t receiveBuffer = 2048;
// Longest poll wait, used when nothing is pending and also as the cap when the next answer is
// further away.
constexpr int idlePollMs = 200;
// A control command is read until a newline or until at least this many bytes have arrived,
// whichever comes first.
constexpr std::size_t maxCommand = 256;

// Reports the current errno, so nothing may run between the failing call and this one that could
// overwrite it.
[[noreturn]] void systemFailure(const std::string& what)
{
    throw std::runtime_error(what + ": " +
                             std::strerror(errno)); // NOLINT(concurrency-mt-unsafe): plcsim has one thread
}

// The path must leave room for its terminating NUL, which the memcpy copies too. A path exactly as
// long as sun_path is therefore refused.
sockaddr_un controlAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void setTimeouts(int fd, int milliseconds)
{
    // Splits milliseconds into seconds and microseconds: 2500 gives {2, 500000}.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Failures of either setsockopt are ignored; the socket then keeps its default blocking
    // behaviour.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Loops because send may take only part of the text. On an error or a zero return it gives up
// silently. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

// Interfaces given in the options win by position, and the rest come from the scenario. Example:
// with three segments and one interface given, segment 0 uses the given one and segments 1 and 2
// use their scenario names.
SimulatorRunner::SimulatorRunner(const Scenario& scenario, RunnerOptions runnerOptions)
    : options(std::move(runnerOptions)), simulation(scenario, Clock::now())
{
    for (std::size_t i = 0; i < scenario.segments.size(); ++i) {
        if (i >= options.interfaces.size())
            options.interfaces.push_back(scenario.segments[i].interfaceName);
        if (options.interfaces[i].empty()) {
            throw std::runtime_error("segment " + scenario.segments[i].name + " has no interface (give --interface)");
        }
    }
    // This only fails when more names were given than there are segments, because the loop above
    // fills every shorter list.
    if (options.interfaces.size() != scenario.segments.size()) {
        throw std::runtime_error("more interfaces given than the scenario has segments");
    }
}

// Unlinks the control path only when a control socket was actually created, so a file this runner
// never bound is left alone.
SimulatorRunner::~SimulatorRunner()
{
    for (int fd : sockets)
        ::close(fd);
    if (controlSocket >= 0) {
        ::close(controlSocket);
        ::unlink(options.controlPath.c_str());
    }
}

void SimulatorRunner::open()
{
    for (const auto& name : options.interfaces) {
        const unsigned index = if_nametoindex(name.c_str());
        if (index == 0)
            systemFailure("interface " + name);
        // Each socket is stored before bind, so if a later step throws, the destructor still
        // closes it.
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd < 0)
            systemFailure("packet socket on " + name);
        sockets.push_back(fd);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(index);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            systemFailure("bind to " + name);
        // The adapters have addresses of their own, so the interface must take every frame.
        packet_mreq membership{};
        membership.mr_ifindex = static_cast<int>(index);
        membership.mr_type = PACKET_MR_PROMISC;
        if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
            systemFailure("promiscuous mode on " + name);
        }
        // Frames leaving the interface (the simulator's own answers, or those of another sender beside it, such as
        // a test's hostile station) are none of its business; the kernel need not copy them to it at all.
        const int ignore = 1;
        (void)setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
        // The socket sees every frame on the segment, also bursts for addresses no adapter has (which real adapters
        // drop in their hardware): room for them, so that they do not push the adapters' own requests out.
        const int bufferBytes = 4 * 1024 * 1024;
        // SO_RCVBUFFORCE needs privilege. The fallback SO_RCVBUF is capped by the kernel's limit,
        // and a failure of it is ignored.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        // Kept parallel to `sockets`: sendDue uses the same segment index to pick both the socket
        // and the destination interface.
        interfaceIndexes.push_back(static_cast<int>(index));
    }
    if (options.controlPath.empty())
        return;
    ::unlink(options.controlPath.c_str());
    // The unlink just before removes a socket file left by an earlier run, which would otherwise
    // make bind fail.
    controlSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (controlSocket < 0)
        systemFailure("control socket");
    const sockaddr_un address = controlAddress(options.controlPath);
    if (::bind(controlSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(controlSocket, 4) != 0) {
        systemFailure("control socket " + options.controlPath);
    }
}

void SimulatorRunner::run(const volatile std::sig_atomic_t& stop)
{
    // The order matters: the first sockets.size() entries are the segments in index order, and the
    // control socket comes last. The dispatch below relies on that.
    std::vector<pollfd> watched;
    for (int fd : sockets)
        watched.push_back(pollfd{fd, POLLIN, 0});
    if (controlSocket >= 0)
        watched.push_back(pollfd{controlSocket, POLLIN, 0});
    while (!stop && !quitRequested) {
        // The timeout shrinks so that poll wakes up when the earliest queued answer falls due.
        const int ready = ::poll(watched.data(), watched.size(), pollTimeoutMs(Clock::now()));
        // EINTR, such as a signal that sets `stop`, is not an error. In that case `ready` is
        // negative, the dispatch loop is skipped, and the loop condition is checked again.
        if (ready < 0 && errno != EINTR)
            systemFailure("poll");
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            if (i < sockets.size()) {
                receiveFrom(i);
            } else {
                serveControlClient();
            }
        }
        // Runs after every wake-up, including plain time-outs, so answers go out even when no new
        // frame arrives.
        sendDue(Clock::now());
    }
}

// The wait is truncated to whole milliseconds, so one is added to avoid waking just before the due
// time. Example: 37.4 ms away becomes 37 and returns 38; 500 ms away returns 200; an answer
// already due returns 0.
int SimulatorRunner::pollTimeoutMs(Clock::time_point now) const
{
    if (pending.empty())
        return idlePollMs;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.begin()->first - now).count();
    if (wait <= 0)
        return 0;
    return wait < idlePollMs ? static_cast<int>(wait) + 1 : idlePollMs;
}

// Stops at the first failing recvfrom, which includes EAGAIN once the non-blocking socket is
// empty. Frames beyond the 64 read here stay queued, and poll reports them again.
void SimulatorRunner::receiveFrom(std::size_t segmentIndex)
{
    std::uint8_t buffer[receiveBuffer];
    // Bounded: the socket is drained a limited number of frames per wake-up.
    for (int frames = 0; frames < 64; ++frames) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(sockets[segmentIndex], buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0)
            return;
        // A second filter for the sender's own frames, because the result of the
        // PACKET_IGNORE_OUTGOING request in open() is not checked.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const Clock::time_point now = Clock::now();
        auto answers = simulation.receive(segmentIndex, FrameView(buffer, static_cast<std::size_t>(received)), now);
        if (options.verbose && !answers.empty()) {
            std::cerr << "plcsim: " << answers.size() << " answer frame(s) on " << options.interfaces[segmentIndex]
                      << " to " << macText(FrameView(buffer, static_cast<std::size_t>(received)).source()) << "\n";
        }
        // A multimap inserts equal keys after the existing ones, so answers due at the same time
        // are sent in the order they were produced.
        for (auto& answer : answers)
            pending.emplace(answer.due, std::move(answer));
    }
}

void SimulatorRunner::sendDue(Clock::time_point now)
{
    // Each answer whose due time has passed is sent once and then erased, even if sendto fails, so
    // a failed send is logged but never retried.
    while (!pending.empty() && pending.begin()->first <= now) {
        const Outgoing& outgoing = pending.begin()->second;
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = interfaceIndexes[outgoing.segment];
        address.sll_halen = 6;
        // The link-layer destination is taken from the frame's own first six bytes, which are its
        // Ethernet destination.
        std::memcpy(address.sll_addr, outgoing.frame.data(), 6);
        if (::sendto(sockets[outgoing.segment], outgoing.frame.data(), outgoing.frame.size(), 0,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): plcsim has one thread
            const char* reason = std::strerror(errno);
            std::cerr << "plcsim: send on " << options.interfaces[outgoing.segment] << " failed: " << reason << "\n";
        }
        pending.erase(pending.begin());
    }
}

// Serves one command per connection, inside the frame loop. The 500 ms timeouts bound how long
// each recv or send can stall frame handling.
void SimulatorRunner::serveControlClient()
{
    const int client = ::accept4(controlSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    setTimeouts(client, 500);
    std::string command;
    char chunk[64];
    while (command.size() < maxCommand && command.find('\n') == std::string::npos) {
        const ssize_t received = ::recv(client, chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        command.append(chunk, static_cast<std::size_t>(received));
    }
    // Cuts the command at its first CR or LF. When neither is present, find_first_of returns npos
    // and min keeps the whole string. Example: "status\r\n" becomes "status".
    command.erase(std::min(command.find_first_of("\r\n"), command.size()));
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::string answer;
    if (command == "status") {
        answer = Json::writeString(writer, simulation.status(Clock::now()));
    } else if (command == "quit") {
        // The loop ends only after the current wake-up has finished, so due answers are still sent
        // once more.
        quitRequested = true;
        answer = "{\"result\": \"stopping\"}";
    } else {
        Json::Value error(Json::objectValue);
        error["error"] = "unknown command (expected status or quit)";
        answer = Json::writeString(writer, error);
    }
    writeAll(client, answer + "\n");
    ::close(client);
}

// Uses one connection per command. Reading stops when the server closes the connection, when a
// recv exceeds the 2 s timeout, or once 16 MiB have been collected.
std::string queryControlSocket(const std::string& path, const std::string& command)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        systemFailure("control socket");
    setTimeouts(fd, 2000);
    const sockaddr_un address = controlAddress(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved and restored because close may change it, and systemFailure reports
        // errno.
        const int error = errno;
        ::close(fd);
        errno = error;
        systemFailure("connect to " + path);
    }
    writeAll(fd, command + "\n");
    std::string answer;
    char chunk[4096];
    // Bounded by the receive time-out and a size limit.
    while (answer.size() < (16u << 20)) {
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(received));
    }
    ::close(fd);
    return answer;
}

} // namespace plcsim
