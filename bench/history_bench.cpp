// History store costs: recording one produced file into a large history, reading the whole history
// as the history window does when it opens (list every key, read every record), and the window's
// Check over a history whose files are all gone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryRows.h"
#include "history/HistoryStore.h"

namespace {

using kestra::HistoryRecord;
using kestra::HistoryRow;
using kestra::THistoryStore;

std::string RecordPath(int i) {
    return "/home/user/Music/Artist " + std::to_string(i / 12) + "/Album/Track " + std::to_string(i % 12) +
           ".mp3";
}

// A history file as years of ripping leave it.
void WriteHistory(const std::string& path, int records) {
    std::string text;
    for (int i = 0; i < records; ++i) {
        text +=
            "[" + RecordPath(i) + "]\ndate=2004-03-07 09:05 PM\nc=Category " + std::to_string(i % 9) + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using Folder = BenchFolder;

// Each call is timed on its own; the counters give the median and the 90th percentile in ms.
// A new record is added with every call, as a rip does; every write is flushed to disk (fsync).
void BM_AddHistoryRecord(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("90v.ini");
    const int existing = static_cast<int>(state.range(0));
    WriteHistory(path, existing);
    THistoryStore store(path);
    std::vector<double> ms;
    int next = existing;
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const QString key = QString::fromStdString(RecordPath(next++));
        auto start = std::chrono::steady_clock::now();
        store.AddHistoryRecord(key, "Pop", now);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["records"] = existing;
}
BENCHMARK(BM_AddHistoryRecord)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond);

void ReadEverything(THistoryStore& store, int expected, benchmark::State& state) {
    const QStringList keys = store.ListHistoryKeys();
    if (keys.size() != expected) {
        state.SkipWithError("not every record was listed");
    }
    for (const QString& key : keys) {
        HistoryRecord record = store.ReadHistoryRecord(key);
        benchmark::DoNotOptimize(record);
    }
}

// The history window opening: a new handle, so the file is read and parsed once, then every key
// listed and every record read.
void BM_ReadWholeHistoryNewHandle(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("90v.ini");
    const int records = static_cast<int>(state.range(0));
    WriteHistory(path, records);
    for (auto _ : state) {
        THistoryStore store(path);
        ReadEverything(store, records, state);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["records"] = records;
}
BENCHMARK(BM_ReadWholeHistoryNewHandle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The window rebuilding its view on a handle whose file has not changed: no parse, one stat a call.
void BM_ReadWholeHistoryOpenHandle(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("90v.ini");
    const int records = static_cast<int>(state.range(0));
    WriteHistory(path, records);
    THistoryStore store(path);
    ReadEverything(store, records, state);
    for (auto _ : state) {
        ReadEverything(store, records, state);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["records"] = records;
}
BENCHMARK(BM_ReadWholeHistoryOpenHandle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The rows the window lists for every record of the store, in file order.
std::vector<HistoryRow> ListedRows(THistoryStore& store) {
    std::vector<HistoryRow> rows;
    for (const QString& key : store.ListHistoryKeys()) {
        const HistoryRecord record = store.ReadHistoryRecord(key);
        rows.push_back(kestra::HistoryRowOf(key, record.date, record.c));
    }
    return rows;
}

// "Check" over a history none of whose files exist any more (a disk that was replaced): every
// record goes. Each iteration writes the history afresh, outside the timing.
// Measured on a 2-core build machine: with one rewrite of the file per erased record, 16,000 records
// took 155 s (25 s of CPU, the rest the flushes of 16,000 whole-file writes), 1,000 took 12 s; with
// one rewrite per operation, 0.1 s and 18 ms.
void BM_CheckMissingFiles(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("90v.ini");
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        WriteHistory(path, records);
        THistoryStore store(path);
        const std::vector<HistoryRow> rows = ListedRows(store);
        kestra::THistoryFileOps ops(store, kestra::RealHistoryFiles());
        state.ResumeTiming();
        const kestra::HistoryOpResult result = ops.Check(rows);
        if (static_cast<int>(result.removedRows.size()) != records || !store.ListHistoryKeys().isEmpty()) {
            state.SkipWithError("not every record of a missing file went");
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["records"] = records;
}
BENCHMARK(BM_CheckMissingFiles)->Arg(1000)->Arg(16000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
