#pragma once
// The persistent state of the stand-in services: one JSON document, read from and written back to a file.

#include <json/value.h>

#include <string>

class ServiceState {
public:
    explicit ServiceState(std::string path);

    // Reads the file; a missing file gives an empty state. False (with `error` filled) for unreadable JSON.
    bool load(std::string& error);
    // Writes the document through a temporary file and a rename, so that a reader never sees half a file.
    bool save() const;

    Json::Value document;

private:
    std::string path;
};
