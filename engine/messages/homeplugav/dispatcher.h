#pragma once
// HomePlugAvMMEs::CDispatcher recognises every HomePlug AV (0x88E1) and Gigle (0x8912) answer
// this system understands and hands it, as a fixed-length record, to one typed handler per
// message. The handlers do nothing here; tasks and the network monitor override what they need.
// Records live only during the handler call.

#include "engine/messages/homeplugav/gigle_messages.h"
#include "engine/messages/homeplugav/message_list.h"
#include "engine/messages/homeplugav/sigma_messages.h"
#include "engine/messages/homeplugav/thunder_device_control.h"
#include "engine/messages/homeplugav/thunder_identity.h"
#include "engine/messages/homeplugav/thunder_module_data.h"
#include "engine/messages/homeplugav/thunder_module_operation.h"
#include "engine/messages/homeplugav/thunder_network_info.h"
#include "engine/messages/homeplugav/unparsed_messages.h"
#include "engine/tasks/packet_receiver.h"

namespace HomePlugAvMMEs {

class CDispatcher : public IPacketDispatcher {
public:
    virtual ~CDispatcher() = default;

    // Claims every frame of the two EtherTypes addressed to `interfaceAddress` or to a group
    // address; frames that match no message go to onUnhandled.
    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    // One handler per message of the message list, each taking the decoded record.
#define HOMEPLUGAV_DECLARE_HANDLER(handler, Record, ...) \
    virtual void handler(const MacAddress&, const Record&) {}
    HOMEPLUGAV_MESSAGES(HOMEPLUGAV_DECLARE_HANDLER)
#undef HOMEPLUGAV_DECLARE_HANDLER

    // A frame of either EtherType that matches no message (or fails its consistency checks).
    virtual void onUnhandled(const MacAddress&, const IPacket&) {}
};

} // namespace HomePlugAvMMEs
