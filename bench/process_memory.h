#ifndef RTSIM_BENCH_PROCESS_MEMORY_H
#define RTSIM_BENCH_PROCESS_MEMORY_H

#include <fstream>
#include <string>

// A memory figure of this process in MB, from its line `field` ("VmRSS:",
// "VmHWM:") in /proc/self/status; 0 where there is none.
inline double processMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
  return 0;
}

#endif
