// The history file over the Windows system calls, in a folder of the test's
// own: its place from the environment, the lines read back and appended in
// UTF-8, the cut that replaces the file while another console holds it, and
// the one warning.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "history_file.h"
#include "history_lines.h"
#include "history_store.h"

namespace {

/// A folder of its own under the user's temporary folder, removed with its
/// files and folders (one level deep).
class Folder {
 public:
  Folder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + "belvrand-history-" +
            std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    if (CreateDirectoryA(path_.c_str(), nullptr) == 0) path_.clear();
  }
  ~Folder() {
    if (path_.empty()) return;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = file(found.cFileName);
        if (DeleteFileA(name.c_str()) == 0) RemoveDirectoryA(name.c_str());
      } while (FindNextFileA(search, &found) != 0);
      FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const {
    return path_ + "\\" + name;
  }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out.good();
}

class HistoryFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    reports.clear();
  }

  Lines open(HistoryFile* file, const std::string& path,
             bool make_folders = false) {
    Lines lines;
    file->open(path.c_str(), make_folders, collect_line, &lines);
    return lines;
  }

  Folder folder_;
};

/// The path that the environment names, with BELVRAND_HISTORY set to
/// `named`, or unset when it is nullptr.
std::string path_named(const wchar_t* named, bool* make_folders) {
  SetEnvironmentVariableW(L"BELVRAND_HISTORY", named);
  char* const path = history_path_from_environment(make_folders);
  const std::string result = path == nullptr ? "(none)" : path;
  std::free(path);
  return result;
}

TEST(HistoryPathWindowsTest, FollowsTheEnvironment) {
  const char* local = std::getenv("LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  bool make_folders = false;
  EXPECT_EQ(path_named(nullptr, &make_folders),
            std::string(local) + "\\belvrand\\history");
  EXPECT_TRUE(make_folders);
  EXPECT_EQ(path_named(L"D:\\h\\caf\u00e9", &make_folders),
            "D:\\h\\caf\xc3\xa9")
      << "in UTF-8";
  EXPECT_FALSE(make_folders);
  EXPECT_EQ(path_named(L"", &make_folders), "(none)");
  SetEnvironmentVariableW(L"BELVRAND_HISTORY", nullptr);
}

TEST_F(HistoryFileWindowsTest, MakesItsFoldersAndKeepsTheLinesInUtf8) {
  const std::string path = folder_.file("a\\b\\history");
  HistoryFile file(keep_report);
  EXPECT_EQ(open(&file, path, true), Lines{});
  file.append("setpower 3", 10);
  file.append("setpower 3", 10);
  file.append("caf\xc3\xa9", 5);
  EXPECT_EQ(read_file(path), "setpower 3\ncaf\xc3\xa9\n");
  HistoryFile again(keep_report);
  EXPECT_EQ(open(&again, path), (Lines{"setpower 3", "caf\xc3\xa9"}));
  EXPECT_EQ(reports, Lines{});
}

// The cut puts a new file in the place of the one that another console has
// just appended to, and that console's next line goes to the new file.
TEST_F(HistoryFileWindowsTest,
       TwoConsolesInTurnKeepEachOthersLinesThroughCuts) {
  const std::string path = folder_.file("history");
  const int full = kHistoryLines + kHistorySlack;
  ASSERT_TRUE(write_file(path, text_of(numbered(1, full - 5))));
  HistoryFile first(keep_report);
  HistoryFile second(keep_report);
  open(&first, path);
  open(&second, path);
  std::string all = text_of(numbered(1, full - 5));
  for (int n = 0; n < 3 * kHistorySlack; ++n) {
    const std::string a = "setpower " + std::to_string(2 * n);
    const std::string b = "setpower " + std::to_string(2 * n + 1);
    first.append(a.data(), a.size());
    second.append(b.data(), b.size());
    all += a + "\n" + b + "\n";
  }
  const std::string text = read_file(path);
  ASSERT_GE(text.size(), 1000u);
  EXPECT_TRUE(all.size() >= text.size() &&
              all.compare(all.size() - text.size(), text.size(), text) == 0)
      << "the file is not the newest lines of both";
  // Each console counts the lines that it knows of: the other's may take the
  // file past the slack, up to a slack more, before its next cut.
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'),
            kHistoryLines + 2 * kHistorySlack + 2);
  EXPECT_EQ(reports, Lines{});
}

TEST_F(HistoryFileWindowsTest, IsCutToTheNewestLinesAtStart) {
  const std::string path = folder_.file("history");
  const int full = kHistoryLines + kHistorySlack;
  ASSERT_TRUE(write_file(path, text_of(numbered(1, full + 1))));
  HistoryFile file(keep_report);
  const Lines lines = open(&file, path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kHistoryLines));
  EXPECT_EQ(read_file(path),
            text_of(numbered(full + 2 - kHistoryLines, full + 1)));
  EXPECT_EQ(reports, Lines{});
}

TEST_F(HistoryFileWindowsTest, SaysOnceWhyItCannotReadOrWrite) {
  const std::string plain = folder_.file("plain");
  ASSERT_TRUE(write_file(plain, "not a folder\n"));
  ASSERT_NE(CreateDirectoryA(folder_.file("folder").c_str(), nullptr), 0);
  const std::string read_only = folder_.file("read-only");
  ASSERT_TRUE(write_file(read_only, text_of(numbered(1, 2 * kHistoryLines))));
  ASSERT_NE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const struct Row {
    const char* what;
    std::string path;
    std::string report;
    std::size_t given_back;
  } rows[] = {
      {"a folder", folder_.file("folder"),
       "belvrand: lecture impossible de l'historique " +
           folder_.file("folder") + " : c'est un repertoire\n",
       0},
      {"a file under a file", plain + "\\history",
       "belvrand: lecture impossible de l'historique " + plain +
           "\\history : n'est pas un repertoire\n",
       0},
      {"a missing folder", folder_.file("none\\history"),
       "belvrand: ecriture impossible dans l'historique " +
           folder_.file("none\\history") +
           " : fichier ou repertoire inexistant\n",
       0},
      {"a file that may be read, not written: never cut", read_only,
       "belvrand: ecriture impossible dans l'historique " + read_only +
           " : permission refusee\n",
       static_cast<std::size_t>(kHistoryLines)},
  };
  // Under wine, run by root, a read-only file can be written all the same.
  const HANDLE writer = CreateFileA(read_only.c_str(), GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  const bool read_only_holds = writer == INVALID_HANDLE_VALUE;
  if (!read_only_holds) CloseHandle(writer);
  for (const Row& row : rows) {
    if (row.path == read_only && !read_only_holds) {
      std::cout << "[   SKIP   ] " << row.what
                << ": this user writes a read-only file\n";
      continue;
    }
    reports.clear();
    HistoryFile file(keep_report);
    EXPECT_EQ(open(&file, row.path).size(), row.given_back) << row.what;
    for (const char* line : {"setpower 1", "setpower 2", "!"}) {
      file.append(line, std::char_traits<char>::length(line));
    }
    EXPECT_EQ(reports, Lines{row.report}) << row.what;
  }
  if (read_only_holds) {
    EXPECT_TRUE(read_file(read_only) ==
                text_of(numbered(1, 2 * kHistoryLines)));
  }
  SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
