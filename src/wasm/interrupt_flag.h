// The Ctrl-C flag's type in WebAssembly.
#pragma once

#include <cstdint>

/// Written by the host between the program's own loads (page_imports.h):
/// volatile, so that every frame reads it again from memory.
using InterruptFlag = volatile std::int32_t;
