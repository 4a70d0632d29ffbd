#pragma once
// The simulator's adapters on the far end of a veth pair: a thread in the test plays an
// in-process plcsim simulation on a raw packet socket inside the test namespace, while the
// code under test talks to it through a real packet socket on the outer end. Tests look at the
// simulated adapters under the bed's lock. The thread stops and the socket closes when the bed
// is destroyed; the namespace and the pair belong to the VethNamespace fixture.

#include "support/veth_namespace.h"
#include "tools/plcsim/simulation.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

class SimulatorBed {
public:
    SimulatorBed(const VethNamespace& network, const std::string& scenarioJson)
        : simulation(plcsim::parseScenario(scenarioJson), plcsim::Clock::now())
    {
        network.inside([&] { openSocket(network.innerName()); });
        worker = std::thread([this] { serve(); });
    }
    ~SimulatorBed()
    {
        stopping = true;
        worker.join();
        ::close(socketFd);
    }
    SimulatorBed(const SimulatorBed&) = delete;
    SimulatorBed& operator=(const SimulatorBed&) = delete;

    // Runs `look` on the adapter with this MAC text while the simulation stands still.
    template <typename Look>
    auto withAdapter(const std::string& macText, Look&& look)
    {
        plcsim::Mac mac{};
        if (!plcsim::parseMacText(macText, mac))
            throw std::invalid_argument("bad MAC text " + macText);
        std::lock_guard<std::mutex> lock(mutex);
        plcsim::SimAdapter* adapter = simulation.segment(0).find(mac);
        if (adapter == nullptr)
            throw std::invalid_argument("no simulated adapter " + macText);
        return look(*adapter);
    }

private:
    static constexpr int pollMs = 5;

    void openSocket(const std::string& interfaceName)
    {
        const unsigned index = if_nametoindex(interfaceName.c_str());
        socketFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (index == 0 || socketFd < 0)
            fail("cannot open a packet socket on " + interfaceName);
        interfaceIndex = static_cast<int>(index);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = interfaceIndex;
        packet_mreq membership{};
        membership.mr_ifindex = interfaceIndex;
        membership.mr_type = PACKET_MR_PROMISC;
        if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            setsockopt(socketFd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            fail("cannot bind the packet socket on " + interfaceName);
        // Frames sent from this end (the simulation's answers, or a hostile station's beside it) are not copied here,
        // and the socket holds a burst of requests for addresses that are no adapter's (a real adapter drops them
        // in its hardware; this socket sees every frame).
        const int ignore = 1;
        (void)setsockopt(socketFd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
        const int bufferBytes = 4 * 1024 * 1024;
        (void)setsockopt(socketFd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes);
    }

    [[noreturn]] void fail(const std::string& what)
    {
        if (socketFd >= 0)
            ::close(socketFd);
        throw std::runtime_error(what);
    }

    void serve()
    {
        while (!stopping) {
            pollfd watched{socketFd, POLLIN, 0};
            ::poll(&watched, 1, pollMs);
            std::lock_guard<std::mutex> lock(mutex);
            receiveAll();
            sendDue();
        }
    }

    void receiveAll()
    {
        std::uint8_t buffer[2048];
        for (int frames = 0; frames < 64; ++frames) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received =
                ::recvfrom(socketFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0)
                return;
            if (from.sll_pkttype == PACKET_OUTGOING || !forAnAdapter(buffer))
                continue;
            for (plcsim::Outgoing& out : simulation.receive(
                     0, plcsim::FrameView(buffer, static_cast<std::size_t>(received)), plcsim::Clock::now()))
                pending.emplace(out.due, std::move(out.frame));
        }
    }

    // Group frames, and unicast frames to an adapter of the simulation (or to the local-management address): what
    // a real adapter's hardware would let in.
    bool forAnAdapter(const std::uint8_t* frame)
    {
        plcsim::Mac destination{};
        std::copy(frame, frame + 6, destination.begin());
        static const plcsim::Mac localManagement{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
        return (destination[0] & 0x01) != 0 || destination == localManagement ||
               simulation.segment(0).find(destination) != nullptr;
    }

    void sendDue()
    {
        const auto now = plcsim::Clock::now();
        while (!pending.empty() && pending.begin()->first <= now) {
            const plcsim::Bytes& frame = pending.begin()->second;
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_ifindex = interfaceIndex;
            address.sll_halen = 6;
            std::memcpy(address.sll_addr, frame.data(), 6);
            ::sendto(socketFd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address);
            pending.erase(pending.begin());
        }
    }

    std::mutex mutex;
    plcsim::Simulation simulation;
    std::multimap<plcsim::Clock::time_point, plcsim::Bytes> pending;
    int socketFd = -1;
    int interfaceIndex = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
};
