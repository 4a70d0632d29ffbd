#pragma once
// How an adapter action of plcnetProtoGlue ended, and the one mapping of that to the result code of the
// action's response message and to the reason a failed answer gives the client.

#include "engine/devicetasks/name_block_refusal.h"

#include <optional>
#include <string>

enum class ActionOutcome {
    succeeded,
    writeNotConfirmed, // the G.hn adapter did not confirm the parameter write
    deviceTypeUnknown, // the HomePlug AV adapter did not answer the version request
    renameFailed,      // the HomePlug AV rename gave up, or refused the parameter block it read
    pairingFailed,     // the HomePlug AV adapter did not confirm the start of its pairing
};

struct ActionResult {
    ActionOutcome outcome;
    // renameFailed: why the parameter block read was not written, if it was refused
    std::optional<HomePlugAvTasks::NameBlockRefusal> refusal = std::nullopt;
};

template <typename Response>
typename Response::Result resultCode(ActionOutcome outcome)
{
    switch (outcome) {
    case ActionOutcome::succeeded:
        return Response::SUCCESS;
    case ActionOutcome::writeNotConfirmed:
    case ActionOutcome::deviceTypeUnknown:
    case ActionOutcome::renameFailed:
    case ActionOutcome::pairingFailed:
        return Response::UNKNOWN_ERROR;
    }
    return Response::UNKNOWN_ERROR;
}

// Why the action failed, for the client; empty when it succeeded. `device` names the adapter as the answer
// should show it.
std::string failureReason(const ActionResult& result, const std::string& device);
