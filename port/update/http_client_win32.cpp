// The WinHTTP transport is not written yet: every transfer fails plainly.
#include "port/update/http_client_testing.h"
#include "port/update/http_transport.h"

namespace port::update {

namespace testing {
void setTestNetwork(TestNetwork) {}
void clearTestNetwork() {}
}  // namespace testing

namespace detail {

support::Result<> transportGet(const UrlParts&, const std::vector<std::string>&, uint32_t, uint32_t, const BodySink&,
                               HttpResponse&, const std::atomic<bool>*) {
    return support::fail("this build has no HTTPS transport");
}

support::Result<PostAnswer> transportPost(const UrlParts&, const std::string&, uint32_t) {
    return support::fail("this build has no HTTPS transport");
}

}  // namespace detail

}  // namespace port::update
