#pragma once
// The request bodies every endpoint that reads a request is tried with on its /json path (and one on its binary
// path): good JSON with and without its Content-Type, a Content-Type without a body, and the bodies that must be
// refused exactly like an undecodable binary body.

#include <string>
#include <vector>

enum class JsonOutcome {
    good,         // read as the request
    emptyMessage, // the request with every field at its default
    refused,      // UNKNOWN_ERROR and "Protobuf parsing", nothing changed
};

struct JsonBodyCase {
    const char* name;
    bool jsonPath;
    const char* contentType;
    std::string (*body)(const std::string& goodJson, const std::string& wrongTypeJson);
    JsonOutcome outcome;
};

inline const std::vector<JsonBodyCase>& jsonBodyCases()
{
    using Body = const std::string&;
    static const std::vector<JsonBodyCase> cases = {
        {"good JSON", true, "", [](Body good, Body) { return good; }, JsonOutcome::good},
        {"good JSON with its Content-Type", true, "Application/JSON; charset=utf-8",
         [](Body good, Body) { return good; }, JsonOutcome::good},
        {"Content-Type without a body", true, "application/json", [](Body, Body) { return std::string(); },
         JsonOutcome::emptyMessage},
        {"unknown field", true, "", [](Body, Body) { return std::string(R"({"colour":"red"})"); },
         JsonOutcome::refused},
        {"wrong type", true, "", [](Body, Body wrongType) { return wrongType; }, JsonOutcome::refused},
        {"trailing garbage", true, "", [](Body good, Body) { return good + " trailing}"; }, JsonOutcome::refused},
        {"not an object under a JSON Content-Type", true, "application/json",
         [](Body, Body) { return std::string("[1,2]"); }, JsonOutcome::refused},
        {"JSON on a binary path", false, "", [](Body good, Body) { return good; }, JsonOutcome::refused},
    };
    return cases;
}
