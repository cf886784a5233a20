// How the tests start a program of this build: directly, or through the
// emulator that runs the target's programs in a cross build.
#pragma once

#include <string>
#include <vector>

/// True when the programs of this build run under an emulator.
#ifdef BELVRAND_EMULATOR
inline constexpr bool kUnderEmulator = true;
#else
inline constexpr bool kUnderEmulator = false;
#endif

/// True when the program under test is the WebAssembly build, started as
/// node belvrand.mjs: node is then its emulator.
#ifdef BELVRAND_UNDER_NODE
inline constexpr bool kUnderNode = true;
#else
inline constexpr bool kUnderNode = false;
#endif

/// The words that run the program at `path`: the emulator's command, if any,
/// then the path.
inline std::vector<std::string> program_command(const std::string& path) {
#ifdef BELVRAND_EMULATOR
  std::vector<std::string> command = {BELVRAND_EMULATOR};
#else
  std::vector<std::string> command;
#endif
  command.push_back(path);
  return command;
}
