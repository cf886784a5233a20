// The progress text of a matrix run, its figures written by decimal.h: the
// program's code calls nothing of the C library to format it.
#include "progress_text.h"

#include <algorithm>

#include "decimal.h"

namespace {

/// Characters added one by one to a fixed buffer; what does not fit is
/// dropped, which cuts the text to the buffer's size.
class Text {
 public:
  Text(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

  void add(char c) {
    if (size_ < capacity_) data_[size_++] = c;
  }
  void add(const char* words) {
    while (*words != '\0') add(*words++);
  }
  void add(std::uint64_t number) {
    char digits[kDecimalCapacity];
    char* const end = digits + sizeof digits;
    for (const char* digit = write_decimal(number, end); digit != end;) {
      add(*digit++);
    }
  }

  std::size_t size() const { return size_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Beyond any run: keeps the conversions to integers defined.
constexpr double kMostFigure = 1e15;

std::uint64_t round_down(double x) {
  return static_cast<std::uint64_t>(std::min(std::max(x, 0.0), kMostFigure));
}

std::uint64_t round_up(double x) {
  const std::uint64_t whole = round_down(x);
  return static_cast<double>(whole) < x && x <= kMostFigure ? whole + 1 : whole;
}

/// "N s" under a minute, "N min" under an hour, else "H h M min"; the
/// minutes are rounded up, so that an hour less a few seconds is "1 h 0 min".
void add_time_left(Text* text, std::uint64_t seconds) {
  if (seconds < 60) {
    text->add(seconds);
    text->add(" s");
    return;
  }
  const std::uint64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) {
    text->add(minutes);
  } else {
    text->add(minutes / 60);
    text->add(" h ");
    text->add(minutes % 60);
  }
  text->add(" min");
}

}  // namespace

std::size_t progress_text(std::uint64_t frames, std::uint64_t total,
                          double elapsed, std::size_t width, char* text) {
  Text line(text, std::min(width, kProgressTextCapacity));
  frames = std::min(frames, total);
  const bool measured = frames > 0 && elapsed > 0;
  line.add("Animation : ");
  line.add(frames);
  line.add(" / ");
  line.add(total);
  line.add(" images (");
  line.add(total == 0 ? std::uint64_t{0} : frames * 100 / total);
  line.add(" %), ");
  line.add(measured
               ? round_down(static_cast<double>(frames) * 256.0 / elapsed / 1e6)
               : std::uint64_t{0});
  line.add(" Mo/s, reste ");
  if (measured) {
    add_time_left(&line, round_up(static_cast<double>(total - frames) *
                                  elapsed / static_cast<double>(frames)));
  } else {
    line.add('?');
  }
  line.add(". Ctrl-C pour interrompre.");
  return line.size();
}
