// The wire layer against the literal bytes of the protocol: blobmsg encodings of JSON values both
// ways, the text layout of formatted answers, and the messages of the worked call example.

#include <gtest/gtest.h>
#include <json/reader.h>

#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/ubus_message.h"
#include "tests/device/ubus_test_support.h"

using namespace ubuswire;

using namespace ubustest;

namespace {

// The first test below checks each case three ways: encoding the member, formatting its bytes, and
// decoding its bytes back to JSON.
struct EncodingCase {
    const char* member;    // one member of a JSON object, as text
    const char* blobmsg;   // its blobmsg attribute, padding included
    const char* formatted; // the one-member table formatted as an answer
};

// The members cover strings, integers just inside and just beyond 32 bits, both booleans, a
// double, null, a mixed array and an empty object. The formatted texts show tab indentation, six
// decimal places for doubles, and an indented blank line inside an empty table.
const EncodingCase encodingCases[] = {
    {R"("config":"wireless")", "83 00 00 19 00 06 63 6f 6e 66 69 67 00 00 00 00 77 69 72 65 6c 65 73 73 00 00 00 00",
     "{\n\t\"config\": \"wireless\"\n}"},
    {R"("a":1)", "85 00 00 0c 00 01 61 00 00 00 00 01", "{\n\t\"a\": 1\n}"},
    {R"("b":-1)", "85 00 00 0c 00 01 62 00 ff ff ff ff", "{\n\t\"b\": -1\n}"},
    {R"("c":4294967296)", "84 00 00 10 00 01 63 00 00 00 00 01 00 00 00 00", "{\n\t\"c\": 4294967296\n}"},
    {R"("d":true)", "87 00 00 09 00 01 64 00 01 00 00 00", "{\n\t\"d\": true\n}"},
    {R"("d":false)", "87 00 00 09 00 01 64 00 00 00 00 00", "{\n\t\"d\": false\n}"},
    {R"("e":1.5)", "88 00 00 10 00 01 65 00 3f f8 00 00 00 00 00 00", "{\n\t\"e\": 1.500000\n}"},
    {R"("f":null)", "80 00 00 08 00 01 66 00", "{\n\t\"f\": null\n}"},
    {R"("g":[1,"x"])",
     "81 00 00 20 00 01 67 00 85 00 00 0c 00 00 00 00 00 00 00 01 83 00 00 0a 00 00 00 00 78 00 00 00",
     "{\n\t\"g\": [\n\t\t1,\n\t\t\"x\"\n\t]\n}"},
    {R"("h":{})", "82 00 00 08 00 01 68 00", "{\n\t\"h\": {\n\t\t\n\t}\n}"},
    {R"("i":2147483647)", "85 00 00 0c 00 01 69 00 7f ff ff ff", "{\n\t\"i\": 2147483647\n}"},
    {R"("j":-2147483649)", "84 00 00 10 00 01 6a 00 ff ff ff ff 7f ff ff ff", "{\n\t\"j\": -2147483649\n}"},
    {R"("ssid":"x")", "83 00 00 0e 00 04 73 73 69 64 00 00 78 00 00 00", "{\n\t\"ssid\": \"x\"\n}"},
};

TEST(UbusBlobmsgEncoding, JsonMembersEncodeToTheirBytesAndFormatBack)
{
    for (const EncodingCase& example : encodingCases) {
        // Names the member in any failure, since all cases share one test.
        SCOPED_TRACE(example.member);
        std::vector<std::uint8_t> members;
        // The member is wrapped in braces to make a one-member object, the only top-level form the
        // encoder accepts, as ParametersTextThatIsNotAnObjectGivesEmptyData shows.
        ASSERT_TRUE(jsonTextToBlobmsg(std::string("{") + example.member + "}", members));
        // Both sides go through hexText so a mismatch is printed as readable hex.
        EXPECT_EQ(hexText(members), hexText(hexBytes(example.blobmsg)));

        // Decoding starts from the table's bytes, not the encoder's output, so a fault in the
        // encoder cannot hide one in the decoder.
        const auto bytes = hexBytes(example.blobmsg);
        std::string text;
        ASSERT_TRUE(formatBlobmsgJson(bytes.data(), bytes.size(), text));
        EXPECT_EQ(text, example.formatted);

        Json::Value decoded;
        Json::Value expected;
        ASSERT_TRUE(blobmsgToJson(bytes.data(), bytes.size(), decoded));
        // The expected value comes from leniently parsing the same member text.
        ASSERT_TRUE(parseJsonLeniently(std::string("{") + example.member + "}", expected));
        EXPECT_EQ(decoded, expected);
    }
}

TEST(UbusBlobmsgEncoding, ValuesOnlySeenInAnswersDecode)
{
    struct DecodeCase {
        const char* blobmsg;
        const char* formatted;
    };
    // No member in encodingCases is written with these bytes, so they are checked by formatting
    // alone. The last case shows that a double too small for six decimal places formats as
    // 0.000000.
    const DecodeCase cases[] = {
        {"86 00 00 0a 00 01 73 00 ff fe 00 00", "{\n\t\"s\": -2\n}"},                   // int16
        {"87 00 00 09 00 01 64 00 05 00 00 00", "{\n\t\"d\": true\n}"},                 // any non-zero int8
        {"80 00 00 0a 00 01 75 00 ab cd 00 00", "{\n\t\"u\": null\n}"},                 // unspec with bytes
        {"88 00 00 10 00 01 65 00 3e 80 c6 f7 a0 b5 ed 8d", "{\n\t\"e\": 0.000000\n}"}, // 1.25e-7
    };
    for (const DecodeCase& example : cases) {
        SCOPED_TRACE(example.blobmsg);
        const auto bytes = hexBytes(example.blobmsg);
        std::string text;
        ASSERT_TRUE(formatBlobmsgJson(bytes.data(), bytes.size(), text));
        EXPECT_EQ(text, example.formatted);
    }
}

TEST(UbusBlobmsgEncoding, NumbersKeepTheirJsonKind)
{
    struct NumberCase {
        const char* json;
        BlobmsgType type;
    };
    // Integral-looking doubles such as 1.0 and 1e3 stay doubles, and -0 stays a 32-bit integer.
    // 2147483648 is the first value past the int32 range, so it becomes int64.
    const NumberCase cases[] = {
        {R"({"n":-0})", BlobmsgType::int32},         {R"({"n":1.0})", BlobmsgType::dbl},
        {R"({"n":1e3})", BlobmsgType::dbl},          {R"({"n":-2147483648})", BlobmsgType::int32},
        {R"({"n":2147483648})", BlobmsgType::int64}, {R"({"n":9223372036854775807})", BlobmsgType::int64},
    };
    for (const NumberCase& example : cases) {
        SCOPED_TRACE(example.json);
        std::vector<std::uint8_t> members;
        ASSERT_TRUE(jsonTextToBlobmsg(example.json, members));
        ASSERT_FALSE(members.empty());
        // The test expects the first byte of the attribute to be its type with the 0x80 bit set.
        EXPECT_EQ(members[0], 0x80 | static_cast<std::uint8_t>(example.type));
    }
}

TEST(UbusBlobmsgEncoding, UnsignedBeyondInt64IsClampedToItsLargestValue)
{
    std::vector<std::uint8_t> members;
    // 18446744073709551615 is the largest uint64 value; it is written as the largest int64 value,
    // 9223372036854775807.
    ASSERT_TRUE(jsonTextToBlobmsg(R"({"n":18446744073709551615})", members));
    EXPECT_EQ(hexText(members), hexText(hexBytes("84 00 00 10 00 01 6e 00 7f ff ff ff ff ff ff ff")));
}

TEST(UbusBlobmsgEncoding, ParametersTextThatIsNotAnObjectGivesEmptyData)
{
    // Arrays, strings, numbers, null, cut-off text, empty text and unquoted keys all fail.
    for (const char* text : {"[1,2]", "\"uci\"", "42", "null", "{\"a\":", "", "{a:1}"}) {
        SCOPED_TRACE(text);
        // Filled beforehand so the test proves a failing call empties the output instead of
        // leaving old bytes.
        std::vector<std::uint8_t> members{1, 2, 3};
        EXPECT_FALSE(jsonTextToBlobmsg(text, members));
        EXPECT_TRUE(members.empty());
    }
    std::vector<std::uint8_t> members{1, 2, 3};
    // An empty object succeeds yet gives no bytes, so an empty result alone does not mean failure.
    EXPECT_TRUE(jsonTextToBlobmsg("{}", members));
    EXPECT_TRUE(members.empty());
}

TEST(UbusBlobmsgEncoding, LenientTextIsAccepted)
{
    std::vector<std::uint8_t> members;
    // The same vector is reused and only the last call's output is compared.
    EXPECT_TRUE(jsonTextToBlobmsg(R"({"a":1,})", members));
    EXPECT_TRUE(jsonTextToBlobmsg(R"({'a':'x'})", members));
    // Text after the object is ignored, so this gives the same bytes as the "a":1 case in
    // encodingCases.
    EXPECT_TRUE(jsonTextToBlobmsg(R"({"a":1} trailing words)", members));
    EXPECT_EQ(hexText(members), hexText(hexBytes("85 00 00 0c 00 01 61 00 00 00 00 01")));
}

TEST(UbusBlobmsgEncoding, StringsAreCutAtAnEmbeddedNul)
{
    std::vector<std::uint8_t> members;
    // Only the "x" before the NUL is kept.
    ASSERT_TRUE(jsonTextToBlobmsg(R"({"a":"x\u0000y"})", members));
    EXPECT_EQ(hexText(members), hexText(hexBytes("83 00 00 0a 00 01 61 00 78 00 00 00")));
}

TEST(UbusBlobmsgEncoding, FormattedStringsAreEscaped)
{
    std::vector<std::uint8_t> members;
    Json::Value object(Json::objectValue);
    // The key holds a quote. The value holds a quote, a backslash, newline, tab, carriage return,
    // backspace, a control byte, a slash, DEL and a two-byte UTF-8 letter.
    object["q\"k"] = std::string("a\"b\\c\n\t\r\b\x01/\x7f\xc3\xa9");
    ASSERT_TRUE(jsonToBlobmsg(object, members));
    std::string text;
    ASSERT_TRUE(formatBlobmsgJson(members.data(), members.size(), text));
    EXPECT_EQ(text, "{\n\t\"q\\\"k\": \"a\\\"b\\\\c\\n\\t\\r\\b\\u0001/\x7f\xc3\xa9\"\n}");
}

TEST(UbusBlobmsgEncoding, EmptyDataFormatsAsAnEmptyTableWithItsInnerLine)
{
    std::string text;
    // A null pointer with zero length is accepted as an empty table.
    ASSERT_TRUE(formatBlobmsgJson(nullptr, 0, text));
    // Compared as hex so the newlines and tab show in a failure. The layout matches the empty "h"
    // table in encodingCases, one level out.
    EXPECT_EQ(hexText(std::vector<std::uint8_t>(text.begin(), text.end())), "7b 0a 09 0a 7d ");
}

std::string nestedArrays(int depth)
{
    // For depth 2 this gives {"a":[[]]}: the brackets sit inside the top-level object, which adds
    // one more level.
    return "{\"a\":" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

TEST(UbusBlobmsgEncoding, NestingIsLimitedBothWays)
{
    std::vector<std::uint8_t> members;
    // Exactly maxNestingDepth arrays are accepted and format back.
    ASSERT_TRUE(jsonTextToBlobmsg(nestedArrays(maxNestingDepth), members));
    std::string text;
    EXPECT_TRUE(formatBlobmsgJson(members.data(), members.size(), text));
    // One level more fails and leaves members empty. A depth of 100000 is rejected too.
    EXPECT_FALSE(jsonTextToBlobmsg(nestedArrays(maxNestingDepth + 1), members));
    EXPECT_TRUE(members.empty());
    EXPECT_FALSE(jsonTextToBlobmsg(nestedArrays(100000), members));
}

// The worked example: caller 0x0a0b0c0d calls "get" {"config":"wireless"} on object 0x12345678, seq 5.
const char* const exampleInvoke =
    "00 05 00 05 12 34 56 78 | 00 00 00 34 | 03 00 00 08 12 34 56 78 |"
    "04 00 00 08 67 65 74 00 | 07 00 00 20 | 83 00 00 19 |"
    "00 06 63 6f 6e 66 69 67 00 00 00 00 | 77 69 72 65 6c 65 73 73 00 00 00 00";
const char* const exampleRelayedData =
    "00 02 00 05 12 34 56 78 | 00 00 00 3c | 03 00 00 08 12 34 56 78 |"
    "07 00 00 30 | 82 00 00 2c 00 06 76 61 6c 75 65 73 00 00 00 00 |"
    "83 00 00 0e 00 04 73 73 69 64 00 00 78 00 00 00 |"
    "85 00 00 0c 00 01 6e 00 00 00 00 01";
const char* const exampleRelayedStatus =
    "00 01 00 05 12 34 56 78 00 00 00 14 01 00 00 08 00 00 00 00 03 00 00 08 12 34 56 78";

TEST(UbusWorkedExample, InvokeIsBuiltByteForByte)
{
    std::vector<std::uint8_t> members;
    ASSERT_TRUE(jsonTextToBlobmsg(R"({"config":"wireless"})", members));
    // Builds an invoke with seq 5 and peer 0x12345678, then adds the object id, the method name
    // and the encoded parameters nested as data, in that order.
    const auto frame = MessageBuilder(MessageType::invoke, 5, 0x12345678)
                           .putInt32(Attribute::objId, 0x12345678)
                           .putString(Attribute::method, "get")
                           .putNested(Attribute::data, members)
                           .finish();
    // 60 bytes in all, header included.
    EXPECT_EQ(frame.size(), 60u);
    EXPECT_EQ(hexText(frame), hexText(hexBytes(exampleInvoke)));
}

TEST(UbusWorkedExample, AnswerIsReadAndFormatted)
{
    const auto bytes = hexBytes(exampleRelayedData);
    std::size_t frameSize = 0;
    // checkFrame reports whether a whole frame is in the buffer and what its size is. Here it must
    // find a complete frame of 68 bytes.
    ASSERT_EQ(checkFrame(bytes.data(), bytes.size(), frameSize), FrameState::complete);
    EXPECT_EQ(frameSize, 68u);
    Message data;
    ASSERT_TRUE(data.parse(bytes));
    EXPECT_EQ(data.type(), MessageType::data);
    EXPECT_EQ(data.header().seq, 5);
    EXPECT_EQ(data.header().peer, 0x12345678u);
    EXPECT_EQ(data.int32(Attribute::objId), 0x12345678u);
    // nested returns the start and length of the data attribute's content, which are passed
    // straight to formatBlobmsgJson.
    const auto members = data.nested(Attribute::data);
    ASSERT_TRUE(members.has_value());
    std::string text;
    ASSERT_TRUE(formatBlobmsgJson(members->first, members->second, text));
    // The members of the nested table keep their wire order, ssid then n.
    EXPECT_EQ(text, "{\n\t\"values\": {\n\t\t\"ssid\": \"x\",\n\t\t\"n\": 1\n\t}\n}");

    Message status;
    ASSERT_TRUE(status.parse(hexBytes(exampleRelayedStatus)));
    EXPECT_EQ(status.type(), MessageType::status);
    EXPECT_EQ(status.int32(Attribute::status), 0u);
    EXPECT_EQ(status.int32(Attribute::objId), 0x12345678u);
}

TEST(UbusWorkedExample, OtherLiteralMessages)
{
    // Hello, lookup and status messages from MessageBuilder are compared with fixed bytes, each
    // with and without a peer and attributes.
    EXPECT_EQ(hexText(MessageBuilder(MessageType::hello, 0, 0x0a0b0c0d).finish()),
              hexText(hexBytes("00 00 00 00 0a 0b 0c 0d 00 00 00 04")));
    EXPECT_EQ(hexText(MessageBuilder(MessageType::lookup, 4, 0).putString(Attribute::objPath, "uci").finish()),
              hexText(hexBytes("00 04 00 04 00 00 00 00 00 00 00 0c 02 00 00 08 75 63 69 00")));
    EXPECT_EQ(hexText(MessageBuilder(MessageType::status, 4, 0).putInt32(Attribute::status, 0).finish()),
              hexText(hexBytes("00 01 00 04 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 00")));
    EXPECT_EQ(hexText(MessageBuilder(MessageType::status, 5, 0x12345678).putInt32(Attribute::status, 4).finish()),
              hexText(hexBytes("00 01 00 05 12 34 56 78 00 00 00 0c 01 00 00 08 00 00 00 04")));
}

TEST(UbusMessage, LaterAttributeOfAnIdWinsAndWrongSizesAreIgnored)
{
    // STATUS 1, STATUS 2, then a STATUS of 2 bytes (ignored), an unknown id 20 (ignored).
    Message message;
    ASSERT_TRUE(
        message.parse(hexBytes("00 01 00 01 00 00 00 00 00 00 00 20 | 01 00 00 08 00 00 00 01 |"
                               "01 00 00 08 00 00 00 02 | 01 00 00 06 00 09 00 00 | 14 00 00 04")));
    // The value read is that of the last status attribute of the right size, so parsing overwrites
    // earlier values instead of stopping at the first.
    EXPECT_EQ(message.int32(Attribute::status), 2u);
    // Parsing succeeds despite the ignored attributes, and no object id was given.
    EXPECT_FALSE(message.has(Attribute::objId));
}

} // namespace
