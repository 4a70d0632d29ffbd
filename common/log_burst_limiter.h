#pragma once
// Keeps a burst of lines from one log call site (404s of a scanner, refused connections, failed logins) from
// flooding the log: a call site writes at most `linesPerWindow` lines in a window of `window`; further lines
// are only counted, and the first line of that call site in a later window is preceded by one note saying how
// many were left out ("N similar lines suppressed").

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

class LogBurstLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Verdict {
        bool write = true;
        // Lines of this call site left out in its previous window; the caller notes them before this line.
        std::size_t suppressedBefore = 0;
    };

    LogBurstLimiter(std::size_t linesPerWindow, std::chrono::steady_clock::duration window,
                    Clock clock = std::chrono::steady_clock::now);

    // Decides about one line of the call site `sourceFile`:`line` (the compiler's file name pointer is stable
    // for each call site). Not thread-safe: the caller holds the log lock.
    Verdict admit(const char* sourceFile, int line);

    void setLinesPerWindow(std::size_t lines) { limit = lines; }
    // Forgets every call site's count (for tests that capture the log afresh).
    void reset() { sites.clear(); }
    std::size_t linesPerWindow() const { return limit; }

private:
    struct Site {
        std::chrono::steady_clock::time_point windowStart;
        std::size_t written = 0;
        std::size_t suppressed = 0;
    };

    std::size_t limit;
    std::chrono::steady_clock::duration window;
    Clock now;
    // One entry per call site that has logged: bounded by the program's call sites.
    std::map<std::pair<const char*, int>, Site> sites;
};

// A call site writes at most this many lines in any window of logBurstWindow.
constexpr std::size_t logBurstLines = 100;
constexpr std::chrono::seconds logBurstWindow{10};
