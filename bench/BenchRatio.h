#pragma once
// The console report, keeping each run's time so that main can print the
// ratios of a pair measured in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
};
