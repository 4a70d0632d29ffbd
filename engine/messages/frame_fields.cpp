/*
 * Both helpers reach the frame only through ByteView::sub. A short frame therefore yields nothing,
 * or "?", instead of a read past its end.
 */
#include "engine/messages/frame_fields.h"

#include "common/byte_view.h"

#include <cstdio>

std::optional<MacAddress> FrameFields::macAt(ByteView bytes, std::size_t offset)
{
    const std::optional<ByteView> field = bytes.sub(offset, MacAddress::length);
    if (!field)
        return std::nullopt;
    return MacAddress::fromBytes(field->data());
}

std::string FrameFields::senderText(const IPacket& frame)
{
    const std::optional<ByteView> address = ByteView(frame).sub(6, 6);
    if (!address)
        return "?";
    const std::uint8_t* source = address->data();
    // 17 characters for six hex pairs with five colons, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", source[0], source[1], source[2], source[3],
                  source[4], source[5]);
    return text;
}
