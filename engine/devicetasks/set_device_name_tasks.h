#pragma once
// Renaming a HomePlug AV adapter: read its parameter block, put the new name into it, write it
// back and wait for the adapter's restart. One variant per chip family, and the selector that
// picks the variant by technology code.
//
// A block that already holds the name is not written: the rename succeeds after the read, with no
// flash commit and no restart. When the restart is not seen after the commit, the block is read back
// and the rename succeeds exactly when it holds the new name (CRestartConfirmation).
//
// A block that cannot be changed safely (a Thunder block whose length field does not match the
// bytes read, a Panther module that is not a two-image chain with the parameter block second) is
// not written, and the rename fails with the reason in `refusal`: nothing was stored, so the
// caller must not report success.

#include "engine/devicetasks/device_name_field.h"
#include "engine/devicetasks/gigle_tasks.h"
#include "engine/devicetasks/module_operation_tasks.h"
#include "engine/devicetasks/name_block_refusal.h"
#include "engine/devicetasks/restart_confirmation.h"
#include "engine/devicetasks/thunder_module_tasks.h"
#include "engine/messages/technology.h"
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
    // Writing the block has begun (the adapter's working copy may hold the new name from then on).
    bool writeBegun() const { return storeTask != nullptr; }
    // Writes and commits the block even when it already holds the name: for an adapter whose working copy
    // may hold a name that an earlier, unfinished rename wrote but never committed.
    void writeEvenIfUnchanged() { skipUnchanged = false; }

protected:
    CDeviceNameSequence(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        bool waitForReboot);

    // Called once, after the first task succeeded: returns the task that stores the name, or
    // null after calling `refuse`, or null when the block already holds the name.
    virtual std::unique_ptr<IPacketTask> makeStoreTask() = 0;
    void refuse(const NameBlockRefusal& reason);
    // True (and logged) when the stored field already holds the new name, so nothing is written.
    bool alreadyNamed(const std::optional<DeviceNameField>& stored, const DeviceNameField& wanted) const;
    // Families whose adapters restart after storing: a fresh read of what holds the name, and whether such
    // a read, finished and successful, found the new name.
    virtual bool restartsAfterStore() const { return false; }
    virtual std::unique_ptr<IPacketTask> makeReadBack() { return nullptr; }
    virtual bool readBackHoldsName(IPacketTask& /*read*/) { return false; }

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    bool waitForReboot;

private:
    virtual IPacketTask& firstTask() = 0;

    std::unique_ptr<IPacketTask> storeTask;
    std::unique_ptr<CRestartConfirmation> restartCheck;
    std::optional<NameBlockRefusal> refusalReason;
    bool examined = false;
    bool skipUnchanged = true;
};

class CThunderSetDeviceName : public CDeviceNameSequence {
public:
    CThunderSetDeviceName(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          const std::string& name, bool waitForReboot);

private:
    std::unique_ptr<IPacketTask> makeStoreTask() override;
    IPacketTask& firstTask() override { return read; }
    bool restartsAfterStore() const override { return true; }
    std::unique_ptr<IPacketTask> makeReadBack() override;
    bool readBackHoldsName(IPacketTask& readBack) override;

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
    bool restartsAfterStore() const override { return true; }
    std::unique_ptr<IPacketTask> makeReadBack() override;
    bool readBackHoldsName(IPacketTask& readBack) override;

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
    // As CDeviceNameSequence; false and nothing for a technology without renaming.
    bool writeBegun() const;
    void writeEvenIfUnchanged();
};

} // namespace HomePlugAvTasks
