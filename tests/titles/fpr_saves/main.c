// Callee-saved FPRs across calls of leaves that save them in their frames:
// in the calling convention (kept, restored round a polled loop) and out of
// it on purpose (changed before the save, after the restore, restored on one
// path only), and one whose callee reads its saved word through the back
// chain. Compared with qemu-ppc.
#include "title.h"

double probe(double (*leaf)(double), double x);
double keepsAll(double x);
double changesBeforeSave(double x);
double changesAfterRestore(double x);
double restoresOnOnePath(double x);
double savedWordRead(double x);

int main(void) {
    static const struct {
        const char* name;
        double (*leaf)(double);
    } leaves[] = {{"keepsAll", keepsAll},
                  {"changesBeforeSave", changesBeforeSave},
                  {"changesAfterRestore", changesAfterRestore},
                  {"restoresOnOnePath", restoresOnOnePath},
                  {"savedWordRead", savedWordRead}};
    static const double xs[] = {0.5, 1.25, 2.0, -3.5, 7.0};
    for (u32 i = 0; i < COUNT(leaves); ++i)
        for (u32 k = 0; k < COUNT(xs); ++k) {
            const u64 b = dbits(probe(leaves[i].leaf, OPAQUE_F(xs[k])));
            report("%s %u %08X%08X\n", leaves[i].name, k, (u32)(b >> 32), (u32)b);
        }
    return 0;
}
