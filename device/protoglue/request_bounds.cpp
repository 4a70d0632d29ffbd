/*
 * Checks a deviceapi request, in two passes, against bounds that the protobuf parser lets through.
 * wideVarintInBody walks the raw body, because a varint too wide for its field is already cut down
 * in the parsed message. fieldOutOfBounds then walks the parsed message by reflection, descending
 * into nested messages, to find enum values outside their enumeration and lists longer than
 * maxRequestListEntries. requestWithinBounds runs the raw pass first and the parsed pass only if
 * the raw one finds nothing, so each request yields at most one reason, logged once.
 */
#include "device/protoglue/request_bounds.h"

#include "common/logging.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <limits>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

namespace {

// Whether a varint as read from the wire fits the field: 32-bit unsigned fields take at most 2^32-1, 32-bit
// signed fields and enums travel sign-extended to 64 bits.
bool varintFits(const FieldDescriptor& field, std::uint64_t raw)
{
    // For example, uint32 2^32 (4294967296) is over the maximum and refused. An int32 -1 arrives
    // as 0xFFFFFFFFFFFFFFFF, reads back as -1 through the int64 cast, and fits. An int32 2^31
    // stays positive and is refused. Other field types are not checked.
    switch (field.type()) {
    case FieldDescriptor::TYPE_UINT32:
        return raw <= std::numeric_limits<std::uint32_t>::max();
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM: {
        const auto value = static_cast<std::int64_t>(raw);
        return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
    }
    default:
        return true;
    }
}

std::optional<std::string> wideVarintIn(CodedInputStream& input, const Descriptor& type)
{
    // ReadTag gives 0 at the end of the input or of the current limit, which ends the walk of this
    // message.
    while (const std::uint32_t tag = input.ReadTag()) {
        const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(WireFormatLite::GetTagFieldNumber(tag)));
        const auto wireType = WireFormatLite::GetTagWireType(tag);
        // Fields unknown to the type are not checked here; they fall through to SkipField below.
        if (field != nullptr && wireType == WireFormatLite::WIRETYPE_VARINT) {
            std::uint64_t raw = 0;
            if (!input.ReadVarint64(&raw))
                return std::nullopt; // the parser has refused this body already
            if (!varintFits(*field, raw))
                return field->full_name() + " value " + std::to_string(raw) + " does not fit the field";
            continue;
        }
        if (field != nullptr && wireType == WireFormatLite::WIRETYPE_LENGTH_DELIMITED &&
            field->type() == FieldDescriptor::TYPE_MESSAGE) {
            std::uint32_t length = 0;
            if (!input.ReadVarint32(&length))
                return std::nullopt;
            // The nested message is walked against its own type, within its length. A reason found
            // inside ends the whole walk, so only the continue path needs PopLimit.
            const CodedInputStream::Limit limit = input.PushLimit(static_cast<int>(length));
            if (auto wide = wideVarintIn(input, *field->message_type()))
                return wide;
            input.PopLimit(limit);
            continue;
        }
        // Every other field is skipped, including length-delimited fields that are not messages; a
        // skip that fails ends the walk with no reason of its own.
        if (!WireFormatLite::SkipField(&input, tag))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> enumOutOfRange(const Message& message, const FieldDescriptor& field)
{
    const Reflection& reflection = *message.GetReflection();
    const auto defined = [&field](int number) { return field.enum_type()->FindValueByNumber(number) != nullptr; };
    // A singular field is read once, whether set or not, and a repeated field once per entry. The
    // first undefined number is reported, e.g. LED state 2.
    const int count = field.is_repeated() ? reflection.FieldSize(message, &field) : 1;
    for (int index = 0; index < count; ++index) {
        const int number = field.is_repeated() ? reflection.GetRepeatedEnumValue(message, &field, index)
                                               : reflection.GetEnumValue(message, &field);
        if (!defined(number))
            return field.full_name() + " value " + std::to_string(number) + " is not in its enumeration";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> wideVarintInBody(const std::string& body, const Descriptor& type)
{
    CodedInputStream input(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size()));
    return wideVarintIn(input, type);
}

std::optional<std::string> fieldOutOfBounds(const Message& request)
{
    const Descriptor& type = *request.GetDescriptor();
    const Reflection& reflection = *request.GetReflection();
    for (int index = 0; index < type.field_count(); ++index) {
        const FieldDescriptor& field = *type.field(index);
        // Each field is checked in this order: list size, then enum values, then nested messages,
        // and the first reason found ends the walk. A list of 64 entries passes; 65 are refused.
        if (field.is_repeated() &&
            static_cast<std::size_t>(reflection.FieldSize(request, &field)) > maxRequestListEntries)
            return field.full_name() + " holds " + std::to_string(reflection.FieldSize(request, &field)) +
                   " entries, more than " + std::to_string(maxRequestListEntries);
        if (field.type() == FieldDescriptor::TYPE_ENUM) {
            if (auto outside = enumOutOfRange(request, field))
                return outside;
        }
        if (field.type() != FieldDescriptor::TYPE_MESSAGE)
            continue;
        // A singular message field is checked even when unset, through the default instance that
        // GetMessage returns. Nested lists are held to the same limit at every level.
        const int count = field.is_repeated() ? reflection.FieldSize(request, &field) : 1;
        for (int entry = 0; entry < count; ++entry) {
            const Message& inner = field.is_repeated() ? reflection.GetRepeatedMessage(request, &field, entry)
                                                       : reflection.GetMessage(request, &field);
            if (auto outside = fieldOutOfBounds(inner))
                return outside;
        }
    }
    return std::nullopt;
}

std::optional<std::string> requestWithinBounds(const std::string& body, const Message& request, const char* handlerName)
{
    // The raw pass goes first, so a too-wide value is reported as it was sent, not as the cut
    // value the parsed pass would see.
    std::optional<std::string> reason = wideVarintInBody(body, *request.GetDescriptor());
    if (!reason)
        reason = fieldOutOfBounds(request);
    // Only a refusal is logged; the same text goes back to the caller for the client.
    if (reason)
        logError.write("ERROR", __FILE__, __LINE__, handlerName,
                       {{"event", "Request out of bounds"}, {"reason", *reason}});
    return reason;
}
