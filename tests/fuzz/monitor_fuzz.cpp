// Drives a network monitor with every discovery road switched on through a sequence of received
// frames and ticks taken from the input, then checks what it keeps: remote lists in MAC order
// without the local device itself, and every bound on devices per interface.
//
// Input: records of one operation byte, a 16-bit little-endian length and that many bytes. An
// even operation byte delivers the bytes as a frame (with bit 1 set, addressed to the interface);
// an odd one runs one monitor step.
#include "engine/monitor/vesk_monitor.h"
#include "tests/fuzz/frame_view.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const MacAddress interfaceAddress{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};

class CSilentInterface : public IPacketInterface {
public:
    const std::set<MacAddress>& localAddresses() const override { return addresses; }
    bool refresh() override { return true; }
    bool send(const MacAddress&, const IPacket& frame) override { return frame.size() > 0; }
    bool receive(IPacketReceiver&, std::uint32_t) override { return false; }
    int interrupt() override { return 0; }
    bool setFilter(IPacketFilter&) override { return true; }

private:
    std::set<MacAddress> addresses{interfaceAddress};
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkRecords(const CVeskMonitor& monitor)
{
    check(monitor.localDevices().size() <= CVeskMonitor::maxDevicesPerAdapter);
    for (const LocalDeviceRecord& local : monitor.localDevices()) {
        check(local.remotes.size() <= CVeskMonitor::maxRemotesPerLocal);
        for (const auto& [mac, remote] : local.remotes) {
            check(mac == remote.info.mac);
            check(mac != local.info.mac);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CSilentInterface net;
    VeskMonitorSettings settings;
    settings.technologyMask = 0x7F8; // every road, no early stop
    settings.packetInterface = &net;
    settings.lcmpPassword = "Tq7wXbe4KuLs9pRfzN2";
    CVeskMonitor monitor(settings);
    monitor.attachDispatchers();
    monitor.run();
    std::vector<std::uint8_t> frame;
    for (std::size_t at = 0; at + 3 <= size;) {
        const std::uint8_t operation = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const std::uint8_t* bytes = data + at + 3;
        at += 3 + length;
        if (operation & 1) {
            monitor.run();
            continue;
        }
        frame.assign(bytes, bytes + length);
        if ((operation & 2) && frame.size() >= 6)
            interfaceAddress.copyTo(frame.data());
        monitor.receiver()->receive(interfaceAddress, CFrameView(frame.data(), frame.size()));
    }
    checkRecords(monitor);
    return 0;
}
