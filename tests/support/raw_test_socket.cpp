/*
 * Opens a raw packet socket on one named interface that receives frames of every protocol. The
 * constructor resolves the name to an index, opens the socket and binds it, throwing on each
 * failure. send writes a frame as given to that interface; receive waits with poll and skips
 * frames the host itself sent; drain calls receive with no wait until nothing is left.
 */
#include "support/raw_test_socket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

RawTestSocket::RawTestSocket(const std::string& interfaceName)
{
    index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (index == 0)
        throw std::runtime_error("no interface " + interfaceName);
    // ETH_P_ALL, in network byte order, asks for frames of every protocol.
    descriptor = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (descriptor < 0)
        throw std::runtime_error("cannot open a packet socket on " + interfaceName);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = index;
    // Binding to the index limits reception to this interface.
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        close(descriptor);
        throw std::runtime_error("cannot bind a packet socket to " + interfaceName);
    }
}

RawTestSocket::~RawTestSocket()
{
    close(descriptor);
}

bool RawTestSocket::send(const std::vector<std::uint8_t>& frame) const
{
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = index;
    // With SOCK_RAW the frame must already carry its Ethernet header; only the interface index
    // chooses where it goes.
    address.sll_halen = ETH_ALEN;
    return sendto(descriptor, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(frame.size());
}

// Frames this socket's own interface sent are skipped.
std::optional<std::vector<std::uint8_t>> RawTestSocket::receive(int timeoutMs) const
{
    for (;;) {
        pollfd waitFor{descriptor, POLLIN, 0};
        // The time-out applies to each poll, so every skipped outgoing frame restarts the wait; a
        // zero return (time-out) or an error gives nothing.
        if (poll(&waitFor, 1, timeoutMs) <= 0)
            return std::nullopt;
        // 65536 bytes fit any frame; the buffer is cut to the received length below.
        std::vector<std::uint8_t> frame(65536);
        sockaddr_ll source{};
        socklen_t sourceLength = sizeof source;
        const ssize_t length =
            recvfrom(descriptor, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (length < 0)
            return std::nullopt;
        // PACKET_OUTGOING marks frames sent from this host on the interface, so the test sees only
        // what the other end sends.
        if (source.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame.resize(static_cast<std::size_t>(length));
        return frame;
    }
}

void RawTestSocket::drain() const
{
    // receive(0) returns nothing as soon as no frame is waiting.
    while (receive(0)) {
    }
}
