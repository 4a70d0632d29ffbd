#pragma once
// A simulated powerline network on the test bed (as root): tools/testbed/testbed-up starts the simulator on a
// scenario file in a network namespace of its own and prints the host-side interface of every segment;
// testbed-down removes it all again. A TestBed that goes out of scope takes its network down, so that a failing
// test or bench leaves nothing behind.

#include <string>
#include <vector>

class TestBed {
public:
    // `scripts`: the folder of the test bed scripts; `id`: 1-8 lower-case letters or digits, starting with a letter.
    TestBed(std::string scripts, std::string id);
    ~TestBed();
    TestBed(const TestBed&) = delete;
    TestBed& operator=(const TestBed&) = delete;

    // Brings the scenario file up with the simulator program; false when testbed-up failed (its standard error
    // goes where the caller's goes).
    bool up(const std::string& simulator, const std::string& scenarioPath);
    void down();

    // The simulator's status dump (testbed-status): per segment and adapter its state, names and counters;
    // empty when the bed is not up or the dump cannot be read.
    std::string status() const;

    // The host-side interfaces, one per segment, after a successful up().
    const std::vector<std::string>& interfaces() const { return hostInterfaces; }
    const std::string& id() const { return bedId; }

private:
    std::string scripts;
    std::string bedId;
    bool started = false;
    std::vector<std::string> hostInterfaces;
};
