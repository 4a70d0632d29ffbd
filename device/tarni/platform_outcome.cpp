/*
 * Maps a bus call's status to a PlatformOutcome whose reason names the call; for example,
 * Status::timeout with "uci get" gives serviceTimedOut and "no answer from the service in time
 * (uci get)".
 */
#include "device/tarni/platform_outcome.h"

using ubuswire::Status;

PlatformOutcome callOutcome(Status status, const std::string& call)
{
    switch (status) {
    case Status::ok:
        return {};
    case Status::connectionFailed:
        return {PlatformError::busUnreachable, "ubus not reachable (" + call + ")"};
    case Status::notFound:
        return {PlatformError::serviceMissing, "service missing on ubus (" + call + ")"};
    case Status::methodNotFound:
        return {PlatformError::serviceMissing, "method missing on ubus (" + call + ")"};
    case Status::timeout:
        return {PlatformError::serviceTimedOut, "no answer from the service in time (" + call + ")"};
    case Status::parseError:
        return unreadableAnswer(call);
    // Any other status counts as serviceFailed, with the status's wire code in the reason.
    default:
        return {PlatformError::serviceFailed,
                "service error " + std::to_string(ubuswire::wireCode(status)) + " (" + call + ")"};
    }
}

PlatformOutcome unreadableAnswer(const std::string& call, const std::string& what)
{
    return {PlatformError::answerUnreadable, "service answer not readable: " + what + " (" + call + ")"};
}
