// The console's fixed answers, as the tests expect them byte for byte.
#pragma once

#include <string>

inline const std::string kBanner =
    "Console de commande Belvrand version Alpha 0.1. Tapez ? pour de "
    "l'aide.\n";
inline const std::string kIncorrect = "Commande incorrecte.\n";
inline const std::string kSetmatrixLines =
    "-----------------------setmatrix------------\n"
    "     veuillez entrez la duree des boucles   \n";
inline const std::string kSetpowerLines =
    "----------------setpower------------\n"
    "  Vitesse de calcul du processeur ? \n";

/// The whole setmatrix dialogue when it ends holding `value`.
inline std::string setmatrix_answer(const std::string& value) {
  return kSetmatrixLines + "Reglage du temps de la matrice a " + value + "\n";
}

/// The whole setpower dialogue when it ends holding `value`.
inline std::string setpower_answer(const std::string& value) {
  return kSetpowerLines + "Processeur regle pour la matrice a " + value + "\n";
}
