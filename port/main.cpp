#include <cstdio>

// Program entry; the start-up order lives in the shell.
int main(int argc, char** argv) {
    std::fprintf(stderr, "tandry: no game module yet; run the tests with tools/dev.sh test\n");
    return 1;
}
