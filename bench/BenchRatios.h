#pragma once
// Ratio lines after a benchmark run: each measured figure against its peer
// measured in the same run. Times are CPU times (a loaded machine's waits do
// not count), from the median aggregate when the run has repetitions (also
// under --benchmark_report_aggregates_only, where only the aggregates are
// reported), else from the single run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// One line: Name's time against Peer's. Speed-ups print Peer / Name, so larger
// is better; time ratios print Name / Peer, so 1 or less meets the peer.
struct TRatio {
  std::string Name, Peer;
};
struct TRatioGroup {
  std::string Heading;
  bool SpeedUp = false;
  std::vector<TRatio> Lines;
  // Wall time instead of CPU time: for work done by another process (a display server).
  bool WallTime = false;
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          Medians[name] = r.GetAdjustedCPUTime();
          WallMedians[name] = r.GetAdjustedRealTime();
          for (const auto& [c, v] : r.counters) MedianCounters[name][c] = v.value;
        }
      } else {
        Single[name].push_back(r.GetAdjustedCPUTime());
        WallSingle[name].push_back(r.GetAdjustedRealTime());
        for (const auto& [c, v] : r.counters) SingleCounters[name][c] = v.value;
      }
    }
  }

  // The figure of one benchmark, or a negative value when it did not run.
  double Time(const std::string& name, bool wall = false) const {
    const auto& medians = wall ? WallMedians : Medians;
    const auto& single = wall ? WallSingle : Single;
    if (auto m = medians.find(name); m != medians.end()) return m->second;
    auto s = single.find(name);
    if (s == single.end() || s->second.empty()) return -1;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  bool FromMedians() const { return !Medians.empty(); }

  // A user counter of one benchmark (its median, else its last run's), or
  // zero when the benchmark did not run or did not set it.
  double Counter(const std::string& name, const std::string& counter) const {
    for (const auto* counters : {&MedianCounters, &SingleCounters}) {
      auto b = counters->find(name);
      if (b == counters->end()) continue;
      auto c = b->second.find(counter);
      return c == b->second.end() ? 0 : c->second;
    }
    return 0;
  }

  void Print(const std::vector<TRatioGroup>& groups) const {
    for (const TRatioGroup& g : groups) {
      std::printf("\n%s%s:\n", g.Heading.c_str(), FromMedians() ? " (medians)" : "");
      for (const TRatio& l : g.Lines) {
        const double a = Time(l.Name, g.WallTime), b = Time(l.Peer, g.WallTime);
        if (a <= 0 || b <= 0) continue;
        std::printf("  %-34s %7.2fx\n", l.Name.c_str(), g.SpeedUp ? b / a : a / b);
      }
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> Medians, WallMedians;
  std::map<std::string, std::vector<double>> Single, WallSingle;
  std::map<std::string, std::map<std::string, double>> MedianCounters, SingleCounters;
};

// The groups a program's sources register (each at its start-up) for RunWithRatios.
inline std::vector<TRatioGroup>& RatioGroups() {
  static std::vector<TRatioGroup> groups;
  return groups;
}
inline void AddRatioGroup(TRatioGroup g) { RatioGroups().push_back(std::move(g)); }

// Runs the benchmarks the command line selects and prints the registered groups' ratios.
inline void RunWithRatios() {
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print(RatioGroups());
}

}  // namespace bench
