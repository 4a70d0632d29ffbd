// deviceEndpoint reading its secrets from files: a password file that others may read, or half a TLS pair,
// ends the program at start-up with a clear message; a proper password file and certificate serve HTTPS with
// digest authentication while the password stays out of the process's command line.

#include "common/httpserver.h"
#include "support/child_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The status of the first answer once the daemon listens (curl writes "000" while nothing answers).
std::string statusOnceListening(const std::string& curlCommand)
{
    // Polls every 100 ms for up to 5 s. If the daemon never answers, the last output (empty or
    // "000") is returned and the caller's comparison fails.
    std::string status;
    waitUntil(
        [&] {
            status = runShell(curlCommand).output;
            return !status.empty() && status != "000";
        },
        std::chrono::seconds(5), std::chrono::milliseconds(100));
    return status;
}

std::string readHa1(const std::string& path)
{
    // Only the first line, without its newline, so the digest itself can be searched for in the
    // command line.
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    return text;
}

class ServiceFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = testBuildDirectory() + "/device/deviceEndpoint";
        // A missing or non-executable binary skips the test instead of failing it.
        if (access(program.c_str(), X_OK) != 0)
            GTEST_SKIP() << "deviceEndpoint not built";
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array. If this
        // fails or the test was skipped, directory stays empty and TearDown removes nothing.
        char pattern[] = "/tmp/service-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override
    {
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }
    std::string file(const std::string& name, const std::string& text, mode_t mode)
    {
        const std::string path = directory + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before chmod. chmod then sets the exact mode whatever the umask, which the 0644 and 0600
        // cases depend on.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    std::string program;
    std::string directory;
};

// arguments holds placeholder words that are replaced by paths before the run; message is text the
// output must contain.
struct RefusalCase {
    const char* arguments;
    const char* message;
};

TEST_F(ServiceFilesTest, BadFilesEndTheProgramAtStartUp)
{
    const std::string open = file("open.password", "s3cret\n", 0644);
    const std::string good = file("good.password", "s3cret\n", 0600);
    // Thirty-two hexadecimal digits, a well-formed HA1, used only beside -H to check that the two
    // options clash.
    const std::string ha1 = file("good.ha1", std::string(32, 'a') + "\n", 0600);
    // A password file given as --ha1-file is refused because its text is not hexadecimal. The
    // missing-certificate case expects a different message when the binary has no TLS.
    const RefusalCase cases[] = {
        {"--password-file OPEN", "mode 0644"},
        {"--password-file DIR/missing", "No such file"},
        {"--password-file GOOD -P other", "exclude each other"},
        {"--tls-cert GOOD", "go together"},
        {"--tls-key GOOD", "go together"},
        {"--tls-cert DIR/missing --tls-key GOOD", httpsBuiltIn() ? "No such file" : "built without TLS support"},
        {"-R 'quote\"d'", "--realm"},
        {"--ha1-file OPEN", "mode 0644"},
        {"--ha1-file GOOD", "not 32 or 64 hexadecimal digits"},
        {"--ha1-file HA1 -H 0123", "exclude each other"},
    };
    for (const RefusalCase& c : cases) {
        std::string arguments = c.arguments;
        for (const auto& [word, path] :
             {std::pair<std::string, std::string>{"OPEN", open}, {"GOOD", good}, {"HA1", ha1}, {"DIR", directory}}) {
            // Every occurrence of the placeholder is replaced; the search starts again from the
            // beginning after each replacement.
            for (std::size_t at; (at = arguments.find(word)) != std::string::npos;)
                arguments.replace(at, word.size(), path);
        }
        const ShellResult run = runShell(program + " -p 0 -s " + directory + "/no-bus.sock " + arguments);
        // WIFEXITED rules out death by a signal, and the exit code must be exactly 1.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << c.arguments << ": " << run.status;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
    }
}

TEST_F(ServiceFilesTest, PasswordFileAndCertificateServeHttpsWithDigest)
{
    if (runShell("command -v openssl && command -v curl").status != 0)
        GTEST_SKIP() << "openssl or curl is not installed";
    if (!httpsBuiltIn())
        GTEST_SKIP() << "built without TLS (WITH_TLS=OFF)";
    const std::string cert = directory + "/cert.pem";
    const std::string key = directory + "/key.pem";
    ASSERT_EQ(runShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                       "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout " +
                       key + " -out " + cert)
                  .status,
              0);
    // The password contains a space and the file ends in a newline; the 200 below shows that the
    // line without its newline is the password.
    const std::string password = file("device.password", "Pass phrase\n", 0600);
    const std::uint16_t port = freeLoopbackPort();
    ChildProcess daemon({program, "-p", std::to_string(port), "-s", directory + "/no-bus.sock", "-U", "admin",
                         "--password-file", password, "--tls-cert", cert, "--tls-key", key},
                        directory + "/daemon.log");
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' --cacert " + cert + " ";
    const std::string led = "https://127.0.0.1:" + std::to_string(port) + "/deviceapi/v0/LedSettingsSet";
    // An unauthenticated request must get 401, the file's password 200, and a different password
    // 401.
    EXPECT_EQ(statusOnceListening(curl + "-d '' " + led), "401");
    EXPECT_EQ(runShell(curl + "--digest -u 'admin:Pass phrase' -d '' " + led).output, "200");
    EXPECT_EQ(runShell(curl + "--digest -u admin:s3cret -d '' " + led).output, "401");

    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. The password text must be
    // absent, while the file's path must be present.
    std::ifstream commandLine("/proc/" + std::to_string(daemon.pid()) + "/cmdline");
    std::stringstream words;
    words << commandLine.rdbuf();
    EXPECT_EQ(words.str().find("Pass phrase"), std::string::npos);
    EXPECT_NE(words.str().find(password), std::string::npos);
}

// A key others may read is refused like a password file; a certificate with another certificate's key ends
// the program with a line saying so.
TEST_F(ServiceFilesTest, LooseOrForeignTlsKeysEndTheProgramAtStartUp)
{
    if (runShell("command -v openssl").status != 0)
        GTEST_SKIP() << "openssl is not installed";
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=localhost -keyout ";
    // Two independent pairs, so that one pair's key can be offered with the other's certificate.
    ASSERT_EQ(runShell(make + directory + "/key.pem -out " + directory + "/cert.pem").status, 0);
    ASSERT_EQ(runShell(make + directory + "/other-key.pem -out " + directory + "/other-cert.pem").status, 0);
    // Both keys get 0600 so that only the OPENKEY case can trip the mode check.
    chmod((directory + "/key.pem").c_str(), 0600);
    chmod((directory + "/other-key.pem").c_str(), 0600);
    const std::string openKey = file("open-key.pem", "", 0644);
    // Shell redirection into the existing file keeps its 0644 mode, giving a readable copy of a
    // matching key.
    ASSERT_EQ(runShell("cat " + directory + "/key.pem > " + openKey).status, 0);
    // The last case passes the key file as the certificate.
    const RefusalCase cases[] = {
        {"--tls-cert DIR/cert.pem --tls-key OPENKEY", "mode 0644"},
        {"--tls-cert DIR/cert.pem --tls-key DIR/other-key.pem", "the private key does not match the certificate"},
        {"--tls-cert DIR/key.pem --tls-key DIR/key.pem", "certificate or key not usable"},
    };
    for (const RefusalCase& c : cases) {
        std::string arguments = c.arguments;
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"OPENKEY", openKey}, {"DIR", directory}}) {
            for (std::size_t at; (at = arguments.find(word)) != std::string::npos;)
                arguments.replace(at, word.size(), path);
        }
        const ShellResult run = runShell(program + " -p 0 -s " + directory + "/no-bus.sock " + arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << c.arguments << ": " << run.status;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
    }
}

// An HA1 from a file logs in like the password behind it, and stays out of the process's command line.
TEST_F(ServiceFilesTest, Ha1FileLogsInAndStaysOffTheCommandLine)
{
    // The empty file is made 0600 first; the redirection below writes into it without changing
    // that mode.
    const std::string ha1 = file("device.ha1", "", 0600);
    // The HA1 of admin:plc:s3cret, written by the test so that the file holds the real value.
    ASSERT_EQ(runShell("printf %s admin:plc:s3cret | md5sum | cut -c1-32 > " + ha1).status, 0);
    const std::uint16_t port = freeLoopbackPort();
    ChildProcess daemon({program, "-p", std::to_string(port), "-s", directory + "/no-bus.sock", "-U", "admin", "-R",
                         "plc", "--ha1-file", ha1},
                        directory + "/daemon.log");
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' ";
    const std::string led = "http://127.0.0.1:" + std::to_string(port) + "/deviceapi/v0/LedSettingsSet";
    EXPECT_EQ(statusOnceListening(curl + "-d '' " + led), "401");
    // The right password only has to get past authentication, so any status but 401 passes.
    EXPECT_NE(runShell(curl + "--digest -u admin:s3cret -d '' " + led).output, "401");
    EXPECT_EQ(runShell(curl + "--digest -u admin:wrong -d '' " + led).output, "401");
    std::ifstream commandLine("/proc/" + std::to_string(daemon.pid()) + "/cmdline");
    std::stringstream words;
    words << commandLine.rdbuf();
    // The digest read from the file must not appear among the arguments.
    EXPECT_EQ(words.str().find(readHa1(ha1)), std::string::npos);
}

} // namespace
