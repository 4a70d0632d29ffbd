#include "engine/packet/packet_linux.h"

#include "common/logging.h"
#include "engine/packet/interface_list.h"
#include "engine/packet/interface_selection.h"
#include "engine/packet/packet_filter.h"
#include "engine/packet/packet_receiver_interface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t minimumFrameLength = 60;
constexpr std::size_t headerLength = ETH_HLEN;
constexpr std::size_t interruptReadSize = 10;

std::uint64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

sockaddr_ll linkAddress(std::uint16_t protocolInNetworkOrder, int index, const std::uint8_t* destination)
{
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = protocolInNetworkOrder;
    address.sll_ifindex = index;
    address.sll_halen = MacAddress::length;
    std::memcpy(address.sll_addr, destination, MacAddress::length);
    return address;
}

void attachFilter(int descriptor, const sock_fprog& filter)
{
    if (setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) < 0)
        perror("[CPacketLinux] setsockopt call failed");
}

// Reads one frame into `packet`. Frames too short for an Ethernet header or too long for the
// buffer are dropped with one warning (size 0). False when the read itself failed.
bool readFrame(int descriptor, const std::string& interfaceName, UnknownPacket& packet)
{
    sockaddr_ll source{};
    socklen_t sourceLength = sizeof source;
    const ssize_t length = recvfrom(descriptor, packet.writableData(), UnknownPacket::bufferSize, MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (length < 0) {
        perror("[CPacketLinux] recvfrom failed");
        return false;
    }
    const auto frameLength = static_cast<std::size_t>(length);
    packet.setSize(0);
    if (frameLength < headerLength)
        LOG_WARNING({"event", "Runt frame dropped"}, {"interface", interfaceName}, {"length", frameLength});
    else if (frameLength > UnknownPacket::bufferSize)
        LOG_WARNING({"event", "Oversize frame dropped"}, {"interface", interfaceName}, {"length", frameLength});
    else
        packet.setSize(frameLength);
    return true;
}

// The kernel reports "network down" once more to the first send after an interface came back up
// (the error stays pending on the socket); such a send is repeated once after clearing it.
bool sendFrame(int descriptor, const std::uint8_t* bytes, std::size_t length, const sockaddr_ll& address)
{
    const auto* target = reinterpret_cast<const sockaddr*>(&address);
    if (sendto(descriptor, bytes, length, 0, target, sizeof address) >= 0)
        return true;
    int pendingError = 0;
    socklen_t errorLength = sizeof pendingError;
    if (errno != ENETDOWN || getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pendingError, &errorLength) < 0 ||
        pendingError == 0) {
        return false;
    }
    return sendto(descriptor, bytes, length, 0, target, sizeof address) >= 0;
}

// Room for the answers of one discovery burst even when a host on the segment floods it with forged answers
// (some 2000 frames of about 1.3 kB each in the kernel's accounting): with the default buffer of some 200 kB
// the kernel would drop the real answers that arrive amid them. Beyond what the system allows an
// unprivileged socket, the forced form is tried (it needs CAP_NET_ADMIN); failing both, the default stays.
void reserveReceiveBuffer(int descriptor)
{
    const int bytes = 4 * 1024 * 1024;
    if (setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        (void)setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// A raw socket that receives every protocol on one interface only, with the filter (if any)
// attached before the binding lets the first frame in; negative on failure.
int openPacketSocket(int index, const sock_fprog& filter)
{
    const int descriptor = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        perror("[CPacketLinux] socket call failed");
        return descriptor;
    }
    if (filter.len != 0)
        attachFilter(descriptor, filter);
    reserveReceiveBuffer(descriptor);
    const sockaddr_ll address = linkAddress(htons(ETH_P_ALL), index, broadcastMac.data());
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        close(descriptor);
        perror("[CPacketLinux] bind call failed");
        return -1;
    }
    return descriptor;
}

} // namespace

CPacketLinux::CPacketLinux(const std::set<std::string>& names) : selectedNames(names)
{
    openPipe();
    CPacketLinux::refresh();
}

CPacketLinux::CPacketLinux(const std::set<MacAddress>& addressSet) : selectedAddresses(addressSet)
{
    openPipe();
    CPacketLinux::refresh();
}

CPacketLinux::~CPacketLinux()
{
    for (auto& [address, entry] : sockets) {
        if (entry.descriptor >= 0)
            close(entry.descriptor);
        entry.descriptor = -1;
    }
    if (pipeRead >= 0)
        close(pipeRead);
    if (pipeWrite >= 0)
        close(pipeWrite);
}

// Both ends are non-blocking: an `interrupt` from another thread must never block on a full
// pipe, and draining it must never block the receive loop.
void CPacketLinux::openPipe()
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) < 0) {
        perror("[CPacketLinux] pipe");
        return;
    }
    pipeRead = ends[0];
    pipeWrite = ends[1];
}

bool CPacketLinux::refresh()
{
    addresses.clear();
    SocketTable newTable;
    for (const SelectedInterface& selected : selectInterfaces(readInterfaceList(), selectedNames, selectedAddresses)) {
        addresses.insert(selected.address);
        newTable[selected.address] = takeOrOpenSocket(sockets, selected.address, selected.name, selected.index);
    }
    for (auto& [address, entry] : sockets) {
        if (entry.descriptor >= 0)
            close(entry.descriptor);
    }
    sockets = std::move(newTable);
    return true;
}

// Keeps the open socket of an interface whose name and index are unchanged.
CPacketLinux::SocketEntry CPacketLinux::takeOrOpenSocket(SocketTable& oldTable, const MacAddress& address,
                                                         const std::string& name, int index)
{
    auto old = oldTable.find(address);
    if (old != oldTable.end() && old->second.name == name && old->second.index == index) {
        SocketEntry kept = old->second;
        oldTable.erase(old);
        return kept;
    }
    return SocketEntry{name, index, openPacketSocket(index, filterProgram)};
}

bool CPacketLinux::send(const MacAddress& from, const IPacket& frame)
{
    auto entry = sockets.find(from);
    if (entry == sockets.end())
        return false;
    const std::size_t length = frame.size();
    if (frame.data() == nullptr || length < headerLength) {
        LOG_WARNING({"event", "Frame too short to send"}, {"length", length});
        return false;
    }
    std::uint16_t protocol = 0;
    std::memcpy(&protocol, frame.data() + 12, sizeof protocol);
    const sockaddr_ll address = linkAddress(protocol, entry->second.index, frame.data());

    std::uint8_t padded[minimumFrameLength] = {};
    const std::uint8_t* bytes = frame.data();
    std::size_t sendLength = length;
    if (length < minimumFrameLength) {
        std::memcpy(padded, frame.data(), length);
        bytes = padded;
        sendLength = minimumFrameLength;
    }
    if (!sendFrame(entry->second.descriptor, bytes, sendLength, address)) {
        perror("[CPacketLinux] send raw packet");
        return false;
    }
    return true;
}

// The descriptors one round of `receive` waits on: the usable sockets in address order, then the
// read end of the wake-up pipe.
struct CPacketLinux::WaitSet {
    std::vector<pollfd> descriptors;
    std::vector<const SocketTable::value_type*> entries;
};

void CPacketLinux::fillWaitSet(WaitSet& waitSet, const std::set<int>& failed) const
{
    waitSet.descriptors.clear();
    waitSet.entries.clear();
    for (const auto& entry : sockets) {
        if (entry.second.descriptor >= 0 && failed.count(entry.second.descriptor) == 0) {
            waitSet.descriptors.push_back({entry.second.descriptor, POLLIN, 0});
            waitSet.entries.push_back(&entry);
        }
    }
    if (pipeRead >= 0)
        waitSet.descriptors.push_back({pipeRead, POLLIN, 0});
}

// Serves one ready descriptor: reads one frame from the first ready socket and hands it to the
// receiver (its answer goes to `accepted`), or, when no socket is ready, drains the wake-up pipe.
// Returns true when the wait was interrupted.
bool CPacketLinux::serveReady(const WaitSet& waitSet, IPacketReceiver& receiver, UnknownPacket& packet,
                              std::set<int>& failed, bool& accepted)
{
    for (std::size_t i = 0; i < waitSet.entries.size(); ++i) {
        if (waitSet.descriptors[i].revents == 0)
            continue;
        // A copy: the receiver may refresh this interface, which rebuilds the socket table.
        const MacAddress arrivedOn = waitSet.entries[i]->first;
        const SocketEntry& entry = waitSet.entries[i]->second;
        if (!readFrame(entry.descriptor, entry.name, packet))
            failed.insert(entry.descriptor);
        else if (packet.size() != 0)
            accepted = receiver.receive(arrivedOn, packet);
        return false;
    }
    if (pipeRead < 0 || waitSet.descriptors.back().revents == 0)
        return false;
    char drained[interruptReadSize];
    [[maybe_unused]] const ssize_t drainedBytes = read(pipeRead, drained, sizeof drained);
    return true;
}

bool CPacketLinux::receive(IPacketReceiver& receiver, std::uint32_t timeoutMs)
{
    UnknownPacket packet;
    const bool unlimited = timeoutMs == waitWithoutLimit;
    const std::uint64_t start = monotonicMilliseconds();
    std::uint64_t elapsed = 0;
    bool result = false;
    // Sockets whose read failed sit out the rest of this wait, so an error cannot spin the loop.
    std::set<int> failed;
    WaitSet waitSet;
    for (;;) {
        fillWaitSet(waitSet, failed);
        const int waitMs = unlimited ? -1 : static_cast<int>(std::min<std::uint64_t>(timeoutMs - elapsed, INT_MAX));
        const int ready = poll(waitSet.descriptors.data(), waitSet.descriptors.size(), waitMs);
        const bool interrupted = ready > 0 && serveReady(waitSet, receiver, packet, failed, result);
        if (!unlimited)
            elapsed = monotonicMilliseconds() - start;
        if (interrupted || result || (!unlimited && elapsed >= timeoutMs))
            return result;
    }
}

int CPacketLinux::interrupt()
{
    const char wakeUp = 1;
    return static_cast<int>(write(pipeWrite, &wakeUp, 1));
}

bool CPacketLinux::setFilter(IPacketFilter& filter)
{
    const std::unique_ptr<IPacketFilter> view = filter.queryInterface(FilterForm::bpfInstructions);
    const auto* program = dynamic_cast<const IPacketFilterBpfInstructions*>(view.get());
    if (program == nullptr)
        return false;
    std::uint16_t count = 0;
    const sock_filter* instructions = program->instructions(count);
    // The kernel copies the program on attach and never writes through this pointer.
    filterProgram.len = count;
    filterProgram.filter = const_cast<sock_filter*>(instructions);
    if (filterProgram.len == 0)
        return true;
    for (const auto& [address, entry] : sockets) {
        if (entry.descriptor >= 0)
            attachFilter(entry.descriptor, filterProgram);
    }
    return true;
}
