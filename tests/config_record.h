#pragma once
// Configuration records for the tests, written byte by byte at the record's
// offsets rather than through the configuration library, so that a fault in
// its encoder cannot hide on both sides of a comparison.
#include <cstddef>
#include <string>

namespace test_record {

inline constexpr size_t kSize = 796;

// Raw bytes at an offset (no terminating NUL).
inline void put(std::string& rec, size_t at, const std::string& bytes) {
  rec.replace(at, bytes.size(), bytes);
}
inline void put16(std::string& rec, size_t at, int v) {
  rec[at] = static_cast<char>(v & 0xFF);
  rec[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The record a fresh RGSETUP writes: the header, bytes 29..33 and every
// default.
inline std::string fresh() {
  std::string r(kSize, '\0');
  put(r, 0, "CONFIG FILE RIGTRAK VER 200.");
  put(r, 29, std::string("\x1A\x1A\0\0\x01", 5));
  put16(r, 40, 1);   // GRIDCOLOR
  put16(r, 42, 10);  // TOP_LINE
  put16(r, 44, 14);  // BOTTOM_LINE
  put(r, 46, "C:\\RGTK\\");
  put(r, 128, "FOX");                           // X_FILE
  put(r, 168, ".RAW");                          // EXT
  put(r, 178, "TEST1.RAW");                     // TOP_FILE
  put(r, 218, "TEST2.RAW");                     // BOTTOM_FILE
  put16(r, 298, 2);                             // NAME
  put16(r, 782, 50);                            // SAMPLE_SIZE
  put16(r, 784, 500);                           // LOW_VALUE
  r[789] = 20;                                  // SQ
  put(r, 790, std::string("\x70\x17\0\0", 4));  // COMPARE 6000
  r[794] = 10;                                  // FILTER
  return r;
}

// A fresh record with changes, for the tests that write a file to start
// from: Record().print(1).top_file("A.RAW").bytes().
class Record {
 public:
  Record() : bytes_(fresh()) {}
  // A string and its NUL at an offset.
  Record& str(size_t at, const std::string& s) {
    put(bytes_, at, s + '\0');
    return *this;
  }
  // A fixed field of `width` bytes: the text, the rest zero.
  Record& field(size_t at, size_t width, const std::string& s) {
    put(bytes_, at, (s + std::string(width, '\0')).substr(0, width));
    return *this;
  }
  Record& i16(size_t at, int v) {
    put16(bytes_, at, v);
    return *this;
  }
  Record& byte(size_t at, int v) {
    bytes_[at] = static_cast<char>(v);
    return *this;
  }
  Record& print(int v) { return byte(126, v); }
  Record& safe_esc(int v) { return byte(127, v); }
  Record& top_file(const std::string& s) { return field(178, 40, s); }
  Record& bottom_file(const std::string& s) { return field(218, 40, s); }
  Record& screen_saver(int s) { return i16(786, s); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace test_record
