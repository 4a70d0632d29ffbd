#pragma once
// An in-memory IPacketInterface for unit tests of tasks, dispatchers and the monitor.
//
// - Every frame given to `send` is recorded (source address, bytes as given, clock reading).
// - A responder callback scripts the other side: it sees each sent frame and returns the answer
//   frames it causes, each with a delay and the local interface it arrives on.
// - `inject` queues a frame that arrives without a request (a broadcast from an adapter, noise).
// - Time: in manual mode (the default) the interface runs on ManualClock and never sleeps:
//   `receive` delivers the frames due within its time-out, moving the clock to each frame's
//   arrival, and otherwise moves the clock on by the whole time-out. Pair it with
//   CBasicPacketTaskRunner<ManualClock> and CPacketTaskScheduler<ManualClock, ...>.
//   In real-time mode it uses MSCounter and really waits (for code that uses CPacketTaskRunner).
// - `receive` with `waitWithoutLimit` and nothing queued returns at once (in manual mode, and in
//   real-time mode when nothing is pending): nothing else could ever arrive in a unit test.
// - `interrupt` may be called from another thread; `release` does nothing (the test owns it).
//
// Example:
//     MemoryPacketInterface net({localMac});
//     net.setResponder([&](const SentFrame& sent) {
//         return std::vector<ScriptedAnswer>{{confirmationFor(sent.bytes), 10}};
//     });

#include "engine/packet/packet_interface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct SentFrame {
    MacAddress from;
    std::vector<std::uint8_t> bytes;
    std::uint32_t atMs = 0;
};

struct ScriptedAnswer {
    ScriptedAnswer(std::vector<std::uint8_t> frame, std::uint32_t delay = 0,
                   std::optional<MacAddress> arrivesOn = std::nullopt)
        : bytes(std::move(frame)), delayMs(delay), interfaceAddress(arrivesOn)
    {}

    std::vector<std::uint8_t> bytes;
    std::uint32_t delayMs;
    // The local interface the answer arrives on; unset: the interface the request left from.
    std::optional<MacAddress> interfaceAddress;
};

using PacketResponder = std::function<std::vector<ScriptedAnswer>(const SentFrame& sent)>;

class MemoryPacketInterface : public IPacketInterface {
public:
    enum class ClockMode { manual, realTime };

    explicit MemoryPacketInterface(std::set<MacAddress> localAddressSet, ClockMode mode = ClockMode::manual);

    void setResponder(PacketResponder callback) { responder = std::move(callback); }
    // Queues a frame arriving on local interface `interfaceAddress` after `delayMs`.
    void inject(const MacAddress& interfaceAddress, std::vector<std::uint8_t> frame, std::uint32_t delayMs = 0);
    void setLocalAddresses(std::set<MacAddress> localAddressSet) { addresses = std::move(localAddressSet); }
    // Makes every later `send` fail (as a socket whose interface went away would).
    void setSendFails(bool fails) { sendFails = fails; }

    const std::vector<SentFrame>& sentFrames() const { return sent; }
    void clearSentFrames() { sent.clear(); }
    std::size_t queuedFrames() const;
    std::size_t deliveredFrames() const { return delivered; }
    // Instruction count of the program given to the last successful `setFilter` (0: none).
    std::uint16_t filterInstructionCount() const { return filterInstructions; }
    std::uint32_t now() const;

    const std::set<MacAddress>& localAddresses() const override { return addresses; }
    bool refresh() override { return true; }
    bool send(const MacAddress& from, const IPacket& frame) override;
    bool receive(IPacketReceiver& receiver, std::uint32_t timeoutMs) override;
    int interrupt() override;
    bool setFilter(IPacketFilter& filter) override;

private:
    struct QueuedFrame {
        std::uint32_t dueMs;
        std::uint64_t sequence;
        MacAddress interfaceAddress;
        std::vector<std::uint8_t> bytes;
    };

    void queue(const MacAddress& interfaceAddress, std::vector<std::uint8_t> frame, std::uint32_t delayMs);
    std::deque<QueuedFrame>::iterator earliestDue(std::uint32_t start, std::uint32_t timeoutMs);
    void waitUntil(std::uint32_t targetMs);

    ClockMode clockMode;
    std::set<MacAddress> addresses;
    PacketResponder responder;
    std::vector<SentFrame> sent;
    std::deque<QueuedFrame> queued;
    std::uint64_t nextSequence = 0;
    std::size_t delivered = 0;
    bool sendFails = false;
    std::uint16_t filterInstructions = 0;

    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> interrupted{false};
};
