// Static constructors: a table of init functions at the address where the
// game keeps its constructor list, run before main.
#include "title.h"

static u32 sOrder;
static u32 sValue = 7;

static void ctorA(void) {
    sOrder = sOrder * 10 + 1;
    sValue *= 3;
    report("ctorA value %u\n", sValue);
}

static void ctorB(void) {
    sOrder = sOrder * 10 + 2;
    sValue += 100;
    report("ctorB value %u\n", sValue);
}

// Placed at 0x8020BAC0 by the link (see CMakeLists.txt); ends with a zero word.
__attribute__((section(".qvctors"), used)) void (*const __title_ctors[])(void) = {ctorA, ctorB, ctorA, 0};

int main(void) {
    report("main: order %u value %u\n", sOrder, sValue);
    return (int)(sOrder % 100);
}
