#ifndef RTSIM_APP_RETIRED_THREADS_H
#define RTSIM_APP_RETIRED_THREADS_H

#include <thread>

/// Keeps `thread` (one that ends a retired job: a cancelled fit, a reading
/// given up) until the program ends, and joins it then, so that a window
/// never waits for a job it no longer shows. Safe from any thread.
void keepUntilExit(std::thread thread);

#endif
