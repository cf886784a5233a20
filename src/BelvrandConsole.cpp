// Program entry: the one console object and main.
#include "console.h"
#include "terminal.h"

CConsole BelvrandConsole;

int main() {
  BelvrandConsole.askconsole = true;
  BelvrandConsole.console();
  return terminal().finish();
}
