#pragma once
// Tasks that poll a HomePlug AV adapter with the version request and decide from its answers
// whether it is alive, or whether it went away and came back after a restart. Both report the
// chip family of the answering adapter, derived from its version confirmation.

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/packet_task.h"

#include <cstdint>
#include <string>

namespace HomePlugAvTasks {

// Sends one version request every 250 ms until the derived class takes an answer, or until the
// total time (0: no limit) has passed.
class CThunderVersionPoll : public IPacketTask,
                            public HomePlugAvMMEs::CDispatcher,
                            public IPacketWaiter,
                            public CPacketReceiverAndDispatcher {
public:
    static constexpr std::uint32_t intervalMs = 250;

    CThunderVersionPoll(const CThunderVersionPoll&) = delete;
    CThunderVersionPoll& operator=(const CThunderVersionPoll&) = delete;

    IPacketReceiver* receiver() override { return static_cast<CPacketReceiverAndDispatcher*>(this); }
    std::uint32_t run() override;
    bool isFinished() override;
    bool succeeded() override { return alive; }

    // From the answer that ended the task.
    const std::string& version() const { return versionText; }
    int technology() const { return technologyCode; }

protected:
    // Borrows the interface; sends from `source` (a local interface address) to `device`.
    CThunderVersionPoll(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        std::uint32_t totalTimeMs);

    // Called after each request has been sent.
    virtual void requestSent() {}
    // A good answer (status 0) arrived; true when it ends the task.
    virtual bool takesAnswer() = 0;

    std::uint32_t attempts = 0; // runs since the last accepted answer

private:
    void onThunderGetVersionConfirm(const MacAddress& interfaceAddress,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& answer) override;

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::uint32_t totalTime;
    std::string versionText;
    int technologyCode = 0;
    bool alive = false;
};

// Succeeds at the first good answer.
class CThunderWaitUntilAlive : public CThunderVersionPoll {
public:
    CThunderWaitUntilAlive(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                           std::uint32_t totalTimeMs);
    bool isSatisfied() override { return attempts == 0; }

private:
    bool takesAnswer() override { return true; }
};

// Succeeds only after the adapter stopped answering (a third request sent after its last
// answer) and then answered again.
class CThunderWaitUntilReboot : public CThunderVersionPoll {
public:
    CThunderWaitUntilReboot(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                            std::uint32_t totalTimeMs);
    bool isSatisfied() override { return wentDown && attempts == 0; }
    bool hasGoneDown() const { return wentDown; }

private:
    void requestSent() override;
    bool takesAnswer() override;

    bool wentDown = false;
    int unanswered = 0;
};

} // namespace HomePlugAvTasks
