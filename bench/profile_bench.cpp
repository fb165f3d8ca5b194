// INI layer costs: parsing a large history file, and reading one key from a handle whose file is
// unchanged (cache hit: one stat) or was changed just before (the file is read and parsed again).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_folder.h"
#include "platform/profile.h"

namespace {

using kestra::platform::IniDocument;
using kestra::platform::IniFile;

// A history file as the rip job leaves it: one section per produced file, "date" then "c".
std::string HistoryText(int records) {
    std::string text;
    for (int i = 0; i < records; ++i) {
        text += "[/home/user/Music/Artist " + std::to_string(i / 12) + "/Album/Track " +
                std::to_string(i % 12) + ".mp3]\ndate=2004-03-07 09:05 PM\nc=Pop\n";
    }
    return text;
}

using Folder = BenchFolder;

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void BM_ParseText(benchmark::State& state) {
    const std::string text = HistoryText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        IniDocument doc = IniDocument::Parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["sections"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParseText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A fresh handle: read the file, parse it, list every section.
void BM_OpenAndListSections(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("90v.ini");
    WriteAll(path, HistoryText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        IniFile ini(path);
        benchmark::DoNotOptimize(ini.Sections());
    }
    state.counters["sections"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenAndListSections)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

constexpr int kReads = 10000;

// One iteration = 10,000 reads of one key, file unchanged between them.
void BM_10000ReadsUnchanged(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("t.ini");
    WriteAll(path, HistoryText(static_cast<int>(state.range(0))));
    IniFile ini(path);
    const std::string section = ini.Sections().back();
    // Let the file's change time fall behind the clock, so the cache trusts the stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ini.ReadString(section, "c");
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            benchmark::DoNotOptimize(ini.ReadString(section, "c"));
        }
    }
    state.counters["sections"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_10000ReadsUnchanged)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One iteration = 10,000 reads, each after another program rewrote the file (not timed).
void BM_10000ReadsChangedBetween(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("t.ini");
    const std::string text[2] = {HistoryText(static_cast<int>(state.range(0))) + "[x]\nk=0\n",
                                 HistoryText(static_cast<int>(state.range(0))) + "[x]\nk=1\n"};
    IniFile ini(path);
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            state.PauseTiming();
            WriteAll(path, text[i % 2]);
            state.ResumeTiming();
            benchmark::DoNotOptimize(ini.ReadString("x", "k"));
        }
    }
    state.counters["sections"] = static_cast<double>(state.range(0) + 1);
}
BENCHMARK(BM_10000ReadsChangedBetween)
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
