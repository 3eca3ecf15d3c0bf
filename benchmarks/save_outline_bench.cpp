// save_outline (strict check + safe write) against a bare write + fsync +
// rename of the same bytes, and the strict check alone, on outlines of 1,000
// and 10,000 items. Run:
//   build/benchmarks/kelo_save_outline_bench [--benchmark_repetitions=5]
//       [--benchmark_enable_random_interleaving=true]
// The files go to $TMPDIR (default /tmp): point it at the disk to measure.
// The save's floor is BM_BareWriteFsyncRenameSyncFolder: the same bytes into
// the same folder, with the same two flushes (file, then folder). What the
// save adds: a look at outline.json (a link there is kept), one at its
// folder, a random temporary name, the write lock, and the check, which runs
// while the file is written. The speed of the disk drifts over a run:
// interleaving the repetitions keeps that from favouring one benchmark.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/file_commands.h"
#include "outline_fixture.h"
#include "storage/safe_write.h"

namespace {

std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kelo-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void BM_SaveOutline(benchmark::State& state) {
  const std::string& text = kelo::bench::cached_outline(static_cast<int>(state.range(0)));
  kelo::StoragePaths paths;
  paths.outline_path = bench_folder() / "outline.json";
  for (auto _ : state) {
    auto result = kelo::save_outline(paths, text);
    if (!result) state.SkipWithError(result.message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor: what any durable replacement of the file costs. With
// `sync_folder`, also the folder flush the safe write does after the rename.
void bare_write(benchmark::State& state, bool sync_folder) {
  const std::string& text = kelo::bench::cached_outline(static_cast<int>(state.range(0)));
  std::filesystem::path target = bench_folder() / "bare.json";
  std::filesystem::path temp = bench_folder() / ".tmpbench";
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
      state.SkipWithError("bare write failed");
    }
    if (sync_folder) {
      int folder = ::open(bench_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0 || ::fsync(folder) != 0 || ::close(folder) != 0) state.SkipWithError("folder flush failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BareWriteFsyncRename(benchmark::State& state) { bare_write(state, false); }
void BM_BareWriteFsyncRenameSyncFolder(benchmark::State& state) { bare_write(state, true); }

// The safe write alone, without the check.
void BM_WriteAtomically(benchmark::State& state) {
  const std::string& text = kelo::bench::cached_outline(static_cast<int>(state.range(0)));
  std::filesystem::path target = bench_folder() / "safe.json";
  for (auto _ : state) {
    auto result = kelo::write_atomically(target, text);
    if (!result) state.SkipWithError(result.message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ValidateOutlineText(benchmark::State& state) {
  const std::string& text = kelo::bench::cached_outline(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = kelo::validate_outline_text(text);
    if (!result) state.SkipWithError(result.message().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_SaveOutline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWriteFsyncRename)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWriteFsyncRenameSyncFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteAtomically)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateOutlineText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(bench_folder());
  return 0;
}
