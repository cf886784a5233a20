// The command loop, its dispatch and the two settings dialogues.
#include "console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "standard_terminal.h"
#include "terminal.h"

namespace {

/// What command_extent() answers.
int farthest_command_end = 0;

/// True when `word` holds the characters of `text` from `position` on. Only
/// those positions are compared; the word's zero byte never matches a
/// character, so stale bytes past it cannot make a match.
template <std::size_t N>
bool holds(const signed char* word, std::size_t position,
           const char (&text)[N]) {
  return std::memcmp(word + position, text, N - 1) == 0;
}

/// Prints the dialogue's two lines, reads the entry into `setting` and
/// confirms the value it now holds.
template <std::size_t A, std::size_t B>
void run_setting_dialogue(Terminal& term, const char (&lines)[A],
                          const char (&confirmation)[B],
                          std::int32_t* setting) {
  term.put_text(lines);
  term.read_entry(setting);
  term.put_text(confirmation);
  term.put_int(*setting);
  term.put('\n');
}

}  // namespace

int command_extent() { return farthest_command_end; }

void CConsole::console() {
  Terminal& term = terminal();
  do {
    quit = false;
    if (askconsole) {
      term.put_text(
          "Console de commande Belvrand version Alpha 0.1. "
          "Tapez ? pour de l'aide.\n");
      askconsole = false;
    }
    const std::size_t length = term.read_word(ordre, sizeof ordre);
    if (length == 0) return;
    farthest_command_end =
        std::max(farthest_command_end, static_cast<int>(length) + 1);
    switch (ordre[0]) {
      case '!':
        quit = true;
        break;
      case ';':
        if (holds(ordre, 1, "-)matrix")) matrix();
        break;
      case '>':
        if (ordre[1] == '>') letter();
        break;
      case 's':
        if (!holds(ordre, 1, "et")) break;
        if (holds(ordre, 3, "matrix")) {
          run_setting_dialogue(term,
                               "-----------------------setmatrix------------\n"
                               "     veuillez entrez la duree des boucles   \n",
                               "Reglage du temps de la matrice a ",
                               &matrixtime);
        }
        if (holds(ordre, 3, "power")) {
          run_setting_dialogue(term,
                               "----------------setpower------------\n"
                               "  Vitesse de calcul du processeur ? \n",
                               "Processeur regle pour la matrice a ",
                               &processorspeed);
        }
        break;
      default:
        term.put_text("Commande incorrecte.\n");
        break;
    }
  } while (!quit && !term.output_failed());
}
