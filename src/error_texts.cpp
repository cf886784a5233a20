// The table of error texts: one for each errno value that a read or a write
// of a standard stream can give on any platform the console builds for, and
// those that opening, reading or writing the line editor's history file adds.
#include "error_texts.h"

#include <cerrno>

#include "decimal.h"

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
    {ENOENT, "fichier ou repertoire inexistant"},
    {ENOTDIR, "n'est pas un repertoire"},
    {EROFS, "systeme de fichiers en lecture seule"},
    {ENAMETOOLONG, "nom de fichier trop long"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts sur le systeme"},
#ifdef ELOOP
    {ELOOP, "trop de liens symboliques"},
#endif
};

}  // namespace

const char* error_text(int error) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.error == error) return entry.text;
  }
  // Any other number, after the prefix that the array already holds.
  static char unknown[sizeof "erreur " + kDecimalCapacity] = "erreur ";
  char digits[kDecimalCapacity];
  char* const end = digits + sizeof digits;
  char* out = unknown + sizeof "erreur " - 1;
  for (const char* digit = write_decimal(error, end); digit != end;) {
    *out++ = *digit++;
  }
  *out = '\0';
  return unknown;
}
