#pragma once
// Structured log lines ("2026-12-14T00:29:33.123Z LEVEL file:line function: key=value ...") on four
// channels, and the printf-style developer trace enabled by the "developer-log" switch. A value holding a
// space, "=" or a double quote is written in double quotes, so it cannot pose as further items.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class LogPrintableContainerBase {
public:
    virtual ~LogPrintableContainerBase() = default;
    virtual std::unique_ptr<LogPrintableContainerBase> clone() const = 0;
    virtual void print(std::ostream& out) const = 0;
};

// Refers to the caller's value, never copies it: a log call completes before its values go away.
template <typename T>
class LogPrintableContainer : public LogPrintableContainerBase {
public:
    explicit LogPrintableContainer(const T& referenced) : value(&referenced) {}
    std::unique_ptr<LogPrintableContainerBase> clone() const override
    {
        return std::make_unique<LogPrintableContainer<T>>(*value);
    }
    void print(std::ostream& out) const override { out << *value; }

private:
    const T* value;
};

class LogPrintable {
public:
    template <typename T>
    LogPrintable(std::string itemKey, const T& itemValue)
        : key(std::move(itemKey)), value(std::make_unique<LogPrintableContainer<T>>(itemValue))
    {}
    LogPrintable(const LogPrintable& other) : key(other.key), value(other.value->clone()) {}
    LogPrintable& operator=(const LogPrintable& other);
    virtual ~LogPrintable() = default;

    std::string key;
    std::unique_ptr<LogPrintableContainerBase> value;
};

class LogChannel {
public:
    explicit LogChannel(std::ostream& output) : stream(&output) {}
    void write(const char* levelWord, const char* sourceFile, int line, const char* functionName,
               const std::vector<LogPrintable>& items) const;

    bool enabled = true;
    std::ostream* stream;
};

extern LogChannel logDebug;
extern LogChannel logInfo;
extern LogChannel logWarning;
extern LogChannel logError;

// Sets the four channels from a "log-level" value, whatever its case; any other word disables all four and
// the result is false.
bool applyLogLevel(const std::string& level);

// Each line starts with its syslog priority ("<3>" for ERROR ... "<7>" for DEBUG), for a service manager
// that reads such prefixes (systemd's SyslogLevelPrefix).
extern bool logPriorityPrefix;

class LogBurstLimiter;
// The limiter every channel's lines pass (exposed for tests that write many lines from one place).
LogBurstLimiter& logBurstLimiter();

// Formats one structured line without the trailing newline (exposed for tests). Every value goes through
// logValueText: escaped to one line, cut to a bounded length and quoted where needed, so no call site can
// forget it.
std::string formatLogLine(const char* levelWord, const char* sourceFile, int line, const char* functionName,
                          const std::vector<LogPrintable>& items);

extern bool developerLogging;
// The trace is escaped like the values of structured lines; only the format's final line end is kept.
int developerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Usage: LOG_INFO({"event", "Http server started"}, {"port", port});
// A line for a disabled channel costs one test: its items are not even built.
#define LOG_AT(channel, word, ...)                                                                       \
    do {                                                                                                 \
        if ((channel).enabled)                                                                           \
            (channel).write(word, __FILE__, __LINE__, __func__, std::vector<LogPrintable>{__VA_ARGS__}); \
    } while (false)
#define LOG_DEBUG(...) LOG_AT(logDebug, "DEBUG", __VA_ARGS__)
#define LOG_INFO(...) LOG_AT(logInfo, "INFO", __VA_ARGS__)
#define LOG_WARNING(...) LOG_AT(logWarning, "WARNING", __VA_ARGS__)
#define LOG_ERROR(...) LOG_AT(logError, "ERROR", __VA_ARGS__)
