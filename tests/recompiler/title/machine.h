/* The title's state machine, in a header of its own so that the host tests
   compile the same C as their reference. */
/* A state machine: the constant transitions (1 to 2, 2 to 3) run the compare
   chain of the next round with a state the jump back has just set. */
__attribute__((noinline)) u32 machine(u32 steps, u32 acc) {
    u32 state = 0;
    for (u32 i = 0; i < steps; i++) {
        switch (state) {
            case 0:
                acc = acc * 3 + i;
                state = acc & 3;
                break;
            case 1:
                acc ^= acc >> 7;
                state = 2;
                break;
            case 2:
                acc += 0x9E3779B9u;
                state = 3;
                break;
            default:
                acc = (acc << 5) | (acc >> 27);
                state = acc % 3;
                break;
        }
    }
    return acc ^ state;
}
