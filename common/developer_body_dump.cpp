/*
 * The developer log shows open endpoints' bodies formatted; protected endpoints' bodies only by
 * size, and empty ones not at all.
 */
#include "common/developer_body_dump.h"

#include "common/httpserver.h"

std::string developerBodyDump(const std::string& body, bool toProtectedEndpoint)
{
    if (!toProtectedEndpoint)
        return formatBodyDump(body);
    if (body.empty())
        return "";
    return "(body of " + std::to_string(body.size()) + " bytes to a protected endpoint not shown)\n";
}
