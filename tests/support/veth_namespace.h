#pragma once
// Throw-away test network: a network namespace holding one end of a veth pair, the other end in
// the root namespace. Both links are up, IPv6 is off on them (no router solicitations or other
// background traffic), and everything is removed again by the destructor, also when a test fails.
// Names carry the process id, so parallel test processes do not collide. Needs root.
//
//     class MyTest : public VethNamespaceTest {};   // skips with a message when not root
//     TEST_F(MyTest, X) {
//         net().outerName();                         // "pe<pid>n<k>a", in the root namespace
//         auto inner = net().inside([] { return openSomething(); });  // created in the namespace
//     }
//
// Only these test hosts are ever sent traffic.

#include "engine/packet/mac_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VethNamespace {
public:
    // Empty when this process may create test networks, otherwise the reason why not.
    static std::string unavailableReason();

    // Throws std::runtime_error when the namespace or the pair cannot be created.
    VethNamespace();
    ~VethNamespace();
    VethNamespace(const VethNamespace&) = delete;
    VethNamespace& operator=(const VethNamespace&) = delete;

    const std::string& namespaceName() const { return nsName; }
    const std::string& outerName() const { return outer; }
    const std::string& innerName() const { return inner; }
    MacAddress outerAddress() const;
    MacAddress innerAddress() const;

    // Runs `ip <arguments>` in the root namespace or in the test namespace; true on success.
    bool ip(const std::string& arguments) const;
    bool ipInside(const std::string& arguments) const;

    // Runs `action` with the calling thread in the test namespace and returns its result.
    // Sockets opened by it stay in the namespace; /proc/net/dev shows the namespace's interfaces
    // while it runs when called from the main thread.
    template <typename Action>
    auto inside(Action&& action) const
    {
        Entered entered(*this);
        return action();
    }

    // Moves the calling thread into the test namespace until destroyed.
    class Entered {
    public:
        explicit Entered(const VethNamespace& network);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        int previous;
    };

private:
    static void removeAbandoned();
    void remove() const;
    void disableIpv6(const std::string& interfaceName, bool inNamespace) const;

    std::string nsName;
    std::string outer;
    std::string inner;
};

// A test fixture owning one VethNamespace; skips the test with a clear message when the process
// may not create one (not root, no `ip`).
class VethNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { network.reset(); }
    VethNamespace& net() { return *network; }

private:
    std::unique_ptr<VethNamespace> network;
};

// The MAC address of `interfaceName` in the calling thread's namespace (zero when unknown).
MacAddress interfaceMacAddress(const std::string& interfaceName);
