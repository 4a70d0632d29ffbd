// The object host's bytes on the wire against a scripted bus: publishing, and the answers to the
// calls the bus forwards.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "device/tarni/ubuswire/ubus_message.h"
#include "tests/device/ubus_scripted_bus.h"
#include "tests/device/ubus_test_support.h"

using namespace ubuswire;
using namespace ubustest;

namespace {

// The greeting gives the host this id. The same number appears literally below as the caller of
// forwarded calls and as the peer of expected answers.
constexpr std::uint32_t hostId = 0x0a0b0c0d;
constexpr std::uint32_t objectId = 0x12345678;

// A call as the bus forwards it from caller 0x0a0b0c0d (user and group "root").
std::vector<std::uint8_t> forwardedCall(std::uint16_t seq, std::uint32_t object, const char* method, bool withData)
{
    MessageBuilder call(MessageType::invoke, seq, 0x0a0b0c0d);
    call.putInt32(Attribute::objId, object)
        .putString(Attribute::method, method)
        .putString(Attribute::user, "root")
        .putString(Attribute::group, "root");
    // A call without data reaches the method with arguments that lack "config".
    if (withData) {
        call.putNested(Attribute::data,
                       hexBytes("83 00 00 19 00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00"));
    }
    return call.finish();
}

// Gives hex text rather than bytes, so a mismatch in EXPECT_EQ shows readable bytes. objId is
// always objectId.
std::string statusAnswer(std::uint16_t seq, int status)
{
    return hexText(MessageBuilder(MessageType::status, seq, 0x0a0b0c0d)
                       .putInt32(Attribute::status, static_cast<std::uint32_t>(status))
                       .putInt32(Attribute::objId, objectId)
                       .finish());
}

TEST(UbusObjectHost, PublishesAndAnswersCallsByteForByte)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    std::vector<std::uint8_t> addRequest;
    std::vector<std::string> answers;
    // Atomic because the script thread sets it while the serving loop on the test thread reads it.
    std::atomic<bool> scriptDone{false};
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        peer.send(MessageBuilder(MessageType::hello, 0, hostId).finish());
        // The host's first frame after the greeting is its add-object request, kept for comparison
        // after join.
        addRequest = peer.receiveFrame();
        // The reply to the add: a DATA with the new id, then STATUS 0, both on seq 1.
        // host.objectId reports this id afterwards.
        peer.send(MessageBuilder(MessageType::data, 1, 0)
                      .putInt32(Attribute::objId, objectId)
                      .putInt32(Attribute::objType, 0x55)
                      .finish());
        peer.send(MessageBuilder(MessageType::status, 1, 0).putInt32(Attribute::status, 0).finish());
        // The worked example's forwarded call, literally.
        peer.send(hexBytes(
            "00 05 00 05 0a 0b 0c 0d 00 00 00 4c 03 00 00 08 12 34 56 78 04 00 00 08 67 65 74 00"
            "0c 00 00 09 72 6f 6f 74 00 00 00 00 0d 00 00 09 72 6f 6f 74 00 00 00 00"
            "07 00 00 20 83 00 00 19 00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00"));
        // The worked call gets two frames, a DATA and a STATUS.
        answers.push_back(hexText(peer.receiveFrame()));
        answers.push_back(hexText(peer.receiveFrame()));
        // set is not one of the object's methods, so the only answer is a methodNotFound status.
        peer.send(forwardedCall(6, objectId, "set", true));
        answers.push_back(hexText(peer.receiveFrame()));
        // Without data, arguments["config"] is not "wireless". get returns 2, which goes out as
        // invalidArgument.
        peer.send(forwardedCall(7, objectId, "get", false));
        answers.push_back(hexText(peer.receiveFrame()));
        // Nothing is sent for seq 8 or 9, so the next frame read must be the answer to seq 10.
        peer.send(forwardedCall(8, 0x99999999, "get", true)); // not this host's object: no answer
        peer.send(forwardedCall(9, objectId, "hang", true));  // never answered
        // The method throws. The host answers unknownError and keeps serving, as the later rounds
        // show.
        peer.send(forwardedCall(10, objectId, "fail", true));
        answers.push_back(hexText(peer.receiveFrame()));
        // The number 7 still produces a DATA followed by STATUS ok, two frames in all.
        peer.send(forwardedCall(11, objectId, "garbage", true));
        answers.push_back(hexText(peer.receiveFrame()));
        answers.push_back(hexText(peer.receiveFrame()));
        // The raw method's bytes go out inside the DATA, followed by STATUS ok.
        peer.send(forwardedCall(12, objectId, "raw", true));
        answers.push_back(hexText(peer.receiveFrame()));
        answers.push_back(hexText(peer.receiveFrame()));
        scriptDone = true;
    });

    UbusObjectHost host;
    // connect must come before addObject; RefusedPublicationAndLostBus shows that addObject fails
    // without a connection.
    ASSERT_TRUE(host.connect(socketPath));
    ASSERT_TRUE(host.addObject(
        "uci", {
                   {"get",
                    [](const Json::Value& arguments) {
                        Json::Value values(Json::objectValue);
                        values["ssid"] = "x";
                        values["n"] = 1;
                        Json::Value answer(Json::objectValue);
                        answer["values"] = values;
                        return UbusReply{arguments["config"] == "wireless" ? 0 : 2, answer};
                    }},
                   {"commit",
                    [](const Json::Value&) {
                        return UbusReply{0, std::nullopt};
                    }},
                   {"hang",
                    [](const Json::Value&) {
                        return UbusReply{ubusHostNoAnswer, std::nullopt};
                    }},
                   {"fail", [](const Json::Value&) -> UbusReply { throw std::runtime_error("broken service"); }},
                   {"garbage",
                    [](const Json::Value&) {
                        return UbusReply{0, Json::Value(7)};
                    }},
               }));
    EXPECT_EQ(host.objectId("uci"), objectId);
    ASSERT_TRUE(host.addRawMethod("uci", "raw", [](const Json::Value&) { return std::string("\x05\x00\x00\x04", 4); }));
    // Each serveOnce(50) handles what arrives within 50 ms and returns false once the connection
    // is lost. The loop stops when the script is done, when the bus is lost, or after 100 rounds.
    for (int round = 0; round < 100 && !scriptDone && host.serveOnce(50); ++round) {
    }
    bus.join();

    // ADD_OBJECT: path "uci", one empty argument table per method, in name order.
    EXPECT_EQ(hexText(addRequest),
              hexText(hexBytes("00 06 00 01 00 00 00 00 00 00 00 54 02 00 00 08 75 63 69 00 06 00 00 48"
                               "82 00 00 10 00 06 63 6f 6d 6d 69 74 00 00 00 00 82 00 00 0c 00 04 66 61 69 6c 00 00"
                               "82 00 00 10 00 07 67 61 72 62 61 67 65 00 00 00 82 00 00 0c 00 03 67 65 74 00 00 00"
                               "82 00 00 0c 00 04 68 61 6e 67 00 00")));
    // In the order the script received them.
    const std::vector<std::string> expected = {
        // DATA {"values":{"n":1,"ssid":"x"}} (members in name order), then the example's STATUS 0.
        hexText(hexBytes("00 02 00 05 0a 0b 0c 0d 00 00 00 3c 03 00 00 08 12 34 56 78 07 00 00 30"
                         "82 00 00 2c 00 06 76 61 6c 75 65 73 00 00 00 00 85 00 00 0c 00 01 6e 00 00 00 00 01"
                         "83 00 00 0e 00 04 73 73 69 64 00 00 78 00 00 00")),
        hexText(hexBytes("00 01 00 05 0a 0b 0c 0d 00 00 00 14 01 00 00 08 00 00 00 00 03 00 00 08 12 34 56 78")),
        statusAnswer(6, code(Status::methodNotFound)),
        statusAnswer(7, code(Status::invalidArgument)),
        statusAnswer(10, code(Status::unknownError)),
        hexText(hexBytes("00 02 00 0b 0a 0b 0c 0d 00 00 00 1c 03 00 00 08 12 34 56 78 07 00 00 10"
                         "85 00 00 0c 00 00 00 00 00 00 00 07")),
        statusAnswer(11, code(Status::ok)),
        hexText(hexBytes("00 02 00 0c 0a 0b 0c 0d 00 00 00 14 03 00 00 08 12 34 56 78 07 00 00 08 05 00 00 04")),
        statusAnswer(12, code(Status::ok)),
    };
    EXPECT_EQ(answers, expected);
}

TEST(UbusObjectHost, RefusedPublicationAndLostBus)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        peer.send(MessageBuilder(MessageType::hello, 0, hostId).finish());
        peer.receiveFrame();
        peer.send(MessageBuilder(MessageType::status, 1, 0)
                      .putInt32(Attribute::status, code(Status::invalidArgument))
                      .finish());
    });
    UbusObjectHost host;
    // Fails before connect.
    EXPECT_FALSE(host.addObject("uci", {}));
    ASSERT_TRUE(host.connect(socketPath));
    // After connect the bus refuses the add with invalidArgument. addObject returns false and no
    // id is kept, so objectId gives 0.
    EXPECT_FALSE(host.addObject("uci", {}));
    EXPECT_EQ(host.objectId("uci"), 0u);
    bus.join();
    bool serving = true;
    // When the script ends, the bus closes the connection. Up to ten 50 ms rounds give the host
    // time to notice, after which serveOnce returns false and isConnected is false.
    for (int round = 0; round < 10 && serving; ++round) {
        serving = host.serveOnce(50);
    }
    EXPECT_FALSE(serving);
    EXPECT_FALSE(host.isConnected());
}

TEST(UbusObjectHost, NoBus)
{
    TemporaryDirectory directory;
    UbusObjectHost host;
    EXPECT_FALSE(host.connect(directory.path("absent.sock")));
    // Having no connection, serveOnce returns false.
    EXPECT_FALSE(host.serveOnce(10));
}

} // namespace
