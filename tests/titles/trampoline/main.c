// A nested function called through a pointer runs a trampoline that the
// compiler writes to the stack: code built at run time, which a static
// recompiler cannot follow. Under qemu-ppc it runs; the recompiled run must
// stop with a fatal line that names the construct.
#include "title.h"

void abort(void) {
    for (;;) {}
}

__attribute__((noinline)) static int apply(int (*fn)(int), int v) { return fn(v); }

__attribute__((noinline)) static int viaTrampoline(int base) {
    int add(int v) { return v + base; }
    return apply(add, 5);
}

int main(void) {
    report("start\n");
    report("trampoline %d\n", viaTrampoline(OPAQUE(37)));
    return 0;
}
