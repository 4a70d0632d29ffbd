// Which interfaces a packet interface picks, inside a throw-away network namespace (the thread
// running the test is moved into it, so /proc/net/dev and the ioctls see only its interfaces).

#include "engine/packet/interface_list.h"
#include "engine/packet/interface_selection.h"
#include "engine/packet/linux_factory.h"
#include "engine/packet/packet_interface.h"
#include "support/veth_namespace.h"
#include "tests/engine/packet_test_helpers.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

using namespace packettest;

// Names are kept in selection order.
std::vector<std::string> namesOf(const std::vector<SelectedInterface>& selected)
{
    std::vector<std::string> names;
    for (const SelectedInterface& interface : selected)
        names.push_back(interface.name);
    return names;
}

bool isUp(const std::string& name)
{
    // Any datagram socket serves for SIOCGIFFLAGS, and callers run this through net().inside so
    // that it sees the namespace's interfaces. strncpy copies at most IFNAMSIZ - 1 characters into
    // the zeroed request, so the name stays terminated.
    const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool up = ioctl(descriptor, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
    close(descriptor);
    return up;
}

class PacketInterfaceSelectionTest : public VethNamespaceTest {
protected:
    // Adds a veth pair `name`/`name`p inside the namespace.
    void addPair(const std::string& name, bool up)
    {
        // Without up, both ends are left down, which the down-interface test relies on.
        ASSERT_TRUE(net().ipInside("link add " + name + " type veth peer name " + name + "p"));
        if (up) {
            ASSERT_TRUE(net().ipInside("link set " + name + " up"));
            ASSERT_TRUE(net().ipInside("link set " + name + "p up"));
        }
    }

    std::vector<SelectedInterface> select(const std::set<std::string>& names = {},
                                          const std::set<MacAddress>& addresses = {})
    {
        // Listing and selection both run inside the namespace, so only its interfaces are seen;
        // empty names and addresses put no restriction on the choice.
        return net().inside([&] { return selectInterfaces(readInterfaceList(), names, addresses); });
    }
};

TEST_F(PacketInterfaceSelectionTest, BridgeAndMemberSharingAnAddressYieldOneAddressThroughTheBridge)
{
    addPair("eth0", true);
    ASSERT_TRUE(net().ipInside("link add br-lan type bridge"));
    ASSERT_TRUE(net().ipInside("link set eth0 master br-lan"));
    // The bridge is given eth0's own address, so the two share one address.
    const MacAddress shared = net().inside([] { return interfaceMacAddress("eth0"); });
    // Six two-digit hex bytes and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", shared[0], shared[1], shared[2], shared[3],
                  shared[4], shared[5]);
    ASSERT_TRUE(net().ipInside("link set br-lan address " + std::string(text)));
    ASSERT_TRUE(net().ipInside("link set br-lan up"));

    // The bridge is chosen and its member dropped, so the shared address appears once, through
    // br-lan.
    const auto selected = select();
    const auto names = namesOf(selected);
    EXPECT_NE(std::find(names.begin(), names.end(), "br-lan"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "eth0"), names.end());
    EXPECT_EQ(std::count_if(selected.begin(), selected.end(),
                            [&shared](const SelectedInterface& s) { return s.address == shared; }),
              1);
}

TEST_F(PacketInterfaceSelectionTest, LoopbackAndInterfacesWithoutArpAreNeverSelected)
{
    ASSERT_TRUE(net().ipInside("link set lo up"));
    addPair("noarp0", true);
    ASSERT_TRUE(net().ipInside("link set noarp0 arp off"));
    const auto names = namesOf(select());
    EXPECT_EQ(std::find(names.begin(), names.end(), "lo"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "noarp0"), names.end());
    // innerName is the namespace's own usable interface, which must still be chosen.
    EXPECT_NE(std::find(names.begin(), names.end(), net().innerName()), names.end());
    // Naming them does not help: loopback and no-ARP interfaces are excluded even when asked for.
    EXPECT_TRUE(namesOf(select({"lo", "noarp0"})).empty());
}

TEST_F(PacketInterfaceSelectionTest, NamedInterfaceThatIsDownIsBroughtUpOtherwiseIgnored)
{
    addPair("down0", false);
    // Without a name, a down interface is skipped and left down.
    const auto unnamed = namesOf(select());
    EXPECT_EQ(std::find(unnamed.begin(), unnamed.end(), "down0"), unnamed.end());
    EXPECT_FALSE(net().inside([] { return isUp("down0"); }));

    // When named, the interface is selected and, as a side effect, brought up.
    EXPECT_EQ(namesOf(select({"down0"})), std::vector<std::string>{"down0"});
    EXPECT_TRUE(net().inside([] { return isUp("down0"); }));
}

TEST_F(PacketInterfaceSelectionTest, SelectionByAddressUsesOnlyInterfacesWithThoseAddresses)
{
    const auto selected = select({}, {net().innerAddress()});
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].name, net().innerName());
    // A positive index shows that the kernel's interface index was read.
    EXPECT_GT(selected[0].index, 0);
}

TEST_F(PacketInterfaceSelectionTest, RepeatedNamesInTheNameTextCountOnce)
{
    addPair("eth0", true);
    addPair("eth1", true);
    // The name text is split on spaces and tabs, and eth0 given twice yields one interface, so the
    // addresses are exactly those of eth0 and eth1.
    const std::unique_ptr<IPacketInterface> packets =
        net().inside([] { return packetInterfaceFactory().createInterface("  eth0   eth1\teth0  "); });
    const std::set<MacAddress> expected = net().inside([] {
        return std::set<MacAddress>{interfaceMacAddress("eth0"), interfaceMacAddress("eth1")};
    });
    EXPECT_EQ(packets->localAddresses(), expected);
}

TEST_F(PacketInterfaceSelectionTest, BlankNameTextMeansEveryUsableInterface)
{
    const std::unique_ptr<IPacketInterface> packets =
        net().inside([] { return packetInterfaceFactory().createInterface(" \t "); });
    // Only the namespace's own interface is usable here, so blank text yields just its address.
    EXPECT_EQ(packets->localAddresses(), std::set<MacAddress>{net().innerAddress()});
}

TEST_F(PacketInterfaceSelectionTest, NameThatIsNoInterfaceGivesAnEmptyInterfaceAndOneWarning)
{
    // Collects the warnings logged for the rest of the test.
    CapturedLog warnings(logWarning);
    const std::unique_ptr<IPacketInterface> packets =
        net().inside([] { return packetInterfaceFactory().createInterface("nosuch0"); });
    EXPECT_TRUE(packets->localAddresses().empty());
    EXPECT_EQ(warnings.lines().size(), 1u);
    EXPECT_NE(warnings.lines().at(0).find("nosuch0"), std::string::npos);

    CollectingReceiver receiver;
    // The empty interface refuses to send, and receive returns false within 50 ms.
    EXPECT_FALSE(packets->send(net().innerAddress(), BytesPacket(Bytes(60, 0))));
    EXPECT_FALSE(packets->receive(receiver, 50));
}

TEST_F(PacketInterfaceSelectionTest, AddressThatNoInterfaceHasGivesAnEmptyInterfaceAndOneWarning)
{
    CapturedLog warnings(logWarning);
    // An address that no interface in the namespace has.
    const MacAddress nowhere{{0x02, 0xDE, 0xAD, 0x00, 0x00, 0x01}};
    const std::unique_ptr<IPacketInterface> packets =
        net().inside([&nowhere] { return packetInterfaceFactory().createInterface(nowhere); });
    EXPECT_TRUE(packets->localAddresses().empty());
    // Same outcome as an unknown name: an empty interface and a single warning.
    EXPECT_EQ(warnings.lines().size(), 1u);
}

} // namespace
