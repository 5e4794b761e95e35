// The triangle title's picture, frame after frame for as long as the program
// runs: a game frame for the program's own window to show things over.
#define TRIANGLE_ENDLESS 1
#include "../gx_triangle/main.c"
