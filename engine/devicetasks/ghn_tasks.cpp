/*
 * Defines G.hn device tasks that each set or read one LCMP parameter, trading a request frame for
 * a confirm frame under the timing of CPacketTaskRequestResponseHelper. CSpiritWriteParameter
 * builds its write request once, in the constructor, sends it from sendRequest, and accepts the
 * device's confirm only when it reports the parameter as good. The device name, identify and
 * pairing tasks are such writes of a fixed parameter. CSpiritReadParameter keeps the text of the
 * parameter it reads. CSpiritRenameDevice reads the device name first and switches to its write
 * task only when that read failed or gave a different name.
 */
#include "engine/devicetasks/ghn_tasks.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

namespace GhnTasks {

namespace {

constexpr char deviceNameParameter[] = "NODE.GENERAL.DEVICE_NAME";
constexpr char identifyParameter[] = "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE";
constexpr char pairingParameter[] = "PAIRING.GENERAL.PROCESS_START";

// A request body that carries just the one parameter.
GhnMMs::LCMP::Values oneValue(const std::string& name, GhnMMs::LCMP::Value value)
{
    GhnMMs::LCMP::Values values;
    values.emplace(name, std::move(value));
    return values;
}

GhnMMs::LCMP::Value byteValue(std::uint8_t byte)
{
    return GhnMMs::LCMP::Value{{byte}, GhnMMs::LCMP::byteType};
}

} // namespace

// The request is built here, once; run checks its size before anything is sent.
CSpiritWriteParameter::CSpiritWriteParameter(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress, const std::string& password,
                                             std::string parameterName, GhnMMs::LCMP::Value value)
    : CPacketTaskRequestResponseHelper(totalTimeMs, intervalMs), packetInterface(&packetInterfaceToUse),
      source(sourceAddress), device(deviceAddress), lcmpPassword(password), parameter(std::move(parameterName)),
      request(deviceAddress, sourceAddress, password, oneValue(parameter, std::move(value)))
{}

std::uint32_t CSpiritWriteParameter::run()
{
    // A request of size 0 stands for a value that did not fit one frame: the task is marked done
    // at once and never sends.
    if (request.size() == 0) {
        developerLog("[vesk] %s: LCMP write of %s does not fit into one frame\n", macToString(device, "").c_str(),
                     parameter.c_str());
        done = true;
        return 0;
    }
    return CPacketTaskRequestResponseHelper::run();
}

void CSpiritWriteParameter::sendRequest()
{
    developerLog("TX %s LCMP Write Req (%s)\n", macToString(device, "").c_str(), parameter.c_str());
    packetInterface->send(source, request);
}

void CSpiritWriteParameter::onLcmpWriteConfirm(const MacAddress& interfaceAddress, const IPacket& copy1514)
{
    // The confirm must arrive on the interface the request left from and come from the device,
    // whose MAC is the Ethernet source address at bytes 6 to 11; confirms after done are ignored.
    if (interfaceAddress != source || MacAddress::fromBytes(copy1514.data() + 6) != device || done)
        return;
    const GhnMMs::LCMP::Parameters answer =
        GhnMMs::LCMP::parseConfirm(copy1514, lcmpPassword, GhnMMs::LCMP::writeConfirmEntry);
    const auto entry = answer.find(parameter);
    const bool good = entry != answer.end() && entry->second.isGood();
    developerLog("RX %s LCMP Write Cnf (%s, %s)\n", macToString(device, "").c_str(), parameter.c_str(),
                 good ? "confirmed" : "not confirmed");
    // A confirm that is not good is logged and otherwise ignored, leaving the outcome to the
    // helper's timing.
    if (good)
        acceptAnswer();
}

CSpiritSetDeviceName::CSpiritSetDeviceName(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                           const MacAddress& deviceAddress, const std::string& name,
                                           const std::string& password)
    : CSpiritWriteParameter(packetInterfaceToUse, sourceAddress, deviceAddress, password, deviceNameParameter,
                            GhnMMs::LCMP::Value{{name.begin(), name.end()}, GhnMMs::LCMP::textType})
{}

// Uses the same total and interval times as the write task.
CSpiritReadParameter::CSpiritReadParameter(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                           const MacAddress& deviceAddress, const std::string& parameterName,
                                           const std::string& password)
    : CPacketTaskRequestResponseHelper(CSpiritWriteParameter::totalTimeMs, CSpiritWriteParameter::intervalMs),
      packetInterface(&packetInterfaceToUse), source(sourceAddress), device(deviceAddress), lcmpPassword(password),
      parameter(parameterName)
{}

void CSpiritReadParameter::sendRequest()
{
    developerLog("TX %s LCMP Read Req (%s)\n", macToString(device, "").c_str(), parameter.c_str());
    // Unlike the write task, the read request is built anew on every send.
    packetInterface->send(source, GhnMMs::LCMP::Read::CRequest(device, source, lcmpPassword, {parameter}));
}

void CSpiritReadParameter::onLcmpReadConfirm(const MacAddress& interfaceAddress, const IPacket& copy1514)
{
    if (interfaceAddress != source || MacAddress::fromBytes(copy1514.data() + 6) != device || done)
        return;
    const GhnMMs::LCMP::Parameters answer =
        GhnMMs::LCMP::parseConfirm(copy1514, lcmpPassword, GhnMMs::LCMP::readConfirmEntry);
    const auto entry = answer.find(parameter);
    // A read counts as good when its entry has no error; a write needs isGood.
    const bool good = entry != answer.end() && !entry->second.error;
    developerLog("RX %s LCMP Read Cnf (%s, %s)\n", macToString(device, "").c_str(), parameter.c_str(),
                 good ? "read" : "not read");
    if (!good)
        return;
    // The value is stored before acceptAnswer, so it is there once the task counts as answered.
    valueText = entry->second.text();
    acceptAnswer();
}

// Both tasks are built up front; the write request is built even when it is never sent.
CSpiritRenameDevice::CSpiritRenameDevice(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, const std::string& name,
                                         const std::string& password)
    : read(packetInterfaceToUse, sourceAddress, deviceAddress, deviceNameParameter, password),
      write(packetInterfaceToUse, sourceAddress, deviceAddress, name, password), device(deviceAddress), wantedName(name)
{}

IPacketTask& CSpiritRenameDevice::current()
{
    // The decision is taken once, after the read finishes. If the read succeeded with exactly
    // wantedName, unchanged is set and the read stays the current task; otherwise, failed read
    // included, writing is set and the write runs. Neither flag changes afterwards.
    if (!writing && !unchanged && read.isFinished()) {
        unchanged = read.succeeded() && read.value() == wantedName;
        writing = !unchanged;
        if (unchanged)
            developerLog("[vesk] %s: name unchanged, not written\n", macToString(device, "").c_str());
    }
    // The casts give both branches the common base type.
    return writing ? static_cast<IPacketTask&>(write) : static_cast<IPacketTask&>(read);
}

bool CSpiritRenameDevice::succeeded()
{
    // Calling current first makes the read-or-write decision even when nobody asked for the
    // current task after the read finished.
    current();
    return writing ? write.succeeded() : read.succeeded();
}

// Writes onOff as a single byte to the identify parameter.
CSpiritIdentifyDevice::CSpiritIdentifyDevice(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress, std::uint8_t onOff,
                                             const std::string& password)
    : CSpiritWriteParameter(packetInterfaceToUse, sourceAddress, deviceAddress, password, identifyParameter,
                            byteValue(onOff))
{}

// Starting pairing is a write of the byte 0 to its parameter.
CSpiritStartPairing::CSpiritStartPairing(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, const std::string& password)
    : CSpiritWriteParameter(packetInterfaceToUse, sourceAddress, deviceAddress, password, pairingParameter,
                            byteValue(0))
{}

} // namespace GhnTasks
