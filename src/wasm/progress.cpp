// A run's progress in WebAssembly: the host hears how many frames the run
// will write. It sees the frames themselves in the writes, which begin and end
// with the run, so it counts them there and the program does nothing more.
#include "progress.h"

#include "page_imports.h"

RunProgress::RunProgress(double frames) { belvrand_run_length(frames); }

RunProgress::~RunProgress() = default;

void RunProgress::look(std::uint64_t /*frames*/) {}
