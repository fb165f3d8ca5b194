// The whole CDDB lookup (server list, query, entry) against the tests' own server on 127.0.0.1,
// beside three bare HTTP requests to the same server: the difference is what the client adds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "platform/akrip.h"
#include "platform/cddb_http.h"
#include "platform/cddb_internal.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/temp_home.h"

namespace {

using namespace kestra::platform::akrip;
using kestra::discimage::Content;

struct Setup {
    Setup() {
        // A three-track disc in the test home, so GetCDHandle below has a disc to open.
        home.AddDisc("bench", {{300, Content::Silence}, {150, Content::Silence}, {75, Content::Silence}});
        std::string entry = "210 rock 10000703 follows\r\nDTITLE=Artist / Album\r\n";
        // Ninety-nine track titles make the read reply large.
        for (int t = 0; t < 99; ++t) {
            entry += "TTITLE" + std::to_string(t) + "=A title of some length, number " + std::to_string(t) +
                     "\r\n";
        }
        server.Reply("sites", "210 OK\r\nhere http 80 /~cddb/cddb.cgi N0 W0 Here\r\n.\r\n");
        server.Reply("cddb query", "200 rock 10000703 Artist / Album\r\n");
        server.Reply("cddb read", entry + ".\r\n");
        HandleRequest request{};
        // The request is zeroed and its size set to its own size before GetCDHandle reads it.
        request.size = sizeof request;
        handle = GetCDHandle(&request);
    }
    kestra::testing::TempHome home;
    kestra::testing::CddbTestServer server;
    // Declared after server so it is constructed from a server that already exists.
    kestra::testing::CddbServerOverride override{server};
    std::uint32_t handle = 0;
};

Setup& Shared() {
    // A function-local static, so both benchmarks share one setup built on first use.
    static Setup setup;
    return setup;
}

void BM_Lookup(benchmark::State& state) {
    Setup& setup = Shared();
    // The buffer holds 32000 bytes, the same limit passed to CDDBGetDiskInfo.
    std::vector<char> text(32000);
    for (auto _ : state) {
        std::vector<ServerListEntry> servers(8);
        ServerListRecord list{8, servers.data()};
        QueryEntry entry{};
        QueryRecord query{1, &entry};
        // Every call must return 1 and the query must report one match; any other result stops the
        // benchmark with an error.
        if (CDDBGetServerList(&list) != 1 || CDDBQuery(setup.handle, &query) != 1 || query.count != 1 ||
            CDDBGetDiskInfo(&entry, text.data(), 32000) != 1) {
            state.SkipWithError("the lookup failed");
            return;
        }
    }
}

void BM_ThreeBareRequests(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string base = "http://" + setup.server.HostPort() + "/~cddb/cddb.cgi?cmd=";
    for (auto _ : state) {
        for (const char* cmd : {"sites", "cddb+query+10000703+3+150+450+600+9", "cddb+read+rock+10000703"}) {
            // DoNotOptimize keeps the reply so the request is not dropped from the timing.
            benchmark::DoNotOptimize(
                kestra::platform::cddb::HttpGet(base + cmd + "&hello=a+b+c+1&proto=6", {}));
        }
    }
}

BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeBareRequests)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
