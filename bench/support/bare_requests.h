#pragma once
// The request handling the bare libmicrohttpd benchmarks share with the daemons' HTTP front: each request's body
// collected in a per-request state, freed when the request is complete or when libmicrohttpd drops it, and every
// answer copied into a fresh response.

#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <string>

struct RequestState {
    std::string body;
};

// Takes one call of the access handler's upload part: true once the whole request is in (its state is freed),
// false while the handler must return MHD_YES to receive more.
inline bool requestBodyComplete(void** connectionState, const char* uploadData, size_t* uploadDataSize)
{
    if (*connectionState == nullptr) {
        *connectionState = std::make_unique<RequestState>().release();
        return false;
    }
    auto* state = static_cast<RequestState*>(*connectionState);
    if (*uploadDataSize != 0) {
        state->body.append(uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return false;
    }
    const std::unique_ptr<RequestState> finished(state);
    *connectionState = nullptr;
    return true;
}

// Queues a copy of the body with the status.
inline MHD_Result queueCopiedAnswer(MHD_Connection* connection, unsigned status, const std::string& body)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// libmicrohttpd's completion callback: frees the state of a request it dropped before it was complete.
inline void requestCompleted(void*, MHD_Connection*, void** connectionState, MHD_RequestTerminationCode)
{
    const std::unique_ptr<RequestState> dropped(static_cast<RequestState*>(*connectionState));
    *connectionState = nullptr;
}
