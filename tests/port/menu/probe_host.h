#pragma once
// The default host with the start screen passed over for the disc and game
// module a test names (PROBE_DISC, PROBE_MODULE), the title's executable
// counting as the USA release (for online play's identity too).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "port/app/program.h"
#include "port/setup/main_dol.h"
#include "support/digest.h"

namespace probetest {

class ProbeHost : public port::Host {
public:
    bool runStartScreen(const port::StartScreenRequest&, port::StartScreenResult& result) override {
        const char* disc = std::getenv("PROBE_DISC");
        const char* module = std::getenv("PROBE_MODULE");
        if (!disc || !module) return false;
        result.release = recomp::ver::Release::Usa;
        result.discPath = disc;
        result.modulePath = module;
        return true;
    }
    int identifyDisc(const std::vector<std::uint8_t>& dol) override {
        // Its digest stands for the USA release's (online play checks it).
        static std::uint8_t digest[20];
        support::sha1(digest, dol.data(), dol.size());
        port::setSupportedDigest(1, digest);
        Host::identifyDisc(dol);
        return 1;
    }
};

}  // namespace probetest
