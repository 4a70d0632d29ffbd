// The stand-in bus's routing, driven with literal messages and without sockets.

#include <gtest/gtest.h>

#include <cstdio>

#include "device/tarni/ubuswire/ubus_message.h"
#include "tests/device/ubus_test_support.h"
#include "tools/ubusbus/ubus_bus_router.h"

using namespace ubuswire;

using namespace ubustest;

namespace {

// Formats the four bytes of value, most significant first, as two hex digits each with a trailing
// space, for splicing into hex strings. For example, 0x01020304 gives "01 02 03 04 "; the 16-byte
// buffer holds those 12 characters plus the terminator.
std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x ", value >> 24, (value >> 16) & 0xff, (value >> 8) & 0xff,
                  value & 0xff);
    return text;
}

class UbusBusRouterTest : public ::testing::Test {
protected:
    // Everything queued for a client, as parsed messages; the queue is emptied.
    std::vector<Message> take(std::uint32_t client)
    {
        std::vector<Message> messages;
        auto* queue = router.outbox(client);
        std::size_t offset = 0;
        std::size_t frameSize = 0;
        // Cuts whole frames from the front of the queue, each of the size checkFrame reports, and
        // stops at an incomplete frame or at the end. outbox gives null for a client that is not
        // connected, as after removeClient.
        while (queue && checkFrame(queue->data() + offset, queue->size() - offset, frameSize) == FrameState::complete) {
            Message message;
            EXPECT_TRUE(message.parse(
                std::vector<std::uint8_t>(queue->begin() + static_cast<std::ptrdiff_t>(offset),
                                          queue->begin() + static_cast<std::ptrdiff_t>(offset + frameSize))));
            messages.push_back(message);
            offset += frameSize;
        }
        if (queue) {
            // Fails if a partial frame was left behind.
            EXPECT_EQ(offset, queue->size());
            queue->clear();
        }
        return messages;
    }
    std::vector<std::uint8_t> takeBytes(std::uint32_t client)
    {
        auto* queue = router.outbox(client);
        // Raw copy for byte-exact comparisons; it is empty when the client has no outbox.
        std::vector<std::uint8_t> bytes = queue ? *queue : std::vector<std::uint8_t>{};
        if (queue) {
            queue->clear();
        }
        return bytes;
    }
    bool send(std::uint32_t client, const std::vector<std::uint8_t>& bytes)
    {
        // A false result means the router refused the input, as in ImpossibleLengthsDisconnect.
        return router.receive(client, bytes.data(), bytes.size());
    }
    std::uint32_t connect()
    {
        const std::uint32_t id = router.addClient("root", "root");
        // Discards the hello that every new connection gets queued, so a test starts with an empty
        // queue.
        take(id);
        return id;
    }
    // Publishes "uci" with get(config: string) and commit() (the literal request); returns the object id.
    std::uint32_t addUci(std::uint32_t host)
    {
        // Two answers are expected: a data message carrying the new object id, then a status of 0.
        // Any other count returns 0 as the id.
        EXPECT_TRUE(send(host, hexBytes(addUciRequest)));
        const auto answers = take(host);
        EXPECT_EQ(answers.size(), 2u);
        if (answers.size() != 2) {
            return 0;
        }
        EXPECT_EQ(answers[1].int32(Attribute::status), 0u);
        return answers[0].int32(Attribute::objId).value_or(0);
    }
    std::uint32_t addObject(std::uint32_t host, const std::string& path)
    {
        // Fixed signature bytes shared by every object this helper adds.
        std::vector<std::uint8_t> signature = hexBytes("82 00 00 10 00 06 6d 65 74 68 6f 64 00 00 00 00");
        EXPECT_TRUE(send(host, MessageBuilder(MessageType::addObject, 1, 0)
                                   .putString(Attribute::objPath, path)
                                   .putNested(Attribute::signature, signature)
                                   .finish()));
        const auto answers = take(host);
        // Returns 0 when the router sent no answer.
        return answers.empty() ? 0 : answers[0].int32(Attribute::objId).value_or(0);
    }
    std::vector<std::string> lookUp(std::uint32_t client, const char* path, int& status)
    {
        // Sequence number 3 is fixed, so each answer is checked for it. A null path sends no path
        // attribute and lists every object.
        MessageBuilder request(MessageType::lookup, 3, 0);
        if (path != nullptr) {
            request.putString(Attribute::objPath, path);
        }
        EXPECT_TRUE(send(client, request.finish()));
        std::vector<std::string> paths;
        status = -1;
        // Each data answer names one object's path, and the status answer carries the result.
        // status stays -1 if no status arrives and becomes 99 if the status has no value.
        for (const Message& answer : take(client)) {
            EXPECT_EQ(answer.header().seq, 3);
            if (answer.type() == MessageType::data) {
                paths.emplace_back(answer.string(Attribute::objPath).value_or("?"));
            } else {
                status = static_cast<int>(answer.int32(Attribute::status).value_or(99));
            }
        }
        return paths;
    }

    // Its signature part is the same bytes as uciSignature, which the lookup test compares against
    // what the router hands back.
    static constexpr const char* addUciRequest =
        "00 06 00 01 00 00 00 00 | 00 00 00 40 | 02 00 00 08 75 63 69 00 | 06 00 00 34 |"
        "82 00 00 20 00 03 67 65 74 00 00 00 85 00 00 14 00 06 63 6f 6e 66 69 67 00 00 00 00 00 00 00 03 |"
        "82 00 00 10 00 06 63 6f 6d 6d 69 74 00 00 00 00";
    static constexpr const char* uciSignature =
        "82 00 00 20 00 03 67 65 74 00 00 00 85 00 00 14 00 06 63 6f 6e 66 69 67 00 00 00 00 00 00 00 03 "
        "82 00 00 10 00 06 63 6f 6d 6d 69 74 00 00 00 00";

    UbusBusRouter router;
};

TEST_F(UbusBusRouterTest, NewConnectionGetsHelloWithItsId)
{
    const std::uint32_t client = router.addClient("root", "root");
    EXPECT_GE(client, firstDynamicId);
    // The expected hello has the client's id spliced in through hex32, so the comparison holds
    // whatever id the router assigns.
    EXPECT_EQ(hexText(takeBytes(client)), hexText(hexBytes("00 00 00 00" + hex32(client) + "00 00 00 04")));
}

TEST_F(UbusBusRouterTest, PublishedObjectIsFoundWithItsSignature)
{
    const std::uint32_t host = connect();
    const std::uint32_t caller = connect();
    ASSERT_TRUE(send(host, hexBytes(addUciRequest)));
    const auto added = take(host);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].type(), MessageType::data);
    EXPECT_EQ(added[0].header().seq, 1);
    const std::uint32_t objectId = added[0].int32(Attribute::objId).value_or(0);
    const std::uint32_t typeId = added[0].int32(Attribute::objType).value_or(0);
    EXPECT_GE(objectId, firstDynamicId);
    EXPECT_GE(typeId, firstDynamicId);
    // The status after the data must match a fixed frame byte for byte.
    EXPECT_EQ(hexText(added[1].bytes()),
              hexText(hexBytes("00 01 00 01 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 00")));

    // A second connection looks up the object with a literal frame. The answer carries the path,
    // both ids and the signature exactly as published, then a status frame.
    ASSERT_TRUE(send(caller, hexBytes("00 04 00 04 00 00 00 00 00 00 00 0c 02 00 00 08 75 63 69 00")));
    const auto found = take(caller);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].string(Attribute::objPath), "uci");
    EXPECT_EQ(found[0].int32(Attribute::objId), objectId);
    EXPECT_EQ(found[0].int32(Attribute::objType), typeId);
    // nested gives a pointer and a length, as first and second.
    const auto signature = found[0].nested(Attribute::signature);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(hexText(std::vector<std::uint8_t>(signature->first, signature->first + signature->second)),
              hexText(hexBytes(uciSignature)));
    EXPECT_EQ(hexText(found[1].bytes()),
              hexText(hexBytes("00 01 00 04 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 00")));
}

TEST_F(UbusBusRouterTest, WorkedExampleIsForwardedAndRelayedByteForByte)
{
    const std::uint32_t host = connect();
    const std::uint32_t caller = connect();
    const std::uint32_t object = addUci(host);
    const std::string objectHex = hex32(object);
    const std::string callerHex = hex32(caller);

    // An invoke addressed to the object. The caller gets nothing back directly. The host receives
    // a frame where callerHex stands in the header where objectHex stood, with further fixed bytes
    // added and a larger length.
    ASSERT_TRUE(send(caller, hexBytes("00 05 00 05" + objectHex + "00 00 00 34 03 00 00 08" + objectHex +
                                      "04 00 00 08 67 65 74 00 07 00 00 20 83 00 00 19"
                                      "00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00")));
    EXPECT_TRUE(takeBytes(caller).empty());
    EXPECT_EQ(hexText(takeBytes(host)),
              hexText(hexBytes("00 05 00 05" + callerHex + "00 00 00 4c 03 00 00 08" + objectHex +
                               "04 00 00 08 67 65 74 00 0c 00 00 09 72 6f 6f 74 00 00 00 00"
                               "0d 00 00 09 72 6f 6f 74 00 00 00 00 07 00 00 20 83 00 00 19 00 06 63 6f 6e 66 69 67"
                               "00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00")));

    const std::string members =
        "82 00 00 2c 00 06 76 61 6c 75 65 73 00 00 00 00 83 00 00 0e 00 04 73 73 69 64 00 00"
        "78 00 00 00 85 00 00 0c 00 01 6e 00 00 00 00 01";
    ASSERT_TRUE(send(
        host, hexBytes("00 02 00 05" + callerHex + "00 00 00 3c 03 00 00 08" + objectHex + "07 00 00 30" + members)));
    ASSERT_TRUE(send(
        host, hexBytes("00 01 00 05" + callerHex + "00 00 00 14 01 00 00 08 00 00 00 00 03 00 00 08" + objectHex)));
    EXPECT_EQ(
        hexText(takeBytes(caller)),
        hexText(hexBytes("00 02 00 05" + objectHex + "00 00 00 3c 03 00 00 08" + objectHex + "07 00 00 30" + members +
                         "00 01 00 05" + objectHex + "00 00 00 14 01 00 00 08 00 00 00 00 03 00 00 08" + objectHex)));
}

TEST_F(UbusBusRouterTest, InvokeOfAnUnknownObjectIsAnsweredByTheBus)
{
    const std::uint32_t caller = connect();
    // No connection owns this object id, so the bus itself answers the caller with a status frame
    // that keeps the same id in its header.
    ASSERT_TRUE(send(caller, hexBytes("00 05 00 05 12 34 56 78 00 00 00 34 03 00 00 08 12 34 56 78"
                                      "04 00 00 08 67 65 74 00 07 00 00 20 83 00 00 19"
                                      "00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00")));
    EXPECT_EQ(hexText(takeBytes(caller)),
              hexText(hexBytes("00 01 00 05 12 34 56 78 00 00 00 0c 01 00 00 08 00 00 00 04")));
}

TEST_F(UbusBusRouterTest, RequestsTheBusRefuses)
{
    const std::uint32_t host = connect();
    const std::uint32_t other = connect();
    const std::uint32_t object = addUci(host);
    struct RefusalCase {
        const char* name;
        std::uint32_t client;
        std::vector<std::uint8_t> request;
        int status;
    };
    // Each refused request gets exactly one status answer with the request's sequence number 9.
    // For example, removing the host's object from the other connection gives permissionDenied,
    // and invoking object 1 gives notSupported.
    const RefusalCase cases[] = {
        {"invoke without method", other,
         MessageBuilder(MessageType::invoke, 9, object).putInt32(Attribute::objId, object).finish(),
         code(Status::invalidArgument)},
        {"invoke without object", other,
         MessageBuilder(MessageType::invoke, 9, 0).putString(Attribute::method, "get").finish(),
         code(Status::invalidArgument)},
        {"invoke of a bus object", other,
         MessageBuilder(MessageType::invoke, 9, 1)
             .putInt32(Attribute::objId, 1)
             .putString(Attribute::method, "send")
             .finish(),
         code(Status::notSupported)},
        {"path in use", other,
         MessageBuilder(MessageType::addObject, 9, 0).putString(Attribute::objPath, "uci").finish(),
         code(Status::invalidArgument)},
        {"empty path", other, MessageBuilder(MessageType::addObject, 9, 0).putString(Attribute::objPath, "").finish(),
         code(Status::invalidArgument)},
        {"removal by another connection", other,
         MessageBuilder(MessageType::removeObject, 9, 0).putInt32(Attribute::objId, object).finish(),
         code(Status::permissionDenied)},
        {"removal of an unknown object", host,
         MessageBuilder(MessageType::removeObject, 9, 0).putInt32(Attribute::objId, 77).finish(),
         code(Status::notFound)},
        {"hello sent to the bus", other, MessageBuilder(MessageType::hello, 9, 0).finish(),
         code(Status::invalidCommand)},
        {"unknown message type", other, hexBytes("00 2a 00 09 00 00 00 00 00 00 00 04"), code(Status::invalidCommand)},
        {"subscription", other,
         MessageBuilder(MessageType::subscribe, 9, 0).putInt32(Attribute::objId, object).finish(),
         code(Status::notSupported)},
        {"body of broken attributes", other, hexBytes("00 04 00 09 00 00 00 00 00 00 00 0c 02 00 00 40 75 63 69 00"),
         code(Status::invalidArgument)},
    };
    for (const RefusalCase& example : cases) {
        SCOPED_TRACE(example.name);
        ASSERT_TRUE(send(example.client, example.request));
        const auto answers = take(example.client);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].type(), MessageType::status);
        EXPECT_EQ(answers[0].header().seq, 9);
        EXPECT_EQ(answers[0].int32(Attribute::status), static_cast<std::uint32_t>(example.status));
        // A refused request never reaches any other connection.
        EXPECT_TRUE(take(example.client == host ? other : host).empty());
    }
}

TEST_F(UbusBusRouterTest, LookUpsListSortedExactAndByPrefix)
{
    const std::uint32_t host = connect();
    // Objects are added out of order, and the lookups below return them sorted by path.
    for (const char* path :
         {"uci", "network.powerline", "fwuagent", "network.interface", "system.management.factorydefault"}) {
        addObject(host, path);
    }
    // An anonymous object is never listed.
    ASSERT_TRUE(send(host, MessageBuilder(MessageType::addObject, 1, 0).finish()));
    take(host);
    int status = -1;
    // A null path lists all objects, a trailing * matches by prefix, and any other path must match
    // exactly, so "ucix" finds nothing. No match gives notFound, and an empty path gives
    // invalidArgument.
    EXPECT_EQ(lookUp(host, nullptr, status),
              (std::vector<std::string>{"fwuagent", "network.interface", "network.powerline",
                                        "system.management.factorydefault", "uci"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lookUp(host, "network.*", status), (std::vector<std::string>{"network.interface", "network.powerline"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lookUp(host, "uci", status), (std::vector<std::string>{"uci"}));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lookUp(host, "nothing*", status).empty());
    EXPECT_EQ(status, code(Status::notFound));
    EXPECT_TRUE(lookUp(host, "ucix", status).empty());
    EXPECT_EQ(status, code(Status::notFound));
    EXPECT_TRUE(lookUp(host, "", status).empty());
    EXPECT_EQ(status, code(Status::invalidArgument));
}

TEST_F(UbusBusRouterTest, ObjectWithBrokenSignatureIsCreatedButNeverListed)
{
    const std::uint32_t host = connect();
    // The object is still created, but its answer has no type id, and a lookup by its own path
    // gives notFound.
    ASSERT_TRUE(send(host, MessageBuilder(MessageType::addObject, 1, 0)
                               .putString(Attribute::objPath, "odd")
                               .putNested(Attribute::signature, hexBytes("85 00 00 0c 00 00 00 00 00 00 00 01"))
                               .finish()));
    const auto answers = take(host);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].has(Attribute::objType));
    int status = -1;
    EXPECT_TRUE(lookUp(host, "odd", status).empty());
    EXPECT_EQ(status, code(Status::notFound));
}

TEST_F(UbusBusRouterTest, RemovalAndClosedConnectionsWithdrawObjects)
{
    const std::uint32_t host = connect();
    const std::uint32_t caller = connect();
    const std::uint32_t uci = addUci(host);
    addObject(host, "fwuagent");
    // The removal is answered with a data message carrying the id, then a status of 0.
    ASSERT_TRUE(send(host, MessageBuilder(MessageType::removeObject, 4, 0).putInt32(Attribute::objId, uci).finish()));
    const auto removed = take(host);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].int32(Attribute::objId), uci);
    EXPECT_TRUE(removed[0].has(Attribute::objType)); // its type lost its last object
    EXPECT_EQ(removed[1].int32(Attribute::status), 0u);
    int status = -1;
    EXPECT_EQ(lookUp(caller, nullptr, status), std::vector<std::string>{"fwuagent"});
    // Closing the connection withdraws its remaining objects and deletes its outbox.
    router.removeClient(host);
    EXPECT_TRUE(lookUp(caller, nullptr, status).empty());
    EXPECT_EQ(router.outbox(host), nullptr);
}

TEST_F(UbusBusRouterTest, AnswersAreRelayedOnlyFromTheObjectsOwnerToAConnectedCaller)
{
    const std::uint32_t host = connect();
    const std::uint32_t caller = connect();
    const std::uint32_t intruder = connect();
    const std::uint32_t object = addUci(host);
    // Builds a status reply to a caller about an object. Each send below misses one condition the
    // router needs to relay: the sender owns the object, the object exists, the caller is
    // connected, and a status or data attribute is present. Each such reply is dropped without any
    // answer.
    const auto status = [&](std::uint32_t peer, std::uint32_t objectId) {
        return MessageBuilder(MessageType::status, 5, peer)
            .putInt32(Attribute::status, 0)
            .putInt32(Attribute::objId, objectId)
            .finish();
    };
    ASSERT_TRUE(send(intruder, status(caller, object))); // not the owner
    ASSERT_TRUE(send(host, status(caller, 4242)));       // not an object
    ASSERT_TRUE(send(host, status(0x77777777, object))); // no such caller
    ASSERT_TRUE(send(
        host, MessageBuilder(MessageType::status, 5, caller).putInt32(Attribute::objId, object).finish())); // no status
    ASSERT_TRUE(send(
        host, MessageBuilder(MessageType::data, 5, caller).putInt32(Attribute::objId, object).finish())); // no data
    for (const std::uint32_t client : {host, caller, intruder}) {
        EXPECT_TRUE(takeBytes(client).empty());
    }
    ASSERT_TRUE(send(host, status(caller, object)));
    const auto relayed = take(caller);
    ASSERT_EQ(relayed.size(), 1u);
    // The relayed reply names the object in its header instead of the caller.
    EXPECT_EQ(relayed[0].header().peer, object);
}

TEST_F(UbusBusRouterTest, PingIsEchoedAsDataThenStatus)
{
    const std::uint32_t client = connect();
    // A ping is echoed to its sender as data with the same body, then a status, both with the same
    // sequence number and header id.
    ASSERT_TRUE(send(client, hexBytes("00 03 00 07 00 00 00 11 00 00 00 0c 02 00 00 08 61 62 63 00")));
    EXPECT_EQ(hexText(takeBytes(client)),
              hexText(hexBytes("00 02 00 07 00 00 00 11 00 00 00 0c 02 00 00 08 61 62 63 00"
                               "00 01 00 07 00 00 00 11 00 00 00 0c 01 00 00 08 00 00 00 00")));
}

TEST_F(UbusBusRouterTest, MessagesSplitAcrossReadsAreJoined)
{
    const std::uint32_t client = connect();
    // Two frames fed a single byte at a time. The router keeps partial input between calls, and
    // each ping yields data plus status, hence four messages.
    const auto bytes = hexBytes("00 03 00 07 00 00 00 11 00 00 00 04 00 03 00 08 00 00 00 11 00 00 00 04");
    for (const std::uint8_t byte : bytes) {
        ASSERT_TRUE(router.receive(client, &byte, 1));
    }
    EXPECT_EQ(take(client).size(), 4u);
}

TEST_F(UbusBusRouterTest, ImpossibleLengthsDisconnect)
{
    // Each frame carries a length the router cannot accept, so receive returns false. The client
    // is removed, and each case starts on a new connection.
    for (const char* frame : {"00 03 00 01 00 00 00 00 00 00 00 00", "00 03 00 01 00 00 00 00 00 10 00 04",
                              "00 03 00 01 00 00 00 00 ff ff ff ff"}) {
        SCOPED_TRACE(frame);
        const std::uint32_t client = connect();
        EXPECT_FALSE(send(client, hexBytes(frame)));
        router.removeClient(client);
    }
}

TEST_F(UbusBusRouterTest, ClientThatDoesNotReadLosesMessagesInsteadOfGrowingTheBus)
{
    const std::uint32_t client = connect();
    std::vector<std::uint8_t> payload(60000, 0);
    const auto ping = MessageBuilder(MessageType::ping, 1, 0).putNested(Attribute::data, payload).finish();
    // Forty pings each carry a 60000-byte body that is echoed back, about 2,400,000 bytes if all
    // were kept. The outbox must stay within maxQueuedBytes instead.
    for (int count = 0; count < 40; ++count) {
        ASSERT_TRUE(send(client, ping));
    }
    EXPECT_LE(router.outbox(client)->size(), UbusBusRouter::maxQueuedBytes);
}

} // namespace
