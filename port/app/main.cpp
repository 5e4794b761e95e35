#include "port/shell/program.h"

int main(int argc, char** argv) { return port::programMain(argc, argv, port::defaultHost()); }
