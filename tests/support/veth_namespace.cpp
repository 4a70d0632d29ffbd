/*
 * Creates and removes a throw-away network namespace with a veth pair by running the `ip` command
 * through the shell, and moves the calling thread into that namespace with setns. The constructor
 * first deletes namespaces left by dead test processes. It then builds names from the process id
 * and a per-process counter, creates the namespace and the pair, turns IPv6 off on both ends and
 * brings them up. A failed step undoes what was made and throws. Entered keeps a descriptor of the
 * thread's previous namespace so its destructor can switch back; inside() wraps one action in it,
 * as innerAddress and disableIpv6 do for the inner end.
 */
#include "support/veth_namespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// Numbers the networks of this process so that two VethNamespace objects never share names; it is
// atomic so that concurrent constructions each get their own number.
std::atomic<int> networksCreated{0};

bool runQuietly(const std::string& command)
{
    // Output and errors are thrown away; true only when the shell command exits with status 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

MacAddress interfaceMacAddress(const std::string& interfaceName)
{
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return {};
    ifreq request{};
    // Copies at most IFNAMSIZ-1 bytes into the zero-initialised request, so a longer name is cut
    // but stays terminated.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    MacAddress address;
    // When the ioctl fails, the default MacAddress is returned, which is the zero address the
    // header promises for an unknown interface.
    if (ioctl(descriptor, SIOCGIFHWADDR, &request) == 0)
        address = MacAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data));
    close(descriptor);
    return address;
}

std::string VethNamespace::unavailableReason()
{
    if (geteuid() != 0)
        return "needs root to create a network namespace with a veth pair (CI runs as root)";
    if (!runQuietly("ip -V"))
        return "needs the `ip` command (iproute2) to create a network namespace with a veth pair";
    return {};
}

VethNamespace::VethNamespace()
{
    removeAbandoned();
    // For example, pid 4321 making its first network gives the id "4321n0" and the names
    // "plcengine-4321n0", "pe4321n0a" and "pe4321n0b".
    const std::string id = std::to_string(getpid()) + "n" + std::to_string(networksCreated++);
    nsName = "plcengine-" + id;
    outer = "pe" + id + "a";
    inner = "pe" + id + "b";
    // Linux interface names hold at most 15 characters; only outer is checked because inner has
    // the same length.
    if (outer.size() > 15)
        throw std::runtime_error("test interface name too long: " + outer);
    if (!ip("netns add " + nsName))
        throw std::runtime_error("cannot create network namespace " + nsName);
    // The netns argument creates the inner end directly inside the namespace; if this fails, the
    // new namespace is deleted before throwing.
    if (!ip("link add " + outer + " type veth peer name " + inner + " netns " + nsName)) {
        ip("netns del " + nsName);
        throw std::runtime_error("cannot create veth pair " + outer + "/" + inner);
    }
    // IPv6 is turned off while the links are still down, so no IPv6 traffic starts on them when
    // they come up.
    disableIpv6(outer, false);
    disableIpv6(inner, true);
    if (!ip("link set " + outer + " up") || !ipInside("link set " + inner + " up")) {
        remove();
        throw std::runtime_error("cannot bring up veth pair " + outer + "/" + inner);
    }
}

VethNamespace::~VethNamespace()
{
    remove();
}

// Deleting one end removes the pair; the namespace goes once nothing refers to it any more.
void VethNamespace::remove() const
{
    ip("link del " + outer);
    ip("netns del " + nsName);
}

// Namespaces left behind by test processes that died before their clean-up ran.
void VethNamespace::removeAbandoned()
{
    const std::string prefix = "plcengine-";
    DIR* directory = opendir("/var/run/netns");
    if (directory == nullptr)
        return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // strtol stops at the 'n' after the pid. Signal 0 only tests whether the process exists,
        // and only ESRCH marks it as gone, so namespaces of live processes are kept.
        const long owner = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
            abandoned.push_back(name);
    }
    closedir(directory);
    // The names are deleted after closedir, so the directory does not change while it is being
    // read.
    for (const std::string& name : abandoned)
        runQuietly("ip netns del " + name);
}

bool VethNamespace::ip(const std::string& arguments) const
{
    return runQuietly("ip " + arguments);
}

bool VethNamespace::ipInside(const std::string& arguments) const
{
    return runQuietly("ip -n " + nsName + " " + arguments);
}

void VethNamespace::disableIpv6(const std::string& interfaceName, bool inNamespace) const
{
    const std::string path = "/proc/sys/net/ipv6/conf/" + interfaceName + "/disable_ipv6";
    // The temporary stream is written and closed in one statement; a path that cannot be opened is
    // ignored.
    auto write = [&path] { std::ofstream(path) << "1\n"; };
    if (inNamespace)
        inside(write);
    else
        write();
}

MacAddress VethNamespace::outerAddress() const
{
    return interfaceMacAddress(outer);
}

MacAddress VethNamespace::innerAddress() const
{
    return inside([this] { return interfaceMacAddress(inner); });
}

VethNamespace::Entered::Entered(const VethNamespace& network)
    : previous(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    const std::string path = "/var/run/netns/" + network.namespaceName();
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // previous is opened before setns so that the destructor can return to it. The thread-self
    // path is used because setns moves only the calling thread.
    const bool entered = previous >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        close(target);
    if (!entered) {
        if (previous >= 0)
            close(previous);
        throw std::runtime_error("cannot enter network namespace " + network.namespaceName());
    }
}

VethNamespace::Entered::~Entered()
{
    if (setns(previous, CLONE_NEWNET) != 0)
        std::abort(); // the thread would stay in a namespace that is about to vanish
    close(previous);
}

void VethNamespaceTest::SetUp()
{
    // The test is skipped, not failed, when the process is not root or `ip` is missing, so the
    // network is only created where it can be.
    const std::string reason = VethNamespace::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    network = std::make_unique<VethNamespace>();
}
