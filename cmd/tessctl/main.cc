// Placeholder until the command framework lands.
#include <cstdio>
#include <string>
#include "pkg/consts/consts.h"
int main() { std::printf("tessctl %s\n", std::string(consts::Version()).c_str()); return 0; }
