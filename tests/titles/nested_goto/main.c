// A goto from a nested function to a label of the function that holds it:
// the nested function's frame and everything it called are left behind.
#include "title.h"

__attribute__((noinline)) static int walk(int limit, int stopAt) {
    __label__ out;
    int sum = 5;
    __attribute__((noinline)) void visit(int k) {
        if (k == stopAt) goto out;
        sum += k;
        if (k > 0 && k % 3 == 0) visit(-k);
    }
    for (int i = 0; i < limit; ++i) visit(i);
    return sum;
out:
    return -sum;
}

int main(void) {
    static const int cases[][2] = {{10, 100}, {10, 4}, {10, -3}, {6, 0}};
    for (u32 i = 0; i < COUNT(cases); ++i)
        report("walk(%d, %d) = %d\n", cases[i][0], cases[i][1], walk(OPAQUE(cases[i][0]), OPAQUE(cases[i][1])));
    return 0;
}
