#pragma once
// A hostile host on a simulated powerline segment: it answers every HomePlug AV version broadcast it sees
// with version confirmations from `stations` made-up source addresses (02:66:...), half of them 5 ms and half
// 20 ms after the broadcast, and answers nothing else. It runs on a thread of its own on a raw packet socket
// that the caller opened on the segment's simulator-side interface (inside the simulator's namespace, so the
// frames reach the program under test like the simulator's). The thread stops and the socket closes when the
// station is destroyed.
//
//     HostileStation station(HostileStation::openSocket("plcs0"), 2000);   // called inside the namespace

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class HostileStation {
public:
    struct Socket {
        int fd;
        int interfaceIndex;
    };

    // A raw socket on the interface, seeing every frame; throws when it cannot be opened.
    static Socket openSocket(const std::string& interfaceName)
    {
        const unsigned index = if_nametoindex(interfaceName.c_str());
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(index);
        if (index == 0 || fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot open a packet socket on " + interfaceName);
        }
        return Socket{fd, static_cast<int>(index)};
    }

    HostileStation(Socket socket, std::uint32_t stationCount)
        : station(socket), stations(stationCount), worker([this] { serve(); })
    {}
    ~HostileStation()
    {
        stopping = true;
        worker.join();
        ::close(station.fd);
    }
    HostileStation(const HostileStation&) = delete;
    HostileStation& operator=(const HostileStation&) = delete;

    // Broadcasts answered and made-up answers sent so far.
    std::uint64_t broadcastsAnswered() const { return broadcasts; }
    std::uint64_t answersSent() const { return sent; }

private:
    using Clock = std::chrono::steady_clock;

    struct Burst {
        Clock::time_point due;
        std::array<std::uint8_t, 6> to;
        std::uint32_t first, count;
    };

    void serve()
    {
        while (!stopping) {
            pollfd watched{station.fd, POLLIN, 0};
            ::poll(&watched, 1, 1);
            readBroadcasts();
            sendDue();
        }
    }

    void readBroadcasts()
    {
        std::uint8_t frame[2048];
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length =
                ::recvfrom(station.fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 0)
                return;
            const bool versionBroadcast = from.sll_pkttype != PACKET_OUTGOING && length >= 20 &&
                                          std::memcmp(frame, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0 && frame[12] == 0x88 &&
                                          frame[13] == 0xE1 && frame[15] == 0x00 && frame[16] == 0xA0;
            if (!versionBroadcast)
                continue;
            ++broadcasts;
            std::array<std::uint8_t, 6> requester{};
            std::memcpy(requester.data(), frame + 6, 6);
            const auto now = Clock::now();
            bursts.push_back({now + std::chrono::milliseconds(5), requester, 0, stations / 2});
            bursts.push_back({now + std::chrono::milliseconds(20), requester, stations / 2, stations - stations / 2});
        }
    }

    void sendDue()
    {
        while (!bursts.empty() && bursts.front().due <= Clock::now()) {
            const Burst burst = bursts.front();
            bursts.pop_front();
            for (std::uint32_t i = burst.first; i < burst.first + burst.count; ++i)
                sendAnswer(burst.to, i);
        }
    }

    // A Thunder version confirmation (device identifier 3) from made-up station `i`.
    void sendAnswer(const std::array<std::uint8_t, 6>& to, std::uint32_t i)
    {
        static const char version[] = "INT6000-MAC-4-1-4102-00-3679-1-FINAL";
        std::vector<std::uint8_t> frame(313, 0);
        std::memcpy(frame.data(), to.data(), 6);
        const std::uint8_t source[6] = {0x02,
                                        0x66,
                                        0x00,
                                        static_cast<std::uint8_t>(i >> 16),
                                        static_cast<std::uint8_t>(i >> 8),
                                        static_cast<std::uint8_t>(i)};
        std::memcpy(frame.data() + 6, source, 6);
        frame[12] = 0x88;
        frame[13] = 0xE1;
        frame[15] = 0x01;
        frame[16] = 0xA0;
        frame[17] = 0x00;
        frame[18] = 0xB0;
        frame[19] = 0x52;
        frame[21] = 3;
        frame[22] = sizeof version - 1;
        std::memcpy(frame.data() + 23, version, sizeof version - 1);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = station.interfaceIndex;
        address.sll_halen = 6;
        std::memcpy(address.sll_addr, to.data(), 6);
        if (::sendto(station.fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address) > 0)
            ++sent;
    }

    Socket station;
    std::uint32_t stations;
    std::deque<Burst> bursts;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> broadcasts{0};
    std::atomic<std::uint64_t> sent{0};
    std::thread worker;
};
