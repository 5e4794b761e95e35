/*
 * Passes the arguments and the default host to programMain and returns its exit code.
 */
#include "port/app/program.h"

int main(int argc, char** argv) { return port::programMain(argc, argv, port::defaultHost()); }
