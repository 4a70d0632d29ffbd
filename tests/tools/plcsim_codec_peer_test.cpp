// The project's own codecs against the simulator: requests built by the engine get answers
// that the engine's dispatchers recognise, including a fragmented answer and an encrypted
// LCMP exchange. Either side's faults show here, since each follows the message tables on
// its own.

#include "engine/messages/GhnMMs.h"
#include "engine/messages/HomePlugAvMMEs.h"
#include "engine/messages/homeplugav/thunder_identity.h"
#include "engine/messages/homeplugav/thunder_network_info.h"
#include "engine/packet/packet.h"
#include "tools/plcsim/simulation.h"

#include <gtest/gtest.h>

namespace {

using namespace plcsim;

// Host address given to every engine request and every dispatch call in these tests.
const MacAddress host{{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01}};

// Turns text into the engine's MacAddress through the simulator's parser, starting from a zeroed
// array; whether the text parsed is not checked.
MacAddress engineMac(const char* text)
{
    Mac mac{};
    parseMacText(text, mac);
    return MacAddress(mac);
}

// Gives an answer frame to the engine's dispatcher and to parseConfirm as an IPacket. It holds its
// own Bytes, so a temporary built from answer.frame stays valid for the whole call.
class FrameBytes : public IPacket {
public:
    explicit FrameBytes(Bytes frame) : bytes(std::move(frame)) {}
    const std::uint8_t* data() const override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }

private:
    Bytes bytes;
};

// Counts which callbacks the reassembling dispatcher reaches; unhandled counts answers it could
// not match to a handled confirm.
class CountingDispatcher : public HomePlugAvMMEs::CReassemblingDispatcher {
public:
    int versions = 0;
    int networkInfos = 0;
    int unhandled = 0;
    void onThunderGetVersionConfirm(const MacAddress&, const HomePlugAvMMEs::ThunderGetVersion::CConfirm&) override
    {
        ++versions;
    }
    void onThunderNetworkInfoV1Confirm(const MacAddress&,
                                       const HomePlugAvMMEs::ThunderNetworkInfoV1::CConfirm&) override
    {
        ++networkInfos;
    }
    void onUnhandled(const MacAddress&, const IPacket&) override { ++unhandled; }
};

// Passes one engine request to the simulation on index 0 at the current time and returns every
// frame it answers with; an empty vector means no answer.
std::vector<Outgoing> exchange(Simulation& simulation, const IPacket& request)
{
    return simulation.receive(0, FrameView(request.data(), request.size()), Clock::now());
}

TEST(PlcsimCodecPeer, EngineRequestsGetAnswersTheEngineRecognises)
{
    const Scenario scenario = loadScenarioFile(std::string(PLCSIM_SCENARIO_DIR) + "/large-64.json");
    Simulation simulation(scenario, Clock::now());
    CountingDispatcher dispatcher;

    const HomePlugAvMMEs::ThunderGetVersion::CRequest version(broadcastMac, host);
    for (const auto& answer : exchange(simulation, version))
        dispatcher.dispatch(host, FrameBytes(answer.frame));
    // One version confirm per answering adapter is expected from the 64-adapter scenario.
    EXPECT_EQ(dispatcher.versions, 64);

    // The local adapter sends its network information in 100-byte fragments; they are joined once.
    Scenario fragmenting = loadScenarioFile(std::string(PLCSIM_SCENARIO_DIR) + "/mixed-homeplug-av.json");
    // Fragments of 100 bytes on the first adapter of the first segment split this answer into two
    // frames. Only one network-info callback may follow, and no frame may be left unhandled.
    fragmenting.segments[0].adapters[0].faults.fragmentBytes = 100;
    Simulation fragmentingSimulation(fragmenting, Clock::now());
    const HomePlugAvMMEs::ThunderNetworkInfoV1::CRequest networkInfo(engineMac("00:B0:52:20:00:01"), host);
    const auto fragments = exchange(fragmentingSimulation, networkInfo);
    EXPECT_EQ(fragments.size(), 2u);
    for (const auto& answer : fragments)
        dispatcher.dispatch(host, FrameBytes(answer.frame));
    EXPECT_EQ(dispatcher.networkInfos, 1);
    EXPECT_EQ(dispatcher.unhandled, 0);
}

TEST(PlcsimCodecPeer, EngineLcmpReadAndWriteRoundTrip)
{
    const Scenario scenario = loadScenarioFile(std::string(PLCSIM_SCENARIO_DIR) + "/ghn-network.json");
    Simulation simulation(scenario, Clock::now());
    const std::string password = "Tq2zIqd6SxNc7iTrtO6";
    const MacAddress hall = engineMac("30:D3:2D:30:00:01");

    const GhnMMs::LCMP::Read::CRequest read(
        hall, host, password,
        {"SYSTEM.GENERAL.FW_VERSION", "NODE.GENERAL.DEVICE_NAME", "TCPIP.IPV4.IP_ADDRESS", "DIDMNG.GENERAL.MACS"});
    auto answers = exchange(simulation, read);
    ASSERT_EQ(answers.size(), 1u);
    // The confirm is decrypted with the same password, and all four requested names must come
    // back.
    auto parsed = GhnMMs::LCMP::parseConfirm(FrameBytes(answers[0].frame), password, GhnMMs::LCMP::readConfirmEntry);
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed["SYSTEM.GENERAL.FW_VERSION"].text(), "magic_2.1 7.10.4.129");
    EXPECT_EQ(parsed["NODE.GENERAL.DEVICE_NAME"].text(), "Hall");
    // The address comes back as 4 raw bytes and the MAC list as 18 bytes; the two text values are
    // compared through text().
    EXPECT_EQ(parsed["TCPIP.IPV4.IP_ADDRESS"].value, (Bytes{192, 0, 2, 11}));
    EXPECT_EQ(parsed["DIDMNG.GENERAL.MACS"].value.size(), 18u);

    const std::string name = "Porch";
    const GhnMMs::LCMP::Write::CRequest write(
        hall, host, password,
        {{"NODE.GENERAL.DEVICE_NAME", {Bytes(name.begin(), name.end()), GhnMMs::LCMP::textType}}});
    answers = exchange(simulation, write);
    ASSERT_EQ(answers.size(), 1u);
    // A write confirm reports a status per name, not the value; isGood checks it for the renamed
    // device.
    parsed = GhnMMs::LCMP::parseConfirm(FrameBytes(answers[0].frame), password, GhnMMs::LCMP::writeConfirmEntry);
    ASSERT_EQ(parsed.count("NODE.GENERAL.DEVICE_NAME"), 1u);
    EXPECT_TRUE(parsed["NODE.GENERAL.DEVICE_NAME"].isGood());

    // A request made with another password is refused: no answer at all.
    const GhnMMs::LCMP::Read::CRequest wrong(hall, host, "not the password", {"NODE.GENERAL.DEVICE_NAME"});
    EXPECT_TRUE(exchange(simulation, wrong).empty());
}

} // namespace
