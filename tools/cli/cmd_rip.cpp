#include <cstdio>

#include "tools/cli/commands.h"

namespace kestra::cli {

int Rip(const Args&) {
    std::fputs("kestra-cli: rip is not built yet\n", stderr);
    return 2;
}

}  // namespace kestra::cli
