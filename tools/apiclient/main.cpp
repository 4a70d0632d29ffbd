#include "tools/apiclient/api_client.h"

#include <google/protobuf/stubs/common.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any other thread exists
    return runApiClient(argc, argv, std::cin, std::cout, std::cerr, std::getenv("PLC_API_PASSWORD"));
}
