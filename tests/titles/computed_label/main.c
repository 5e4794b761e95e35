// A computed goto to an address found only by arithmetic on label addresses
// at run time: no static recompiler can know it is a target. Under qemu-ppc it
// runs; the recompiled run must stop with a fatal line that names the construct.
#include "title.h"

__attribute__((noinline)) static int viaComputedLabel(int pick) {
    static const int offsets[] = {&&one - &&zero, &&two - &&zero};
    goto*(&&zero + offsets[pick]);
zero:
    return 10;
one:
    return 11;
two:
    return 12;
}

int main(void) {
    report("start\n");
    report("computed label %d\n", viaComputedLabel(OPAQUE(1)));
    return 0;
}
