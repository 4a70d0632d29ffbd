/*
 * Keeps the services' state as one JSON object tied to a file path: load replaces the document
 * from the file and save writes it back.
 */
#include "tools/deviceservices/service_state.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

// The document starts as an empty object, so it is usable before or without load.
ServiceState::ServiceState(std::string statePath) : document(Json::objectValue), path(std::move(statePath)) {}

bool ServiceState::load(std::string& error)
{
    std::ifstream file(path);
    // A file that cannot be opened counts as empty state, not as an error.
    if (!file) {
        document = Json::Value(Json::objectValue);
        return true;
    }
    Json::CharReaderBuilder builder;
    Json::Value parsed;
    // On failure the previous document is kept.
    if (!Json::parseFromStream(builder, file, &parsed, &error))
        return false;
    if (!parsed.isObject()) {
        error = "the state file must hold a JSON object";
        return false;
    }
    document = parsed;
    return true;
}

bool ServiceState::save() const
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        file << Json::writeString(builder, document) << '\n';
        // On failure the target file is left as it was.
        if (!file.flush())
            return false;
    }
    // The rename happens after the block has closed the stream.
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
