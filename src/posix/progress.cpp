// A run's progress: not shown yet on this platform.
#include "progress.h"

RunProgress::RunProgress(double /*frames*/) {}

RunProgress::~RunProgress() = default;

void RunProgress::look(std::uint64_t /*frames*/) {}
