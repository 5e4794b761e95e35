# An OS-unit function that has no host replacement.
        .section .hle.os, "ax", @progbits
        .globl  QVUnregisteredCall
        .type   QVUnregisteredCall, @function
QVUnregisteredCall:
        blr
        .size   QVUnregisteredCall, . - QVUnregisteredCall

        .section .note.GNU-stack, "", @progbits
