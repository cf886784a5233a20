// The console's own rules that the page follows, built on their own as a
// WebAssembly reactor (rules.wasm): Tab's completion, what a blank is and how
// many lines the history keeps for the line editor, and the words of a
// matrix run's progress for the status line, with when they show. For completion the page writes the line into line_buffer(), the
// characters before the cursor then those after it, calls complete() and
// reads the answer from answer_buffer(); for the progress it calls
// progress() and reads progress_buffer().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blank.h"
#include "completion.h"
#include "line_editor.h"
#include "progress_text.h"

namespace {

constexpr std::size_t kCapacity = 4096;
wchar_t line[kCapacity];
wchar_t answer[kCapacity];
static_assert(Completion::kInsertionCapacity <= kCapacity &&
                  Completion::kListingCapacity <= kCapacity,
              "every answer fits in answer_buffer()");
bool answer_is_listing = false;
char progress_line[kProgressTextCapacity];

/// A figure from the page, a whole number of frames, as the text takes it.
std::uint64_t frame_count(double frames) {
  return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

}  // namespace

extern "C" {

__attribute__((export_name("line_buffer"))) wchar_t* line_buffer() {
  return line;
}

/// How many characters line_buffer() holds.
__attribute__((export_name("line_capacity"))) int line_capacity() {
  return static_cast<int>(kCapacity);
}

__attribute__((export_name("answer_buffer"))) const wchar_t* answer_buffer() {
  return answer;
}

/// 1 when the last answer is a listing of the matching words, 0 when it is
/// the characters to insert at the cursor.
__attribute__((export_name("answer_is_listing"))) int answer_listing() {
  return answer_is_listing ? 1 : 0;
}

/// Completes the line of `before` + `after` characters in line_buffer(), the
/// cursor after the first `before`. Returns -1 when Tab does nothing, or the
/// length of the answer.
__attribute__((export_name("complete"))) int complete(int before, int after) {
  const std::size_t cursor = static_cast<std::size_t>(before);
  const std::size_t rest = static_cast<std::size_t>(after);
  if (before < 0 || after < 0 || cursor + rest > kCapacity) return -1;
  const Completion completion = complete_command_word(
      std::wstring_view(line, cursor), std::wstring_view(line + cursor, rest));
  if (!completion.matched) return -1;
  answer_is_listing = completion.insertion[0] == 0;
  const std::wstring_view text(answer_is_listing ? completion.listing
                                                 : completion.insertion);
  std::copy(text.begin(), text.end(), answer);
  return static_cast<int>(text.size());
}

/// 1 when the character of code point `code` is a blank, the whitespace
/// between the console's words; 0 otherwise.
__attribute__((export_name("is_blank"))) int blank(int code) {
  return is_blank(static_cast<wchar_t>(code)) ? 1 : 0;
}

/// How many lines the line editor's history keeps.
__attribute__((export_name("history_lines"))) int history_lines() {
  return kHistoryLines;
}

/// The longest line, in bytes of UTF-8, that the history keeps from one
/// session to the next.
__attribute__((export_name("history_longest_line"))) int
history_longest_line() {
  return static_cast<int>(kLongestHistoryLine);
}

__attribute__((export_name("progress_buffer"))) const char* progress_buffer() {
  return progress_line;
}

/// Writes into progress_buffer() the progress of a run that has shown
/// `frames` of its `total` frames `elapsed` seconds after it began; returns
/// the length of the text, ASCII. The figures are whole numbers below 2^53,
/// as JavaScript numbers hold them.
__attribute__((export_name("progress"))) int progress(double frames,
                                                      double total,
                                                      double elapsed) {
  return static_cast<int>(progress_text(frame_count(frames), frame_count(total),
                                        elapsed, kProgressTextCapacity,
                                        progress_line));
}

/// The milliseconds a run lasts before its progress shows.
__attribute__((export_name("progress_first_show"))) double
progress_first_show() {
  return kProgressFirstShow * 1000;
}

/// The least milliseconds between two drawings of the progress.
__attribute__((export_name("progress_redraw"))) double progress_redraw() {
  return kProgressRedraw * 1000;
}

}  // extern "C"
