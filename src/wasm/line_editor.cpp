// Line editing in WebAssembly: the host edits each line before it reaches
// standard input, as a Windows console does, so the program starts no editor
// of its own.
#include "line_editor.h"

ByteSource* open_line_editor() { return nullptr; }

void close_line_editor() {}
