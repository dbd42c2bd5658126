// Loads everything tessctl loads (every object, every static library and its static
// initialisers) and does nothing else: the least a run of tessctl can cost.
int main() { return 0; }
