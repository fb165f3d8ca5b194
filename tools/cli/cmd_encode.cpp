#include <cstdio>

#include "tools/cli/commands.h"

namespace kestra::cli {

int Encode(const Args&) {
    std::fputs("kestra-cli: encode is not built yet\n", stderr);
    return 2;
}

}  // namespace kestra::cli
