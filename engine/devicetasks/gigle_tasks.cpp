/*
 * Three request/response tasks for Gigle devices, each built on CPacketTaskRequestResponseHelper.
 * In each, sendRequest builds and sends one request from the source interface to the device. The
 * matching confirm handler drops answers by receiving interface and sender before it calls
 * acceptAnswer. CGigleInfo keeps the received text and parses a major version from it.
 * CGigleSetParameter and CGigleUkeCmd accept only a confirmation with status 0.
 */
#include "engine/devicetasks/gigle_tasks.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

#include <cctype>

namespace HomePlugAvTasks {

namespace {

constexpr std::uint32_t ukeTotalMs = 1500;
constexpr std::uint32_t ukeIntervalMs = 500;
constexpr int defaultMajorVersion = 3;

} // namespace

CGigleInfo::CGigleInfo(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                       const MacAddress& deviceAddress, std::uint32_t totalTimeMs, std::uint32_t intervalMs)
    : CPacketTaskRequestResponseHelper(totalTimeMs, intervalMs), packetInterface(&packetInterfaceToUse),
      source(sourceAddress), device(deviceAddress)
{}

int CGigleInfo::majorVersion() const
{
    using HomePlugAvMMEs::GigleInfo::versionMarker;
    const std::size_t at = text.find(versionMarker);
    if (at == std::string::npos)
        return defaultMajorVersion;
    // The scan skips any non-digits after the marker and takes only one digit: for the text
    // "Version 12.1" the result is 1, and for "Version v5" it is 5.
    for (std::size_t i = at + versionMarker.size(); i < text.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            return text[i] - '0';
    return defaultMajorVersion;
}

void CGigleInfo::sendRequest()
{
    developerLog("TX %s AV GigleInfo Req\n", macToString(device, "").c_str());
    // The request is rebuilt on every send, addressed to the device with the local source address
    // as sender.
    packetInterface->send(source, HomePlugAvMMEs::GigleInfo::CRequest(device, source));
}

void CGigleInfo::onGigleInfoConfirm(const MacAddress& interfaceAddress,
                                    const HomePlugAvMMEs::GigleInfo::CConfirm& answer)
{
    // Answers that arrive on another interface or come from another device are dropped. Once done
    // is set, a later confirmation no longer overwrites the stored text.
    if (interfaceAddress != source || answer.source() != device || done)
        return;
    developerLog("RX %s AV GigleInfo Cnf\n", macToString(device, "").c_str());
    text = answer.infoText();
    acceptAnswer();
}

CGigleSetParameter::CGigleSetParameter(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                       const MacAddress& deviceAddress, std::uint16_t parameterIndex,
                                       std::vector<std::uint8_t> value, std::uint32_t totalTimeMs,
                                       std::uint32_t intervalMs)
    : CPacketTaskRequestResponseHelper(totalTimeMs, intervalMs), packetInterface(&packetInterfaceToUse),
      source(sourceAddress), device(deviceAddress), parameter(parameterIndex), parameterValue(std::move(value))
{}

void CGigleSetParameter::sendRequest()
{
    developerLog("TX %s AV GigleSetParam Req (Param %u)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(parameter));
    packetInterface->send(source, HomePlugAvMMEs::GigleSetParam::CRequest(
                                      device, source, parameter, parameterValue.data(), parameterValue.size()));
}

void CGigleSetParameter::onGigleSetParamConfirm(const MacAddress& interfaceAddress,
                                                const HomePlugAvMMEs::GigleSetParam::CConfirm& answer)
{
    if (interfaceAddress != source || answer.source() != device)
        return;
    developerLog("RX %s AV GigleSetParam Cnf (Status %d)\n", macToString(device, "").c_str(), answer.status());
    // A confirmation with a non-zero status is logged but not accepted, so the task keeps waiting
    // just as if no answer had come.
    if (answer.status() == 0)
        acceptAnswer();
}

CGigleUkeCmd::CGigleUkeCmd(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                           const MacAddress& deviceAddress, std::uint8_t action)
    : CPacketTaskRequestResponseHelper(ukeTotalMs, ukeIntervalMs), packetInterface(&packetInterfaceToUse),
      source(sourceAddress), device(deviceAddress), mode(action == 2 ? 1 : 0)
{}

void CGigleUkeCmd::sendRequest()
{
    developerLog("TX %s AV GigleUkeCmd Req \n", macToString(device, "").c_str());
    packetInterface->send(source, HomePlugAvMMEs::GigleUkeCmd::CRequest(device, source, mode));
}

void CGigleUkeCmd::onGigleUkeCmdConfirm(const MacAddress& interfaceAddress,
                                        const HomePlugAvMMEs::GigleUkeCmd::CConfirm& answer)
{
    if (interfaceAddress != source || answer.source() != device)
        return;
    developerLog("RX %s AV GigleUkeCmd Cnf\n", macToString(device, "").c_str());
    // A refusal is not taken as progress: a device that keeps refusing must not keep the task alive.
    if (answer.status() == 0)
        acceptAnswer();
}

} // namespace HomePlugAvTasks
