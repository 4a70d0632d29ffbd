#pragma once
// Misbehaviour on request: per object or per method, the stand-in services can be slow, fail, be missing or
// answer with wrong JSON types or garbage.

#include <json/value.h>

#include <chrono>
#include <map>
#include <string>

enum class Knob {
    normal,
    slow,      // answers after the slow delay (past the callers' time-out)
    hang,      // never answers
    fail,      // answers with the failure status
    missing,   // the method (or the whole object) is not registered
    wrongType, // every member of the answer wrapped in an array
    garbage,   // an answer that is no JSON object
};

class ServiceKnobs {
public:
    // Reads "knobs" of the state document: {"OBJECT": "MODE"} or {"OBJECT": {"METHOD": "MODE"}}, plus
    // "slowMs" and "failStatus". False (with `error` filled) for an unknown mode.
    bool read(const Json::Value& document, std::string& error);
    // Adds a command-line setting "OBJECT=MODE" or "OBJECT:METHOD=MODE"; it overrides the state file.
    bool add(const std::string& setting, std::string& error);

    Knob of(const std::string& object, const std::string& method) const;
    bool isObjectMissing(const std::string& object) const;

    std::chrono::milliseconds slowDelay{2500};
    int failStatus = 9;

private:
    bool set(const std::string& object, const std::string& method, const std::string& mode, std::string& error);

    std::map<std::string, Knob> objectKnobs;
    std::map<std::pair<std::string, std::string>, Knob> methodKnobs;
};
