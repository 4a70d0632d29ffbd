// Sends a fixed number of HTTP/1.1 requests to a server on 127.0.0.1 over a fixed number of
// connections (one thread each), with keep-alive or with a new connection per request, and prints
// one line of figures:
//   requests=N ok=N failed=N seconds=S rps=R p50_ms=.. p99_ms=.. max_ms=..
// A request counts as ok when a complete answer with the expected status arrived. The run is
// bounded by the request count and by a deadline; every socket operation has a time-out.
//
//   http_load --port N [--path /x] [--requests 10000] [--connections 4] [--close]
//             [--method GET|POST] [--body TEXT] [--status 200] [--deadline-s 120]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound for --requests.
constexpr long maximumRequests = 10'000'000;
// Upper bound for --connections; each connection is its own thread.
constexpr int maximumConnections = 256;
// Applied to both sending and receiving. Since the deadline is only checked between requests, an
// exchange that stalls ends by this time-out, not by the deadline.
constexpr int socketTimeoutSeconds = 10;
// Cap on the bytes buffered for one answer and on an announced Content-Length.
constexpr std::size_t maximumAnswerBytes = 16 * 1024 * 1024;

// The defaults match the ones shown in the usage line.
struct Options {
    unsigned port = 0;
    std::string path = "/";
    long requests = 10000;
    int connections = 4;
    bool keepAlive = true;
    std::string method = "GET";
    std::string body;
    int status = 200;
    double deadlineSeconds = 120;
};

// Rejects empty text, trailing characters ("12x") and values outside low..high. Because each high
// is well below LONG_MAX, text that overflows strtol is rejected as out of range too.
long parseNumber(const std::string& text, long low, long high, const std::string& what)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high)
        throw std::runtime_error("bad " + what + ": " + text);
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // --close is the only option without a value; every other name takes the next argument, so
        // a name given last fails as missing its value.
        if (name == "--close") {
            options.keepAlive = false;
            continue;
        }
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + name);
        const std::string value = argv[++i];
        if (name == "--port")
            options.port = static_cast<unsigned>(parseNumber(value, 1, 65535, "port"));
        else if (name == "--path")
            options.path = value;
        else if (name == "--requests")
            options.requests = parseNumber(value, 1, maximumRequests, "request count");
        else if (name == "--connections")
            options.connections = static_cast<int>(parseNumber(value, 1, maximumConnections, "connection count"));
        else if (name == "--method")
            options.method = value;
        else if (name == "--body")
            options.body = value;
        else if (name == "--status")
            options.status = static_cast<int>(parseNumber(value, 100, 999, "status"));
        else if (name == "--deadline-s")
            options.deadlineSeconds = static_cast<double>(parseNumber(value, 1, 3600, "deadline"));
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (options.port == 0)
        throw std::runtime_error("--port is required");
    // The path goes verbatim into the request line, where a space or line break would break the
    // line apart.
    if (options.path.empty() || options.path[0] != '/' || options.path.find_first_of(" \r\n") != std::string::npos)
        throw std::runtime_error("the path must start with / and hold no space or line break");
    if (options.method != "GET" && options.method != "POST")
        throw std::runtime_error("the method is GET or POST");
    return options;
}

std::string requestText(const Options& options)
{
    std::string text = options.method + " " + options.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!options.keepAlive)
        text += "Connection: close\r\n";
    // A POST always gets a Content-Length, 0 for an empty body; a GET gets one only when a body is
    // given.
    if (options.method == "POST" || !options.body.empty())
        text += "Content-Length: " + std::to_string(options.body.size()) + "\r\n";
    return text + "\r\n" + options.body;
}

// One client connection to 127.0.0.1; reconnects when the server closed it.
class Connection {
public:
    explicit Connection(unsigned serverPort) : port(serverPort) {}
    ~Connection() { disconnect(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One exchange; the status of a complete answer, or -1.
    int exchange(const std::string& request, bool keepAlive)
    {
        // Connects lazily: after any disconnect, the next exchange opens a fresh connection.
        if (fd < 0 && !connectToServer())
            return -1;
        if (!sendAll(request)) {
            disconnect();
            return -1;
        }
        bool serverCloses = false;
        const int status = readAnswer(serverCloses);
        // Closes after an unreadable answer, since its leftover bytes would be taken for the next
        // answer. It also closes when the server announced it closes, and in --close mode.
        if (status < 0 || serverCloses || !keepAlive)
            disconnect();
        return status;
    }

private:
    bool connectToServer()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        timeval timeout{socketTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const int one = 1;
        // Sends the small request at once rather than holding it back to join later data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // disconnect resets fd to -1, so the next exchange tries to connect again.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            disconnect();
            return false;
        }
        // Bytes left from an earlier connection must not be read as the first answer on this one.
        pending.clear();
        return true;
    }

    void disconnect()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    bool sendAll(const std::string& data)
    {
        for (std::size_t sent = 0; sent < data.size();) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t count = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    // Appends received bytes to `pending`; false at end of stream, error or time-out.
    bool receiveMore()
    {
        char buffer[16384];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(count));
        // Fails once the buffer passes the cap, so a header that never ends cannot grow pending
        // without bound.
        return pending.size() <= maximumAnswerBytes;
    }

    static std::string lowerCase(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    int readAnswer(bool& serverCloses)
    {
        std::size_t headerEnd;
        // pending may already hold a complete header from an earlier read, in which case nothing
        // is received.
        while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!receiveMore())
                return -1;
        }
        // Lowercased so header names and values match in any case. The kept trailing CRLF encloses
        // every header line, the last one included, in "\r\n…\r\n", which the searches below rely
        // on.
        const std::string header = lowerCase(pending.substr(0, headerEnd + 2));
        if (header.compare(0, 9, "http/1.1 ") != 0 && header.compare(0, 9, "http/1.0 ") != 0)
            return -1;
        // Reads the code after the nine-byte version prefix: "http/1.1 200 ok" gives 200.
        const int status = std::atoi(header.c_str() + 9);
        serverCloses = header.find("\r\nconnection: close\r\n") != std::string::npos;
        // Answers without Content-Length count as failed, since their end cannot be found. The 17
        // below is the length of "\r\ncontent-length:", and strtoul skips the spaces after it.
        const std::size_t lengthAt = header.find("\r\ncontent-length:");
        if (lengthAt == std::string::npos)
            return -1;
        const std::size_t bodyLength = std::strtoul(header.c_str() + lengthAt + 17, nullptr, 10);
        if (bodyLength > maximumAnswerBytes)
            return -1;
        // If the blank line starts at offset 100, the header takes 104 bytes, so a 5-byte body
        // ends the answer at 109.
        const std::size_t answerEnd = headerEnd + 4 + bodyLength;
        while (pending.size() < answerEnd) {
            if (!receiveMore())
                return -1;
        }
        // Removes only this answer; any later bytes stay for the next exchange.
        pending.erase(0, answerEnd);
        return status;
    }

    unsigned port;
    int fd = -1;
    std::string pending;
};

// Each thread fills only its own result, so the threads share nothing but the counter; the results
// are merged after join.
struct WorkerResult {
    long ok = 0;
    long failed = 0;
    std::vector<double> latencyMs;
};

double percentile(std::vector<double>& values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr,
                     "http_load: %s\nusage: http_load --port N [--path /x] [--requests 10000] [--connections 4] "
                     "[--close] [--method GET|POST] [--body TEXT] [--status 200] [--deadline-s 120]\n",
                     error.what());
        return 2;
    }
    const std::string request = requestText(options);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options.deadlineSeconds));
    // Shared ticket counter: each fetch_add claims one request number, so no more than
    // options.requests exchanges run in total, whatever the number of threads.
    std::atomic<long> next{0};
    // Sized before any thread starts, so the references the threads hold to their elements are
    // never invalidated.
    std::vector<WorkerResult> results(static_cast<std::size_t>(options.connections));
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (WorkerResult& result : results) {
        workers.emplace_back([&options, &request, &next, &result, deadline] {
            Connection connection(options.port);
            // The deadline is checked only before a request starts, so one in progress can run
            // past it by up to the socket time-outs.
            while (next.fetch_add(1) < options.requests && Clock::now() < deadline) {
                const auto begin = Clock::now();
                const int status = connection.exchange(request, options.keepAlive);
                // Failed exchanges are timed as well, so the percentiles include time spent
                // failing.
                result.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                if (status == options.status)
                    ++result.ok;
                else
                    ++result.failed;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // Includes thread start-up and joining, so rps is slightly lower than the rate of the
    // exchanges themselves.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    WorkerResult total;
    for (WorkerResult& result : results) {
        total.ok += result.ok;
        total.failed += result.failed;
        total.latencyMs.insert(total.latencyMs.end(), result.latencyMs.begin(), result.latencyMs.end());
    }
    const long sent = total.ok + total.failed;
    // rps counts only ok answers.
    std::printf("requests=%ld ok=%ld failed=%ld seconds=%.3f rps=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", sent,
                total.ok, total.failed, seconds, static_cast<double>(total.ok) / seconds,
                percentile(total.latencyMs, 0.5), percentile(total.latencyMs, 0.99), percentile(total.latencyMs, 1.0));
    // Success needs both no failure and every request sent; stopping at the deadline leaves sent
    // below the requested count.
    return total.failed == 0 && sent == options.requests ? 0 : 1;
}
