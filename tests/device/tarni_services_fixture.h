/*
 * Gives each test its own temporary directory holding the bus socket path, the JSON state file and
 * the process logs. SetUp creates the directory, and TearDown stops the services, then the bus,
 * then deletes the directory. A test calls startBus before startServices, or startAll for both,
 * because the services are pointed at the bus socket. Each start waits, through waitUntil, for a
 * file to appear: the socket for the bus, a ready file for the services. stopProcess resets the
 * stored pid, so a second stop does nothing; readState and writeState inspect or preset the state
 * the services read.
 */
#pragma once
// Starts the stand-in bus and device services in a temporary directory for one test, and always stops them
// and removes the directory again.

#include "support/wait_until.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

class ServicesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so after success pattern holds the
        // created directory's path.
        char pattern[] = "/tmp/tarni-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        socketPath = directory + "/ubus.sock";
        statePath = directory + "/state.json";
    }

    void TearDown() override
    {
        // The services are stopped before the bus they were started against. Both calls return at
        // once for a process never started, whose pid is still -1.
        stopServices();
        stopProcess(busPid);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    void startBus()
    {
        busPid = spawn(binary("ubusbus/ubus-standin-bus"), {"-s", socketPath}, "bus.log");
        // The bus gets only its socket path, so it counts as started once the socket file exists.
        ASSERT_TRUE(waitUntil([this] { return std::filesystem::exists(socketPath); })) << "the bus did not start";
    }

    // Starts the services over the current state file (defaults where it has none) with the given knobs.
    void startServices(const std::vector<std::string>& knobs = {})
    {
        const std::string readyFile = directory + "/ready";
        // Removes a ready file left by an earlier start in the same test, so the wait below
        // succeeds only once the new process writes it.
        std::filesystem::remove(readyFile);
        std::vector<std::string> arguments = {"-s", socketPath, "-f", statePath, "--ready-file", readyFile};
        // Each knob becomes its own pair: {"a=1", "b"} gives --knob a=1 --knob b.
        for (const std::string& knob : knobs) {
            arguments.push_back("--knob");
            arguments.push_back(knob);
        }
        servicesPid = spawn(binary("deviceservices/device-services"), arguments, "services.log");
        ASSERT_TRUE(waitUntil([&readyFile] { return std::filesystem::exists(readyFile); }))
            << "the services did not start";
    }

    void startAll(const std::vector<std::string>& knobs = {})
    {
        startBus();
        startServices(knobs);
    }

    void stopServices() { stopProcess(servicesPid); }

    Json::Value readState() const
    {
        std::ifstream file(statePath);
        Json::Value state;
        Json::CharReaderBuilder builder;
        std::string errors;
        // EXPECT rather than ASSERT: a missing or unparsable file records a failure, and the test
        // goes on with the value as parsing left it.
        EXPECT_TRUE(Json::parseFromStream(builder, file, &state, &errors)) << errors;
        return state;
    }

    void writeState(const Json::Value& state) const
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before any process is started over it.
        std::ofstream(statePath) << Json::writeString(Json::StreamWriterBuilder(), state);
    }

    std::string directory;
    std::string socketPath;
    std::string statePath;

private:
    // Tool binaries sit beside the tests' build folder: <build>/tools/<folder>/<name>.
    static std::string binary(const std::string& relative)
    {
        // Uses the running test executable's path, so this only works where /proc exists. Example:
        // /b/tests/runner gives /b, then /b/tools/ubusbus/ubus-standin-bus.
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        return (self.parent_path().parent_path() / "tools" / relative).string();
    }

    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& logName)
    {
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into words, which stays alive and unchanged until execv.
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string logPath = directory + "/" + logName;
        const pid_t pid = fork();
        if (pid == 0) {
            // In the child, stdout and stderr go to the log in the test directory; if the open
            // fails, the child keeps the test's own outputs.
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
            }
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit ends the forked copy without running the test
            // process's exit handlers; 127 is the usual shell code for a command that cannot be
            // run.
            _exit(127);
        }
        // fork returns -1 on failure; stopProcess later ignores that pid.
        EXPECT_GT(pid, 0) << "cannot start " << program;
        return pid;
    }

    // SIGTERM, then SIGKILL if the process has not ended within five seconds.
    static void stopProcess(pid_t& pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        // The non-blocking waitpid also reaps the child, and it equals pid only once that child
        // has exited.
        if (!waitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // -1 marks that no process is left, so TearDown will not signal it again.
        pid = -1;
    }

    pid_t busPid = -1;
    pid_t servicesPid = -1;
};
