// The command line: --help and --version answered, every other argument
// refused before anything is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

// Runs the built program with a command line and checks its standard output, standard error and
// exit status. The refusal and normal-answer tests also feed it a script on standard input, so a
// run that wrongly started the console would show up as extra output. The exit status separates
// the outcomes: 0 for an answer, 1 for one that could not be written, 2 for refused arguments.
const std::string kUsage = "usage : belvrand [--help | --version]";

// A script that would print the banner and a dialogue if it were read.
const std::string kScript = "setmatrix 5 ;-)matrix !\n";

TEST(CommandLineTest, VersionAndHelpGoToStandardOutput) {
  ProcessOptions options;
  options.arguments = {"--version"};
  ProcessResult result = run_belvrand(kScript, options);
  EXPECT_EQ(result.out, "belvrand " BELVRAND_VERSION "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);

  options.arguments = {"--help"};
  result = run_belvrand(kScript, options);
  // Searching backwards from position 0 can match only at position 0, so this checks that the help
  // starts with the usage line.
  EXPECT_EQ(result.out.rfind(kUsage + "\n", 0), 0u) << result.out;
  // What the console is, where it reads, its command words, its manual.
  for (const char* part :
       {"Console de commande Belvrand", "entree standard", "setmatrix N",
        "setpower N", ";-)matrix", ">>mot", "!  ", "LISEZMOI.txt"}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part;
  }
  // Its last line names both manual pages.
  const std::string last_line =
      "Le manuel : man belvrand (en francais : man -L fr belvrand)\n";
  // Has to stop the test on failure: with a shorter output the subtraction below would wrap around
  // and substr() would throw.
  ASSERT_GE(result.out.size(), last_line.size());
  EXPECT_EQ(result.out.substr(result.out.size() - last_line.size()), last_line);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(CommandLineTest, AnswerThatCannotBeWrittenFails) {
  for (const char* option : {"--version", "--help"}) {
    ProcessOptions options;
    // Each write to this Linux device fails with ENOSPC, which gives the disk-full wording below.
    options.stdout_path = "/dev/full";
    options.arguments = {option};
    const ProcessResult result = run_belvrand("", options);
    EXPECT_EQ(result.exit_code, 1) << option;
    EXPECT_EQ(result.err,
              "belvrand: ecriture impossible sur la sortie standard : "
              "plus de place sur le peripherique\n")
        << option;
  }
}

TEST(CommandLineTest, AnyOtherArgumentGivesTheUsageAndReadsNothing) {
  // An option counts only when spelled exactly and given alone, so even an empty second argument
  // is refused.
  const std::vector<std::vector<std::string>> refused = {
      {"-v"},          {"-h"},
      {"--Version"},   {"--versions"},
      {"--"},          {""},
      {"setmatrix"},   {"--version", "--help"},
      {"--help", "x"}, {"--version", ""},
      {"line\nbreak"},
  };
  for (const std::vector<std::string>& arguments : refused) {
    std::string tag;
    // The brackets keep an empty argument visible in a failure message: "--version" followed by ""
    // becomes "[--version][]".
    for (const std::string& argument : arguments) tag += "[" + argument + "]";
    ProcessOptions options;
    options.arguments = arguments;
    const ProcessResult result = run_belvrand(kScript, options);
    EXPECT_EQ(result.out, "") << tag << ": no banner, no answer";
    EXPECT_EQ(result.exit_code, 2) << tag;
    EXPECT_EQ(result.err, "belvrand: argument inattendu ; " + kUsage + "\n")
        << tag << ": one line, the same bytes on every platform";
  }
}

}  // namespace
