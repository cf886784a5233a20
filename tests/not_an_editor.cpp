// A shared library built as libedit.so.2 that has none of libedit's
// functions. The terminal tests put its directory first in the dynamic
// loader's path, where the console then finds it instead of libedit.
extern "C" {
int belvrand_not_an_editor = 0;
}
