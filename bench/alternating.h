#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qw::bench {

// One timed side of a pair: runs its work once and gives the seconds it took, or a negative
// number when its result was wrong (a failing run must never look fast).
using TimedRun = std::function<double()>;

inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The time of `work` (a callable giving true when its result was right), or -1.
template <class Work>
double timed(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  const bool right = work();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return right ? elapsed.count() : -1;
}

struct PairMedians {
  double ours = 0;
  double anchor = 0;
  double ratio = 0;  // median of the per-run ratios ours / anchor
};

// Runs `ours` and `anchor` `runs` times each, alternating which goes first, prints every pair with
// its ratio and then the medians. Ends the process when a run reports a wrong result.
inline PairMedians alternate(const std::string& name, int runs, const TimedRun& ours, const TimedRun& anchor) {
  std::vector<double> ours_times, anchor_times, ratios;
  std::printf("%s\n", name.c_str());
  for (int run = 0; run < runs; ++run) {
    double a = 0, b = 0;
    if (run % 2 == 0) {
      a = ours();
      b = anchor();
    } else {
      b = anchor();
      a = ours();
    }
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "%s: run %d gave a wrong result (%s)\n", name.c_str(), run + 1, a < 0 ? "ours" : "anchor");
      std::exit(1);
    }
    ours_times.push_back(a);
    anchor_times.push_back(b);
    ratios.push_back(a / b);
    std::printf("  run %d: ours %10.3f ms  anchor %10.3f ms  ratio %6.2f  (%s first)\n", run + 1, a * 1e3, b * 1e3,
                a / b, run % 2 == 0 ? "ours" : "anchor");
  }
  PairMedians medians{median_of(ours_times), median_of(anchor_times), median_of(ratios)};
  std::printf("  median: ours %.3f ms, anchor %.3f ms, median of ratios %.2f\n", medians.ours * 1e3,
              medians.anchor * 1e3, medians.ratio);
  std::fflush(stdout);
  return medians;
}

}  // namespace qw::bench
