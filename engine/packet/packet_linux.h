#pragma once
// The Linux packet interface: one AF_PACKET raw socket per selected local interface, a
// wake-up pipe for `interrupt`, and the kernel filter attached to every socket.

#include "engine/packet/packet_interface.h"

#include <linux/filter.h>

#include <map>
#include <set>
#include <string>

class CPacketLinux : public IPacketInterface {
public:
    // Use only the named interfaces (none named: every usable Ethernet interface).
    explicit CPacketLinux(const std::set<std::string>& names);
    // Use only interfaces whose MAC address is in the set.
    explicit CPacketLinux(const std::set<MacAddress>& addresses);
    ~CPacketLinux() override;
    CPacketLinux(const CPacketLinux&) = delete;
    CPacketLinux& operator=(const CPacketLinux&) = delete;

    const std::set<MacAddress>& localAddresses() const override { return addresses; }
    bool refresh() override;
    bool send(const MacAddress& from, const IPacket& frame) override;
    bool receive(IPacketReceiver& receiver, std::uint32_t timeoutMs) override;
    int interrupt() override;
    bool setFilter(IPacketFilter& filter) override;

private:
    struct SocketEntry {
        std::string name;
        int index = 0;
        int descriptor = -1;
    };
    using SocketTable = std::map<MacAddress, SocketEntry>;

    struct WaitSet;

    void openPipe();
    void fillWaitSet(WaitSet& waitSet, const std::set<int>& failed) const;
    bool serveReady(const WaitSet& waitSet, IPacketReceiver& receiver, UnknownPacket& packet, std::set<int>& failed,
                    bool& accepted);
    SocketEntry takeOrOpenSocket(SocketTable& oldTable, const MacAddress& address, const std::string& name, int index);

    std::set<std::string> selectedNames;
    std::set<MacAddress> selectedAddresses;
    std::set<MacAddress> addresses;
    SocketTable sockets;
    int pipeRead = -1;
    int pipeWrite = -1;
    sock_fprog filterProgram{0, nullptr};
};
