// The one function of the C++ runtime that the program's code refers to,
// so that the program links the C library alone. The compiler names it in
// the table of a class with a pure virtual function, for a call made to one
// while an object is being built or destroyed; the program never makes one.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>

extern "C" void __cxa_pure_virtual() {
  static const char message[] =
      "belvrand: appel d'une fonction virtuelle pure\n";
  const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  static_cast<void>(written);
  std::abort();
}
