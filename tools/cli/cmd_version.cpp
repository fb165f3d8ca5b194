// kestra-cli --version: the program's version from the project, then the version of each library
// it runs on as loaded now (not as built against), for bug reports.
#include <cdio/paranoia/paranoia.h>
#include <cdio/version.h>
#include <curl/curl.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>

#include <QtGlobal>
#include <cstdio>

#include "tools/cli/commands.h"

namespace kestra::cli {

int Version(const Args&) {
    std::printf("kestra-cli %s\n", KESTRA_VERSION);
    std::printf("Qt %s\n", qVersion());
    std::printf("libcdio %s\n", cdio_version_string);
    std::printf("libcdio-paranoia %s\n", cdio_paranoia_version());
    std::printf("LAME %s\n", get_lame_version());
    // libmpg123 of Debian 12 tells only its interface level at run time.
    std::printf("libmpg123 API %d\n", MPG123_API_VERSION);
    std::printf("%s\n", sf_version_string());
    std::printf("%s\n", soxr_version());
    std::printf("libcurl %s\n", curl_version_info(CURLVERSION_NOW)->version);
    return 0;
}

}  // namespace kestra::cli
