// Program entry: the one console object and main.
#include "console.h"
#include "terminal.h"

CConsole BelvrandConsole;

int main() {
  terminal().attach_interactive();
  BelvrandConsole.askconsole = true;
  BelvrandConsole.console();
  return terminal().finish();
}
