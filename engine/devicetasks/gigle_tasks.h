#pragma once
// Request/response tasks of the Gigle family (EtherType 0x8912): reading the information text,
// writing one parameter, and the pairing command.

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/request_response_helper.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HomePlugAvTasks {

// Reads the device's information text.
class CGigleInfo : public CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher> {
public:
    CGigleInfo(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
               std::uint32_t totalTimeMs, std::uint32_t intervalMs);

    const std::string& infoText() const { return text; }
    // The first digit after "Version " in the text; 3 when the text does not say.
    int majorVersion() const;

private:
    void sendRequest() override;
    void onGigleInfoConfirm(const MacAddress& interfaceAddress,
                            const HomePlugAvMMEs::GigleInfo::CConfirm& answer) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::string text;
};

// Writes one parameter value; succeeds on a confirmation with status 0.
class CGigleSetParameter : public CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher> {
public:
    CGigleSetParameter(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                       std::uint16_t parameterIndex, std::vector<std::uint8_t> value, std::uint32_t totalTimeMs,
                       std::uint32_t intervalMs);

private:
    void sendRequest() override;
    void onGigleSetParamConfirm(const MacAddress& interfaceAddress,
                                const HomePlugAvMMEs::GigleSetParam::CConfirm& answer) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::uint16_t parameter;
    std::vector<std::uint8_t> parameterValue;
};

// Starts push-button pairing on a Gigle device. Built by the pairing selector with its action
// byte: action 2 sends mode 1, any other action mode 0. Three requests, 500 ms apart.
class CGigleUkeCmd : public CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher> {
public:
    CGigleUkeCmd(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                 std::uint8_t action);

private:
    void sendRequest() override;
    void onGigleUkeCmdConfirm(const MacAddress& interfaceAddress,
                              const HomePlugAvMMEs::GigleUkeCmd::CConfirm& answer) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::uint8_t mode;
};

} // namespace HomePlugAvTasks
