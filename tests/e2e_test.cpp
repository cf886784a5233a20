// The built console as a process: exact output bytes, exit status, faults.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>

#include "answers.h"
#include "console.h"
#include "emulator.h"
#include "memory_streams.h"
#include "process.h"

namespace {

TEST(EndToEndTest, PrintsExactBytesAndExitsZero) {
  struct Row {
    const char* what;
    std::string input;
    std::string output;  // after the banner
  } rows[] = {
      {"banner alone", "!\n", ""},
      {"empty input", "", ""},
      {"end of input without quit", "?", kIncorrect},
      {"quit word with a tail", "!stop\n?\n", ""},
      {"near misses are silent",
       "s\nset\nsett\n;\n;-)\n;-)matri\n>\nsetpowe\nsetmower\n!\n", ""},
      {"question mark, digit and capital", "?\n1\nA\n!\n",
       kIncorrect + kIncorrect + kIncorrect},
      {"both dialogues", "setmatrix\n010\nsetpower\n0x10\n!\n",
       setmatrix_answer("8") + setpower_answer("16")},
      {"negative entry on the same line", "setmatrix -5 !",
       setmatrix_answer("-5")},
      {"carriage returns are whitespace", "setpower\r\n7\r\n!\r\n",
       setpower_answer("7")},
      {"failed entry gives its characters back", "setmatrix 0xg\n!\n",
       setmatrix_answer("0") + kIncorrect},
      {"input ends inside a dialogue", "setmatrix 3\nsetmatrix",
       setmatrix_answer("3") + setmatrix_answer("3")},
      {"digits run to the end of input", "setpower 12", setpower_answer("12")},
      {"matrix without settings", ";-)matrix\n!\n", "\n"},
      {"matrix refused without a positive speed",
       "setmatrix 4 ;-)matrix ?\n!\n",
       setmatrix_answer("4") +
           "Animation impossible : la vitesse de calcul doit etre positive.\n" +
           kIncorrect},
      {"byte 0x1A is a word, not the end of input", "\x1a ?\n!\n",
       kIncorrect + kIncorrect},
      {"NUL and high bytes are words", std::string("\0 \x80\xff \x7f !", 8),
       kIncorrect + kIncorrect + kIncorrect},
  };
  for (const Row& row : rows) {
    const ProcessResult result = run_belvrand(row.input);
    EXPECT_EQ(result.out, kBanner + row.output) << row.what;
    EXPECT_EQ(result.exit_code, 0) << row.what;
    EXPECT_EQ(result.err, "") << row.what;
  }
}

TEST(EndToEndTest, AnswersArriveBeforeTheNextLineIsTyped) {
  ChildProcess console(BELVRAND_BINARY);
  ASSERT_TRUE(console.started());
  const auto read_until = [&console](const std::string& expected) {
    return console.read_output(expected.size(), std::chrono::seconds(10));
  };
  EXPECT_EQ(read_until(kBanner), kBanner);
  ASSERT_TRUE(console.write_input("setmatrix\n"));
  EXPECT_EQ(read_until(kSetmatrixLines), kSetmatrixLines);
  EXPECT_EQ(console.read_output_until_silent(std::chrono::milliseconds(50)), "")
      << "nothing before the number";
  ASSERT_TRUE(console.write_input("7\n"));
  const std::string confirmation = "Reglage du temps de la matrice a 7\n";
  EXPECT_EQ(read_until(confirmation), confirmation);
  ASSERT_TRUE(console.write_input("bonjour\n"));
  EXPECT_EQ(read_until(kIncorrect), kIncorrect);
  ASSERT_TRUE(console.write_input("!\n"));
  EXPECT_EQ(console.read_output_until_silent(std::chrono::seconds(2)), "");
  console.close_input();
  ProcessResult result;
  ASSERT_TRUE(console.wait_exit(std::chrono::seconds(20), &result));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(EndToEndTest, WriteFailuresAreReportedWithNonZeroStatus) {
  // The reason is the project's own text for the failure, the same words on
  // every platform.
  const std::string prefix =
      "belvrand: ecriture impossible sur la sortie standard : ";
  ProcessOptions full_disk;
  full_disk.stdout_path = "/dev/full";
  ProcessOptions no_output;
  no_output.without_stdout = true;
  const struct Row {
    const char* what;
    ProcessOptions options;
    std::string reason;
  } rows[] = {
      {"full disk", full_disk, "plus de place sur le peripherique"},
      // A missing standard output is a failed write.
      {"no standard output", no_output, "mauvais descripteur de fichier"},
  };
  for (const Row& row : rows) {
    if (row.options.without_stdout && kUnderNode) {
      // node opens /dev/null on a closed standard stream before it runs
      // any script.
      continue;
    }
    if (row.options.stdout_path != nullptr &&
        !host_file_writable(row.options.stdout_path)) {
      ADD_FAILURE() << row.what << ": " << row.options.stdout_path
                    << " cannot be opened";
      continue;
    }
    const ProcessResult result = run_belvrand("? !", row.options);
    EXPECT_EQ(result.exit_code, 1) << row.what;
    EXPECT_EQ(result.err, prefix + row.reason + "\n") << row.what;
    EXPECT_EQ(result.out, "") << row.what;
  }
}

TEST(EndToEndTest, ClosedPipeStopsALongRunWhenSigpipeIsIgnored) {
  ProcessOptions options;
  options.ignore_sigpipe = true;
  ChildProcess console(BELVRAND_BINARY, options);
  ASSERT_TRUE(console.started());
  ASSERT_TRUE(
      console.write_input("setmatrix 2147483647 setpower 1 ;-)matrix !"));
  console.close_input();
  ASSERT_TRUE(console.skip_output(1u << 20));
  console.close_output();
  // A run of 2147483647 frames would take minutes: it has to stop at once.
  // The bound is generous for a loaded machine; it catches a run that goes on.
  ProcessResult result;
  ASSERT_TRUE(console.wait_exit(std::chrono::seconds(20), &result))
      << "the console kept running after its reader left";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(console.read_error(),
            "belvrand: ecriture impossible sur la sortie standard : "
            "tube ferme par son lecteur\n");
}

TEST(EndToEndTest, CtrlCEndsAScriptedRunAsItWouldAnyFilter) {
  // With standard input a pipe, SIGINT keeps its default action.
  ChildProcess console(BELVRAND_BINARY);
  ASSERT_TRUE(console.started());
  ASSERT_TRUE(
      console.write_input("setmatrix 2147483647 setpower 1 ;-)matrix !"));
  // Frames arriving means the run has started, long after any start-up.
  ASSERT_TRUE(console.skip_output(1u << 20));
  if (!console.interrupt()) {
    GTEST_SKIP() << "no signals here; Ctrl-C at a console is tested in tmux";
  }
  ProcessResult result;
  ASSERT_TRUE(console.wait_exit(std::chrono::seconds(20), &result))
      << "the console kept running after SIGINT";
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_EQ(result.signal, SIGINT);
}

/// Appends `count` random bytes that are not whitespace: one word.
void append_word_bytes(std::mt19937& random, std::size_t count,
                       std::string* out) {
  while (count > 0) {
    const char byte = static_cast<char>(random());
    const unsigned char code = static_cast<unsigned char>(byte);
    if (code == ' ' || (code >= '\t' && code <= '\r')) continue;
    out->push_back(byte);
    --count;
  }
}

/// A session of random words from the command vocabulary and around it:
/// settings with entries of every form, runs, >> words, long and raw words,
/// separated by every kind of whitespace, ending with "!" or not. Every run
/// sets both settings first: an entry may have left the length near 2^31.
std::string generated_session(std::mt19937& random) {
  static const char* const kWords[] = {
      "setmatrix", "setpower", "?",  "s",  "set",     "setmatri", "setpowers",
      ";-)matri",  ";-)",      ">",  ">>", "bonjour", "A",        "1",
      "\x1a",      "\xff",     ";x", "sx", ">x"};
  static const char* const kEntries[] = {"0",
                                         "1",
                                         "7",
                                         "-3",
                                         "+12",
                                         "0x1A",
                                         "0X1f",
                                         "010",
                                         "09",
                                         "0x",
                                         "-",
                                         "+",
                                         "x",
                                         "2147483648",
                                         "-2147483649",
                                         "99999999999999999999",
                                         "0xffffffffff",
                                         "000000000000000000001",
                                         "123abc",
                                         "0000000000001234567",
                                         "-0x0000000000fffff",
                                         "-0x10"};
  static const char* const kSpaces[] = {" ",  "\n", "\t", "\r\n",
                                        "  ", "\v", "\f", " \n\t"};
  const auto pick = [&random](auto& list) -> const char* {
    return list[random() % (sizeof list / sizeof list[0])];
  };
  std::string session;
  const int words = 5 + static_cast<int>(random() % 60);
  for (int i = 0; i < words; ++i) {
    switch (random() % 8) {
      case 0:  // a setting, its entry maybe on a later line
        session += random() % 2 ? "setmatrix" : "setpower";
        session += pick(kSpaces);
        session +=
            random() % 3 ? std::to_string(random() % 300) : pick(kEntries);
        break;
      case 1:
        session += "setmatrix " + std::to_string(random() % 400) +
                   " setpower " + std::to_string(int(random() % 6) - 1) +
                   (random() % 2 ? " ;-)matrix" : " ;-)matrix2");
        break;
      case 2:
        session += ">>";
        append_word_bytes(random, random() % 40, &session);
        break;
      case 3:  // a word past the buffer's 255 characters, or near them
        session += random() % 2 ? ">>" : "s";
        append_word_bytes(random, 200 + random() % 400, &session);
        break;
      case 4:
        append_word_bytes(random, 1 + random() % 12, &session);
        break;
      case 5:
        session += pick(kEntries);
        break;
      default:
        session += pick(kWords);
        break;
    }
    session += pick(kSpaces);
  }
  if (random() % 2) session += "!";
  return session;
}

TEST(EndToEndTest, GeneratedSessionsMatchTheConsoleInMemory) {
  // The console under test (this build's, or the WebAssembly build under
  // node) against the same sessions run in this test program's memory.
  std::mt19937 random(20261223);
  const auto expected_output = [](const std::string& session) {
    CConsole console{};
    return run_console(&console, session);
  };
  for (int i = 0; i < 80; ++i) {
    const std::string session = generated_session(random);
    const ProcessResult result = run_belvrand(session);
    ASSERT_EQ(result.out, expected_output(session)) << "session " << i;
    ASSERT_EQ(result.exit_code, 0) << "session " << i;
    ASSERT_EQ(result.err, "") << "session " << i;
  }
  // The same in pieces of 1 to 16 bytes, each one left to be read alone.
  for (int i = 0; i < 6; ++i) {
    const std::string session = generated_session(random);
    ChildProcess console(BELVRAND_BINARY);
    ASSERT_TRUE(console.started());
    std::string output;
    for (std::size_t at = 0; at < session.size();) {
      const std::size_t piece = 1 + random() % 16;
      if (!console.write_input(session.substr(at, piece))) break;
      at += piece;
      output += console.read_output_until_silent(std::chrono::milliseconds(1));
    }
    console.close_input();
    output += console.read_output(std::string::npos, std::chrono::seconds(60));
    ProcessResult result;
    ASSERT_TRUE(console.wait_exit(std::chrono::seconds(20), &result));
    ASSERT_EQ(output, expected_output(session)) << "session in pieces " << i;
    ASSERT_EQ(result.exit_code, 0) << "session in pieces " << i;
  }
}

// Peak resident memory stays small whatever the input. Sanitizer runtimes
// reserve far more than the program, so the bound is checked without them.
// `not_counted_kib` is taken off the peak first.
void expect_small_memory(const ProcessResult& result, long not_counted_kib,
                         const char* what) {
#ifndef BELVRAND_SANITIZED
  EXPECT_LT(result.peak_rss_kib - not_counted_kib, 8 * 1024) << what;
#else
  (void)result;
  (void)not_counted_kib;
  (void)what;
#endif
}

TEST(EndToEndTest, HugeAndHostileInputNeitherCrashesNorGrows) {
  std::mt19937 random(20261222);
  std::string noise(50 << 20, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(random());
    if (byte == '!') byte = '?';  // keep the run going to the end
  }
  struct Row {
    const char* what;
    std::string input;
  } rows[] = {
      {"20 MB word", "s" + std::string(20 << 20, 'x') + " ?"},
      {"50 MB of random bytes", noise},
      {"long matrix run", "setmatrix 200000 setpower 1 ;-)matrix"},
  };
  // The last answer tells the console is waiting for input: its memory
  // peak is read then.
  const std::string last_answer = "Processeur regle pour la matrice a 424242\n";
  ProcessOptions options;
  options.measure_memory_after = last_answer.c_str();
  // Under an emulator the peak is the emulator's, and most of it is the
  // emulator itself: what it holds for the shortest script is not counted.
  const long emulator_kib =
      programs_are_emulated()
          ? run_belvrand("setpower 424242\n", options).peak_rss_kib
          : 0;
  for (const Row& row : rows) {
    const ProcessResult result =
        run_belvrand(row.input + "\nsetpower 424242\n", options);
    EXPECT_EQ(result.exit_code, 0) << row.what;
    EXPECT_EQ(result.out.compare(0, kBanner.size(), kBanner), 0) << row.what;
    EXPECT_GT(result.peak_rss_kib, 0) << row.what;
    expect_small_memory(result, emulator_kib, row.what);
  }
}

}  // namespace
