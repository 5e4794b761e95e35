// The one-line report a guest title builds up and prints at its end: every
// event is a word and a number. Included once by the title's own source.
#ifndef TANDRY_TESTS_PPC_GUEST_REPORT_H
#define TANDRY_TESTS_PPC_GUEST_REPORT_H

static char sLog[2048];
static unsigned int sLen;

static void put(const char* s) {
    while (*s && sLen < sizeof sLog - 1) sLog[sLen++] = *s++;
}
static void putNum(int v) {
    char b[12];
    int n = 0;
    unsigned int u = v < 0 ? (unsigned int)-v : (unsigned int)v;
    if (v < 0) put("-");
    do {
        b[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (n) {
        char c[2] = {b[--n], 0};
        put(c);
    }
}
static void event(const char* s, int v) {
    put(s);
    putNum(v);
    put(" ");
}

#endif
