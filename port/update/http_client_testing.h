#pragma once
// For tests only: the client trusts only the test's own CA and reaches named
// hosts on loopback ports of the test's servers, so addresses keep their
// names and every check runs as it does for real hosts. Nothing but a test
// program calls this; there is no switch or setting for it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace port::update::testing {

struct TestNetwork {
    std::string caPem;                                       // the only trusted CA; empty: the system's
    std::vector<std::pair<std::string, uint16_t>> loopback;  // host name -> port on 127.0.0.1
    // When not 0, every request's whole-request deadline is at most this
    // (the client's own deadlines are long for a test to wait out).
    uint32_t deadlineMs = 0;
};

void setTestNetwork(TestNetwork network);
void clearTestNetwork();

}  // namespace port::update::testing
