// The terminal on the standard streams: the one object of terminal.h, its
// attachment as the program starts, and the line that says why a stream
// failed.
#include "standard_terminal.h"

#include "error_texts.h"
#include "interrupt.h"
#include "line_editor.h"
#include "standard_streams.h"
#include "terminal.h"

namespace {

StandardInput input;
StandardOutput output;

/// Copies `text` to `out` up to `end` (exclusive) and returns where it ended.
char* append_text(char* out, char* end, const char* text) {
  while (out != end && *text != '\0') *out++ = *text++;
  return out;
}

/// Writes "belvrand: <what> : <reason>\n" to standard error in one piece,
/// composed in a buffer that holds any message and error text the program
/// has; a longer one would be cut, its line end kept.
void report_failure(const char* what, int error) {
  char line[512];
  char* const end = line + sizeof line - 2;
  char* out = append_text(line, end, "belvrand: ");
  out = append_text(out, end, what);
  out = append_text(out, end, " : ");
  out = append_text(out, end, error_text(error));
  *out++ = '\n';
  *out = '\0';
  write_standard_error(line);
}

}  // namespace

Terminal standard_terminal(&input, &output);

void attach_standard_terminal() { standard_terminal.attach(&input, &output); }

void attach_interactive_terminal() {
  ByteSource* source = &input;
  // A script on standard input is read as it comes and Ctrl-C ends it like
  // any filter. This is the one terminal check on that path.
  if (standard_input_is_interactive()) {
    catch_interrupts();
    if (ByteSource* editor = open_line_editor()) source = editor;
  }
  standard_terminal.attach(source, &output);
}

int finish_standard_terminal() {
  standard_terminal.flush();
  close_line_editor();
  if (const int error = standard_terminal.output_error()) {
    report_failure("ecriture impossible sur la sortie standard", error);
    return 1;
  }
  if (const int error = standard_terminal.input_error()) {
    report_failure("lecture impossible sur l'entree standard", error);
    return 1;
  }
  return 0;
}
