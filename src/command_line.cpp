// The --help and --version options, and the usage line for anything else.
#include "command_line.h"

#include <cstring>

#include "standard_streams.h"
#include "standard_terminal.h"
#include "terminal.h"

namespace {

// A macro rather than a constant, because the literal is joined to its neighbours at compile time
// in both the help text and the error line.
#define BELVRAND_USAGE "usage : belvrand [--help | --version]"

// Matches the whole argument, case included: "--versions" and "--Help" are neither option.
bool is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

}  // namespace

int answer_command_line(int argc, char** argv) {
  attach_standard_terminal();
  Terminal& term = terminal();
  // argc counts the program name, so 2 means exactly one argument; "--help --version" gives 3 and
  // falls through to the usage line.
  if (argc == 2 && is(argv[1], "--version")) {
    // BELVRAND_VERSION has to be a string literal for this joining to compile.
    term.put_text("belvrand " BELVRAND_VERSION "\n");
    // The status comes from finishing the output, so a failed write is not reported as success.
    return finish_standard_terminal();
  }
  if (argc == 2 && is(argv[1], "--help")) {
    term.put_text(
        BELVRAND_USAGE
        "\n"
        "Console de commande Belvrand : lit des mots separes par des blancs "
        "sur\n"
        "l'entree standard, chacun une commande, et repond en francais sur "
        "la\n"
        "sortie standard.\n"
        "\n"
        "Commandes :\n"
        "  setmatrix N   regle la duree des boucles de la matrice a N\n"
        "  setpower N    regle la vitesse de calcul du processeur a N\n"
        "  ;-)matrix     lance l'animation de la matrice\n"
        "  >>mot         affiche la transcription des lettres de mot\n"
        "  !             termine la console\n"
        "\n"
        "Options :\n"
        "  --help        affiche cette aide\n"
        "  --version     affiche la version\n"
        "\n"
        "Sous Windows : LISEZMOI.txt (en anglais : README.txt).\n"
        "Le manuel : man belvrand (en francais : man -L fr belvrand)\n");
    return finish_standard_terminal();
  }
  // The arguments are not repeated: the usage stays one line whatever they
  // hold.
  write_standard_error("belvrand: argument inattendu ; " BELVRAND_USAGE "\n");
  // Nothing was put on the terminal on this path, so there is no output to finish.
  return 2;
}
