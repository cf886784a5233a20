// The loader of libedit: dlopen by the library's name, then each function
// looked up by its name.
#include "libedit.h"

#include <dlfcn.h>

#include <cstring>

namespace {

/// Stores the address of `name` in `function`; false when the library has
/// no such symbol.
template <typename Function>
bool look_up(void* library, const char* name, Function* function) {
  void* const address = dlsym(library, name);
  static_assert(sizeof address == sizeof *function,
                "a function's address fits in a data pointer");
  std::memcpy(function, &address, sizeof address);
  return address != nullptr;
}

}  // namespace

bool load_libedit(Libedit* functions) {
  void* const library = dlopen(BELVRAND_LIBEDIT, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  Libedit& edit = *functions;
  // el_wdeletestr is histedit.h's name for el_deletestr, which works on
  // either kind of line.
  const bool found = look_up(library, "el_init", &edit.init) &&
                     look_up(library, "el_end", &edit.end) &&
                     look_up(library, "el_wset", &edit.wset) &&
                     look_up(library, "el_wgets", &edit.wgets) &&
                     look_up(library, "el_wline", &edit.wline) &&
                     look_up(library, "el_cursor", &edit.cursor) &&
                     look_up(library, "el_deletestr", &edit.wdeletestr) &&
                     look_up(library, "el_winsertstr", &edit.winsertstr) &&
                     look_up(library, "el_resize", &edit.resize) &&
                     look_up(library, "history_winit", &edit.history_init) &&
                     look_up(library, "history_wend", &edit.history_end) &&
                     look_up(library, "history_w", &edit.history);
  if (!found) {
    dlclose(library);
    edit = Libedit{};
  }
  return found;
}
