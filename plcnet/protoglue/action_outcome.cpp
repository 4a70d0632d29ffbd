/*
 * Turns an action result into the reason text a client sees, naming the adapter and, for a refused
 * rename, why the block was left unwritten.
 */
#include "plcnet/protoglue/action_outcome.h"

std::string failureReason(const ActionResult& result, const std::string& device)
{
    switch (result.outcome) {
    case ActionOutcome::succeeded:
        return std::string();
    case ActionOutcome::writeNotConfirmed:
        return "G.hn adapter " + device + " did not confirm the parameter write";
    case ActionOutcome::deviceTypeUnknown:
        return "adapter " + device + " did not answer the version request";
    case ActionOutcome::renameFailed:
        // A refused parameter block gives a more specific reason than a rename that simply gave
        // up.
        if (result.refusal)
            return "parameter block of adapter " + device + " left unwritten: " + describe(*result.refusal);
        return "adapter " + device + " did not complete the rename";
    case ActionOutcome::pairingFailed:
        return "adapter " + device + " did not confirm the start of pairing";
    }
    // Reached only for an outcome value outside the listed enumerators.
    return "action on adapter " + device + " failed";
}
