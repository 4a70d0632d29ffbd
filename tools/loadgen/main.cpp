// loadgen: a bounded load and abuse generator for the daemons' HTTP servers on the loopback interface; it drives
// the load test, the soak script and the HTTP figures of the benchmarks. Client threads of several kinds, each from
// its own loopback address, run side by side until the request budget or the deadline is used up:
//
//   keepalive  several requests on one connection ("Connection: keep-alive"), --keepalive-batch at most
//   close      one request per connection ("Connection: close")
//   slowheader the request header trickles in one byte at a time
//   slowbody   a POST whose announced body trickles in one byte at a time
//   bigheader  a header line far larger than a server keeps
//   bigbody    a body larger than the servers accept, announced and chunked
//   garbage    bytes that are no HTTP request
//   abandon    half a request, then the client goes away
//
// Every answer is classified: answered (the expected status), refused (another 4xx or 5xx status), closed
// (the server ended the connection without an answer), unanswered (nothing within the answer time-out) or
// broken (a malformed answer, or an unexpected status for a well-formed request). A server passes when
// nothing is unanswered or broken, when well-formed requests were all answered, and when every watched
// process is still alive at the end. While it runs, the resident memory and descriptor count of each watched
// process are sampled and printed as a time series.
//
// The --connections well-formed clients alternate between keepalive and close; --keep-alive or --close makes
// them all of one kind. For the fast well-formed requests a figures line gives the time from connecting or
// sending to the complete answer:
//   requests=N ok=N failed=N seconds=S rps=R p50_ms=.. p99_ms=.. max_ms=..
// where ok counts the answers with the expected status and rps is ok per second.
//
//   loadgen --port N --request METHOD:PATH[:STATUS[:BODYFILE]] [--request ...] [--requests 10000]
//           [--connections 8] [--keep-alive | --close] [--keepalive-batch 20 (0: no limit)]
//           [--slow 4] [--hostile 2] [--trickle-ms 20] [--deadline-s 120]
//           [--answer-timeout-s 20] [--watch PID ...] [--sample-ms 1000]
//   loadgen --version

#include "common/version.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maximumAnswerBytes = 16 * 1024 * 1024;
constexpr std::size_t bigHeaderBytes = 256 * 1024;
constexpr std::size_t bigBodyBytes = 2 * 1024 * 1024;

struct RequestSpec {
    std::string method = "GET";
    std::string path = "/";
    int status = 200;
    std::string body;
};

enum Outcome { answered, refused, closed, unanswered, broken, outcomeCount };
const char* const outcomeNames[outcomeCount] = {"answered", "refused", "closed", "unanswered", "broken"};

enum Kind { keepalive, closeEach, slowHeader, slowBody, bigHeader, bigBody, garbage, abandon, kindCount };
const char* const kindNames[kindCount] = {"keepalive", "close",   "slowheader", "slowbody",
                                          "bigheader", "bigbody", "garbage",    "abandon"};

struct Options {
    unsigned port = 0;
    std::vector<RequestSpec> requests;
    long budget = 10000;
    int connections = 8;
    std::optional<Kind> wellFormedKind; // none: keepalive and close alternate
    long keepAliveBatch = 20;           // 0: as many as the server allows on one connection
    int slow = 4;
    int hostile = 2;
    int trickleMs = 20;
    double deadlineSeconds = 120;
    int answerTimeoutSeconds = 20;
    std::vector<int> watched;
    int sampleMs = 1000;
};

// Outcome counters per client kind; every thread adds to them.
struct Tally {
    std::array<std::array<std::atomic<long>, outcomeCount>, kindCount> counts{};

    void add(Kind kind, Outcome outcome) { ++counts[kind][outcome]; }
    long of(Kind kind, Outcome outcome) const { return counts[kind][outcome].load(); }
    long sent(Kind kind) const
    {
        long total = 0;
        for (const auto& count : counts[kind])
            total += count.load();
        return total;
    }
};

long parseNumber(const std::string& text, long low, long high, const std::string& what)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw std::runtime_error("bad " + what + ": " + text);
    return value;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// METHOD:PATH[:STATUS[:BODYFILE]]
RequestSpec parseRequestSpec(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ':');)
        parts.push_back(part);
    if (parts.size() < 2 || parts.size() > 4 || parts[0].empty() || parts[1].empty() || parts[1][0] != '/')
        throw std::runtime_error("bad --request (METHOD:PATH[:STATUS[:BODYFILE]]): " + text);
    RequestSpec spec;
    spec.method = parts[0];
    spec.path = parts[1];
    if (parts.size() >= 3)
        spec.status = static_cast<int>(parseNumber(parts[2], 100, 599, "status"));
    if (parts.size() == 4)
        spec.body = readFile(parts[3]);
    return spec;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep-alive" || name == "--close") {
            options.wellFormedKind = name == "--close" ? closeEach : keepalive;
            continue;
        }
        if (i + 1 >= argc)
            throw std::runtime_error(name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--port")
            options.port = static_cast<unsigned>(parseNumber(value, 1, 65535, "port"));
        else if (name == "--request")
            options.requests.push_back(parseRequestSpec(value));
        else if (name == "--requests")
            options.budget = parseNumber(value, 1, 10'000'000, "request count");
        else if (name == "--connections")
            options.connections = static_cast<int>(parseNumber(value, 1, 512, "connection count"));
        else if (name == "--keepalive-batch")
            options.keepAliveBatch = parseNumber(value, 0, 10'000'000, "keep-alive batch");
        else if (name == "--slow")
            options.slow = static_cast<int>(parseNumber(value, 0, 512, "slow client count"));
        else if (name == "--hostile")
            options.hostile = static_cast<int>(parseNumber(value, 0, 64, "hostile client count"));
        else if (name == "--trickle-ms")
            options.trickleMs = static_cast<int>(parseNumber(value, 0, 10000, "trickle pause"));
        else if (name == "--deadline-s")
            options.deadlineSeconds = static_cast<double>(parseNumber(value, 1, 86400, "deadline"));
        else if (name == "--answer-timeout-s")
            options.answerTimeoutSeconds = static_cast<int>(parseNumber(value, 1, 600, "answer time-out"));
        else if (name == "--watch")
            options.watched.push_back(static_cast<int>(parseNumber(value, 1, 1 << 22, "pid")));
        else if (name == "--sample-ms")
            options.sampleMs = static_cast<int>(parseNumber(value, 10, 60000, "sample interval"));
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (options.port == 0 || options.requests.empty())
        throw std::runtime_error("--port and at least one --request are needed");
    return options;
}

// The loopback address a client thread connects from: each thread has its own, as separate clients on a LAN
// would, so that the servers' per-client connection limit does not count all of them as one client.
thread_local std::string clientSource = "127.0.0.1";

std::string sourceForThread(std::size_t thread)
{
    return "127.0.0." + std::to_string(10 + thread % 240);
}

// One client socket from `clientSource` to 127.0.0.1 with send and receive time-outs; closed when it goes out of
// scope.
class Connection {
public:
    Connection(unsigned port, int timeoutSeconds)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        timeval timeout{};
        timeout.tv_sec = timeoutSeconds;
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, clientSource.c_str(), &local.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return fd >= 0; }

    // False when the server has closed the connection or the send timed out.
    bool sendAll(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one answer. Returns the outcome class; `status` receives the status code of an answer.
    Outcome readAnswer(int& status)
    {
        status = 0;
        std::string headers;
        if (!readUntilHeaderEnd(headers))
            return headers.empty() ? lastReadOutcome : broken;
        if (headers.compare(0, 9, "HTTP/1.1 ") != 0 && headers.compare(0, 9, "HTTP/1.0 ") != 0)
            return broken;
        status = static_cast<int>(std::strtol(headers.c_str() + 9, nullptr, 10));
        if (status < 100 || status > 599)
            return broken;
        const long length = contentLength(headers);
        if (length < 0 || static_cast<std::size_t>(length) > maximumAnswerBytes)
            return broken;
        if (!readExactly(static_cast<std::size_t>(length)))
            return broken;
        serverCloses = lowerCase(headers).find("\r\nconnection: close") != std::string::npos;
        return answered;
    }

    bool serverWillClose() const { return serverCloses; }

private:
    bool readSome()
    {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            pending.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        lastReadOutcome = n == 0 || errno == ECONNRESET ? closed : unanswered;
        return false;
    }

    bool readUntilHeaderEnd(std::string& headers)
    {
        std::size_t end = 0;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > 64 * 1024 || !readSome()) {
                headers = pending;
                return false;
            }
        }
        headers = pending.substr(0, end + 2);
        pending.erase(0, end + 4);
        return true;
    }

    bool readExactly(std::size_t length)
    {
        while (pending.size() < length) {
            if (!readSome())
                return false;
        }
        pending.erase(0, length);
        return true;
    }

    static std::string lowerCase(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    static long contentLength(const std::string& headers)
    {
        const std::string lower = lowerCase(headers);
        const std::size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return 0;
        return std::strtol(lower.c_str() + at + 17, nullptr, 10);
    }

    int fd = -1;
    std::string pending;
    Outcome lastReadOutcome = closed;
    bool serverCloses = false;
};

std::string requestText(const RequestSpec& spec, bool keepAlive)
{
    std::string text = spec.method + " " + spec.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    text += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    if (!spec.body.empty() || spec.method == "POST")
        text += "Content-Length: " + std::to_string(spec.body.size()) + "\r\n";
    return text + "\r\n" + spec.body;
}

class LoadRun {
public:
    explicit LoadRun(const Options& runOptions)
        : options(runOptions),
          deadline(Clock::now() + std::chrono::milliseconds(static_cast<long>(runOptions.deadlineSeconds * 1000)))
    {}

    void run()
    {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(options.connections) + static_cast<std::size_t>(options.slow) +
                        static_cast<std::size_t>(options.hostile));
        for (int i = 0; i < options.connections; ++i)
            threads.emplace_back([this, i, source = sourceForThread(threads.size())] {
                clientSource = source;
                wellFormedClient(options.wellFormedKind.value_or(i % 2 == 0 ? keepalive : closeEach), i);
            });
        for (int i = 0; i < options.slow; ++i)
            threads.emplace_back([this, i, source = sourceForThread(threads.size())] {
                clientSource = source;
                slowClient(i % 2 == 0 ? slowHeader : slowBody, i);
            });
        for (int i = 0; i < options.hostile; ++i)
            threads.emplace_back([this, i, source = sourceForThread(threads.size())] {
                clientSource = source;
                hostileClient(i);
            });
        for (std::thread& thread : threads)
            thread.join();
    }

    const Tally& tally() const { return counts; }
    // Latencies of the fast well-formed requests that got an answer, in milliseconds.
    const std::vector<double>& latencies() const { return latencyMs; }
    long served() const { return takenRequests.load() < options.budget ? takenRequests.load() : options.budget; }
    bool deadlineReached() const { return Clock::now() >= deadline; }

private:
    bool running() const { return Clock::now() < deadline && takenRequests.load() < options.budget; }
    // Takes one request from the budget; false once it is used up.
    bool takeRequest() { return Clock::now() < deadline && takenRequests.fetch_add(1) < options.budget; }

    const RequestSpec& specFor(long index) const
    {
        return options.requests[static_cast<std::size_t>(index) % options.requests.size()];
    }

    // A well-formed request must get its expected status: any other answer counts as broken.
    Outcome judge(Outcome outcome, int status, const RequestSpec& spec)
    {
        if (outcome == answered && status != spec.status)
            return broken;
        return outcome;
    }

    void wellFormedClient(Kind kind, int seed)
    {
        std::vector<double> answerMs;
        long index = seed;
        while (running()) {
            const Clock::time_point connecting = Clock::now();
            Connection connection(options.port, options.answerTimeoutSeconds);
            if (!connection.ok()) {
                if (takeRequest())
                    counts.add(kind, unanswered);
                continue;
            }
            const long batch = kind == keepalive ? options.keepAliveBatch : 1;
            for (long i = 0; (batch == 0 || i < batch) && takeRequest(); ++i) {
                // The first request on a connection pays for connecting.
                const Clock::time_point begin = i == 0 ? connecting : Clock::now();
                const RequestSpec& spec = specFor(index++);
                int status = 0;
                Outcome outcome = closed;
                if (connection.sendAll(requestText(spec, kind == keepalive))) {
                    outcome = connection.readAnswer(status);
                    outcome = judge(outcome, status, spec);
                }
                // A keep-alive connection closed by the server between requests is normal once; the request
                // is repeated on a new connection.
                if (outcome == closed && kind == keepalive && i > 0) {
                    --index;
                    takenRequests.fetch_sub(1);
                    break;
                }
                counts.add(kind, outcome);
                if (outcome == answered)
                    answerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                if (outcome != answered || connection.serverWillClose())
                    break;
            }
        }
        const std::lock_guard<std::mutex> lock(latencyMutex);
        latencyMs.insert(latencyMs.end(), answerMs.begin(), answerMs.end());
    }

    // Trickles `bytes` one at a time; false when the server ended the connection first.
    bool trickle(Connection& connection, const std::string& bytes)
    {
        for (const char byte : bytes) {
            if (!connection.sendAll(std::string(1, byte)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(options.trickleMs));
            if (Clock::now() >= deadline)
                return false;
        }
        return true;
    }

    void slowClient(Kind kind, int seed)
    {
        long index = seed;
        while (takeRequest()) {
            const RequestSpec& spec = specFor(index++);
            Connection connection(options.port, options.answerTimeoutSeconds);
            if (!connection.ok()) {
                counts.add(kind, unanswered);
                continue;
            }
            bool delivered = true;
            if (kind == slowHeader) {
                delivered = trickle(connection, requestText(spec, false));
            } else {
                // The body trickles; a request without a body gets a short padding body the handlers ignore.
                RequestSpec padded = spec;
                padded.method = "POST";
                if (padded.body.empty())
                    padded.body = std::string(64, '\0');
                const std::string withBody = requestText(padded, false);
                const std::size_t bodyStart = withBody.find("\r\n\r\n") + 4;
                delivered = connection.sendAll(withBody.substr(0, bodyStart)) &&
                            trickle(connection, withBody.substr(bodyStart));
            }
            int status = 0;
            Outcome outcome = closed;
            if (delivered) {
                outcome = connection.readAnswer(status);
                outcome = judge(outcome, status, spec);
            }
            counts.add(kind, outcome);
        }
    }

    Outcome bigHeaderRequest()
    {
        Connection connection(options.port, options.answerTimeoutSeconds);
        if (!connection.ok())
            return unanswered;
        std::string text = "GET " + specFor(0).path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
        text += std::string(bigHeaderBytes, 'a') + "\r\nConnection: close\r\n\r\n";
        int status = 0;
        if (!connection.sendAll(text))
            return closed;
        const Outcome outcome = connection.readAnswer(status);
        return outcome == answered ? (status >= 400 ? refused : broken) : outcome;
    }

    Outcome bigBodyRequest(bool chunked)
    {
        Connection connection(options.port, options.answerTimeoutSeconds);
        if (!connection.ok())
            return unanswered;
        std::string text = "POST " + specFor(0).path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        text += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                        : "Content-Length: " + std::to_string(bigBodyBytes) + "\r\n\r\n";
        bool delivered = connection.sendAll(text);
        const std::string piece(64 * 1024, 'b');
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        for (std::size_t sent = 0; delivered && sent < bigBodyBytes; sent += piece.size())
            delivered = connection.sendAll(chunked ? size + piece + "\r\n" : piece);
        if (delivered && chunked)
            delivered = connection.sendAll("0\r\n\r\n");
        int status = 0;
        // A server that refuses an announced body may answer at once and close before the body is sent.
        const Outcome outcome = connection.readAnswer(status);
        if (outcome == answered)
            return status == 413 ? refused : broken;
        return delivered ? outcome : (outcome == unanswered ? unanswered : closed);
    }

    Outcome garbageRequest(unsigned& random)
    {
        Connection connection(options.port, options.answerTimeoutSeconds);
        if (!connection.ok())
            return unanswered;
        std::string bytes;
        for (int i = 0; i < 300; ++i) {
            random = random * 1103515245u + 12345u;
            bytes += static_cast<char>(random >> 16);
        }
        bytes += "\r\n\r\n";
        int status = 0;
        if (!connection.sendAll(bytes))
            return closed;
        const Outcome outcome = connection.readAnswer(status);
        return outcome == answered ? (status >= 400 ? refused : broken) : outcome;
    }

    Outcome abandonedRequest()
    {
        Connection connection(options.port, options.answerTimeoutSeconds);
        if (!connection.ok())
            return unanswered;
        const std::string text =
            "POST " + specFor(0).path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
        connection.sendAll(text + std::string(100, 'c'));
        return closed; // the client goes away: the server must free what it kept for the request
    }

    void hostileClient(int seed)
    {
        unsigned random = static_cast<unsigned>(seed) * 7919u + 1u;
        int round = seed;
        while (takeRequest()) {
            switch (round++ % 5) {
            case 0:
                counts.add(bigHeader, bigHeaderRequest());
                break;
            case 1:
                counts.add(bigBody, bigBodyRequest(false));
                break;
            case 2:
                counts.add(bigBody, bigBodyRequest(true));
                break;
            case 3:
                counts.add(garbage, garbageRequest(random));
                break;
            default:
                counts.add(abandon, abandonedRequest());
                break;
            }
        }
    }

    const Options& options;
    const Clock::time_point deadline;
    std::atomic<long> takenRequests{0};
    Tally counts;
    std::mutex latencyMutex;
    std::vector<double> latencyMs;
};

struct Sample {
    long rssKb = -1;
    long fds = -1;
};

Sample sampleProcess(int pid)
{
    Sample sample;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            sample.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    if (DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        sample.fds = 0;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the directory stream is this thread's own
        while (const dirent* entry = readdir(fds)) {
            if (entry->d_name[0] != '.')
                ++sample.fds;
        }
        closedir(fds);
    }
    return sample;
}

// Samples every watched process until told to stop; prints the series and a summary per process.
class Watcher {
public:
    Watcher(const std::vector<int>& pids, int intervalMs) : watched(pids), interval(intervalMs), series(pids.size())
    {
        thread = std::thread([this] { loop(); });
    }
    ~Watcher() { stop(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    // Prints the figures; false when a watched process was gone at some sample.
    bool report() const
    {
        bool alive = true;
        for (std::size_t p = 0; p < watched.size(); ++p) {
            const auto& points = series[p];
            long peak = 0;
            for (const auto& point : points) {
                std::printf("sample pid=%d t_ms=%ld rss_kb=%ld fds=%ld\n", watched[p], point.first, point.second.rssKb,
                            point.second.fds);
                peak = std::max(peak, point.second.rssKb);
                alive = alive && point.second.rssKb >= 0;
            }
            if (points.empty())
                continue;
            std::printf(
                "watch pid=%d samples=%zu rss_first_kb=%ld rss_peak_kb=%ld rss_final_kb=%ld fds_first=%ld "
                "fds_final=%ld alive=%s\n",
                watched[p], points.size(), points.front().second.rssKb, peak, points.back().second.rssKb,
                points.front().second.fds, points.back().second.fds, points.back().second.rssKb >= 0 ? "yes" : "no");
        }
        return alive;
    }

private:
    void loop()
    {
        const Clock::time_point start = Clock::now();
        for (bool last = false; !last;) {
            last = stopping.load();
            const long at =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            for (std::size_t p = 0; p < watched.size(); ++p)
                series[p].emplace_back(at, sampleProcess(watched[p]));
            for (int slept = 0; slept < interval && !stopping.load(); slept += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<int> watched;
    int interval;
    std::vector<std::vector<std::pair<long, Sample>>> series;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

// The figures line of the fast well-formed requests.
void reportFigures(const LoadRun& run, double seconds)
{
    const Tally& tally = run.tally();
    const long sent = tally.sent(keepalive) + tally.sent(closeEach);
    const long ok = static_cast<long>(run.latencies().size());
    std::printf("requests=%ld ok=%ld failed=%ld seconds=%.3f rps=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", sent, ok,
                sent - ok, seconds, seconds > 0 ? static_cast<double>(ok) / seconds : 0.0,
                percentile(run.latencies(), 0.5), percentile(run.latencies(), 0.99), percentile(run.latencies(), 1.0));
}

// Prints the tally; true when the run passed.
bool report(const LoadRun& run, double seconds)
{
    const Tally& tally = run.tally();
    bool passed = true;
    long total = 0;
    for (int k = 0; k < kindCount; ++k) {
        const Kind kind = static_cast<Kind>(k);
        if (tally.sent(kind) == 0)
            continue;
        total += tally.sent(kind);
        std::printf("kind=%s sent=%ld", kindNames[k], tally.sent(kind));
        for (int o = 0; o < outcomeCount; ++o)
            std::printf(" %s=%ld", outcomeNames[o], tally.of(kind, static_cast<Outcome>(o)));
        std::printf("\n");
        passed = passed && tally.of(kind, unanswered) == 0 && tally.of(kind, broken) == 0;
        // Well-formed requests, fast or slow, must all be served.
        if (kind == keepalive || kind == closeEach || kind == slowHeader || kind == slowBody)
            passed = passed && tally.of(kind, closed) == 0;
    }
    std::printf("total requests=%ld seconds=%.1f rps=%.0f deadline_reached=%s\n", total, seconds,
                seconds > 0 ? static_cast<double>(total) / seconds : 0.0, run.deadlineReached() ? "yes" : "no");
    return passed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s\n", versionLine(argv[0]).c_str());
        return 0;
    }
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loadgen: %s\n", error.what());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    Watcher watcher(options.watched, options.sampleMs);
    const Clock::time_point start = Clock::now();
    LoadRun run(options);
    run.run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    watcher.stop();
    const bool alive = watcher.report();
    const bool passed = report(run, seconds);
    reportFigures(run, seconds);
    std::printf("result=%s\n", passed && alive ? "pass" : "fail");
    return passed && alive ? 0 : 1;
}
