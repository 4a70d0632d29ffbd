/*
 * Simulates a packet network in memory: sent frames are recorded and queued frames are delivered
 * in order of due time on a wrapping millisecond clock. send records a frame and queues whatever
 * the responder answers, and inject queues frames directly; both go through queue, which stamps a
 * due time and a sequence number. receive asks earliestDue for the next frame due within its
 * time-out, reaches that time with waitUntil (moving ManualClock, or sleeping), and hands frames
 * to the receiver until one is accepted. interrupt sets a shared atomic flag and wakes the sleep;
 * receive consumes the flag.
 */
#include "support/memory_packet_interface.h"

#include "engine/packet/packet_filter.h"
#include "engine/tasks/ms_counter.h"
#include "engine/tasks/packet_receiver.h"
#include "support/manual_clock.h"

#include <algorithm>
#include <chrono>

namespace {

// Signed distance from `from` to `to` on the wrapping millisecond clock.
std::int64_t distance(std::uint32_t from, std::uint32_t to)
{
    // The cast to 32 bits makes the distance correct across the wrap: from 0xFFFFFFF0 to 0x10
    // gives +32; distances hold within about 24 days either way.
    return static_cast<std::int32_t>(to - from);
}

} // namespace

MemoryPacketInterface::MemoryPacketInterface(std::set<MacAddress> localAddressSet, ClockMode mode)
    : clockMode(mode), addresses(std::move(localAddressSet))
{}

std::uint32_t MemoryPacketInterface::now() const
{
    return clockMode == ClockMode::manual ? ManualClock::current() : MSCounter().now();
}

std::size_t MemoryPacketInterface::queuedFrames() const
{
    return queued.size();
}

void MemoryPacketInterface::inject(const MacAddress& interfaceAddress, std::vector<std::uint8_t> frame,
                                   std::uint32_t delayMs)
{
    queue(interfaceAddress, std::move(frame), delayMs);
}

void MemoryPacketInterface::queue(const MacAddress& interfaceAddress, std::vector<std::uint8_t> frame,
                                  std::uint32_t delayMs)
{
    // The sequence breaks ties between frames due in the same millisecond, so the one queued first
    // is delivered first.
    queued.push_back(QueuedFrame{now() + delayMs, nextSequence++, interfaceAddress, std::move(frame)});
}

bool MemoryPacketInterface::send(const MacAddress& from, const IPacket& frame)
{
    // A frame from an unknown address, or any frame while sendFails is set, is neither recorded
    // nor shown to the responder.
    if (addresses.count(from) == 0 || sendFails)
        return false;
    // Recorded before the responder runs, so the responder sees it as sent.back() with its send
    // time, and answers are due relative to that time.
    sent.push_back(SentFrame{from, std::vector<std::uint8_t>(frame.data(), frame.data() + frame.size()), now()});
    if (responder) {
        for (ScriptedAnswer& answer : responder(sent.back()))
            queue(answer.interfaceAddress.value_or(from), std::move(answer.bytes), answer.delayMs);
    }
    return true;
}

// The earliest queued frame due within the wait that began at `start`, or end().
std::deque<MemoryPacketInterface::QueuedFrame>::iterator MemoryPacketInterface::earliestDue(std::uint32_t start,
                                                                                            std::uint32_t timeoutMs)
{
    // Ordering by distance from start rather than by raw dueMs keeps the wrap from reordering
    // frames: with start 0xFFFFFFF0, due 0xFFFFFFF8 (distance 8) comes before due 0x10 (distance
    // 32), and frames already overdue come first.
    auto earliest = std::min_element(queued.begin(), queued.end(), [start](const QueuedFrame& a, const QueuedFrame& b) {
        const auto dueA = distance(start, a.dueMs);
        const auto dueB = distance(start, b.dueMs);
        return dueA != dueB ? dueA < dueB : a.sequence < b.sequence;
    });
    // A frame due after start plus the time-out stays queued; waitWithoutLimit accepts any due
    // time.
    if (earliest != queued.end() && timeoutMs != waitWithoutLimit &&
        distance(start, earliest->dueMs) > static_cast<std::int64_t>(timeoutMs))
        return queued.end();
    return earliest;
}

// Manual mode: moves the clock forward to `targetMs`. Real-time mode: sleeps until then or until
// `interrupt` is called.
void MemoryPacketInterface::waitUntil(std::uint32_t targetMs)
{
    const std::uint32_t current = now();
    // A target at or before the current reading needs no wait, so overdue frames go out at once.
    if (distance(current, targetMs) <= 0)
        return;
    if (clockMode == ClockMode::manual) {
        ManualClock::set(targetMs);
        return;
    }
    std::unique_lock<std::mutex> lock(wakeMutex);
    // The predicate ends the wait early on interrupt and absorbs spurious wake-ups; the flag is
    // left set for receive to consume.
    wake.wait_for(lock, std::chrono::milliseconds(targetMs - current), [this] { return interrupted.load(); });
}

bool MemoryPacketInterface::receive(IPacketReceiver& receiver, std::uint32_t timeoutMs)
{
    // One start for the whole call: delivering a frame does not restart the time-out.
    const std::uint32_t start = now();
    bool result = false;
    for (;;) {
        if (interrupted.exchange(false))
            return result;
        auto next = earliestDue(start, timeoutMs);
        if (next == queued.end()) {
            // With nothing due in the window, the rest of the time-out passes, which in manual
            // mode jumps the clock to start plus timeoutMs; with waitWithoutLimit it returns at
            // once.
            if (timeoutMs != waitWithoutLimit)
                waitUntil(start + timeoutMs);
            // Drops an interrupt that arrived during that last wait.
            interrupted.store(false);
            return result;
        }
        waitUntil(next->dueMs);
        if (interrupted.exchange(false))
            return result;
        const UnknownPacket packet(next->bytes.data(), next->bytes.size());
        const MacAddress interfaceAddress = next->interfaceAddress;
        // The frame leaves the queue and counts as delivered before the receiver sees it, whatever
        // the receiver returns.
        queued.erase(next);
        ++delivered;
        result = receiver.receive(interfaceAddress, packet);
        // A receiver that declines the frame lets the loop look for the next one in the same
        // window.
        if (result)
            return true;
    }
}

int MemoryPacketInterface::interrupt()
{
    {
        // Setting the flag under the mutex means a waiter cannot check the predicate and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(wakeMutex);
        interrupted.store(true);
    }
    wake.notify_all();
    return 1;
}

bool MemoryPacketInterface::setFilter(IPacketFilter& filter)
{
    // A filter without a BPF-instruction form leaves the recorded count unchanged and the call
    // returns false.
    const std::unique_ptr<IPacketFilter> view = filter.queryInterface(FilterForm::bpfInstructions);
    const auto* program = dynamic_cast<const IPacketFilterBpfInstructions*>(view.get());
    if (program != nullptr)
        program->instructions(filterInstructions);
    return program != nullptr;
}
