// The child-process runner of a WASI test program, which can start none:
// the tests that start the console skip themselves there
// (kCanStartPrograms), and the native test program runs them against the
// WebAssembly console under node. Anything that gets here fails.
#include <gtest/gtest.h>

#include "process.h"

namespace {

ProcessResult no_process(const std::string& path) {
  ADD_FAILURE() << "a WASI program cannot start " << path;
  return {};
}

}  // namespace

ProcessResult run_program(const std::string& path, const std::string&,
                          const ProcessOptions&) {
  return no_process(path);
}

ProcessResult run_belvrand(const std::string&, const ProcessOptions&) {
  return no_process("belvrand");
}
