// Writes the demo disc into the given folder, so the program has a disc to list, play and rip on a
// machine without a CD drive.
#include <cstdio>
#include <exception>

#include "tools/disc_image.h"

using kestra::discimage::Content;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Lengths in sectors, most not whole seconds: 0:21.40, 0:09.00, 0:33.17, 0:04.62, 0:15.08, 0:12.00.
    const std::vector<kestra::discimage::TrackSpec> tracks = {
        {21 * 75 + 40, Content::Music}, {9 * 75, Content::Chord},   {33 * 75 + 17, Content::Music},
        {4 * 75 + 62, Content::Noise},  {15 * 75 + 8, Content::Sweep}, {12 * 75, Content::Silence},
    };
    try {
        kestra::discimage::WriteCueBin(argv[1], "demo", tracks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
