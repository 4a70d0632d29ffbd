// The client's bytes on the wire, and its handling of answers no proper bus sends, against a
// scripted bus.

#include <gtest/gtest.h>

#include "device/tarni/ubus.h"
#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/ubus_message.h"
#include "tests/device/ubus_scripted_bus.h"
#include "tests/device/ubus_test_support.h"

using namespace ubuswire;

using namespace ubustest;

namespace {

// callerId is what the scripted greeting gives the client. objectId is what every look-up answer
// reports.
constexpr std::uint32_t callerId = 0x0a0b0c0d;
constexpr std::uint32_t objectId = 0x12345678;

// Joins frames so that one send carries several messages back to back.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<std::uint8_t> hello()
{
    // The greeting a bus sends first on each connection: type hello, seq 0, with callerId as the
    // third header argument.
    return MessageBuilder(MessageType::hello, 0, callerId).finish();
}

// Reads the seq from bytes 2 and 3, high byte first, so the script can answer whatever seq the
// client chose; bytes 00 04 give seq 4. A frame shorter than four bytes yields 0.
std::uint16_t seqOf(const std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4) {
        return 0;
    }
    return static_cast<std::uint16_t>((frame[2] << 8) | frame[3]);
}

// The bus's answer to a look-up that finds the object.
std::vector<std::uint8_t> lookupAnswer(std::uint16_t seq, const std::string& path)
{
    // The DATA and the STATUS 0 both carry the look-up's seq, which is how the client matches them
    // to its request.
    return MessageBuilder(MessageType::data, seq, 0)
               .putString(Attribute::objPath, path)
               .putInt32(Attribute::objId, objectId)
               .putInt32(Attribute::objType, 0x13579bdf)
               .putNested(Attribute::signature, std::vector<std::uint8_t>{})
               .finish() +
           MessageBuilder(MessageType::status, seq, 0).putInt32(Attribute::status, 0).finish();
}

// The bus's side of a client's first call on "test": the greeting, the answer to its look-up, and reading its
// invoke (seq 2), which the test then answers.
void answerUntilFirstInvoke(const ScriptedPeer& peer)
{
    // Order matters: the greeting comes before anything else, the first frame from the client is
    // its look-up and the next is its invoke. The invoke is read here but left unanswered.
    peer.send(hello());
    peer.send(lookupAnswer(seqOf(peer.receiveFrame()), "test"));
    peer.receiveFrame();
}

TEST(UbusClientWire, WorkedExampleByteForByte)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    std::vector<std::uint8_t> lookup;
    std::vector<std::uint8_t> invoke;
    // The script runs on the bus's thread. lookup and invoke are written there and read only after
    // bus.join, which orders the two accesses.
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        peer.send(hello());
        // exists keeps nothing between calls: each one sends its own look-up.
        for (int count = 0; count < 3; ++count) { // three look-ups of exists()
            peer.send(lookupAnswer(seqOf(peer.receiveFrame()), "uci"));
        }
        // This fourth look-up comes from call itself, so an id found by exists is not reused by
        // call.
        lookup = peer.receiveFrame();
        peer.send(lookupAnswer(seqOf(lookup), "uci"));
        invoke = peer.receiveFrame();
        // The object host's answer as the bus relays it: DATA, then STATUS 0.
        peer.send(
            hexBytes("00 02 00 05 12 34 56 78 00 00 00 3c 03 00 00 08 12 34 56 78 07 00 00 30"
                     "82 00 00 2c 00 06 76 61 6c 75 65 73 00 00 00 00 83 00 00 0e 00 04 73 73 69 64 00 00"
                     "78 00 00 00 85 00 00 0c 00 01 6e 00 00 00 00 01"));
        peer.send(hexBytes("00 01 00 05 12 34 56 78 00 00 00 14 01 00 00 08 00 00 00 00 03 00 00 08 12 34 56 78"));
        peer.receiveFrame(); // until the client goes
    });
    {
        // The client is destroyed at the end of this inner block, before bus.join, so the script's
        // last read sees the connection close and its thread can finish.
        ubus client(socketPath);
        for (int count = 0; count < 3; ++count) {
            EXPECT_TRUE(client.exists("uci", "get"));
        }
        std::string response;
        EXPECT_EQ(client.call("uci", "get", R"({"config":"wireless"})", response, 2000), 0);
        // The text is compared exactly, so member order, tab indentation and newlines are all part
        // of what is checked.
        EXPECT_EQ(response, "{\n\t\"values\": {\n\t\t\"ssid\": \"x\",\n\t\t\"n\": 1\n\t}\n}");
    }
    bus.join();
    // Only the last look-up and the invoke are kept, and each is compared whole, byte for byte.
    EXPECT_EQ(hexText(lookup), hexText(hexBytes("00 04 00 04 00 00 00 00 00 00 00 0c 02 00 00 08 75 63 69 00")));
    EXPECT_EQ(hexText(invoke),
              hexText(hexBytes("00 05 00 05 12 34 56 78 00 00 00 34 03 00 00 08 12 34 56 78"
                               "04 00 00 08 67 65 74 00 07 00 00 20 83 00 00 19"
                               "00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00")));
}

// A DATA answer to the invoke (seq 2) carrying the given members.
std::vector<std::uint8_t> dataAnswer(const std::vector<std::uint8_t>& members)
{
    // Always uses seq 2, the seq of the invoke that follows the first look-up on a fresh
    // connection. Both the header and objId name objectId.
    return MessageBuilder(MessageType::data, 2, objectId)
        .putInt32(Attribute::objId, objectId)
        .putNested(Attribute::data, members)
        .finish();
}

std::vector<std::uint8_t> statusAnswer(std::uint16_t seq, int status)
{
    // Carries both status and objId, as a relayed object answer does. The seq decides which call
    // it answers.
    return MessageBuilder(MessageType::status, seq, objectId)
        .putInt32(Attribute::status, static_cast<std::uint32_t>(status))
        .putInt32(Attribute::objId, objectId)
        .finish();
}

// Builds an array named "a" holding depth − 1 unnamed arrays, each nested in the one before and
// the innermost empty; depth 3 gives three arrays. Open offsets are kept on a stack and closed
// innermost first, because each container lies inside the one opened before it.
std::vector<std::uint8_t> deeplyNestedMembers(int depth)
{
    std::vector<std::uint8_t> members;
    BlobWriter writer(members);
    std::vector<std::size_t> open;
    open.push_back(writer.openBlobmsg(static_cast<std::uint8_t>(BlobmsgType::array), "a"));
    for (int level = 1; level < depth; ++level) {
        open.push_back(writer.openBlobmsg(static_cast<std::uint8_t>(BlobmsgType::array), ""));
    }
    while (!open.empty()) {
        writer.closeBlobmsg(open.back());
        open.pop_back();
    }
    return members;
}

struct HostileCase {
    const char* name;
    std::vector<std::uint8_t> answer; // sent in reply to the invoke
    bool closeAfter;                  // the bus closes the connection after the answer
    int status;                       // the call's result
};

// Even when a valid STATUS 0 follows, a bad DATA fails the call with parseError. A connection the
// bus closes, whether mid-frame or before any answer, gives connectionFailed. A host status that
// is a protocol code is passed on, while 42 becomes unknownError. maxNestingDepth + 2 levels lie
// beyond the decoder's limit.
std::vector<HostileCase> hostileCases()
{
    return {
        {"name without its terminator",
         dataAnswer(hexBytes("83 00 00 10 00 02 61 62 7a 00 00 00 78 00 00 00")) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"name length beyond the attribute", dataAnswer(hexBytes("83 00 00 08 00 20 61 00")) + statusAnswer(2, 0),
         false, code(Status::parseError)},
        {"member length beyond its container",
         dataAnswer(hexBytes("83 00 00 20 00 01 61 00 78 00 00 00")) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"string without terminator", dataAnswer(hexBytes("83 00 00 0c 00 01 61 00 78 79 7a 77")) + statusAnswer(2, 0),
         false, code(Status::parseError)},
        {"integer of the wrong size", dataAnswer(hexBytes("85 00 00 0a 00 01 61 00 00 01 00 00")) + statusAnswer(2, 0),
         false, code(Status::parseError)},
        {"unknown value type", dataAnswer(hexBytes("89 00 00 08 00 01 61 00")) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"table member without a name",
         dataAnswer(hexBytes("85 00 00 0c 00 00 00 00 00 00 00 01")) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"plain attribute as a member", dataAnswer(hexBytes("05 00 00 08 00 00 00 01")) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"nesting too deep", dataAnswer(deeplyNestedMembers(maxNestingDepth + 2)) + statusAnswer(2, 0), false,
         code(Status::parseError)},
        {"body attribute beyond the frame",
         hexBytes("00 02 00 02 12 34 56 78 00 00 00 10 03 00 00 08 12 34 56 78 07 00 00 40"), false,
         code(Status::parseError)},
        {"truncated body attribute word", hexBytes("00 02 00 02 12 34 56 78 00 00 00 0e 03 00 00 08 12 34 56 78 07 00"),
         false, code(Status::parseError)},
        {"status without its status attribute", hexBytes("00 01 00 02 12 34 56 78 00 00 00 0c 03 00 00 08 12 34 56 78"),
         false, code(Status::parseError)},
        {"unknown version", hexBytes("01 01 00 02 12 34 56 78 00 00 00 0c 01 00 00 08 00 00 00 00"), false,
         code(Status::parseError)},
        {"body length below four", hexBytes("00 02 00 02 12 34 56 78 00 00 00 02"), false, code(Status::parseError)},
        {"body length beyond the message limit", hexBytes("00 02 00 02 12 34 56 78 00 20 00 00"), false,
         code(Status::parseError)},
        {"frame cut short by the bus", hexBytes("00 02 00 02 12 34 56 78 00 00 00 64 03 00 00 08"), true,
         code(Status::connectionFailed)},
        {"bus gone before answering", {}, true, code(Status::connectionFailed)},
        {"host status passed on unchanged", statusAnswer(2, 6), false, code(Status::permissionDenied)},
        {"host status outside the protocol's codes", statusAnswer(2, 42), false, code(Status::unknownError)},
        {"late answers of other calls skipped",
         statusAnswer(1, 9) + statusAnswer(7, 9) + dataAnswer(hexBytes("85 00 00 0c 00 01 61 00 00 00 00 01")) +
             statusAnswer(2, 0),
         false, code(Status::ok)},
    };
}

TEST(UbusClientWire, HostileAnswersFailTheCallCleanly)
{
    // Every case gets its own directory, bus and client, so a connection spoiled by one case
    // cannot affect the next.
    for (const HostileCase& example : hostileCases()) {
        SCOPED_TRACE(example.name);
        TemporaryDirectory directory;
        const std::string socketPath = directory.path("bus.sock");
        ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
            ScriptedPeer peer(self.acceptFd());
            answerUntilFirstInvoke(peer);
            peer.send(example.answer);
            // Cases that test a closing bus return right after the answer. The others keep reading
            // until the client goes, so only the answer itself can fail the call.
            if (!example.closeAfter) {
                peer.receiveFrame();
            }
        });
        ubus client(socketPath);
        std::string response;
        // A case that left the client waiting for an answer that never comes would end in timeout,
        // and no case expects that.
        EXPECT_EQ(client.call("test", "get", "{}", response, 1000), example.status);
    }
}

TEST(UbusClientWire, AnswerWithoutDataIsLoggedAndLeavesTheResponseEmpty)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        answerUntilFirstInvoke(peer);
        // A DATA with only objId and no data attribute, followed by STATUS 0. The call still
        // returns 0 and clears "stale", but it logs an error about the answer.
        peer.send(MessageBuilder(MessageType::data, 2, objectId).putInt32(Attribute::objId, objectId).finish() +
                  statusAnswer(2, 0));
        peer.receiveFrame();
    });
    CapturedLog errors(logError);
    ubus client(socketPath);
    std::string response = "stale";
    EXPECT_EQ(client.call("test", "get", "{}", response, 1000), 0);
    EXPECT_EQ(response, "");
    EXPECT_NE(errors.str().find("event=\"Receiving ubus answer\""), std::string::npos);
}

TEST(UbusClientWire, ConnectionLostToABadFrameIsReplacedByTheNextCall)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        {
            // The first connection: after the greeting and the client's look-up, it gets a header
            // the client cannot accept.
            ScriptedPeer first(self.acceptFd());
            first.send(hello());
            first.receiveFrame();
            first.send(hexBytes("00 02 00 01 00 00 00 00 ff ff ff ff"));
            first.receiveFrame();
        }
        ScriptedPeer second(self.acceptFd());
        second.send(hello());
        second.send(lookupAnswer(seqOf(second.receiveFrame()), "test"));
        second.receiveFrame();
    });
    CapturedLog infos(logInfo);
    ubus client(socketPath);
    // The bad frame fails the first exists. The second one opens a new connection instead of
    // reusing the broken one, and logs that at info level.
    EXPECT_FALSE(client.exists("test", "get"));
    EXPECT_TRUE(client.exists("test", "get"));
    EXPECT_NE(infos.str().find("event=\"Reconnected to ubus\""), std::string::npos);
}

// What a frame the client sent asks for: "lookup", or "invoke" and the object id it names.
std::string requestOf(const std::vector<std::uint8_t>& frame)
{
    // Anything that does not parse, any type other than look-up and invoke, or an invoke without
    // objId gets its own label, so the expected list catches it.
    Message message;
    if (!message.parse(frame)) {
        return "unreadable";
    }
    if (message.type() == MessageType::lookup) {
        return "lookup";
    }
    // objId is optional, and the check in the next line comes before the dereference.
    const auto id = message.int32(Attribute::objId);
    return message.type() == MessageType::invoke && id ? "invoke " + std::to_string(*id) : "other";
}

// A successful answer to the invoke with this seq on the object with this id.
std::vector<std::uint8_t> answerFrom(std::uint32_t id, std::uint16_t seq)
{
    // A DATA with one member, then STATUS 0, both with this seq and id. The test expects the
    // response {"n": 1} for it.
    return MessageBuilder(MessageType::data, seq, id)
               .putInt32(Attribute::objId, id)
               .putNested(Attribute::data, hexBytes("85 00 00 0c 00 01 6e 00 00 00 00 01"))
               .finish() +
           MessageBuilder(MessageType::status, seq, id)
               .putInt32(Attribute::status, 0)
               .putInt32(Attribute::objId, id)
               .finish();
}

// The client looks a path up once and calls the kept id from then on; when the bus itself answers that id as
// unknown (its object was published again), the path is looked up again and the call repeated on the new id.
TEST(UbusClientWire, KeptIdServesUntilTheBusCallsItUnknown)
{
    // The id the repeated look-up returns. Every invoke after that look-up must name it instead of
    // objectId.
    constexpr std::uint32_t republishedId = 0x12345699;
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    std::vector<std::string> requests;
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        peer.send(hello());
        // Records what each client frame asks for and returns its seq. Each answer below therefore
        // uses the seq of the request it answers, and the order of requests is checked after join.
        const auto next = [&] {
            std::vector<std::uint8_t> frame = peer.receiveFrame();
            requests.push_back(requestOf(frame));
            return seqOf(frame);
        };
        peer.send(lookupAnswer(next(), "test"));
        peer.send(answerFrom(objectId, next()));
        // The second call: the bus no longer knows the kept id and says so itself, naming no object.
        peer.send(MessageBuilder(MessageType::status, next(), objectId).putInt32(Attribute::status, 4).finish());
        const std::uint16_t lookupSeq = next();
        // Only a path and an id, with no type or signature, and this is enough for the client to
        // go on.
        peer.send(MessageBuilder(MessageType::data, lookupSeq, 0)
                      .putString(Attribute::objPath, "test")
                      .putInt32(Attribute::objId, republishedId)
                      .finish() +
                  MessageBuilder(MessageType::status, lookupSeq, 0).putInt32(Attribute::status, 0).finish());
        // The repeated invoke of call two, and then call three; both use the new id without a
        // further look-up.
        peer.send(answerFrom(republishedId, next()));
        peer.send(answerFrom(republishedId, next()));
        peer.receiveFrame(); // until the client goes
    });
    {
        ubus client(socketPath);
        for (int call = 1; call <= 3; ++call) {
            std::string response;
            EXPECT_EQ(client.call("test", "get", "{}", response, 2000), 0) << "call " << call;
            EXPECT_EQ(response, "{\n\t\"n\": 1\n}") << "call " << call;
        }
    }
    bus.join();
    const std::string kept = "invoke " + std::to_string(objectId);
    const std::string republished = "invoke " + std::to_string(republishedId);
    // Six requests for three calls. Calls one and two share the first look-up; call two's invoke
    // is refused, followed by a new look-up and the repeated invoke; call three reuses the new id.
    EXPECT_EQ(requests, (std::vector<std::string>{"lookup", kept, kept, "lookup", republished, republished}));
}

// An answer larger than one read of the connection, and several answers that arrive in one read.
TEST(UbusClientWire, AnswersAreReadWhateverTheirSizeAndHowTheyArrive)
{
    const std::string longText(200000, 'x');
    std::vector<std::uint8_t> members;
    // The string goes in with its terminating zero, so its length is size() + 1.
    BlobWriter(members).putBlobmsg(static_cast<std::uint8_t>(BlobmsgType::string), "long", longText.c_str(),
                                   longText.size() + 1);
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        answerUntilFirstInvoke(peer);
        // The single long answer must be put back together from several reads of the connection.
        peer.send(dataAnswer(members) + statusAnswer(2, 0));
        // The second call's invoke. No look-up comes before it, because the id is kept.
        const std::uint16_t seq = seqOf(peer.receiveFrame());
        // DATA and STATUS go out in one send, so one read can bring the client both messages.
        peer.send(answerFrom(objectId, seq));
        peer.receiveFrame();
    });
    ubus client(socketPath);
    std::string response;
    EXPECT_EQ(client.call("test", "get", "{}", response, 2000), 0);
    EXPECT_EQ(response, "{\n\t\"long\": \"" + longText + "\"\n}");
    EXPECT_EQ(client.call("test", "get", "{}", response, 2000), 0);
    EXPECT_EQ(response, "{\n\t\"n\": 1\n}");
}

TEST(UbusClientWire, BusThatSendsNoGreetingCountsAsAbsent)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("bus.sock");
    ScriptedBus bus(socketPath, [&](ScriptedBus& self) {
        ScriptedPeer peer(self.acceptFd());
        // A STATUS where the hello belongs.
        peer.send(MessageBuilder(MessageType::status, 0, 1).putInt32(Attribute::status, 0).finish());
        peer.receiveFrame();
    });
    CapturedLog errors(logError);
    ubus client(socketPath);
    // The constructor logs a connect failure even though the socket accepted the connection.
    EXPECT_NE(errors.str().find("event=\"Connecting to ubus\""), std::string::npos);
}

} // namespace
