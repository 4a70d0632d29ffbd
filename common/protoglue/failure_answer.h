#pragma once
// Answers that report a failure and say why, so that a client need not read the daemon's log. The reason goes out
// in the X-Failure-Reason header of every such answer, binary or JSON; a JSON answer also carries it as its last
// member "reason", after the message's own members. The messages themselves stay as their schemas say, so binary
// peers see no difference.

#include "common/answer_text.h"

#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
}

// Longer reasons are cut: a header line, not a report.
constexpr std::size_t maxFailureReasonLength = 200;

// The reason as it goes out: bytes outside printable ASCII (line breaks, controls, UTF-8) become '?', and at most
// maxFailureReasonLength characters are kept.
std::string failureReasonText(const std::string& reason);

// The message in the format asked for; with a non-empty reason, an answer that reports a failure with `status`.
AnswerText reasonedAnswer(const google::protobuf::Message& message, const std::string& reason, bool json,
                          int status = 200);

// A failure without content, such as a reading that could not be made: no message, only the reason (JSON: an
// object with the one member "reason"; binary: an empty body).
AnswerText contentlessFailure(const std::string& reason, bool json, int status);
