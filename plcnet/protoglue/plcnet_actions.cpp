// The device action endpoints of plcnetProtoGlue: renaming an adapter, starting and stopping its
// identification, and starting its push-button pairing. Each runs its device task on the glue's
// interface under the glue mutex and answers SUCCESS or UNKNOWN_ERROR with one ERROR log line.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/devicetasks/ghn_tasks.h"
#include "engine/devicetasks/push_button_tasks.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/devicetasks/thunder_version_poll.h"
#include "engine/monitor/mac_text.h"
#include "engine/monitor/technology.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/task_runner.h"

#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

namespace {

constexpr std::uint32_t ghnNetworkType = MonitorMask::spirit;
constexpr std::uint32_t deviceTypeTimeMs = 750;
constexpr std::uint8_t pushButtonAction = 1;
constexpr std::uint8_t identifyOn = 1;
constexpr std::uint8_t identifyOff = 0;

} // namespace

MacAddress plcnetProtoGlue::firstLocalAddress() const
{
    const auto& addresses = packetInterface->localAddresses();
    return addresses.empty() ? MacAddress{} : *addresses.begin();
}

int plcnetProtoGlue::fetchDeviceType(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(mutex);
    HomePlugAvTasks::CThunderWaitUntilAlive task(*packetInterface, firstLocalAddress(), device, deviceTypeTimeMs);
    return CPacketTaskRunner(*packetInterface, task).run() ? task.technology() : Technology::unknown;
}

plcnet::api::SetUserDeviceNameResponse plcnetProtoGlue::setUserDeviceName(const plcnet::api::SetUserDeviceName& message)
{
    using Response = plcnet::api::SetUserDeviceNameResponse;
    Response answer;
    answer.set_result(Response::SUCCESS);
    if (networkType == ghnNetworkType) {
        const MacAddress device = parseMac(message.mac_address());
        std::lock_guard<std::mutex> lock(mutex);
        GhnTasks::CSpiritSetDeviceName task(*packetInterface, firstLocalAddress(), device, message.user_device_name(),
                                            lcmpPassword);
        if (!CPacketTaskRunner(*packetInterface, task).run()) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"});
        }
    } else {
        const MacAddress device = parseMac(message.mac_address());
        const int technology = fetchDeviceType(device);
        if (technology == Technology::unknown) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"}, {"what", "Fetching device type failed"});
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            HomePlugAvTasks::CSetDeviceName task(technology, *packetInterface, firstLocalAddress(), device,
                                                 message.user_device_name(), true);
            if (!CPacketTaskRunner(*packetInterface, task).run()) {
                answer.set_result(Response::UNKNOWN_ERROR);
                const std::string reason = task.refusal();
                if (reason.empty())
                    LOG_ERROR({"event", "veskapi error"}, {"what", "Setting device name failed"});
                else
                    LOG_ERROR({"event", "veskapi error"}, {"what", "Setting device name failed"}, {"reason", reason});
            }
        }
    }
    return answer;
}

plcnet::api::IdentifyDeviceResponse plcnetProtoGlue::identifyDeviceStart(
    const plcnet::api::IdentifyDeviceStart& message)
{
    using Response = plcnet::api::IdentifyDeviceResponse;
    Response answer;
    answer.set_result(Response::SUCCESS);
    if (networkType == ghnNetworkType) {
        const MacAddress device = parseMac(message.mac_address());
        std::lock_guard<std::mutex> lock(mutex);
        GhnTasks::CSpiritIdentifyDevice task(*packetInterface, firstLocalAddress(), device, identifyOn, lcmpPassword);
        if (!CPacketTaskRunner(*packetInterface, task).run()) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"});
        }
    } else {
        const MacAddress device = parseMac(message.mac_address());
        if (fetchDeviceType(device) == Technology::unknown) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"}, {"what", "Fetching device type failed"});
        } else {
            // The main loop sends the pulses.
            startBlinking(device);
        }
    }
    return answer;
}

plcnet::api::IdentifyDeviceResponse plcnetProtoGlue::identifyDeviceStop(const plcnet::api::IdentifyDeviceStop& message)
{
    using Response = plcnet::api::IdentifyDeviceResponse;
    Response answer;
    answer.set_result(Response::SUCCESS);
    if (networkType == ghnNetworkType) {
        const MacAddress device = parseMac(message.mac_address());
        std::lock_guard<std::mutex> lock(mutex);
        GhnTasks::CSpiritIdentifyDevice task(*packetInterface, firstLocalAddress(), device, identifyOff, lcmpPassword);
        if (!CPacketTaskRunner(*packetInterface, task).run()) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"});
        }
    } else {
        // Nothing is sent: the adapter stops blinking when its pulses stop.
        stopBlinking(parseMac(message.mac_address()));
    }
    return answer;
}

plcnet::api::PairDeviceResponse plcnetProtoGlue::pairDeviceStart(const plcnet::api::PairDeviceStart& message)
{
    using Response = plcnet::api::PairDeviceResponse;
    Response answer;
    answer.set_result(Response::SUCCESS);
    if (networkType == ghnNetworkType) {
        const MacAddress device = parseMac(message.mac_address());
        std::lock_guard<std::mutex> lock(mutex);
        GhnTasks::CSpiritStartPairing task(*packetInterface, firstLocalAddress(), device, lcmpPassword);
        if (!CPacketTaskRunner(*packetInterface, task).run()) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"});
        }
    } else {
        const MacAddress device = parseMac(message.mac_address());
        const int technology = fetchDeviceType(device);
        if (technology == Technology::unknown) {
            answer.set_result(Response::UNKNOWN_ERROR);
            LOG_ERROR({"event", "veskapi error"}, {"what", "Fetching device type failed"});
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            HomePlugAvTasks::CPushButton task(technology, *packetInterface, firstLocalAddress(), device,
                                              pushButtonAction);
            if (!CPacketTaskRunner(*packetInterface, task).run()) {
                answer.set_result(Response::UNKNOWN_ERROR);
                LOG_ERROR({"event", "veskapi error"}, {"what", "Starting pairing HPAV failed"});
            }
        }
    }
    return answer;
}
