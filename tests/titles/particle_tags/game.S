# The game's particle routines at their canonical (USA) addresses: the
# stream element's draw routine, the two stream loops' calls of it (the
# hooks tell the stream kinds apart by these return addresses and read the
# element from the loops' registers), and the point object's draw routine.
# The bodies are C (main.c), named with "c_" in front.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

# The next instruction sits at addr: the code before it is exactly that
# long (.org refuses to move back; a gap would be words of zeros).
        .macro  AT base, addr
        .org    \addr - \base
        .endm

        .section .pt_a, "ax", @progbits
        .set    A, 0x800F3120
        TO      A, 0x800F3120, fn_800F3120      # draws one stream element (r3: its matrix)

        .section .pt_b, "ax", @progbits
        .set    B, 0x801201D0
# First stream kind: r3 the stream (its element pool pointer at +76), r4
# the element's offset in the pool, r5 the matrix to draw; the loop keeps
# the stream in r31 and the offset in r27 across the call.
        FN      B, 0x801201D0, stream_first_kind
        stwu    r1, -32(r1)
        mflr    r0
        stw     r0, 36(r1)
        stw     r31, 28(r1)
        stw     r27, 24(r1)
        mr      r31, r3
        mr      r27, r4
        mr      r3, r5
        AT      B, 0x801201F0
        bl      fn_800F3120
        lwz     r27, 24(r1)
        lwz     r31, 28(r1)
        lwz     r0, 36(r1)
        mtlr    r0
        addi    r1, r1, 32
        blr
        END     stream_first_kind

# Second kind: the pool pointer at +72 of the stream, the offset in r26.
        FN      B, 0x801202D4, stream_second_kind
        stwu    r1, -32(r1)
        mflr    r0
        stw     r0, 36(r1)
        stw     r31, 28(r1)
        stw     r26, 24(r1)
        mr      r31, r3
        mr      r26, r4
        mr      r3, r5
        AT      B, 0x801202F4
        bl      fn_800F3120
        lwz     r26, 24(r1)
        lwz     r31, 28(r1)
        lwz     r0, 36(r1)
        mtlr    r0
        addi    r1, r1, 32
        blr
        END     stream_second_kind

        TO      B, 0x80120C30, fn_80120C30      # draws one point object (r3)

        .section .note.GNU-stack, "", @progbits
