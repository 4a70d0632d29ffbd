#pragma once
// G.hn device operations: each writes one LCMP parameter (renaming, identify on or off, start of
// pairing) with the configured access password, at most three requests 500 ms apart, and
// succeeds when the device confirms that very parameter.

#include "engine/messages/GhnMMs.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/request_response_helper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace GhnTasks {

class CSpiritWriteParameter : public CPacketTaskRequestResponseHelper<GhnMMs::CDispatcher> {
public:
    static constexpr std::uint32_t totalTimeMs = 1500;
    static constexpr std::uint32_t intervalMs = 500;

    // A value that does not fit into one request frame makes the task fail at its first run
    // without sending anything.
    std::uint32_t run() override;

protected:
    // Borrows the interface; sends from `source` (a local interface address) to `device`. The
    // password is used to encrypt the request and decrypt the confirmation, never logged.
    CSpiritWriteParameter(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          const std::string& password, std::string parameterName, GhnMMs::LCMP::Value value);

private:
    void sendRequest() override;
    void onLcmpWriteConfirm(const MacAddress& interfaceAddress, const IPacket& copy1514) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::string lcmpPassword;
    std::string parameter;
    GhnMMs::LCMP::Write::CRequest request;
};

// Writes "NODE.GENERAL.DEVICE_NAME" with the name text, unchanged.
class CSpiritSetDeviceName : public CSpiritWriteParameter {
public:
    CSpiritSetDeviceName(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                         const std::string& name, const std::string& password);
};

// Reads one LCMP parameter, at most three requests 500 ms apart; succeeds with the value the device
// answers for it without an error flag.
class CSpiritReadParameter : public CPacketTaskRequestResponseHelper<GhnMMs::CDispatcher> {
public:
    CSpiritReadParameter(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                         const std::string& parameterName, const std::string& password);

    // The value read (after success).
    const std::string& value() const { return valueText; }

private:
    void sendRequest() override;
    void onLcmpReadConfirm(const MacAddress& interfaceAddress, const IPacket& copy1514) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::string lcmpPassword;
    std::string parameter;
    std::string valueText;
};

// Renames a device: reads "NODE.GENERAL.DEVICE_NAME" first and writes it only when it differs, so that a
// rename to the name the device already has stores nothing. A device that does not answer the read is
// written all the same; the write decides the outcome.
class CSpiritRenameDevice : public IPacketTask, public IPacketReceiver {
public:
    CSpiritRenameDevice(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        const std::string& name, const std::string& password);

    IPacketReceiver* receiver() override { return this; }
    std::uint32_t run() override { return current().run(); }
    bool isFinished() override { return current().isFinished(); }
    bool succeeded() override;
    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        return current().receiver()->receive(interfaceAddress, frame);
    }

private:
    // The read until it ends, then (unless it found the name) the write.
    IPacketTask& current();

    CSpiritReadParameter read;
    CSpiritSetDeviceName write;
    MacAddress device;
    std::string wantedName;
    bool writing = false;
    bool unchanged = false;
};

// Writes "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE": 1 starts the device's blinking, 0 stops it.
class CSpiritIdentifyDevice : public CSpiritWriteParameter {
public:
    CSpiritIdentifyDevice(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          std::uint8_t onOff, const std::string& password);
};

// Writes "PAIRING.GENERAL.PROCESS_START", which starts the device's push-button pairing.
class CSpiritStartPairing : public CSpiritWriteParameter {
public:
    CSpiritStartPairing(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        const std::string& password);
};

} // namespace GhnTasks
