// The simulation driven frame by frame: each request class gets the answer the scenario
// says, restarts keep the adapter silent and keep only committed names, fault knobs act.

#include "tools/plcsim/parameter_block.h"
#include "tools/plcsim/simulation.h"
#include "tools/plcsim_requests.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace plcsim;
using namespace plcsim_test;
using std::chrono::milliseconds;

// MACs of the three adapters in homeScenario: the living room is the local Panther, the office a
// remote Panther, the cellar a remote Thunder.
const Mac livingRoom = mac("00:B0:52:10:00:01");
const Mac office = mac("00:B0:52:10:00:02");
const Mac cellar = mac("00:B0:52:10:00:03");

// `cellarExtra` and `livingRoomExtra` are pasted inside those adapters' objects, so they must be
// empty or start with a comma; the living room restarts in 300 ms, the cellar in 500 ms, and both
// rates run from the living room.
std::string homeScenario(const std::string& cellarExtra = "", const std::string& livingRoomExtra = "")
{
    return R"({"segments": [{"adapters": [
      {"mac": "00:B0:52:10:00:01", "family": "panther", "deviceName": "Living room", "networkName": "Home",
       "restartMs": 300, "bridged": ["02:00:00:00:10:01"], "product": "Home Adapter [MT3001]",
       "ethernet": {"speedMbps": 1000, "duplex": "full", "link": "up"})" +
           livingRoomExtra + R"(},
      {"mac": "00:B0:52:10:00:02", "family": "panther", "role": "remote", "deviceName": "Office",
       "bridged": ["02:00:00:00:10:02", "02:00:00:00:10:03"]},
      {"mac": "00:B0:52:10:00:03", "family": "thunder", "role": "remote", "deviceName": "Cellar", "deviceId": 3,
       "restartMs": 500, "product": "Cellar Adapter [MT2000]")" +
           cellarExtra + R"(}],
     "rates": [{"from": "00:B0:52:10:00:01", "to": "00:B0:52:10:00:02", "txMbps": 210.0, "rxMbps": 157.5},
               {"from": "00:B0:52:10:00:01", "to": "00:B0:52:10:00:03", "txMbps": 420.0, "rxMbps": 105.0}]}]})";
}

// An answer frame that owns its bytes and reads like a FrameView.
struct FrameStorage {
    // Holds the frame bytes that the FrameView base of Received points into.
    Bytes held;
};

// FrameStorage is listed as the first base, so `held` is built before FrameView is constructed
// from `held.data()`; in the other order the view would take the address of an empty vector.
class Received : private FrameStorage, public FrameView {
public:
    explicit Received(Bytes frame) : FrameStorage{std::move(frame)}, FrameView(held.data(), held.size()) {}
    // A copy would carry a FrameView pointing into the source object's buffer, so copying and
    // assignment are removed.
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;
};

class PlcsimSimulation : public ::testing::Test {
protected:
    // Each load makes a fresh Simulation anchored at `start`, so all `atMs` values in a test are
    // offsets from the same instant.
    void load(const std::string& json)
    {
        scenario = parseScenario(json);
        simulation = std::make_unique<Simulation>(scenario, start);
    }

    // Every answer frame to `request` received at `atMs` after the start.
    std::vector<Bytes> ask(const Bytes& request, int atMs = 0)
    {
        std::vector<Bytes> frames;
        // lastDue is reset on each call, so after ask it holds only the due times of that call's
        // answers, in the same order as the returned frames.
        lastDue.clear();
        for (auto& out : simulation->receive(0, FrameView(request), start + milliseconds(atMs))) {
            lastDue.push_back(out.due);
            frames.push_back(std::move(out.frame));
        }
        return frames;
    }

    // The one answer of `request` (fails the test when there is not exactly one).
    Bytes askOne(const Bytes& request, int atMs = 0)
    {
        auto frames = ask(request, atMs);
        EXPECT_EQ(frames.size(), 1u);
        // With no answer a 60-byte zero frame is returned, so callers that index the header still
        // have bytes to read after the failed expectation.
        return frames.empty() ? Bytes(60, 0) : frames.front();
    }

    Json::Value adapterStatus(const Mac& adapter, int atMs = 0)
    {
        // Finds the adapter's entry in the simulation status by comparing MAC text; an adapter
        // that is not found gives a null Json::Value, whose members read as empty or zero.
        const Json::Value status = simulation->status(start + milliseconds(atMs));
        for (const auto& segment : status["segments"]) {
            for (const auto& entry : segment["adapters"]) {
                if (entry["mac"].asString() == macText(adapter))
                    return entry;
            }
        }
        return Json::Value();
    }

    // Reads the block in pieces of at most 1024 bytes; the default 1536 takes two reads, 1024 at
    // offset 0 and 512 at offset 1024.
    Bytes readThunderBlock(const Mac& adapter, int atMs, std::uint32_t size = 1536)
    {
        Bytes block;
        for (std::uint32_t offset = 0; offset < size; offset += 1024) {
            const auto length = static_cast<std::uint16_t>(std::min<std::uint32_t>(1024, size - offset));
            const Bytes answer = askOne(thunderReadModuleData(adapter, 2, length, offset), atMs);
            const FrameView view(answer);
            // Byte 20 is the answer's status, where 0 means the read succeeded.
            EXPECT_EQ(view.u8(20), 0);
            // The data starts at byte 36, and the 32-bit field at byte 32 must equal checksum32 of
            // exactly the returned data; comparing both as little-endian words avoids depending on
            // how checksum32 orders its bytes.
            const auto sum = checksum32(answer.data() + 36, length);
            EXPECT_EQ(view.le32(32), FrameView(sum.data(), 4).le32(0));
            block.insert(block.end(), answer.begin() + 36, answer.begin() + 36 + length);
        }
        return block;
    }

    // Writes the block back in pieces of at most 1024 bytes, and each acknowledgement must carry
    // status 0 and echo the piece length at byte 23 and the offset at byte 25.
    void writeThunderBlock(const Mac& adapter, const Bytes& block, int atMs)
    {
        for (std::uint32_t offset = 0; offset < block.size(); offset += 1024) {
            const std::size_t length = std::min<std::size_t>(1024, block.size() - offset);
            const Bytes piece(block.begin() + offset, block.begin() + static_cast<std::ptrdiff_t>(offset + length));
            const Bytes answer = askOne(thunderWriteModuleData(adapter, 2, offset, piece), atMs);
            EXPECT_EQ(answer[20], 0);
            EXPECT_EQ(FrameView(answer).le16(23), length);
            EXPECT_EQ(FrameView(answer).le32(25), offset);
        }
    }

    // A Panther module is read in 1400-byte pieces; the loop ends after the first piece shorter
    // than 1400 or after eight pieces, so at most 11200 bytes are collected.
    Bytes readPantherModule(const Mac& adapter, int atMs)
    {
        Bytes module;
        std::uint32_t offset = 0;
        for (int piece = 0; piece < 8; ++piece) {
            const Bytes answer = askOne(modOpRead(adapter, 0x7002, 1400, offset), atMs);
            const FrameView view(answer);
            EXPECT_EQ(view.le16(20), 0);
            // The answer gives its own length at byte 41 and echoes the offset at 43, and the data
            // starts at 47; the next offset moves by the length actually returned.
            const std::uint16_t length = view.le16(41);
            EXPECT_EQ(view.le32(43), offset);
            module.insert(module.end(), answer.begin() + 47, answer.begin() + 47 + length);
            offset += length;
            if (length < 1400)
                break;
        }
        return module;
    }

    // `announced` is sent with the start of the write session and `module` is what is written, so
    // passing a different `announced` lets a test make the two disagree; the return value is the
    // commit answer's status, 0 on success.
    std::uint16_t commitPantherModule(const Mac& adapter, const Bytes& module, const Bytes& announced, int atMs)
    {
        // Any fixed session id works, as long as the start answer echoes it at byte 37 and the
        // later write and commit requests carry the same value.
        const std::uint32_t session = 0x78563412;
        const Bytes started = askOne(modOpStartWrite(adapter, session, announced), atMs);
        EXPECT_EQ(FrameView(started).le16(20), 0);
        EXPECT_EQ(FrameView(started).le32(37), session);
        // Sends the module in 1400-byte pieces, each acknowledged with status 0 and its length
        // echoed at byte 46.
        for (std::size_t offset = 0; offset < module.size(); offset += 1400) {
            const std::size_t length = std::min<std::size_t>(1400, module.size() - offset);
            const Bytes written = askOne(modOpWriteModule(adapter, session, module, offset, length), atMs);
            EXPECT_EQ(FrameView(written).le16(20), 0);
            EXPECT_EQ(written[31], 0x17);
            EXPECT_EQ(FrameView(written).le16(46), length);
        }
        return Received(askOne(modOpCommit(adapter, session), atMs)).le16(20);
    }

    // Time zero for every request and status query in a test; it is set once when the fixture is
    // built.
    Clock::time_point start = Clock::now();
    Scenario scenario;
    std::unique_ptr<Simulation> simulation;
    // Due times of the answers from the most recent ask call.
    std::vector<Clock::time_point> lastDue;
};

TEST_F(PlcsimSimulation, VersionBroadcastIsAnsweredByEveryAdapter)
{
    load(homeScenario());
    // All three adapters answer a broadcast because none is restarting, missing or losing answers
    // in the default scenario.
    const auto answers = ask(thunderGetVersion(broadcastAddress));
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) {
        const FrameView view(answer);
        EXPECT_EQ(view.destination(), hostMac);
        EXPECT_EQ(view.le16(15), 0xA001);
        EXPECT_EQ(view.u8(20), 0);
        const bool panther = view.source() != cellar;
        // Device id 0x20 is the Panther default; the cellar's 3 comes from its scenario entry.
        EXPECT_EQ(view.u8(21), panther ? 0x20 : 3);
        // Behind the 254-byte version field: chip identification (the INT6400 word for Thunder
        // device 3), stepping, and the request's cookie echoed.
        EXPECT_EQ(view.size(), 289u);
        EXPECT_EQ(view.le32(277), panther ? 0x001CFCFCu : 0x00006400u);
        EXPECT_EQ(view.le32(281), 1u);
        EXPECT_EQ(view.le32(285), 0u);
        EXPECT_EQ(textAt(view, 23, view.u8(22)),
                  panther ? "MAC-QCA7420-1.5.0.1026-00-20140627-CS" : "INT6000-MAC-4-1-4102-00-3679-1-FINAL");
    }
}

TEST_F(PlcsimSimulation, LocalManagementAddressReachesOnlyTheLocalAdapter)
{
    // The attribute value 2 is put on the living room only, so the answer at byte 141 shows the
    // request reached that adapter.
    load(homeScenario("", R"(, "deviceAttribute": 2)"));
    const Bytes answer = askOne(thunderDeviceAttributes(localManagementAddress, 0x2002));
    const FrameView view(answer);
    EXPECT_EQ(view.source(), livingRoom);
    EXPECT_EQ(view.le32(22), 0x2002u);
    EXPECT_EQ(view.u8(141), 2);
    // A unicast to a MAC that no adapter has gets no answer at all rather than an error frame.
    EXPECT_TRUE(ask(thunderGetVersion(mac("00:B0:52:99:99:99"))).empty());
}

TEST_F(PlcsimSimulation, NetworkInfoCarriesTheScenarioRates)
{
    load(homeScenario());
    // The expected rate bytes are Mbit/s divided by 1.3125: 210 gives 160, 157.5 gives 120, 105
    // gives 80, and 420 gives 320, which does not fit in a byte, so the one-byte field shows 0xFF.
    const Received v0(askOne(thunderNetworkInfo(livingRoom)));
    ASSERT_EQ(v0.u8(38), 2);
    EXPECT_EQ(v0.mac(31), livingRoom);
    EXPECT_EQ(v0.u8(29), 1);
    EXPECT_EQ(v0.mac(39), office);
    EXPECT_EQ(v0.u8(39 + 13), 160); // 210 Mbit/s
    EXPECT_EQ(v0.u8(39 + 14), 120); // 157.5 Mbit/s
    EXPECT_EQ(v0.mac(39 + 15 + 7), mac("00:00:00:00:00:00"));
    EXPECT_EQ(v0.u8(39 + 15 + 13), 0xFF); // 420 Mbit/s needs the 16-bit form

    // The version 1 answer is marked by 1 at byte 14, counts stations at byte 54 and lays out
    // station entries of 24 bytes from byte 60; the cellar's rates 320 and 80 appear as 16-bit
    // fields, so 420 Mbit/s is no longer cut off.
    const Bytes v1Frame = askOne(thunderNetworkInfoV1(livingRoom));
    const FrameView v1(v1Frame);
    EXPECT_EQ(v1.u8(14), 1);
    ASSERT_EQ(v1.u8(54), 2);
    EXPECT_EQ(v1.mac(44), livingRoom);
    EXPECT_EQ(v1.mac(60 + 24), cellar);
    EXPECT_EQ(v1.le16(60 + 24 + 16), 320);
    EXPECT_EQ(v1.le16(60 + 24 + 20), 80);
    // The first station entry carries the office's first bridged MAC at offset 10.
    EXPECT_EQ(v1.mac(60 + 10), mac("02:00:00:00:10:02"));

    // The remote sees the same link from its side: transmit and receive swapped.
    const Received remote(askOne(thunderNetworkInfo(cellar)));
    ASSERT_EQ(remote.u8(38), 2);
    EXPECT_EQ(remote.mac(39), livingRoom);
    // From the cellar's side its transmit is the living room's 105 Mbit/s receive (80) and its
    // receive is the 420 Mbit/s that does not fit (0xFF).
    EXPECT_EQ(remote.u8(39 + 13), 80);
    EXPECT_EQ(remote.u8(39 + 14), 0xFF);
}

TEST_F(PlcsimSimulation, IdentityQueriesAnswerFromTheScenario)
{
    load(homeScenario());
    const Received bridging(askOne(bridgingInformation(office)));
    EXPECT_EQ(bridging.le16(15), 0x6021);
    // Byte 21 counts the bridged addresses, and the MACs follow at 22 and 28, six bytes apart, in
    // scenario order.
    ASSERT_EQ(bridging.u8(21), 2);
    EXPECT_EQ(bridging.mac(22), mac("02:00:00:00:10:02"));
    EXPECT_EQ(bridging.mac(28), mac("02:00:00:00:10:03"));

    const Received port(askOne(thunderEthernetPhySettings(livingRoom, 0)));
    EXPECT_EQ(port.u8(21), 2); // 1000 Mbit/s
    EXPECT_EQ(port.u8(22), 1); // full duplex
    EXPECT_EQ(port.u8(23), 2); // link up

    const Received product(askOne(thunderManufacturingString(livingRoom)));
    EXPECT_EQ(textAt(product, 22, product.u8(21)), "Home Adapter [MT3001]");

    // The monitor's parameter-block window of a Panther: NVM header, then the user data.
    const Received header(askOne(modOpRead(livingRoom, 0x7002, 96, 0)));
    // The offset of the user data is not fixed: it is read from the header word at 28 of the
    // returned data and moved on by 102, and the names are then read at fixed places inside that
    // window.
    const std::uint32_t userData = header.le32(47 + 28) + 102;
    const Received names(askOne(modOpRead(livingRoom, 0x7002, 238, userData)));
    EXPECT_EQ(names.le16(41), 238);
    EXPECT_EQ(textAt(names, 47 + 110, 64), "Living room");
    EXPECT_EQ(textAt(names, 47 + 174, 64), "Home");
    EXPECT_EQ(textAt(names, 47 + 30, 64), "Home Adapter [MT3001]");
}

TEST_F(PlcsimSimulation, ThunderNameSurvivesARestartOnlyWhenCommitted)
{
    load(homeScenario());
    Bytes block = readThunderBlock(cellar, 0);
    // The block states its own length, 1536, in the 16-bit field at byte 4; the device name sits
    // at 116 in a 64-byte field.
    EXPECT_EQ(FrameView(block).le16(4), 1536);
    EXPECT_EQ(textAt(FrameView(block), 116, 64), "Cellar");
    renameThunderBlock(block, "Wine store");
    writeThunderBlock(cellar, block, 0);
    // A written block takes effect at once in the working copy, even though it is not stored yet.
    EXPECT_EQ(adapterStatus(cellar)["deviceName"].asString(), "Wine store");

    // A reset without commit: silent for the restart time, then the stored name is back.
    EXPECT_EQ(askOne(thunderResetDevice(cellar), 10)[20], 0);
    EXPECT_TRUE(ask(thunderGetVersion(cellar), 100).empty());
    EXPECT_EQ(adapterStatus(cellar, 100)["state"].asString(), "restarting");
    EXPECT_EQ(ask(thunderGetVersion(cellar), 600).size(), 1u);
    EXPECT_EQ(textAt(Received(readThunderBlock(cellar, 600)), 116, 64), "Cellar");

    // With the commit the adapter restarts by itself and keeps the new name.
    writeThunderBlock(cellar, block, 700);
    const Bytes committed = askOne(thunderWriteModuleDataToNvram(cellar, 2), 700);
    EXPECT_EQ(FrameView(committed).le16(15), 0xA029);
    EXPECT_EQ(committed[20], 0);
    EXPECT_TRUE(ask(thunderGetVersion(cellar), 900).empty());
    EXPECT_EQ(textAt(Received(readThunderBlock(cellar, 1300)), 116, 64), "Wine store");
    const Json::Value status = adapterStatus(cellar, 1300);
    EXPECT_EQ(status["storedDeviceName"].asString(), "Wine store");
    EXPECT_EQ(status["commits"].asInt(), 1);
    // Two restarts: the reset at 10 ms and the restart caused by the commit; only the commit
    // counts as a stored change.
    EXPECT_EQ(status["restarts"].asInt(), 2);
    EXPECT_TRUE(status["parameterBlock"]["storedValid"].asBool());
}

TEST_F(PlcsimSimulation, ThunderReadsPastTheBlockAnswerFromTheModuleAreaAndOutsideAreRefused)
{
    load(homeScenario());
    struct Case {
        std::uint32_t offset;
        std::uint16_t length;
        std::uint8_t status;
        std::size_t answered;
    };
    // Block of 1536 bytes in a 16384-byte module area.
    for (const Case& c :
         {Case{1024, 1024, 0, 1024}, Case{15872, 1024, 0, 512}, Case{16384, 1024, 1, 0}, Case{0, 1025, 1, 0}}) {
        const Bytes answer = askOne(thunderReadModuleData(cellar, 2, c.length, c.offset));
        const FrameView view(answer);
        EXPECT_EQ(view.u8(20), c.status) << c.offset;
        if (c.status != 0)
            continue;
        EXPECT_EQ(view.le16(26), c.answered) << c.offset;
        const auto sum = checksum32(answer.data() + 36, c.answered);
        EXPECT_EQ(view.le32(32), FrameView(sum.data(), 4).le32(0));
        // Bytes of the answer at or after the block's end must read as erased, 0xFF; a read that
        // starts past the block is erased from its first byte.
        const std::size_t firstErased = c.offset < 1536 ? 1536 - c.offset : 0;
        for (std::size_t i = firstErased; i < c.answered; ++i)
            ASSERT_EQ(answer[36 + i], 0xFF) << c.offset + i;
    }
}

TEST_F(PlcsimSimulation, ParameterBlocksCarryMacKeysAndTheNetworkIdOfTheKey)
{
    // Format 0x0100 fixes the block size at 13200 bytes, which readThunderBlock fetches in
    // thirteen 1024-byte reads and one 912-byte read.
    load(homeScenario(R"(, "parameterBlock": {"format": "0x0100"}, "devicePassword": "ABCD-EFGH-IJKL-MNOP")"));
    const Bytes block = readThunderBlock(cellar, 0, 13200);
    ASSERT_EQ(block.size(), 13200u);
    const FrameView view(block);
    EXPECT_EQ(view.u8(0), 0x01);
    EXPECT_EQ(view.u8(1), 0x00);
    EXPECT_EQ(view.le16(4), 13200);
    // For this format the whole block, checksum included, must sum to zero, rather than carrying
    // the 32-bit sum in a separate field.
    EXPECT_TRUE(checksumIsZero(block.data(), block.size()));
    EXPECT_EQ(view.mac(12), cellar);
    // The device key stored at byte 18 must be the one deviceKeyFromPassword derives from the
    // scenario's devicePassword.
    const AvKey deviceKey = deviceKeyFromPassword("ABCD-EFGH-IJKL-MNOP");
    EXPECT_EQ(view.slice(18, 16), Bytes(deviceKey.begin(), deviceKey.end()));
    // The HomePlug AV default password's well-known membership key and network identifier.
    EXPECT_EQ(view.slice(100, 16),
              (Bytes{0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70, 0x40, 0x78, 0x4D, 0xF8, 0x15, 0xAA, 0x8D, 0xB7}));
    // Block offsets 100 and 248 hold the membership key and the network identifier; no network
    // password is given here, so the block carries the values for the default password.
    EXPECT_EQ(view.slice(248, 7), (Bytes{0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03}));
    EXPECT_EQ(textAt(view, 116, 64), "Cellar");
    const Bytes info = askOne(thunderNetworkInfo(cellar));
    // Network information must name the identifier stored in the block, so the two answers agree.
    EXPECT_EQ(FrameView(info).slice(21, 7), view.slice(248, 7)) << "network information names the key's NID";
}

TEST_F(PlcsimSimulation, ThunderCommitOfABlockWithABadChecksumIsRefused)
{
    load(homeScenario());
    Bytes block = readThunderBlock(cellar, 0);
    // Changing a name byte without recomputing the checksum leaves the working copy invalid, while
    // the stored copy keeps "Cellar".
    block[116] = 'X'; // checksum left as it was
    writeThunderBlock(cellar, block, 0);
    EXPECT_FALSE(adapterStatus(cellar)["parameterBlock"]["workingValid"].asBool());
    EXPECT_NE(askOne(thunderWriteModuleDataToNvram(cellar, 2))[20], 0);
    // The refused commit must not restart the adapter, so it still answers 50 ms later.
    EXPECT_EQ(ask(thunderGetVersion(cellar), 50).size(), 1u); // no restart
    const Json::Value status = adapterStatus(cellar, 50);
    EXPECT_EQ(status["rejectedCommits"].asInt(), 1);
    EXPECT_EQ(status["storedDeviceName"].asString(), "Cellar");
}

TEST_F(PlcsimSimulation, ThunderWritePieceWithAWrongChecksumIsRefused)
{
    load(homeScenario());
    Bytes request = thunderWriteModuleData(cellar, 2, 0, Bytes(16, 0x41));
    // Byte 28 lies inside the piece's checksum field, so flipping it makes the piece fail its
    // check; the refused piece must leave the device name as it was.
    request[28] ^= 0xFF;
    EXPECT_NE(askOne(request)[20], 0);
    EXPECT_EQ(adapterStatus(cellar)["deviceName"].asString(), "Cellar");
}

TEST_F(PlcsimSimulation, PantherWriteSessionCommitsRestartsAndKeepsTheName)
{
    load(homeScenario());
    // A full first piece is followed by the piece that starts 4 bytes before its end.
    const Received first(askOne(modOpRead(livingRoom, 0x7002, 1400, 0)));
    EXPECT_EQ(first.le16(41), 1400);
    // The length field at byte 31 counts 18 bytes in front of the 1400 data bytes.
    EXPECT_EQ(first.le16(31), 18 + 1400);
    Bytes module = readPantherModule(livingRoom, 0);
    ASSERT_FALSE(imageChain(module).empty());
    renamePantherModule(module, "Lounge");
    // Passing the changed module as both announced and written lets the commit go through.
    EXPECT_EQ(commitPantherModule(livingRoom, module, module, 0), 0);

    // The local adapter restarts: it and the remotes bridged through it go silent.
    EXPECT_TRUE(ask(thunderGetVersion(broadcastAddress), 100).empty());
    EXPECT_FALSE(adapterStatus(office, 100)["reachable"].asBool());
    EXPECT_EQ(ask(thunderGetVersion(broadcastAddress), 400).size(), 3u);
    const Json::Value status = adapterStatus(livingRoom, 400);
    EXPECT_EQ(status["deviceName"].asString(), "Lounge");
    EXPECT_EQ(status["restarts"].asInt(), 1);
}

TEST_F(PlcsimSimulation, PantherCommitWithAWrongModuleChecksumIsRefused)
{
    load(homeScenario());
    const Bytes original = readPantherModule(livingRoom, 0);
    Bytes module = original;
    renamePantherModule(module, "Lounge");
    // The session was started with the original module, so the renamed module does not match what
    // was announced and the commit is refused without a restart.
    EXPECT_NE(commitPantherModule(livingRoom, module, original, 0), 0);
    EXPECT_EQ(ask(thunderGetVersion(livingRoom), 50).size(), 1u);
    EXPECT_EQ(adapterStatus(livingRoom, 50)["rejectedCommits"].asInt(), 1);
    EXPECT_EQ(adapterStatus(livingRoom, 50)["deviceName"].asString(), "Living room");
}

TEST_F(PlcsimSimulation, ARestartThatNeverCompletesStaysSilent)
{
    load(homeScenario(R"(, "faults": {"restartNeverCompletes": true})"));
    EXPECT_EQ(askOne(thunderResetDevice(cellar))[20], 0);
    // An hour after the reset the cellar is still silent, and its state tells this apart from an
    // ordinary restart.
    EXPECT_TRUE(ask(thunderGetVersion(cellar), 3600 * 1000).empty());
    EXPECT_EQ(adapterStatus(cellar, 3600 * 1000)["state"].asString(), "restart-hung");
}

TEST_F(PlcsimSimulation, IdentifyPulsesAndPairingStartsAreCounted)
{
    load(homeScenario());
    // The pulses are sent at 0, 1000 and 2000 ms and each is counted separately.
    for (int pulse = 0; pulse < 3; ++pulse) {
        const Received answer(askOne(thunderGpioStateChange(office), pulse * 1000));
        EXPECT_EQ(answer.le16(15), 0xA0BD);
        EXPECT_EQ(answer.u8(20), 0);
    }
    const Received pairing(askOne(startPushButton(office, 1)));
    // The push-button answer has 0 at byte 14 and type 0x8001 at byte 15, a different layout from
    // the other answers checked above.
    EXPECT_EQ(pairing.u8(14), 0);
    EXPECT_EQ(pairing.le16(15), 0x8001);
    EXPECT_EQ(pairing.u8(21), 0);
    const Json::Value status = adapterStatus(office);
    EXPECT_EQ(status["identifyPulses"].asInt(), 3);
    EXPECT_EQ(status["pairingStarted"].asInt(), 1);
}

const Mac hall = mac("30:D3:2D:30:00:01");
const Mac bedroom = mac("30:D3:2D:30:00:02");

// A G.hn pair: the hall is local and has product, firmware, features and an address; the bedroom
// is remote and uses its own LCMP password instead of the default.
const char* ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "30:D3:2D:30:00:01", "family": "ghn", "deviceName": "Hall", "ipv4": "192.0.2.11", "features": 5,
   "product": "Spirit Magic 2 LAN [MT4001]", "firmware": "magic_2.1 7.10.4.129", "bridged": ["02:00:00:00:30:01"]},
  {"mac": "30:D3:2D:30:00:02", "family": "ghn", "role": "remote", "deviceName": "Bedroom",
   "lcmpPassword": "another secret"}],
  "rates": [{"from": "30:D3:2D:30:00:01", "to": "30:D3:2D:30:00:02", "txMbps": 600.0, "rxMbps": 300.0}]}]})";
// The LCMP password a G.hn adapter gets when the scenario gives none, the same value the parser
// test expects as the default.
const std::string defaultPassword = "Tq2zIqd6SxNc7iTrtO6";

// Returns the entry with that parameter name; when there is none it records a failure and returns
// a default-built entry, so the test continues.
LcmpEntry entryNamed(const std::vector<std::pair<std::string, LcmpEntry>>& entries, const std::string& name)
{
    for (const auto& entry : entries) {
        if (entry.first == name)
            return entry.second;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

TEST_F(PlcsimSimulation, GhnDiscoveryIsAnsweredByTheLocalAdapterOnly)
{
    load(ghnScenario);
    // Only the local adapter answers the multicast discovery; the remote hall-to-bedroom link adds
    // no answer.
    const Bytes answer = askOne(ghnDiscovery(ghnDiscoveryMulticast));
    const FrameView view(answer);
    EXPECT_EQ(view.source(), hall);
    // The value 46 sits in the type/length position, and the eight fixed bytes after the Ethernet
    // header follow it.
    EXPECT_EQ(view.be16(12), 46);
    const Bytes expected{0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, 0x0C, 0x02};
    EXPECT_EQ(Bytes(answer.begin() + 14, answer.begin() + 22), expected);
}

TEST_F(PlcsimSimulation, GhnReadAnswersTheScenarioValues)
{
    load(ghnScenario);
    const Bytes answer = askOne(
        lcmpRead(hall, defaultPassword,
                 {"SYSTEM.PRODUCTION.DEVICE_MANUFACTURER", "SYSTEM.PRODUCTION.DEVICE_NAME",
                  "SYSTEM.PRODUCTION.PRODUCT_CLASS", "SYSTEM.GENERAL.FW_VERSION", "NODE.GENERAL.DEVICE_NAME",
                  "TCPIP.IPV4.IP_ADDRESS", "DIDMNG.GENERAL.MACS", "DIDMNG.GENERAL.TX_BPS", "BFT.GENERAL.LOCAL_MACS",
                  "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR", "NELVIK.GENERAL.FEATURES", "NO.SUCH.PARAMETER"}));
    const FrameView view(answer);
    EXPECT_EQ(view.be16(12), 0x22E3);
    // The message type is 12 bits spread over two bytes: all of byte 16 shifted up by four, then
    // the high nibble of byte 15; a read confirm gives 0x161 and the write confirm below gives
    // 0x163.
    EXPECT_EQ((view.u8(16) << 4) | (view.u8(15) >> 4), 0x161);
    EXPECT_EQ(view.be16(25), 0x0912);
    const auto entries = lcmpConfirmEntries(answer, defaultPassword);
    // One entry comes back for each of the twelve names asked for, the unknown name included.
    ASSERT_EQ(entries.size(), 12u);
    auto textOf = [&](const char* name) {
        const Bytes value = entryNamed(entries, name).value;
        return std::string(value.begin(), value.end());
    };
    // The scenario's product string is split into maker (the first word), device name (the rest
    // before the bracket) and product class (inside the brackets).
    EXPECT_EQ(textOf("SYSTEM.PRODUCTION.DEVICE_MANUFACTURER"), "Spirit");
    EXPECT_EQ(textOf("SYSTEM.PRODUCTION.DEVICE_NAME"), "Magic 2 LAN");
    EXPECT_EQ(textOf("SYSTEM.PRODUCTION.PRODUCT_CLASS"), "MT4001");
    EXPECT_EQ(textOf("SYSTEM.GENERAL.FW_VERSION"), "magic_2.1 7.10.4.129");
    EXPECT_EQ(textOf("NODE.GENERAL.DEVICE_NAME"), "Hall");
    EXPECT_EQ(entryNamed(entries, "TCPIP.IPV4.IP_ADDRESS").value, (Bytes{192, 0, 2, 11}));
    const Bytes macs = entryNamed(entries, "DIDMNG.GENERAL.MACS").value;
    // Twelve bytes are two MACs, the hall's own and then the bedroom's at offset 6.
    ASSERT_EQ(macs.size(), 12u);
    EXPECT_EQ(FrameView(macs).mac(6), bedroom);
    EXPECT_EQ(Received(entryNamed(entries, "DIDMNG.GENERAL.TX_BPS").value).le32(4), 11250u); // 600 Mbit/s
    EXPECT_EQ(Received(entryNamed(entries, "BFT.GENERAL.LOCAL_MACS").value).mac(0), mac("02:00:00:00:30:01"));
    EXPECT_EQ(Received(entryNamed(entries, "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR").value).mac(0), hall);
    EXPECT_EQ(Received(entryNamed(entries, "NELVIK.GENERAL.FEATURES").value).le32(0), 5u);
    // A name the adapter does not know comes back flagged 0x02, while a known one carries flag
    // 0x00.
    EXPECT_EQ(entryNamed(entries, "NO.SUCH.PARAMETER").flag, 0x02);
    EXPECT_EQ(entryNamed(entries, "NODE.GENERAL.DEVICE_NAME").flag, 0x00);
}

TEST_F(PlcsimSimulation, GhnRequestWithAWrongPasswordIsRefused)
{
    load(ghnScenario);
    // The bedroom ignores both the default password and an empty one: no answer is sent, but each
    // refusal is counted.
    EXPECT_TRUE(ask(lcmpRead(bedroom, defaultPassword, {"NODE.GENERAL.DEVICE_NAME"})).empty());
    EXPECT_TRUE(ask(lcmpRead(bedroom, "", {"NODE.GENERAL.DEVICE_NAME"})).empty());
    EXPECT_EQ(adapterStatus(bedroom)["lcmpRefused"].asInt(), 2);
    const Bytes answer = askOne(lcmpRead(bedroom, "another secret", {"NODE.GENERAL.DEVICE_NAME"}));
    const auto entries = lcmpConfirmEntries(answer, "another secret");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries[0].second.value.begin(), entries[0].second.value.end()), "Bedroom");
}

TEST_F(PlcsimSimulation, GhnWritesRenameIdentifyAndStartPairing)
{
    load(ghnScenario);
    const std::string name = "Front door";
    const Bytes renamed =
        askOne(lcmpWrite(hall, defaultPassword, "NODE.GENERAL.DEVICE_NAME", Bytes(name.begin(), name.end()), 0x0A));
    EXPECT_EQ((FrameView(renamed).u8(16) << 4) | (FrameView(renamed).u8(15) >> 4), 0x163);
    const auto written = lcmpConfirmEntries(renamed, defaultPassword);
    ASSERT_EQ(written.size(), 1u);
    // For a write confirm, flag 0x02, type 5 and a zero value mean the write was accepted; the
    // refused write to the firmware version below gets a non-zero value instead.
    EXPECT_EQ(written[0].second.flag, 0x02);
    EXPECT_EQ(written[0].second.type, 5);
    EXPECT_EQ(written[0].second.value, (Bytes{0, 0, 0, 0}));

    askOne(lcmpWrite(hall, defaultPassword, "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE", Bytes{1}, 7));
    askOne(lcmpWrite(hall, defaultPassword, "PAIRING.GENERAL.PROCESS_START", Bytes{0}, 7));
    const auto refused = lcmpConfirmEntries(
        askOne(lcmpWrite(hall, defaultPassword, "SYSTEM.GENERAL.FW_VERSION", Bytes{1}, 0x0A)), defaultPassword);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].second.value, (Bytes{0, 0, 0, 0}));

    const Json::Value status = adapterStatus(hall);
    EXPECT_EQ(status["deviceName"].asString(), "Front door");
    // The identify write turns identification on and counts one write; the pairing write counts
    // one pairing start.
    EXPECT_TRUE(status["identifyActive"].asBool());
    EXPECT_EQ(status["identifyWrites"].asInt(), 1);
    EXPECT_EQ(status["pairingStarted"].asInt(), 1);
}

TEST_F(PlcsimSimulation, SigmaRateTablesFillAllSixValuesOfAStation)
{
    load(R"({"segments": [{"adapters": [
      {"mac": "00:16:E8:00:00:01", "family": "sigma"}, {"mac": "00:16:E8:00:00:02", "family": "sigma", "role": "remote"}],
     "rates": [{"from": "00:16:E8:00:00:01", "to": "00:16:E8:00:00:02", "txMbps": 100, "rxMbps": 50}]}]})");
    // Figure = Mbit/s x 9170 / 200: 4585 for 100, 2293 for 50 (rounded).
    const Received rx(askOne(sigmaReadMemory(mac("00:16:E8:00:00:01"), 0x0488, {0x00, 0x00, 0x00, 0xEC})));
    ASSERT_EQ(rx.size(), 1192u);
    EXPECT_EQ(rx.mac(1072), mac("00:16:E8:00:00:02"));
    EXPECT_EQ(rx.u8(32 + 8), 0x02) << "all six values count";
    // Receive figures are little-endian words at 36 + 8j.
    for (std::size_t j = 0; j < 6; ++j)
        EXPECT_EQ(rx.le32(32 + 4 + 8 * j), 2293u) << j;
    const Received tx(askOne(sigmaReadMemory(mac("00:16:E8:00:00:01"), 0x044C, {0x00, 0x00, 0x80, 0xE6})));
    ASSERT_EQ(tx.size(), 1132u);
    EXPECT_EQ(tx.mac(1012), mac("00:16:E8:00:00:02"));
    EXPECT_EQ(tx.u8(32 + 8), 0x02);
    for (std::size_t j = 0; j < 6; ++j) {
        // Transmit figures are big-endian and start at 33 + 8j, one byte after the field at byte
        // 32.
        const std::size_t at = 32 + 1 + 8 * j;
        EXPECT_EQ(
            static_cast<std::uint32_t>(tx.u8(at) << 24 | tx.u8(at + 1) << 16 | tx.u8(at + 2) << 8 | tx.u8(at + 3)),
            4585u)
            << j;
    }
}

TEST_F(PlcsimSimulation, OlderFamiliesAnswerTheirDiscovery)
{
    load(R"({"segments": [{"adapters": [
      {"mac": "00:16:E8:00:00:01", "family": "sigma", "deviceName": "Sigma one", "firmware": "SIGMA-2.0"},
      {"mac": "00:1F:84:00:00:01", "family": "gigle", "deviceName": "Gigle one"},
      {"mac": "00:1F:84:00:00:02", "family": "gigle", "role": "remote", "deviceName": "Gigle two"},
      {"mac": "00:50:C2:00:00:01", "family": "int51"},
      {"mac": "00:50:C2:00:00:02", "family": "int51", "role": "remote"},
      {"mac": "02:00:00:00:50:01", "family": "verev", "ipv4": "192.0.2.50", "web": {"port": 8080, "path": "/cfg"}}],
     "rates": [{"from": "00:1F:84:00:00:01", "to": "00:1F:84:00:00:02", "txMbps": 150, "rxMbps": 1200}]}]})");
    // Only the one Sigma adapter answers the ping, and its firmware text has its length at byte 22
    // and starts at 27.
    const Received ping(askOne(sigmaPing()));
    EXPECT_EQ(ping.le16(22), 7);
    EXPECT_EQ(ping.u8(26), 0);
    EXPECT_EQ(textAt(ping, 27, 23), "SIGMA-2.0");
    const Received flash(askOne(sigmaFlashReadParam(mac("00:16:E8:00:00:01"), "Usrhfid")));
    EXPECT_EQ(textAt(flash, 50, flash.le16(48)), "Sigma one");

    const auto discovered = ask(gigleDiscovery());
    ASSERT_EQ(discovered.size(), 2u);
    // Gigle discovery is answered by both Gigle adapters, numbered 1 and 2 at byte 23 in answer
    // order.
    EXPECT_EQ(FrameView(discovered[0]).u8(23), 1);
    EXPECT_EQ(FrameView(discovered[1]).u8(23), 2);
    EXPECT_EQ(textAt(FrameView(discovered[1]), 25, 64), "Gigle two");
    const Received stats(askOne(gigleNetworkStats(mac("00:1F:84:00:00:01"))));
    ASSERT_EQ(stats.u8(23), 2); // the Sigma adapter shares the HomePlug AV network
    // Station entries are 10 bytes apart and their order is not fixed, so the remote Gigle's entry
    // is found by its MAC.
    const std::size_t gigleTwo = stats.mac(24) == mac("00:1F:84:00:00:02") ? 24 : 34;
    // Rates are 11-bit values: the low byte plus the low three bits of the next byte, so 1200
    // (0x4B0) needs the upper bits and fits, since the largest such value is 2047.
    EXPECT_EQ(stats.u8(gigleTwo + 6) | ((stats.u8(gigleTwo + 7) & 7) << 8), 150);
    EXPECT_EQ(stats.u8(gigleTwo + 8) | ((stats.u8(gigleTwo + 9) & 7) << 8), 1200);

    const Received netStat(askOne(int51NetStatRequest()));
    EXPECT_EQ(netStat.u8(15), 0x1A);
    EXPECT_EQ(netStat.u8(17) & 0x80, 0);
    EXPECT_EQ(netStat.mac(24), mac("00:50:C2:00:00:02"));
    // Two adapters answer this request.
    EXPECT_EQ(ask(homePlugStatRequest()).size(), 2u);

    const Bytes hello = askOne(verevWhoIsThere());
    const FrameView view(hello);
    // The answer holds an IPv4 packet after the 14-byte Ethernet header: the address bytes lie at
    // 26 to 29, the web port at 57, the path length at 65 and the path text from 67.
    EXPECT_EQ(view.u8(46), 0);
    EXPECT_EQ(view.u8(26), 192);
    EXPECT_EQ(view.u8(29), 50);
    EXPECT_EQ(view.be16(57), 8080);
    EXPECT_EQ(textAt(view, 67, view.be16(65)), "/cfg");
    // The internet checksum over a correct 20-byte IPv4 header, checksum field included, comes out
    // as zero.
    EXPECT_EQ(internetChecksum(hello.data() + 14, 20), 0);
    EXPECT_LT(view.u8(20), 0x40);
}

TEST_F(PlcsimSimulation, AnswerDelayPostponesTheAnswers)
{
    // The delay is on the cellar only.
    load(homeScenario(R"(, "faults": {"delayMs": 250})"));
    ask(thunderGetVersion(cellar), 100);
    ASSERT_EQ(lastDue.size(), 1u);
    // Asked at 100 ms with a 250 ms delay, the answer is due at 350 ms; the frame is still
    // returned at once with that due time.
    EXPECT_EQ(lastDue[0], start + milliseconds(350));
}

TEST_F(PlcsimSimulation, LossRateDropsThatShareOfAnswers)
{
    // The cellar drops every answer and the living room drops half, while the office has no loss.
    load(homeScenario(R"(, "faults": {"lossRate": 1.0})", R"(, "faults": {"lossRate": 0.5})"));
    std::size_t living = 0;
    for (int i = 0; i < 200; ++i) {
        for (const auto& answer : ask(thunderGetVersion(broadcastAddress), i)) {
            EXPECT_NE(FrameView(answer).source(), cellar);
            living += FrameView(answer).source() == livingRoom;
        }
    }
    // 200 requests at a drop rate of 0.5 give about 100 living-room answers, and the bounds of 50
    // to 150 leave wide room for chance.
    EXPECT_GT(living, 50u);
    EXPECT_LT(living, 150u);
}

TEST_F(PlcsimSimulation, AnswersTooLongForOneFrameTravelInFragments)
{
    // The 64-adapter scenario is loaded from its file, because its network information does not
    // fit in one frame.
    scenario = loadScenarioFile(std::string(PLCSIM_SCENARIO_DIR) + "/large-64.json");
    simulation = std::make_unique<Simulation>(scenario, start);
    const auto fragments = ask(thunderNetworkInfoV1(mac("00:B0:52:40:00:01")));
    ASSERT_EQ(fragments.size(), 2u);
    // Reassembly keeps the first 17 header bytes, puts zeros where the two fragment bytes (17 and
    // 18) were, and then adds each fragment's payload from byte 19.
    Bytes joined(fragments[0].begin(), fragments[0].begin() + 17);
    joined.push_back(0);
    joined.push_back(0);
    for (std::size_t index = 0; index < fragments.size(); ++index) {
        const FrameView view(fragments[index]);
        EXPECT_LE(view.size(), 1514u);
        // Byte 17 must be non-zero and the same in each fragment.
        EXPECT_NE(view.u8(17), 0);
        EXPECT_EQ(view.u8(17), FrameView(fragments[0]).u8(17));
        // Byte 18 has the fragment count minus one in its high nibble and the index in its low
        // nibble: 0x10 and 0x11 for two fragments.
        EXPECT_EQ(view.u8(18), 0x10 | index);
        joined.insert(joined.end(), fragments[index].begin() + 19, fragments[index].end());
    }
    const FrameView message(joined);
    // Asking the first adapter lists the other 63, and the last of them, entry 62, must be the
    // final adapter.
    ASSERT_EQ(message.u8(54), 63);
    EXPECT_EQ(message.mac(60 + 24 * 62), mac("00:B0:52:40:00:40"));
}

TEST_F(PlcsimSimulation, FragmentKnobsDuplicateAndReorder)
{
    load(
        homeScenario("", R"(, "faults": {"fragmentBytes": 40, "duplicateFragments": true, "reorderFragments": true})"));
    const auto frames = ask(thunderNetworkInfoV1(livingRoom));
    // 89 bytes split into 40-byte fragments gives three (40 + 40 + 9), so byte 18 carries 0x2n.
    ASSERT_EQ(frames.size(), 6u); // 89 bytes after the header: 3 fragments, each twice
    // With reordering, fragment 1 comes first, and each copy sits next to its duplicate.
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(FrameView(frames[0]).u8(18), 0x21);
    EXPECT_EQ(FrameView(frames[2]).u8(18), 0x20);
    EXPECT_EQ(FrameView(frames[5]).u8(18), 0x22);
}

TEST_F(PlcsimSimulation, MalformedAnswersKeepOnlyTheirHeaders)
{
    load(homeScenario(R"(, "faults": {"malformed": true})"));
    const Bytes answer = askOne(thunderNetworkInfo(cellar));
    // A malformed answer is cut to 60 bytes but keeps its message type at byte 15, so it still
    // looks like a network-information answer.
    ASSERT_EQ(answer.size(), 60u);
    EXPECT_EQ(FrameView(answer).le16(15), 0xA039);
    for (std::size_t i = 24; i < answer.size(); ++i)
        EXPECT_EQ(answer[i], 0xFF) << i;
}

TEST_F(PlcsimSimulation, AdaptersVanishAndComeBackAtTheirTimes)
{
    // The cellar is gone from 1000 to 2000 ms, and the living room is missing until 500 ms.
    load(homeScenario(R"(, "faults": {"vanishAtMs": 1000, "returnAtMs": 2000})", R"(, "faults": {"returnAtMs": 500})"));
    // Before 500 ms the local adapter is missing, so the remotes cannot be reached and nothing
    // answers.
    EXPECT_EQ(ask(thunderGetVersion(broadcastAddress), 0).size(), 0u); // remotes need the local adapter
    EXPECT_EQ(ask(thunderGetVersion(broadcastAddress), 600).size(), 3u);
    // At 1500 ms only the cellar is gone, so two adapters answer.
    EXPECT_EQ(ask(thunderGetVersion(broadcastAddress), 1500).size(), 2u);
    EXPECT_EQ(adapterStatus(cellar, 1500)["state"].asString(), "vanished");
    EXPECT_EQ(ask(thunderGetVersion(broadcastAddress), 2500).size(), 3u);
}

} // namespace
