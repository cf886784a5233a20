// The texts of the stream and history file errors: the project's own
// French words, by the errno names of the platform the tests are built for.
#include "error_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

namespace {

TEST(ErrorTextTest, EachStreamErrorHasItsFrenchText) {
  const struct Row {
    const char* what;
    int error;
    const char* text;
  } rows[] = {
      {"a full disk", ENOSPC, "plus de place sur le peripherique"},
      {"a pipe whose reader has gone", EPIPE, "tube ferme par son lecteur"},
      {"a closed descriptor", EBADF, "mauvais descripteur de fichier"},
      {"a device that failed", EIO, "erreur d'entree-sortie"},
      {"a directory on standard input", EISDIR, "c'est un repertoire"},
      {"no right to the file", EACCES, "permission refusee"},
      {"an operation refused", EPERM, "operation non permise"},
      {"a bad argument", EINVAL, "argument incorrect"},
      {"no memory", ENOMEM, "memoire insuffisante"},
      {"a descriptor that would block", EAGAIN,
       "operation temporairement impossible"},
      {"past the largest file", EFBIG, "fichier trop gros"},
      {"a device that is not there", ENXIO,
       "peripherique ou adresse inexistant"},
      {"a socket reset by its peer", ECONNRESET,
       "connexion reinitialisee par le correspondant"},
      {"a socket that timed out", ETIMEDOUT, "delai d'attente depasse"},
#ifdef EDQUOT
      {"over the disk quota", EDQUOT, "quota de disque depasse"},
#endif
      {"a history file that is not there", ENOENT,
       "fichier ou repertoire inexistant"},
      {"a history file under a file", ENOTDIR, "n'est pas un repertoire"},
      {"a history file on a read-only disk", EROFS,
       "systeme de fichiers en lecture seule"},
      {"a history file's name too long", ENAMETOOLONG,
       "nom de fichier trop long"},
      {"no descriptor left to the program", EMFILE, "trop de fichiers ouverts"},
      {"no descriptor left to the system", ENFILE,
       "trop de fichiers ouverts sur le systeme"},
#ifdef ELOOP
      {"a loop of symbolic links", ELOOP, "trop de liens symboliques"},
#endif
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(error_text(row.error), row.text) << row.what;
  }
}

TEST(ErrorTextTest, AnyOtherNumberIsSaidWithIt) {
  const struct Row {
    int error;
    const char* text;
  } rows[] = {
      {0, "erreur 0"},
      {4321, "erreur 4321"},
      {INT_MAX, "erreur 2147483647"},
      {-7, "erreur -7"},
      {INT_MIN, "erreur -2147483648"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(error_text(row.error), row.text) << row.error;
  }
}

TEST(ErrorTextTest, EveryTextIsPlainAsciiAndItsOwn) {
  // Every number that any of the platforms gives an errno value.
  std::set<std::string> texts;
  for (int error = 1; error < 256; ++error) {
    const std::string text = error_text(error);
    ASSERT_FALSE(text.empty()) << error;
    for (const char c : text) {
      EXPECT_TRUE(c >= ' ' && c <= '~')
          << error << ": " << text << " holds byte "
          << static_cast<int>(static_cast<unsigned char>(c));
    }
    if (text != "erreur " + std::to_string(error)) {
      EXPECT_TRUE(texts.insert(text).second)
          << error << ": " << text << " is another error's text";
    }
  }
}

}  // namespace
