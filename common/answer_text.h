#pragma once
// The body of an answer that comes after its request was deferred. The text is held once and never changed, so an
// answer that many waiting requests share (one discovery's overview, some 400 kB at 64 adapters) reaches each of
// them, and the HTTP library that sends it, without a copy.

#include <memory>
#include <string>

class AnswerText {
public:
    AnswerText() = default;
    // Implicit on purpose: a handler's finished std::string is an answer as it stands (moved, not copied).
    AnswerText(std::string text) : held(std::make_shared<const std::string>(std::move(text))) {}
    AnswerText(const char* text) : AnswerText(std::string(text)) {}

    const std::string& str() const { return held ? *held : none(); }
    // Read access where a std::string is expected (comparisons, a copy for a caller that keeps one).
    operator const std::string&() const { return str(); }

    // The held text, for a reader that must keep it alive beyond this object; null for an empty answer.
    const std::shared_ptr<const std::string>& shared() const { return held; }

private:
    static const std::string& none()
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> held;
};
