// The cost of the running-process sweep as the number of running processes
// and of distinct executables among them grows, against the fake Windows
// (each executable 64 KiB, nothing matching). The counter "per_image" is the
// time per distinct image: flat when the cost grows in proportion to it.
#include <benchmark/benchmark.h>

#include <string>

#include "fake/fake_services.h"
#include "removal/removal_run.h"

namespace {

void BM_ProcessSweep(benchmark::State& state) {
  const auto processes = static_cast<std::uint32_t>(state.range(0));
  const auto images = static_cast<std::uint32_t>(state.range(1));
  platform::FakeServices os;
  os.InstallTypicalSystem();
  for (std::uint32_t i = 0; i < images; ++i) {
    os.AddFile("C:\\Apps\\program" + std::to_string(i) + ".exe",
               std::string(64 * 1024, static_cast<char>(i)));
  }
  for (std::uint32_t id = 1; id <= processes; ++id) {
    os.AddProcess(id * 4, "C:\\Apps\\program" + std::to_string(id % images) + ".exe");
  }
  for (auto _ : state) {
    removal::Run run;
    removal::SweepRunningProcesses(os, run);
    benchmark::DoNotOptimize(run.report);
    os.log.clear();
  }
  state.counters["per_image"] = benchmark::Counter(
      static_cast<double>(images), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProcessSweep)
    ->ArgNames({"processes", "images"})
    ->Args({100, 10})
    ->Args({1000, 10})
    ->Args({4000, 10})
    ->Args({1000, 100})
    ->Args({1000, 1000})
    ->Args({4000, 1000})
    ->Args({4000, 4000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
