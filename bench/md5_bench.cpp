// Throughput of our MD5 next to OpenSSL's on the same inputs, and the ratio
// of the two at each size.
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Init & co: the bare computation, no EVP dispatch
#include <openssl/md5.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "digest/md5.h"

namespace {

const std::size_t kSizes[] = {64, 4096, 1 << 20};

std::vector<unsigned char> Input(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = 2463534242u;
  for (unsigned char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<unsigned char>(x);
  }
  return bytes;
}

void Ours(benchmark::State& state) {
  const auto input = Input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    digest::Md5 md5;
    md5.Update(input.data(), input.size());
    digest::Digest digest = md5.Finish();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void OpenSsl(benchmark::State& state) {
  const auto input = Input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    MD5_CTX context;
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Init(&context);
    MD5_Update(&context, input.data(), input.size());
    MD5_Final(digest, &context);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Prints as usual and keeps the median throughput of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      auto rate = run.counters.find("bytes_per_second");
      if ((median || single) && rate != run.counters.end()) {
        rates_[run.run_name.args][run.run_name.function_name] = rate->second.value;
      }
    }
  }

  void PrintRatios() const {
    std::printf("\nthroughput, ours / OpenSSL (medians):\n");
    for (std::size_t size : kSizes) {
      auto it = rates_.find(std::to_string(size));
      if (it == rates_.end() || it->second.count("Ours") == 0 || it->second.count("OpenSsl") == 0) {
        continue;
      }
      double ours = it->second.at("Ours");
      double openssl = it->second.at("OpenSsl");
      std::printf("%8zu B: ours %8.1f MiB/s, OpenSSL %8.1f MiB/s, ratio %.3f\n", size,
                  ours / (1 << 20), openssl / (1 << 20), ours / openssl);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Ours and OpenSSL's alternate at each size, so drifts of the clock touch both.
  for (std::size_t size : kSizes) {
    for (auto [name, function] : {std::pair{"Ours", &Ours}, std::pair{"OpenSsl", &OpenSsl}}) {
      benchmark::RegisterBenchmark(name, function)
          ->Arg(static_cast<std::int64_t>(size))
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
