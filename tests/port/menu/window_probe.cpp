// The program with a test title for its game: program main, its loop and
// every service of the default host, except that the start screen is passed
// over for the disc and game module the test names (PROBE_DISC,
// PROBE_MODULE) and the title's executable counts as the USA release.
#include <cstdlib>

#include "port/app/program.h"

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
        Host::identifyDisc(dol);
        return 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    static ProbeHost host;
    return port::programMain(argc, argv, host);
}
