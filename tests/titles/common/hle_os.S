# The OS library stubs of a test title. They sit in a section of their own so
# that the converter can list their range as an OS unit: the recompiled run
# replaces them with host code, while under qemu-ppc they run as written.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.os, "ax", @progbits

        stub    OSInit
        stub    __init_user
# The data cache: nothing to do under qemu-ppc; the host hears of the range.
        stub    DCInvalidateRange

# OSReport(msg, ...): writes msg unformatted, like the host replacement.
        .globl  OSReport
        .type   OSReport, @function
OSReport:
        mr      r4, r3
        li      r5, 0
1:      lbzx    r6, r4, r5
        cmpwi   r6, 0
        beq     2f
        addi    r5, r5, 1
        b       1b
2:      li      r3, 1           # write(1, msg, len)
        li      r0, 4
        sc
        blr
        .size   OSReport, . - OSReport

        .section .note.GNU-stack, "", @progbits
