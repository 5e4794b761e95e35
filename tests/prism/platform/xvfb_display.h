#pragma once
// A private X server for window tests: Xvfb on a free display. CI has no
// display of its own.
#include <string>
#include <vector>

#include "tests/prism/platform/x_server.h"

namespace prism_test {

class XvfbDisplay : public XServer {
public:
    // `extra` goes to Xvfb after the screen (such as -fbdir and its folder).
    bool start(const char* screen = "2560x1600x24", const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-screen", "0", screen};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const char* a : {"-nolisten", "tcp", "-noreset"}) args.push_back(a);
        return startServer("Xvfb", args, false, 10000);
    }
};

}  // namespace prism_test
