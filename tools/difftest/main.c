// Runs a csmith program with the argument that makes it print the checksum
// after every global, so a disagreement shows where it starts.
int csmith_main(int argc, char* argv[]);

int main(void) {
    static char name[] = "csmith", one[] = "1";
    static char* argv[] = {name, one, 0};
    return csmith_main(2, argv);
}
