#pragma once
// Renaming a HomePlug AV adapter: read its parameter block, put the new name into it, write it
// back and wait for the adapter's restart. One variant per chip family, and the selector that
// picks the variant by technology code.
//
// A block that cannot be changed safely (a Thunder block whose length field does not match the
// bytes read, a Panther module that is not a two-image chain with the parameter block second) is
// not written, and the rename fails with the reason in `refusal`: nothing was stored, so the
// caller must not report success.

#include "engine/devicetasks/device_name_field.h"
#include "engine/devicetasks/gigle_tasks.h"
#include "engine/devicetasks/module_operation_tasks.h"
#include "engine/devicetasks/name_block_refusal.h"
#include "engine/devicetasks/thunder_module_tasks.h"
#include "engine/monitor/technology.h"
#include "engine/tasks/task_failure.h"
#include "engine/tasks/task_selector.h"
#include "engine/tasks/task_sequence.h"

#include <memory>
#include <optional>
#include <string>

namespace HomePlugAvTasks {

// A rename that reads first and then appends the task that stores the name.
class CDeviceNameSequence : public CPacketTaskSequence<IPacketTask*> {
public:
    bool isFinished() override;
    bool succeeded() override { return !refusalReason && CPacketTaskSequence::succeeded(); }

    // Why the block read was not written back (none when it was, or when the read failed).
    const std::optional<NameBlockRefusal>& refusal() const { return refusalReason; }

protected:
    CDeviceNameSequence(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        bool waitForReboot);

    // Called once, after the first task succeeded: returns the task that stores the name, or
    // null after calling `refuse`.
    virtual std::unique_ptr<IPacketTask> makeStoreTask() = 0;
    void refuse(const NameBlockRefusal& reason);

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    bool waitForReboot;

private:
    virtual IPacketTask& firstTask() = 0;

    std::unique_ptr<IPacketTask> storeTask;
    std::optional<NameBlockRefusal> refusalReason;
    bool examined = false;
};

class CThunderSetDeviceName : public CDeviceNameSequence {
public:
    CThunderSetDeviceName(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          const std::string& name, bool waitForReboot);

private:
    std::unique_ptr<IPacketTask> makeStoreTask() override;
    IPacketTask& firstTask() override { return read; }

    CThunderReadParameterBlock read;
    DeviceNameField nameField;
};

class CPantherSetDeviceName : public CDeviceNameSequence {
public:
    CPantherSetDeviceName(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          const std::string& name, bool waitForReboot);

private:
    std::unique_ptr<IPacketTask> makeStoreTask() override;
    IPacketTask& firstTask() override { return read; }

    CPantherReadParameterBlock read;
    DeviceNameField nameField;
};

// Gigle devices keep the name as a parameter (75 before firmware version 3, else 37); no restart.
class CGigleSetDeviceName : public CDeviceNameSequence {
public:
    CGigleSetDeviceName(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        const std::string& name, bool waitForReboot);

private:
    std::unique_ptr<IPacketTask> makeStoreTask() override;
    IPacketTask& firstTask() override { return info; }

    CGigleInfo info;
    std::string fullName;
};

// Built with (technology, interface, source, device, name, wait-for-reboot flag).
class CSetDeviceName : public CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, Technology::thunder,
                                                  CThunderSetDeviceName, Technology::panther, CPantherSetDeviceName,
                                                  Technology::gigle, CGigleSetDeviceName> {
public:
    CSetDeviceName(int technology, IPacketInterface& packetInterface, const MacAddress& source,
                   const MacAddress& device, const std::string& name, bool waitForReboot)
        : CPacketTaskSelector(technology, packetInterface, source, device, name, waitForReboot)
    {}

    // Why the chosen variant did not write the block (none when it did or never got that far).
    std::optional<NameBlockRefusal> refusal() const;
};

} // namespace HomePlugAvTasks
