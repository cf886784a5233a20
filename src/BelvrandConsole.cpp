// Program entry: the one console object and main.
#include "command_line.h"
#include "console.h"
#include "terminal.h"

CConsole BelvrandConsole;

int main(int argc, char** argv) {
  if (argc > 1) return answer_command_line(argc, argv);
  terminal().attach_interactive();
  BelvrandConsole.askconsole = true;
  BelvrandConsole.console();
  return terminal().finish();
}
