#include <cstdio>

#include "tools/cli/commands.h"

namespace kestra::cli {

int Drives(const Args&) {
    std::fputs("kestra-cli: drives is not built yet\n", stderr);
    return 2;
}

int Toc(const Args&) {
    std::fputs("kestra-cli: toc is not built yet\n", stderr);
    return 2;
}

}  // namespace kestra::cli
