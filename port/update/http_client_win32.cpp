// The WinHTTP transport is not written yet: every transfer fails plainly.
#include "port/update/http_client_testing.h"
#include "port/update/http_transport.h"

namespace port::update {

namespace testing {
void setTestNetwork(TestNetwork) {}
void clearTestNetwork() {}
}  // namespace testing

namespace detail {

bool transportGet(const UrlParts&, const std::vector<std::string>&, uint32_t, uint32_t, const BodySink&,
                  HttpResponse& response) {
    response.error = "this build has no HTTPS transport";
    return false;
}

bool transportPost(const UrlParts&, const std::string&, std::string&, int32_t&, std::string& error) {
    error = "this build has no HTTPS transport";
    return false;
}

}  // namespace detail

}  // namespace port::update
