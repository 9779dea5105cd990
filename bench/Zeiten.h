// The console reporter of the benchmarks that print ratios: it prints the runs as usual and
// keeps each benchmark's real time per iteration (with repetitions their median, else the one
// run), by its full name with arguments ("BM_Bearbeitungszyklus/record:1"), for the ratios
// printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tessaro::bench {

class Zeiten : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                zeiten_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
    // The time of a benchmark; 0 when it did not run or failed.
    double operator[](const std::string& name) const {
        const auto it = zeiten_.find(name);
        return it == zeiten_.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> zeiten_;
};

}  // namespace tessaro::bench
