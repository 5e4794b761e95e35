# The SDK's GX calls the viewer's backdrop makes beyond the title kit's; the
# host's graphics bridge replaces them by name.
#include "../../recomp/ppc_guest/stub.inc"

        .section .hle.gx, "ax", @progbits
        stub    GXSetNumIndStages
        stub    GXSetTevDirect
        stub    GXSetDstAlpha
        stub    GXSetZCompLoc

        .section .note.GNU-stack, "", @progbits
