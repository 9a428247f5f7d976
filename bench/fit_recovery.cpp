// Parameter recovery of the fit for one parameter set and design: the table
// of bias, RMSE and coverage of the 95 % intervals that docs/fitting.md
// reports. Not a benchmark of speed; it lives here beside the benchmarks
// because it takes hours.
//
//   fit_recovery [--method likelihood [--intervals bootstrap]] SET SERIES REACTIONS DATASETS BOOTSTRAP [THREADS [FIRST [FILE]]]
//                [--sigma S] [--pc P] [--missing F] [--free sigma,pc]
//
// --method likelihood fits by maximum likelihood the same data sets as the
// moment fit, the coverage that of the profile intervals (BOOTSTRAP not
// used) or, with --intervals bootstrap, of BOOTSTRAP replicates refitted by it.
// SET: defaults, ridge1 or ridge2 (the two sets of equal mean, SD and lag-1
// autocorrelation that differ in the fast tail). Data sets FIRST,
// FIRST + 1, ... are fitted (the same ones in every run), so a long recovery
// can be run in pieces: with FILE, one line per data set and free parameter
// is appended there (set, series, reactions, bootstrap, data set, parameter,
// truth, estimate, then the three intervals below), and
//   fit_recovery summary FILE
// prints the table of every set, design and bootstrap size in the file.
// --sigma, --pc and --missing see every data set through noise of SD S and
// a share P of contaminants, with a share F of its trials missing (as
// rtsim-fit recover does); the set is then named, in the file and the
// table, SET+sS+pcP+mF. --free sigma,pc estimates sigma and pc (they get
// rows of their own); without it they are held at the truth.
//
// Three 95 % intervals from the same bootstrap replicates θ*, estimate θ̂:
//   percentile: the 2.5 % and 97.5 % quantiles of θ* (what the moment fit
//     reports);
//   basic, in logarithms: θ̂² / q97.5 to θ̂² / q2.5, which moves the interval
//     away from a bias that the replicates repeat (what the likelihood fit
//     reports with --intervals bootstrap);
//   bias-corrected percentile: the quantiles at Φ(2 z0 ∓ 1.96), z0 the
//     normal quantile of the share of θ* below θ̂.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/observation.h"
#include "fit/estimator.h"
#include "fit/statistics.h"

namespace {

const char* const kNames[8] = {"A", "a1", "a0", "c1", "c0", "y0", "sigma", "pc"};

double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double normalQuantile(double p) {
  double low = -40, high = 40;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    (normalCdf(middle) < p ? low : high) = middle;
  }
  return (low + high) / 2;
}

struct Intervals {
  double percentile[2];
  double basic[2];
  double corrected[2];
};

Intervals intervalsOf(std::vector<double> values, double estimate) {
  std::sort(values.begin(), values.end());
  Intervals in{};
  in.percentile[0] = sortedQuantile(values, 0.025);
  in.percentile[1] = sortedQuantile(values, 0.975);
  in.basic[0] = estimate * (estimate / in.percentile[1]);
  in.basic[1] = estimate * (estimate / in.percentile[0]);
  const double below = static_cast<double>(std::lower_bound(values.begin(), values.end(), estimate) - values.begin());
  const double equal =
      static_cast<double>(std::upper_bound(values.begin(), values.end(), estimate) - values.begin()) - below;
  const double share = std::clamp((below + equal / 2) / static_cast<double>(values.size()), 0.5 / values.size(),
                                  1 - 0.5 / values.size());
  const double z0 = normalQuantile(share);
  in.corrected[0] = sortedQuantile(values, normalCdf(2 * z0 - 1.959963985));
  in.corrected[1] = sortedQuantile(values, normalCdf(2 * z0 + 1.959963985));
  return in;
}

int summary(const char* file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  // By set, design, bootstrap and parameter: truth, estimates, and the hits
  // of the three intervals.
  struct Row {
    double truth = 0;
    std::vector<double> estimates;
    double hits[3] = {0, 0, 0};
  };
  std::map<std::tuple<std::string, std::string, int, int>, Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string set, series, reactions, bootstrap, dataset, name;
    double truth, estimate, bounds[6];
    if (!(fields >> set >> series >> reactions >> bootstrap >> dataset >> name >> truth >> estimate)) continue;
    for (double& b : bounds) fields >> b;
    int index = 0;
    while (index < 8 && name != kNames[index]) ++index;
    if (index == 8) continue;
    Row& row = rows[{set, series + " x " + reactions, std::atoi(bootstrap.c_str()), index}];
    row.truth = truth;
    row.estimates.push_back(estimate);
    for (int k = 0; k < 3; ++k) row.hits[k] += bounds[2 * k] <= truth && truth <= bounds[2 * k + 1] ? 1 : 0;
  }
  std::printf("| set | design | B | data sets | parameter | truth | bias | RMSE | RMSE %% | percentile | basic (log) | "
              "bias-corrected |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [key, row] : rows) {
    const auto n = static_cast<double>(row.estimates.size());
    double sum = 0, squares = 0;
    for (double e : row.estimates) {
      sum += e - row.truth;
      squares += (e - row.truth) * (e - row.truth);
    }
    std::printf("| %s | %s | %d | %zu | %s | %.4f | %.4f | %.4f | %.2f %% | %.1f %% | %.1f %% | %.1f %% |\n",
                std::get<0>(key).c_str(), std::get<1>(key).c_str(), std::get<2>(key), row.estimates.size(),
                std::get<3>(key) == 1 ? "a1/a0" : std::get<3>(key) == 4 ? "c0/a0" : std::get<3>(key) == 5 ? "y0/a0" : kNames[std::get<3>(key)],
                row.truth, sum / n, std::sqrt(squares / n), 100 * std::sqrt(squares / n) / row.truth,
                100 * row.hits[0] / n, 100 * row.hits[1] / n, 100 * row.hits[2] / n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "summary") == 0) return summary(argv[2]);
  // The method's and the observation's flags, wherever they stand; the rest
  // is positional.
  FitOptions options;
  Observation observation;
  double missing = 0;
  bool freeSigma = false, freePc = false;
  std::vector<char*> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 < argc && (word == "--sigma" || word == "--pc" || word == "--missing" || word == "--free" ||
                       word == "--method" || word == "--intervals")) {
      const std::string value = argv[++i];
      if (word == "--method" && value == "likelihood") options.method = FitMethod::Likelihood;
      if (word == "--intervals" && value == "bootstrap") options.intervals = IntervalMethod::Bootstrap;
      if (word == "--sigma") observation.sigma = std::atof(value.c_str());
      if (word == "--pc") observation.pc = std::atof(value.c_str());
      if (word == "--missing") missing = std::atof(value.c_str());
      if (word == "--free") {
        freeSigma = value.find("sigma") != std::string::npos;
        freePc = value.find("pc") != std::string::npos;
      }
      continue;
    }
    positional.push_back(argv[i]);
  }
  argc = static_cast<int>(positional.size());
  argv = positional.data();
  std::string setName = argc > 1 ? argv[1] : "";
  char suffix[128];
  if (!observation.none() || missing > 0) {
    std::snprintf(suffix, sizeof suffix, "+s%g+pc%g+m%g%s", observation.sigma, observation.pc, missing,
                  freeSigma || freePc ? "+free" : "");
    setName += suffix;
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: fit_recovery [--method likelihood] SET SERIES REACTIONS DATASETS BOOTSTRAP [THREADS [FIRST [FILE]]]\n"
                 "       fit_recovery summary FILE\n");
    return 2;
  }
  ModelParameters truth{5, 1, 1, 0.5, 0.5, 5};
  if (std::strcmp(argv[1], "ridge1") == 0) truth = {1, 2, 1, 2, 1.5, 2};
  if (std::strcmp(argv[1], "ridge2") == 0) truth = {0.5, 5, 1, 6.25, 2.906, 8};
  options.bootstrap = static_cast<std::uint32_t>(std::atoi(argv[5]));
  options.threads = argc > 6 ? static_cast<std::uint32_t>(std::atoi(argv[6])) : 2;
  options.seed = 20261214;
  options.observation = observation;
  options.freeSigma = freeSigma;
  options.freePc = freePc;
  const auto first = argc > 7 ? static_cast<std::uint32_t>(std::atoi(argv[7])) : 0u;
  const Recovery recovery = recoverDataSets(truth, std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]),
                                            static_cast<std::uint32_t>(std::atoi(argv[4])), options, {}, first,
                                            missing);
  std::printf("%-5s %10s %10s %10s %8s %9s %5s\n", "name", "truth", "bias", "rmse", "rmse%", "coverage", "fits");
  for (const RecoveryRow& row : recoveryRows(recovery, options))
    std::printf("%-5s %10.4f %10.4f %10.4f %7.2f%% %8.1f%% %5u\n", row.name.c_str(), row.truth, row.bias, row.rmse,
                100 * row.rmse / row.truth, 100 * row.coverage, row.fits);
  if (argc > 8 && options.bootstrap > 1) {
    std::ofstream out(argv[8], std::ios::app);
    for (std::size_t d = 0; d < recovery.fits.size(); ++d) {
      const FitResult& fit = recovery.fits[d];
      for (int i = 0; i < 6; ++i) {
        if (options.fixed[i]) continue;
        const auto p = static_cast<Parameter>(i);
        std::vector<double> values;
        for (const ModelParameters& r : fit.replicates) values.push_back(r[p]);
        const Intervals in = intervalsOf(values, fit.parameters[p]);
        char text[512];
        std::snprintf(text, sizeof text, "%s %s %s %u %u %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                      setName.c_str(), argv[2], argv[3], options.bootstrap, first + static_cast<unsigned>(d),
                      kNames[i], recovery.truth[p], fit.parameters[p], in.percentile[0], in.percentile[1],
                      in.basic[0], in.basic[1], in.corrected[0], in.corrected[1]);
        out << text;
      }
      // sigma and pc, where free, from the replicates' observations.
      const std::pair<bool, double Observation::*> extras[] = {{freeSigma, &Observation::sigma},
                                                               {freePc, &Observation::pc}};
      for (int e = 0; e < 2; ++e) {
        if (!extras[e].first) continue;
        const auto member = extras[e].second;
        std::vector<double> values;
        for (const Observation& r : fit.replicateObservations) values.push_back(r.*member);
        if (values.empty()) continue;
        const Intervals in = intervalsOf(values, fit.observation.*member);
        char text[512];
        std::snprintf(text, sizeof text, "%s %s %s %u %u %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                      setName.c_str(), argv[2], argv[3], options.bootstrap, first + static_cast<unsigned>(d),
                      kNames[6 + e], observation.*member, fit.observation.*member, in.percentile[0],
                      in.percentile[1], in.basic[0], in.basic[1], in.corrected[0], in.corrected[1]);
        out << text;
      }
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", argv[8]);
      return 1;
    }
  }
}
