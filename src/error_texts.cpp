// The table of error texts: one for each errno value that a read or a write
// of a standard stream can give on any platform the console builds for.
#include "error_texts.h"

#include <cerrno>

namespace {

struct ErrorText {
  int error;
  const char* text;
};

// The errno values by their names, which every platform's C library defines
// with its own numbers: the same failure has the same text everywhere.
const ErrorText kErrorTexts[] = {
    {ENOSPC, "plus de place sur le peripherique"},
    {EPIPE, "tube ferme par son lecteur"},
    {EBADF, "mauvais descripteur de fichier"},
    {EIO, "erreur d'entree-sortie"},
    {EISDIR, "c'est un repertoire"},
    {EACCES, "permission refusee"},
    {EPERM, "operation non permise"},
    {EINVAL, "argument incorrect"},
    {ENOMEM, "memoire insuffisante"},
    {EAGAIN, "operation temporairement impossible"},
    {EFBIG, "fichier trop gros"},
#ifdef EDQUOT  // not in Windows's C runtime, whose streams never give it
    {EDQUOT, "quota de disque depasse"},
#endif
    {ENXIO, "peripherique ou adresse inexistant"},
    {ECONNRESET, "connexion reinitialisee par le correspondant"},
    {ETIMEDOUT, "delai d'attente depasse"},
};

}  // namespace

const char* error_text(int error) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.error == error) return entry.text;
  }
  // Any other number, composed by hand: no formatting library is pulled in.
  static char unknown[32] = "erreur ";
  constexpr int kPrefix = sizeof "erreur " - 1;
  char digits[12];
  int count = 0;
  unsigned magnitude = static_cast<unsigned>(error);
  if (error < 0) magnitude = 0u - magnitude;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char* out = unknown + kPrefix;
  if (error < 0) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return unknown;
}
