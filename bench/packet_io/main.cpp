// Sends frames through the raw packet interface over a throw-away veth pair (one end in a network
// namespace of its own) and prints frames per second sent and received, with the management
// filter attached to the receiving interface and without it, and the CPU time each side spends
// per thousand frames. Needs root. Usage: bench_packet_io [frames per run]

#include "bench/support/byte_frame.h"
#include "engine/packet/linux_factory.h"
#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/packet_receiver.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint8_t endMarker = 0xEE;

bool run(const std::string& command)
{
    // std::system returns the shell's exit status, and only status 0 counts as success. Both
    // output streams are discarded, so cleanup commands that fail on parts that were never created
    // stay quiet.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A namespace holding one end of a veth pair; removed again on destruction.
class BenchNetwork {
public:
    // The names carry the process id, so two runs at once do not collide. For example, pid 4242
    // gives namespace plcbench-4242 and links pb4242a and pb4242b.
    BenchNetwork()
        : nsName("plcbench-" + std::to_string(getpid())), outer("pb" + std::to_string(getpid()) + "a"),
          inner("pb" + std::to_string(getpid()) + "b")
    {
        if (!run("ip netns add " + nsName))
            throw std::runtime_error("cannot create network namespace " + nsName);
        // The peer is created directly inside the namespace. IPv6 is switched off on both ends so
        // the kernel sends no IPv6 traffic of its own over the link, which would otherwise reach
        // the receiver beside the benchmark frames.
        if (!run("ip link add " + outer + " type veth peer name " + inner + " netns " + nsName) ||
            !run("sysctl -qw net.ipv6.conf." + outer + ".disable_ipv6=1") ||
            !run("ip netns exec " + nsName + " sysctl -qw net.ipv6.conf." + inner + ".disable_ipv6=1") ||
            !run("ip link set " + outer + " up") || !run("ip -n " + nsName + " link set " + inner + " up")) {
            // A throwing constructor means the destructor never runs, so the partial setup is torn
            // down here before throwing.
            remove();
            throw std::runtime_error("cannot set up veth pair " + outer + "/" + inner);
        }
    }
    ~BenchNetwork() { remove(); }
    BenchNetwork(const BenchNetwork&) = delete;
    BenchNetwork& operator=(const BenchNetwork&) = delete;

    // Creates the interface on the namespace's end (its sockets stay in the namespace).
    std::unique_ptr<IPacketInterface> createInnerInterface() const
    {
        // setns switches only the calling thread's network namespace. The thread's current
        // namespace is opened first so it can go back; sockets created while inside stay in the
        // target namespace.
        const int previous = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/var/run/netns/" + nsName).c_str(), O_RDONLY | O_CLOEXEC);
        if (previous < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter network namespace " + nsName);
        close(target);
        std::unique_ptr<IPacketInterface> created = packetInterfaceFactory().createInterface(inner);
        // If the thread cannot return, later sockets on this thread would be opened in the wrong
        // namespace, so the process stops instead.
        if (setns(previous, CLONE_NEWNET) != 0)
            std::abort();
        close(previous);
        return created;
    }

    const std::string& outerName() const { return outer; }

private:
    void remove() const
    {
        // The namespace is deleted even when deleting the link fails, because the results of both
        // commands are ignored.
        run("ip link del " + outer);
        run("ip netns del " + nsName);
    }

    const std::string nsName;
    const std::string outer;
    const std::string inner;
};

// The frame is 60 bytes with every byte zero except these fields: destination at 0, source at 6,
// the type big-endian at 12–13 and the marker at 14. Type 0x0800, for example, puts 0x08 and 0x00
// into bytes 12 and 13.
ByteFrame frame(const MacAddress& destination, const MacAddress& source, std::uint16_t type, std::uint8_t marker)
{
    std::vector<std::uint8_t> bytes(60, 0);
    destination.copyTo(bytes.data());
    source.copyTo(bytes.data() + 6);
    bytes[12] = static_cast<std::uint8_t>(type >> 8);
    bytes[13] = static_cast<std::uint8_t>(type);
    bytes[14] = marker;
    // For IPv4, byte 14 becomes the version and header-length byte (version 4, 5 words). Byte 23
    // is offset 9 of the IP header, the protocol field, set to 6. The marker is overwritten.
    if (type == 0x0800) {
        bytes[14] = 0x45; // IPv4 header, protocol TCP
        bytes[23] = 6;
    }
    return ByteFrame(std::move(bytes));
}

// Counts frames and notes when the first arrived; the end marker ends the wait.
class CountingReceiver final : public IPacketReceiver {
public:
    // This returns true only for the end frame, which ends the wait in measure. Because frames is
    // incremented first, the end frame is included in the received count.
    bool receive(const MacAddress&, const IPacket& received) override
    {
        // The time is taken on the first arrival, so the receive rate runs from the first frame
        // rather than from thread start.
        if (frames++ == 0)
            firstFrame = std::chrono::steady_clock::now();
        return received.size() > 14 && received.data()[12] == 0x88 && received.data()[14] == endMarker;
    }
    std::size_t frames = 0;
    std::chrono::steady_clock::time_point firstFrame;
};

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so sender and receiver each measure
// their own work.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct RunResult {
    std::size_t sent = 0;
    std::size_t received = 0;
    double sendSeconds = 0;
    double receiveSeconds = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
};

// Sends `count` frames (every `dropEvery`-th one a TCP frame that the filter drops; 0: none).
RunResult measure(IPacketInterface& sender, IPacketInterface& receiver, std::size_t count, std::size_t dropEvery)
{
    // main checks that both address sets are non-empty before this dereference.
    const MacAddress from = *sender.localAddresses().begin();
    const MacAddress to = *receiver.localAddresses().begin();
    const ByteFrame management = frame(to, from, 0x88E1, 1);
    const ByteFrame other = frame(to, from, 0x0800, 1);
    const ByteFrame end = frame(to, from, 0x88E1, endMarker);

    RunResult result;
    std::atomic<bool> sending{true};
    // The lambda captures by reference and writes into result. The main thread reads those fields
    // only after join.
    std::thread receiving([&] {
        CountingReceiver counter;
        const double cpuStart = threadCpuSeconds();
        // Ends at the end marker, or 500 ms after the sender finished if the marker was lost.
        for (int idle = 0; idle < 5;) {
            if (receiver.receive(counter, 100))
                break;
            if (!sending)
                ++idle;
        }
        result.receiverCpu = threadCpuSeconds() - cpuStart;
        result.receiveSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - counter.firstFrame).count();
        result.received = counter.frames;
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // receiver waiting
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        // With dropEvery 2, frames 0, 2, 4 and so on are TCP. For 200000 frames that is 100000 TCP
        // and 100000 management frames.
        const bool drop = dropEvery != 0 && i % dropEvery == 0;
        if (sender.send(from, drop ? other : management))
            ++result.sent;
    }
    result.sendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.senderCpu = threadCpuSeconds() - cpuStart;
    // The end frame goes out after the clocks stop, so it is not in sent or in the send time.
    // sending is cleared only afterwards, so the idle timeout cannot start before the end frame is
    // on its way.
    sender.send(from, end);
    sending = false;
    receiving.join();
    return result;
}

void print(const char* filter, const char* traffic, const RunResult& r)
{
    // CPU seconds times 1e6 gives microseconds, and multiplying by 1000/n scales to a thousand
    // frames. For example, 0.2 s over 200000 frames gives 200000 µs × 0.005 = 1000 µs per 1000.
    const double perThousandSent = r.sent != 0 ? 1000.0 / static_cast<double>(r.sent) : 0;
    const double perThousandReceived = r.received != 0 ? 1000.0 / static_cast<double>(r.received) : 0;
    std::printf("%-8s %-16s %10zu %12.0f %10zu %12.0f %14.1f %14.1f\n", filter, traffic, r.sent,
                static_cast<double>(r.sent) / r.sendSeconds, r.received,
                static_cast<double>(r.received) / r.receiveSeconds, r.senderCpu * 1e6 * perThousandSent,
                r.receiverCpu * 1e6 * perThousandReceived);
}

} // namespace

int main(int argc, char** argv)
{
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_packet_io: needs root to create a network namespace and a veth pair\n");
        return 2;
    }
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    try {
        BenchNetwork network;
        // The filter goes last: its program must outlive the interfaces.
        const std::unique_ptr<IPacketFilter> filter = packetInterfaceFactory().createFilter(veskPacketFilterName);
        const std::unique_ptr<IPacketInterface> sender = packetInterfaceFactory().createInterface(network.outerName());
        const std::unique_ptr<IPacketInterface> receiver = network.createInnerInterface();
        // measure dereferences the first local address of each interface, so both sets must be
        // non-empty.
        if (sender->localAddresses().empty() || receiver->localAddresses().empty() || filter == nullptr)
            throw std::runtime_error("the veth pair is not usable");

        std::printf("bench_packet_io: %zu frames of 60 bytes per run over a veth pair\n", count);
        std::printf("%-8s %-16s %10s %12s %10s %12s %14s %14s\n", "filter", "traffic", "sent", "sent/s", "received",
                    "received/s", "send us/1000", "recv us/1000");
        print("none", "management", measure(*sender, *receiver, count, 0));
        print("none", "half dropped", measure(*sender, *receiver, count, 2));
        // The filter is attached only to the receiving interface and stays attached for both
        // remaining runs.
        receiver->setFilter(*filter);
        print("vesk", "management", measure(*sender, *receiver, count, 0));
        print("vesk", "half dropped", measure(*sender, *receiver, count, 2));
        std::printf(
            "send us/1000: CPU microseconds of the sending thread per 1000 frames sent; recv us/1000: of\n"
            "the receiving thread per 1000 frames received. The sender does not wait for the receiver,\n"
            "so frames beyond what the receiver keeps up with are dropped by the kernel. \"half dropped\":\n"
            "every second frame is IPv4 TCP, which the filter keeps out of the receiving socket.\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_packet_io: %s\n", error.what());
        return 1;
    }
    return 0;
}
