#pragma once
// How an operation of the platform layer ended: one closed set of errors, each with the words the client is told.
// The layer knows nothing of the API's messages; the glue maps each error to a response's result code, HTTP status
// and reason in one place (device/protoglue/platform_answers).

#include "device/tarni/ubuswire/ubus_protocol.h"

#include <string>

enum class PlatformError {
    none,
    busUnreachable,      // no connection to the bus
    serviceMissing,      // the bus has no such object, or the object no such method
    serviceTimedOut,     // the service did not answer within the call's time-out
    serviceFailed,       // the service answered the call with an error, or declined the change
    answerUnreadable,    // the service's answer has not the form the layer reads
    invalidSsid,         // the SSID is not 1 to 32 printable ASCII characters
    invalidKey,          // the key is not 8 to 63 printable ASCII characters
    wifiNotConfigured,   // the device has no access point whose credentials could be set
    unknownProfile,      // the profile is not among those the powerline service offers
    notchEndBeforeStart, // a notch ends below its start
    notchEndZero,        // a notch ends at 0 kHz
    notchesNotAscending, // a notch starts at or below the end of the one before it
    noUpdate,            // the firmware-update agent has no update
    stopping,            // the daemon stops: the operation was abandoned
    internal,            // the layer itself failed (a pattern did not compile)
};

struct PlatformOutcome {
    PlatformError error = PlatformError::none;
    std::string reason; // for the client; empty when the operation did what was asked

    bool ok() const { return error == PlatformError::none; }
};

// The outcome of a bus call from its status; `call` names it ("uci get", "fwuagent force_poll").
PlatformOutcome callOutcome(ubuswire::Status status, const std::string& call);
// A call that succeeded but whose answer the layer cannot read; `what` says what was missing or wrong.
PlatformOutcome unreadableAnswer(const std::string& call, const std::string& what = "unexpected form");
