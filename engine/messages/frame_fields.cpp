#include "engine/messages/frame_fields.h"

#include <cstdio>

std::string FrameFields::senderText(const IPacket& frame)
{
    if (frame.size() < 12)
        return "?";
    const std::uint8_t* source = frame.data() + 6;
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", source[0], source[1], source[2], source[3],
                  source[4], source[5]);
    return text;
}
