#pragma once
// One HTTP request as the server hands it to the router: what the endpoints may look at.

#include <string>

struct HttpRequest {
    std::string url;
    std::string method;
    std::string contentType; // the Content-Type header, empty when absent
    std::string body;
};
