// Parameter recovery of the fit for one parameter set and design: the table
// of bias, RMSE and coverage of the 95 % intervals that docs/fitting.md
// reports. Not a benchmark of speed; it lives here beside the benchmarks
// because it takes minutes.
//
//   fit_recovery SET SERIES REACTIONS DATASETS BOOTSTRAP [THREADS]
//
// SET: defaults, ridge1 or ridge2 (the two sets of equal mean, SD and lag-1
// autocorrelation that differ in the fast tail).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fit/estimator.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: fit_recovery SET SERIES REACTIONS DATASETS BOOTSTRAP [THREADS]\n");
    return 2;
  }
  ModelParameters truth{5, 1, 1, 0.5, 0.5, 5};
  if (std::strcmp(argv[1], "ridge1") == 0) truth = {1, 2, 1, 2, 1.5, 2};
  if (std::strcmp(argv[1], "ridge2") == 0) truth = {0.5, 5, 1, 6.25, 2.906, 8};
  FitOptions options;
  options.bootstrap = static_cast<std::uint32_t>(std::atoi(argv[5]));
  options.threads = argc > 6 ? static_cast<std::uint32_t>(std::atoi(argv[6])) : 2;
  options.seed = 20261214;
  const auto rows = recoverParameters(truth, std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]),
                                      static_cast<std::uint32_t>(std::atoi(argv[4])), options);
  std::printf("%-4s %10s %10s %10s %8s %9s %5s\n", "name", "truth", "bias", "rmse", "rmse%", "coverage", "fits");
  for (const RecoveryRow& row : rows)
    std::printf("%-4s %10.4f %10.4f %10.4f %7.2f%% %8.1f%% %5u\n", row.name.c_str(), row.truth, row.bias, row.rmse,
                100 * row.rmse / row.truth, 100 * row.coverage, row.fits);
}
