#pragma once
// The body of an answer that comes after its request was deferred. The text is held once and never changed, so an
// answer that many waiting requests share (one discovery's overview, some 400 kB at 64 adapters) reaches each of
// them, and the HTTP library that sends it, without a copy.
//
// An answer that reports a failure also says why: the reason goes out in the X-Failure-Reason header (and, in a
// JSON answer, already stands in the text as its member "reason"), with the HTTP status it goes with.

#include <memory>
#include <string>

// The response header that names why an answer reports a failure.
constexpr const char* failureReasonHeader = "X-Failure-Reason";

class AnswerText {
public:
    AnswerText() = default;
    // Implicit on purpose: a handler's finished std::string is an answer as it stands (moved, not copied).
    AnswerText(std::string text) : held(std::make_shared<const std::string>(std::move(text))) {}
    AnswerText(const char* text) : AnswerText(std::string(text)) {}
    // An answer that reports a failure for `reason` (one line of printable text), sent with `status` once its
    // endpoint ran: 200 where the message's own result reports it.
    AnswerText(std::string text, std::string reason, int status)
        : held(std::make_shared<const std::string>(std::move(text))), why(std::move(reason)), httpStatus(status)
    {}

    const std::string& str() const { return held ? *held : none(); }
    // Read access where a std::string is expected (comparisons, a copy for a caller that keeps one).
    operator const std::string&() const { return str(); }

    // The held text, for a reader that must keep it alive beyond this object; null for an empty answer.
    const std::shared_ptr<const std::string>& shared() const { return held; }

    // Why the answer reports a failure; empty when it reports none.
    const std::string& failureReason() const { return why; }
    // The HTTP status of the answer when its endpoint ran.
    int status() const { return httpStatus; }

private:
    static const std::string& none()
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> held;
    std::string why;
    int httpStatus = 200;
};
