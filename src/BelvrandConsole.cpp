// Program entry: the one console object and main.
#include "command_line.h"
#include "console.h"
#include "standard_terminal.h"

CConsole BelvrandConsole;

int main(int argc, char** argv) {
  if (argc > 1) return answer_command_line(argc, argv);
  attach_interactive_terminal();
  BelvrandConsole.askconsole = true;
  BelvrandConsole.console();
  return finish_standard_terminal();
}
