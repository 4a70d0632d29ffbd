/*
 * Writes the structured lines of the four channels and the developer trace. A LOG_ macro reaches
 * LogChannel::write, which asks the shared burst limiter, under the log mutex, whether this call
 * site may write. It formats the suppression note and the line through formatLogLine outside the
 * lock, then takes the mutex again to write and flush both together. applyLogLevel turns channels
 * on and off. developerLog prints printf-style traces to standard output, stamped with the
 * monotonic time since its first call.
 */
#include "logging.h"

#include "common/log_burst_limiter.h"
#include "common/log_text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

LogChannel logDebug(std::cout);
LogChannel logInfo(std::cout);
LogChannel logWarning(std::cout);
LogChannel logError(std::cerr);

bool developerLogging = false;
bool logPriorityPrefix = false;

namespace {

// A developer trace line carries a few adapter strings at most; anything longer is cut.
constexpr std::size_t maxDeveloperLineBytes = 4 * maxLoggedTextBytes;

// Built on first use, so it exists whenever a channel first writes, whatever the order of static
// initialization.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A path without a slash is returned whole.
const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The caller's formatted trace, escaped like every logged value; the line end the format gives is kept.
std::string developerText(const char* format, va_list args)
{
    va_list sizing;
    va_copy(sizing, args);
    // A va_list is used up by one pass, so the length is measured on a copy and args stays free
    // for the real formatting.
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // An empty result or a formatting error gives an empty string, which also keeps text.back()
    // away from an empty string.
    if (length <= 0)
        return "";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    // The buffer had room for vsnprintf's terminator, which is dropped here.
    text.pop_back();
    // Only a final newline survives; any earlier one is escaped to \n by textForLog.
    const bool endsLine = text.back() == '\n';
    if (endsLine)
        text.pop_back();
    return textForLog(text, maxDeveloperLineBytes) + (endsLine ? "\n" : "");
}

// ISO 8601 in UTC with milliseconds, e.g. 2026-12-14T00:29:33.123Z.
std::string utcTimeStamp()
{
    // The clock is read once, so the seconds and the millisecond fraction come from the same
    // instant; if conversion fails, a fixed epoch stamp is used.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    char buffer[32] = {};
    if (gmtime_r(&seconds, &parts) == nullptr || std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts) == 0)
        return "1970-01-01T00:00:00.000Z";
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis % 1000));
    return std::string(buffer) + fraction;
}

// The syslog priority a service manager reads from a "<N>" line prefix.
int syslogPriority(const char* levelWord)
{
    if (std::strcmp(levelWord, "ERROR") == 0)
        return 3;
    if (std::strcmp(levelWord, "WARNING") == 0)
        return 4;
    if (std::strcmp(levelWord, "INFO") == 0)
        return 6;
    // DEBUG and any unknown word get 7.
    return 7;
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

LogPrintable& LogPrintable::operator=(const LogPrintable& other)
{
    if (this != &other) {
        key = other.key;
        // The clone refers to the same caller value; the value itself is not copied.
        value = other.value->clone();
    }
    return *this;
}

std::string formatLogLine(const char* levelWord, const char* sourceFile, int line, const char* functionName,
                          const std::vector<LogPrintable>& items)
{
    std::ostringstream out;
    if (logPriorityPrefix)
        out << '<' << syslogPriority(levelWord) << '>';
    out << utcTimeStamp() << ' ' << levelWord << ' ' << baseName(sourceFile) << ':' << line << ' ' << functionName
        << ':';
    for (const LogPrintable& item : items) {
        // Each value is printed into its own stream, so logValueText can escape and quote it
        // alone.
        std::ostringstream value;
        item.value->print(value);
        out << ' ' << item.key << '=' << logValueText(value.str());
    }
    return out.str();
}

LogBurstLimiter& logBurstLimiter()
{
    static LogBurstLimiter limiter(logBurstLines, logBurstWindow);
    return limiter;
}

void LogChannel::write(const char* levelWord, const char* sourceFile, int line, const char* functionName,
                       const std::vector<LogPrintable>& items) const
{
    if (!enabled)
        return;
    LogBurstLimiter::Verdict verdict;
    {
        std::lock_guard<std::mutex> lock(logMutex());
        verdict = logBurstLimiter().admit(sourceFile, line);
    }
    std::string text;
    if (verdict.suppressedBefore != 0) {
        const std::string note = std::to_string(verdict.suppressedBefore) + " similar lines suppressed";
        // The note uses the same level and call site as the line it precedes.
        text = formatLogLine(levelWord, sourceFile, line, functionName, {{"event", note}}) + '\n';
    }
    if (verdict.write)
        text += formatLogLine(levelWord, sourceFile, line, functionName, items) + '\n';
    // A suppressed line with no pending note writes nothing.
    if (text.empty())
        return;
    // The note and the line go out in one write under the lock, so lines from other threads cannot
    // come between them.
    std::lock_guard<std::mutex> lock(logMutex());
    stream->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream->flush();
}

bool applyLogLevel(const std::string& levelText)
{
    const std::string level = upperCase(levelText);
    // Each level enables itself and every level above it; "info" enables INFO, WARNING and ERROR
    // but not DEBUG.
    const bool debug = level == "DEBUG";
    const bool info = debug || level == "INFO";
    const bool warning = info || level == "WARNING";
    const bool error = warning || level == "ERROR";
    logDebug.enabled = debug;
    logInfo.enabled = info;
    logWarning.enabled = warning;
    logError.enabled = error;
    return error;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): the trace keeps its printf form; the format attribute lets the compiler check it
int developerLog(const char* format, ...)
{
    if (!developerLogging)
        return 0;
    // Set on the first traced call, so stamps count from that moment.
    static timespec start = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long seconds = static_cast<long long>(now.tv_sec - start.tv_sec);
    long nanos = now.tv_nsec - start.tv_nsec;
    // Borrow a second when the nanosecond part went negative, e.g. 2.1 s minus 1.9 s gives 0 s and
    // 200000000 ns.
    if (nanos < 0) {
        nanos += 1000000000L;
        --seconds;
    }
    va_list args;
    va_start(args, format);
    const std::string text = developerText(format, args);
    va_end(args);
    std::printf("[%lld.%.9ld] %s", seconds, nanos, text.c_str());
    return 0;
}
