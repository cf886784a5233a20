// The history file's rules, the same on every platform: which lines are kept
// and given back, how many, when the file is cut and how its bytes are read.
// The system calls are history_store.h's.
#include "history_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "blank.h"
#include "error_texts.h"
#include "history_store.h"

namespace {

/// The most bytes read from the end of a file: every line that it gives
/// back, as long as the longest, and the slack.
constexpr std::size_t kReadLimit =
    (kHistoryLines + kHistorySlack) * (kLongestHistoryLine + 1);

/// Whether a line of the file is one that Up would have kept.
bool keeps_line(const char* line, std::size_t size) {
  return size > 0 && size <= kLongestHistoryLine &&
         std::memchr(line, '\0', size) == nullptr &&
         std::memchr(line, '\n', size) == nullptr &&
         !std::all_of(line, line + size, is_blank<char>);
}

// ---------------------------------------------------------------------------
// The lines of a file's text.

struct Span {
  std::size_t begin;
  std::size_t size;
};

/// The newest kHistoryLines lines of a text that Up would recall, as a ring.
struct Kept {
  Span spans[kHistoryLines];
  int first = 0;
  int count = 0;
  long lines = 0;  // every line of the text, kept or not

  const Span& at(int index) const {
    return spans[(first + index) % kHistoryLines];
  }

  void add(const Span& span) {
    if (count < kHistoryLines) {
      spans[(first + count++) % kHistoryLines] = span;
    } else {
      spans[first] = span;
      first = (first + 1) % kHistoryLines;
    }
  }
};

/// Finds the lines of `text` (`size` bytes, starting at a line's start),
/// the last one with or without its line end.
void find_lines(const char* text, std::size_t size, Kept* kept) {
  for (std::size_t begin = 0; begin < size;) {
    const void* const end = std::memchr(text + begin, '\n', size - begin);
    const std::size_t line_size =
        end != nullptr ? static_cast<std::size_t>(
                             static_cast<const char*>(end) - (text + begin))
                       : size - begin;
    ++kept->lines;
    const char* const line = text + begin;
    const bool repeat =
        kept->count > 0 && kept->at(kept->count - 1).size == line_size &&
        std::memcmp(text + kept->at(kept->count - 1).begin, line, line_size) ==
            0;
    if (keeps_line(line, line_size) && !repeat) kept->add({begin, line_size});
    begin += line_size + 1;
  }
}

/// The last bytes of a regular file: at most kReadLimit, from the start of
/// a line.
struct Tail {
  char* text = nullptr;
  std::size_t size = 0;
  bool whole = true;  // the file from its first byte
  int error = 0;
};

Tail read_tail(const StoredHistory& file) {
  Tail tail;
  std::size_t size = 0;
  tail.error = file.size(&size);
  if (tail.error != 0) return tail;
  const std::size_t start = size > kReadLimit ? size - kReadLimit : 0;
  tail.whole = start == 0;
  tail.text =
      static_cast<char*>(std::malloc(std::max<std::size_t>(size - start, 1)));
  if (tail.text == nullptr) {
    tail.error = ENOMEM;
    return tail;
  }
  while (tail.size < size - start) {
    std::size_t got = 0;
    tail.error = file.read_at(start + tail.size, tail.text + tail.size,
                              size - start - tail.size, &got);
    if (tail.error != 0 || got == 0) break;
    tail.size += got;
  }
  if (!tail.whole) {
    // The bytes before the first line end are the end of a line cut short.
    const void* const end = std::memchr(tail.text, '\n', tail.size);
    const std::size_t skipped =
        end != nullptr ? static_cast<std::size_t>(
                             static_cast<const char*>(end) - tail.text) +
                             1
                       : tail.size;
    std::memmove(tail.text, tail.text + skipped, tail.size - skipped);
    tail.size -= skipped;
  }
  return tail;
}

/// Puts a file of the kept lines of `text` in the place of the one that
/// `path` names; 0 or the errno value of the failure, which leaves the old
/// file as it was.
int cut(StoredHistory* file, const char* path, const char* text,
        const Kept& kept) {
  std::size_t size = 0;
  for (int i = 0; i < kept.count; ++i) size += kept.at(i).size + 1;
  char* const lines =
      static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
  if (lines == nullptr) return ENOMEM;
  char* out = lines;
  for (int i = 0; i < kept.count; ++i) {
    std::memcpy(out, text + kept.at(i).begin, kept.at(i).size);
    out += kept.at(i).size;
    *out++ = '\n';
  }
  const int error = file->replace(path, lines, size);
  std::free(lines);
  return error;
}

}  // namespace

char* joined(const char* text, const char* tail) {
  const std::size_t size = std::strlen(text);
  const std::size_t tail_size = std::strlen(tail);
  char* const path = static_cast<char*>(std::malloc(size + tail_size + 1));
  if (path == nullptr) return nullptr;
  std::memcpy(path, text, size);
  std::memcpy(path + size, tail, tail_size + 1);
  return path;
}

// ---------------------------------------------------------------------------

void HistoryFile::open_named_by_environment(HistoryLineSink sink,
                                            void* context) {
  bool make_folders = false;
  char* const path = history_path_from_environment(&make_folders);
  if (path == nullptr) return;
  open(path, make_folders, sink, context);
  std::free(path);
}

void HistoryFile::open(const char* path, bool make_folders,
                       HistoryLineSink sink, void* context) {
  close();
  path_ = joined(path, "");
  if (path_ == nullptr) return;
  if (make_folders) make_history_folders(path_);
  read(sink, context);
}

void HistoryFile::close() {
  std::free(path_);
  path_ = nullptr;
  reported_ = needs_line_end_ = false;
  lines_ = 0;
  newest_size_ = 0;
}

void HistoryFile::read(HistoryLineSink sink, void* context) {
  StoredHistory file;
  const int opened = file.open(path_);
  if (opened != 0) {
    if (opened != ENOENT) report(Doing::kReading, opened);
    return;
  }
  StoredKind kind = StoredKind::kOther;
  if (const int error = file.kind(&kind)) return report(Doing::kReading, error);
  if (kind != StoredKind::kRegular) {
    // A device or a pipe holds no lines to read back.
    if (kind == StoredKind::kFolder) report(Doing::kReading, EISDIR);
    return;
  }
  Tail tail = read_tail(file);
  Kept* const kept = static_cast<Kept*>(std::malloc(sizeof(Kept)));
  if (tail.error != 0 || kept == nullptr) {
    report(Doing::kReading, tail.error != 0 ? tail.error : ENOMEM);
  } else {
    *kept = Kept{};
    find_lines(tail.text, tail.size, kept);
    if (sink != nullptr) {
      for (int i = 0; i < kept->count; ++i) {
        sink(context, tail.text + kept->at(i).begin, kept->at(i).size);
      }
      if (kept->count > 0) {
        const Span& newest = kept->at(kept->count - 1);
        std::memcpy(newest_, tail.text + newest.begin, newest.size);
        newest_size_ = newest.size;
      }
    }
    needs_line_end_ = tail.size > 0 && tail.text[tail.size - 1] != '\n';
    lines_ = kept->lines;
    if (!tail.whole || lines_ > kHistoryLines + kHistorySlack) {
      // Without the lock another console could append a line that the
      // cut would lose: that file waits for a later cut.
      const bool cuts = file.locked() && file.writable();
      const int error = cuts ? cut(&file, path_, tail.text, *kept) : 0;
      if (cuts && error == 0) {
        lines_ = kept->count;
        needs_line_end_ = false;
      } else {
        report(Doing::kWriting, error);
        lines_ = kHistoryLines;  // tried again kHistorySlack lines later
      }
    }
  }
  std::free(kept);
  std::free(tail.text);
}  // the file closed, and with it the lock

void HistoryFile::append(const char* line, std::size_t size) {
  if (path_ == nullptr || !keeps_line(line, size) ||
      (size == newest_size_ && std::memcmp(line, newest_, size) == 0)) {
    return;
  }
  std::memcpy(newest_, line, size);
  newest_size_ = size;
  // A line end first when the file ends in the middle of a line, so that
  // the line stands alone.
  char* const bytes = static_cast<char*>(std::malloc(size + 2));
  if (bytes == nullptr) return report(Doing::kWriting, ENOMEM);
  std::size_t length = 0;
  if (needs_line_end_) bytes[length++] = '\n';
  std::memcpy(bytes + length, line, size);
  length += size;
  bytes[length++] = '\n';
  const int error = append_to_history(path_, bytes, length);
  std::free(bytes);
  if (error != 0) return report(Doing::kWriting, error);
  needs_line_end_ = false;
  if (++lines_ > kHistoryLines + kHistorySlack) read(nullptr, nullptr);
}

void HistoryFile::report(Doing doing, int error) {
  if (reported_ || error == 0) return;
  reported_ = true;
  const char* const what =
      doing == Doing::kReading
          ? "belvrand: lecture impossible de l'historique "
          : "belvrand: ecriture impossible dans l'historique ";
  const char* const reason = error_text(error);
  const std::size_t what_size = std::strlen(what);
  const std::size_t path_size = std::strlen(path_);
  const std::size_t reason_size = std::strlen(reason);
  char* const message = static_cast<char*>(
      std::malloc(what_size + path_size + 3 + reason_size + 2));
  if (message == nullptr) return;
  char* out = message;
  std::memcpy(out, what, what_size);
  out += what_size;
  // The file's name as it stands, but for the control characters that a
  // terminal would act on.
  for (std::size_t i = 0; i < path_size; ++i) {
    const auto byte = static_cast<unsigned char>(path_[i]);
    *out++ = byte < 0x20 || byte == 0x7F ? '?' : path_[i];
  }
  std::memcpy(out, " : ", 3);
  out += 3;
  std::memcpy(out, reason, reason_size);
  out += reason_size;
  *out++ = '\n';
  *out = '\0';
  report_(message);
  std::free(message);
}
