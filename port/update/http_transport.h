#pragma once
// What the HTTPS client asks of the system's HTTP services: one GET and one
// POST over an address already split and checked, each within its
// whole-request deadline (never 0). http_client_posix.cpp
// (libcurl with OpenSSL) and http_client_win32.cpp give them.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "port/update/http_client.h"

namespace port::update::detail {

// `cancel` may be null; once set the transfer ends as soon as the transport
// looks (within about a second).
support::Result<> transportGet(const UrlParts& url, const std::vector<std::string>& headerLines, uint32_t timeoutMs,
                               uint32_t deadlineMs, const BodySink& sink, HttpResponse& response,
                               const std::atomic<bool>* cancel);

support::Result<PostAnswer> transportPost(const UrlParts& url, const std::string& body, uint32_t deadlineMs);

}  // namespace port::update::detail
