#include "logging.h"

#include "common/log_text.h"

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

namespace {

// A developer trace line carries a few adapter strings at most; anything longer is cut.
constexpr std::size_t maxDeveloperLineBytes = 4 * maxLoggedTextBytes;

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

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
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length <= 0)
        return "";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.pop_back();
    const bool endsLine = text.back() == '\n';
    if (endsLine)
        text.pop_back();
    return textForLog(text, maxDeveloperLineBytes) + (endsLine ? "\n" : "");
}

std::string utcTimeOfDay()
{
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::time_t seconds = static_cast<std::time_t>(nanos / 1000000000);
    std::tm parts{};
    char buffer[9] = {};
    if (gmtime_r(&seconds, &parts) == nullptr || std::strftime(buffer, sizeof buffer, "%H:%M:%S", &parts) == 0)
        return "00:00:00";
    return buffer;
}

} // namespace

LogPrintable& LogPrintable::operator=(const LogPrintable& other)
{
    if (this != &other) {
        key = other.key;
        value = other.value->clone();
    }
    return *this;
}

std::string formatLogLine(const char* levelWord, const char* sourceFile, int line, const char* functionName,
                          const std::vector<LogPrintable>& items)
{
    std::ostringstream out;
    out << utcTimeOfDay() << ' ' << levelWord << ' ' << baseName(sourceFile) << ':' << line << ' ' << functionName
        << ':';
    for (const LogPrintable& item : items) {
        std::ostringstream value;
        item.value->print(value);
        out << ' ' << item.key << '=' << textForLog(value.str());
    }
    return out.str();
}

void LogChannel::write(const char* levelWord, const char* sourceFile, int line, const char* functionName,
                       const std::vector<LogPrintable>& items) const
{
    if (!enabled)
        return;
    const std::string text = formatLogLine(levelWord, sourceFile, line, functionName, items) + '\n';
    std::lock_guard<std::mutex> lock(logMutex());
    stream->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream->flush();
}

void applyLogLevel(const std::string& level)
{
    const bool debug = level == "DEBUG";
    const bool info = debug || level == "INFO";
    const bool warning = info || level == "WARNING";
    const bool error = warning || level == "ERROR";
    logDebug.enabled = debug;
    logInfo.enabled = info;
    logWarning.enabled = warning;
    logError.enabled = error;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): the trace keeps its printf form; the format attribute lets the compiler check it
int developerLog(const char* format, ...)
{
    if (!developerLogging)
        return 0;
    static timespec start = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long seconds = static_cast<long long>(now.tv_sec - start.tv_sec);
    long nanos = now.tv_nsec - start.tv_nsec;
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
