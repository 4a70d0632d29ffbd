#pragma once
// ubus messages: an 8-byte header (version, type, big-endian seq and peer) followed by one blob
// container, the body, whose children are the message's attributes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/ubus_protocol.h"

namespace ubuswire {

struct MessageHeader {
    std::uint8_t version = 0;
    std::uint8_t type = 0;
    std::uint16_t seq = 0;
    std::uint32_t peer = 0;
};

enum class FrameState { incomplete, complete, invalid };

// Looks at the start of a byte stream: complete (frameSize set) when a whole message is there,
// invalid when its announced body length is below four or its padded length beyond maxBodySize.
FrameState checkFrame(const std::uint8_t* data, std::size_t available, std::size_t& frameSize);

// A received message. Attributes of a known id and of the expected form are kept (a later one of
// the same id replaces an earlier one); unknown ids and attributes of the wrong size are ignored.
class Message {
public:
    // Parses one whole frame (as found by checkFrame). False when the body is not a sequence of whole
    // attributes; the header is still read.
    bool parse(std::vector<std::uint8_t> frame);

    const MessageHeader& header() const { return head; }
    MessageType type() const { return static_cast<MessageType>(head.type); }
    bool has(Attribute id) const;
    std::optional<std::uint32_t> int32(Attribute id) const;
    std::optional<std::uint8_t> int8(Attribute id) const;
    std::optional<std::string_view> string(Attribute id) const; // up to the first NUL
    // The payload of a nested attribute (DATA, SIGNATURE, SUBSCRIBERS): its children's bytes.
    std::optional<std::pair<const std::uint8_t*, std::size_t>> nested(Attribute id) const;
    // The whole body container's payload, for relaying it unchanged.
    std::pair<const std::uint8_t*, std::size_t> bodyPayload() const;
    const std::vector<std::uint8_t>& bytes() const { return frame; }

private:
    struct Range {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    std::optional<Range> range(Attribute id) const;

    MessageHeader head;
    std::vector<std::uint8_t> frame;
    std::array<std::optional<Range>, attributeCount> attributes{};
};

// Builds one message. Attributes are appended to the body in the order they are added.
class MessageBuilder {
public:
    MessageBuilder(MessageType type, std::uint16_t seq, std::uint32_t peer);
    MessageBuilder(const MessageBuilder&) = delete;
    MessageBuilder& operator=(const MessageBuilder&) = delete;

    MessageBuilder& putInt32(Attribute id, std::uint32_t value);
    MessageBuilder& putInt8(Attribute id, std::uint8_t value);
    MessageBuilder& putString(Attribute id, std::string_view text);
    // A nested attribute whose payload is children already encoded (padded) elsewhere.
    MessageBuilder& putNested(Attribute id, const std::uint8_t* children, std::size_t size);
    MessageBuilder& putNested(Attribute id, const std::vector<std::uint8_t>& children);
    // Replaces the body by the payload of another message's body.
    MessageBuilder& setBodyPayload(const std::uint8_t* payload, std::size_t size);

    // The finished frame; empty when the body is beyond maxBodySize.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> frame;
    BlobWriter writer;
    bool tooLarge = false;
};

} // namespace ubuswire
