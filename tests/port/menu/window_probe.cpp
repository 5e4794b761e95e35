// The program with a test title for its game: program main, its loop and
// every service of the default host, except that the start screen is passed
// over for the disc and game module the test names (PROBE_DISC,
// PROBE_MODULE) and the title's executable counts as the USA release (for
// online play's identity too).
#include <cstdlib>

#include "port/app/program.h"
#include "port/setup/main_dol.h"
#include "support/digest.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    static ProbeHost host;
    return port::programMain(argc, argv, host);
}
