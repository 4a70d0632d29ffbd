/*
 * Walks a refused body field by field against the message's descriptor to find where decoding goes
 * wrong. undecodableReason starts faultIn at depth 0 over the whole body. faultIn reads each tag,
 * hands known length-delimited fields to faultInLengthField and skips every other field.
 * faultInLengthField checks strings for UTF-8 and walks nested messages under a pushed limit, one
 * depth further, up to maximumDepth. The first fault becomes the text after the general message; a
 * walk that reaches the end cleanly adds nothing.
 */
#include "common/protoglue/undecodable_body.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <optional>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

namespace {

// Nested messages deeper than this are not followed (the parser's own limit is far above any request).
constexpr int maximumDepth = 8;

std::string fieldName(const Descriptor& type, std::uint32_t number)
{
    // A number the descriptor does not know is named by its number, for example "field number 9".
    const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(number));
    return field != nullptr ? "field " + field->json_name() : "field number " + std::to_string(number);
}

// The fault in the fields from the current position to `end`, the position where the message ends.
std::optional<std::string> faultIn(CodedInputStream& input, const Descriptor& type, int end, int depth);

// A length-delimited field known to the message: a string must hold UTF-8, a message must decode itself.
std::optional<std::string> faultInLengthField(CodedInputStream& input, const FieldDescriptor& field, int depth)
{
    std::uint32_t length = 0;
    if (!input.ReadVarint32(&length))
        return "field " + field.json_name() + " cut off";
    // A string must be fully present before its UTF-8 can be checked, so a short read is reported
    // as cut off first.
    if (field.type() == FieldDescriptor::TYPE_STRING) {
        std::string text;
        if (!input.ReadString(&text, static_cast<int>(length)))
            return "field " + field.json_name() + " cut off";
        if (!google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size())))
            return "field " + field.json_name() + " is not valid UTF-8";
        return std::nullopt;
    }
    // Bytes fields, other length-delimited data and messages past maximumDepth are only skipped,
    // which checks that their length fits in the input.
    if (field.type() != FieldDescriptor::TYPE_MESSAGE || depth >= maximumDepth)
        return input.Skip(static_cast<int>(length))
                   ? std::nullopt
                   : std::optional<std::string>("field " + field.json_name() + " cut off");
    // The nested end is an absolute stream position, so the nested faultIn can tell the limit from
    // a zero tag inside the field.
    const int end = input.CurrentPosition() + static_cast<int>(length);
    const CodedInputStream::Limit limit = input.PushLimit(static_cast<int>(length));
    if (auto fault = faultIn(input, *field.message_type(), end, depth + 1))
        return "in field " + field.json_name() + ": " + *fault;
    // A clean nested walk stops at the limit; bytes still before it are reported as a cut-off
    // field.
    if (input.BytesUntilLimit() > 0)
        return "field " + field.json_name() + " cut off";
    input.PopLimit(limit);
    return std::nullopt;
}

std::optional<std::string> faultIn(CodedInputStream& input, const Descriptor& type, int end, int depth)
{
    for (;;) {
        const int offset = input.CurrentPosition();
        // ReadTag gives 0 both at the end of input or limit and on a tag it cannot read; the
        // offset tells the two apart.
        const std::uint32_t tag = input.ReadTag();
        if (tag == 0)
            return offset >= end ? std::nullopt
                                 : std::optional<std::string>("no valid field tag at byte " + std::to_string(offset));
        const std::uint32_t number = WireFormatLite::GetTagFieldNumber(tag);
        const auto wireType = WireFormatLite::GetTagWireType(tag);
        const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(number));
        // A known field sent with another wire type is not checked here but skipped below like any
        // unknown field.
        if (field != nullptr && wireType == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            if (auto fault = faultInLengthField(input, *field, depth))
                return fault;
            continue;
        }
        // Wire types above FIXED32 (6 and 7) do not exist, so the tag itself is at fault; for any
        // other type the field's data ran out.
        if (!WireFormatLite::SkipField(&input, tag))
            return wireType > WireFormatLite::WIRETYPE_FIXED32 ? "no valid field tag at byte " + std::to_string(offset)
                                                               : fieldName(type, number) + " cut off";
    }
}

} // namespace

std::string undecodableReason(const std::string& body, const Descriptor& type)
{
    CodedInputStream input(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size()));
    const std::string what = "request body is not a valid " + type.full_name() + " message";
    // The whole body is the outermost message, so its end is the body's size.
    const std::optional<std::string> fault = faultIn(input, type, static_cast<int>(body.size()), 0);
    return fault ? what + ": " + *fault : what;
}
