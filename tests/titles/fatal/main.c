// Calls an SDK function the host does not replace: the recompiled run must
// stop with the runtime's fatal error (qemu-ppc simply returns from the stub).
#include "title.h"

void QVUnregisteredCall(void);

int main(void) {
    report("before\n");
    QVUnregisteredCall();
    report("after\n");
    return 0;
}
