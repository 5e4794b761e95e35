// The program with a test title for its game, through its real start screen:
// program main, its loop and every service of the default host. Only what a
// retail disc has and a test disc lacks is stood in for: any disc passes as
// the USA release, and the module "build" copies the title's module
// (PROBE_MODULE) to where the build puts it. A test that serves the mod site
// on loopback names its CA (PROBE_TEST_CA, a PEM file) and its hosts
// (PROBE_TEST_HOSTS, "name=port,..."): the HTTPS client trusts only that CA
// and reaches those names on 127.0.0.1, checking everything else as usual.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "port/app/program.h"
#include "port/setup/disc_image.h"
#include "port/setup/module_key.h"
#include "port/setup/testing.h"
#include "port/update/http_client_testing.h"

namespace {

class ProbeHost : public port::Host {
public:
    bool runStartScreen(const port::StartScreenRequest& request, port::StartScreenResult& result) override {
        setup::Services s = setup::defaultServices();
        s.identifyDol = [](const void*, std::size_t) { return 1; };
        s.buildModule = [](const setup::DiscImage& image, const setup::BuildContext&) -> support::Result<> {
            const char* module = std::getenv("PROBE_MODULE");
            if (!module) return support::fail("PROBE_MODULE is not set");
            const std::filesystem::path to = setup::modulePath(image.release());
            std::error_code ec;
            std::filesystem::create_directories(to.parent_path(), ec);
            std::filesystem::copy_file(module, to, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return support::fail("could not copy the module: " + ec.message());
            return {};
        };
        setup::testing::setServices(s);
        return Host::runStartScreen(request, result);
    }
    int identifyDisc(const std::vector<std::uint8_t>& dol) override {
        Host::identifyDisc(dol);
        return 1;
    }
};

void useTestNetwork() {
    const char* ca = std::getenv("PROBE_TEST_CA");
    const char* hosts = std::getenv("PROBE_TEST_HOSTS");
    if (!ca || !hosts) return;
    port::update::testing::TestNetwork network;
    std::ifstream in(ca, std::ios::binary);
    network.caPem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::istringstream list(hosts);
    std::string item;
    while (std::getline(list, item, ',')) {
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos)
            network.loopback.emplace_back(item.substr(0, eq), std::uint16_t(std::stoul(item.substr(eq + 1))));
    }
    port::update::testing::setTestNetwork(network);
}

}  // namespace

int main(int argc, char** argv) {
    useTestNetwork();
    static ProbeHost host;
    return port::programMain(argc, argv, host);
}
