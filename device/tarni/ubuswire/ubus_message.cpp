/*
 * Reads and writes ubus frames. checkFrame reads the body word that follows the 8-byte header to
 * decide whether the start of a stream holds a whole frame. Message::parse takes such a frame,
 * reads the header and records where each known attribute whose payload fits its form lies, and
 * the typed getters read from those places in the kept frame. MessageBuilder writes the header
 * with a zero body word into its own frame through a BlobWriter, appends attributes after it, and
 * finish patches in the body length.
 */
#include "device/tarni/ubuswire/ubus_message.h"

#include <cstring>
#include <utility>

namespace ubuswire {
namespace {

// The body is one blob attribute whose word follows the header at offset 8; its children start
// after that word, at 12.
constexpr std::size_t bodyWordOffset = headerSize;
constexpr std::size_t firstAttributeOffset = headerSize + attributeHeaderSize;

enum class AttributeForm { int32, int8, string, nested };

// unspec, signature, data and subscribers fall to the default and are treated as nested.
AttributeForm formOf(Attribute id)
{
    switch (id) {
    case Attribute::status:
    case Attribute::objId:
    case Attribute::objType:
    case Attribute::target:
        return AttributeForm::int32;
    case Attribute::active:
    case Attribute::noReply:
        return AttributeForm::int8;
    case Attribute::objPath:
    case Attribute::method:
    case Attribute::user:
    case Attribute::group:
        return AttributeForm::string;
    default:
        return AttributeForm::nested;
    }
}

bool fitsForm(Attribute id, const BlobAttribute& attribute)
{
    switch (formOf(id)) {
    case AttributeForm::int32:
        return attribute.payload.size() == 4;
    case AttributeForm::int8:
        return attribute.payload.size() == 1;
    case AttributeForm::string:
        // A string needs at least one byte, and its last byte must be NUL; "ab" sent as three
        // bytes ending in NUL passes.
        return !attribute.payload.empty() && attribute.payload.u8(attribute.payload.size() - 1) == 0;
    case AttributeForm::nested:
        return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

FrameState checkFrame(const std::uint8_t* data, std::size_t available, std::size_t& frameSize)
{
    if (available < firstAttributeOffset) {
        return FrameState::incomplete;
    }
    // The length is the low 24 bits of the body word; the id and extended bits above them are
    // ignored. A word of 0x00000010 gives a body of 16 bytes and a frame of 24.
    const std::size_t bodyLength = ByteView(data, available).u32be(bodyWordOffset).value_or(0) & blobLengthMask;
    // The body length counts the body's own 4-byte word, so a smaller value cannot be a blob.
    if (bodyLength < attributeHeaderSize || pad4(bodyLength) > maxBodySize) {
        return FrameState::invalid;
    }
    frameSize = headerSize + bodyLength;
    return available >= frameSize ? FrameState::complete : FrameState::incomplete;
}

bool Message::parse(std::vector<std::uint8_t> bytes)
{
    frame = std::move(bytes);
    // Cleared first, so a failing parse leaves no attributes of an earlier message behind.
    attributes.fill(std::nullopt);
    head = MessageHeader{};
    if (frame.size() < firstAttributeOffset) {
        return false;
    }
    const ByteView view(frame);
    head.version = view.u8(0).value_or(0);
    head.type = view.u8(1).value_or(0);
    head.seq = view.u16be(2).value_or(0);
    head.peer = view.u32be(4).value_or(0);
    const std::size_t bodyLength = view.u32be(bodyWordOffset).value_or(0) & blobLengthMask;
    // The frame must end exactly where the body does, which is what checkFrame cuts.
    if (bodyLength < attributeHeaderSize || headerSize + bodyLength != frame.size()) {
        return false;
    }
    BlobCursor cursor(view.tail(firstAttributeOffset));
    BlobAttribute child;
    while (cursor.next(child)) {
        // Extended (blobmsg) attributes and ids of 14 or more are skipped.
        if (child.extended || child.id >= attributeCount) {
            continue;
        }
        const auto id = static_cast<Attribute>(child.id);
        if (!fitsForm(id, child)) {
            continue;
        }
        // Kept as an offset into frame rather than as a pointer; a later attribute of the same id
        // overwrites this entry.
        attributes[child.id] =
            Range{static_cast<std::size_t>(child.payload.data() - frame.data()), child.payload.size()};
    }
    if (cursor.malformed()) {
        attributes.fill(std::nullopt); // a body that is not whole offers no attribute, only its header
        return false;
    }
    return true;
}

std::optional<Message::Range> Message::range(Attribute id) const
{
    const auto index = static_cast<std::size_t>(id);
    // Guards against an Attribute value cast from outside the enum.
    return index < attributes.size() ? attributes[index] : std::nullopt;
}

bool Message::has(Attribute id) const
{
    return range(id).has_value();
}

std::optional<std::uint32_t> Message::int32(Attribute id) const
{
    const auto found = range(id);
    if (!found || formOf(id) != AttributeForm::int32) {
        return std::nullopt;
    }
    return ByteView(frame).u32be(found->offset);
}

std::optional<std::uint8_t> Message::int8(Attribute id) const
{
    const auto found = range(id);
    if (!found || formOf(id) != AttributeForm::int8) {
        return std::nullopt;
    }
    return ByteView(frame).u8(found->offset);
}

std::optional<std::string_view> Message::string(Attribute id) const
{
    const auto found = range(id);
    if (!found || formOf(id) != AttributeForm::string) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(&frame[found->offset]);
    // strnlen stops at the first NUL but never reads past the payload.
    return std::string_view(text, ::strnlen(text, found->size));
}

std::optional<std::pair<const std::uint8_t*, std::size_t>> Message::nested(Attribute id) const
{
    const auto found = range(id);
    if (!found || formOf(id) != AttributeForm::nested) {
        return std::nullopt;
    }
    return std::make_pair(frame.data() + found->offset, found->size);
}

std::pair<const std::uint8_t*, std::size_t> Message::bodyPayload() const
{
    // A frame too short for the body word yields an empty payload.
    if (frame.size() < firstAttributeOffset) {
        return {frame.data(), 0};
    }
    return {frame.data() + firstAttributeOffset, frame.size() - firstAttributeOffset};
}

// Header bytes: version 0, type, seq and peer, then the body word, left as zero until finish.
MessageBuilder::MessageBuilder(MessageType type, std::uint16_t seq, std::uint32_t peer) : writer(frame)
{
    frame.push_back(0);
    frame.push_back(static_cast<std::uint8_t>(type));
    writer.appendBigEndian16(seq);
    writer.appendBigEndian32(peer);
    writer.appendBigEndian32(0); // the body word, completed by finish()
}

MessageBuilder& MessageBuilder::putInt32(Attribute id, std::uint32_t value)
{
    writer.putInt32(static_cast<std::uint8_t>(id), value);
    return *this;
}

MessageBuilder& MessageBuilder::putInt8(Attribute id, std::uint8_t value)
{
    writer.putInt8(static_cast<std::uint8_t>(id), value);
    return *this;
}

MessageBuilder& MessageBuilder::putString(Attribute id, std::string_view text)
{
    writer.putString(static_cast<std::uint8_t>(id), text);
    return *this;
}

MessageBuilder& MessageBuilder::putNested(Attribute id, const std::uint8_t* children, std::size_t size)
{
    // The oversize is only recorded here; finish then returns an empty frame.
    if (size > maxBodySize) {
        tooLarge = true;
        return *this;
    }
    writer.putAttribute(static_cast<std::uint8_t>(id), children, size);
    return *this;
}

MessageBuilder& MessageBuilder::putNested(Attribute id, const std::vector<std::uint8_t>& children)
{
    return putNested(id, children.data(), children.size());
}

MessageBuilder& MessageBuilder::setBodyPayload(const std::uint8_t* payload, std::size_t size)
{
    // Drops every attribute added so far and keeps the header and the body word.
    frame.resize(firstAttributeOffset);
    if (size > maxBodySize) {
        tooLarge = true;
        return *this;
    }
    frame.insert(frame.end(), payload, payload + size);
    return *this;
}

std::vector<std::uint8_t> MessageBuilder::finish()
{
    // The length includes the body word: the header, the body word and one int32 attribute (4-byte
    // word plus 4-byte value) give a 20-byte frame and a bodyLength of 12.
    const std::size_t bodyLength = frame.size() - headerSize;
    if (tooLarge || writer.overflowed() || pad4(bodyLength) > maxBodySize) {
        return {};
    }
    for (std::size_t index = 0; index < 4; ++index) {
        // Written big-endian, high byte first; the body word's id bits stay zero.
        frame[bodyWordOffset + index] = static_cast<std::uint8_t>(bodyLength >> (24 - 8 * index));
    }
    // frame is left moved-from, so the builder is spent after this.
    return std::move(frame);
}

} // namespace ubuswire
