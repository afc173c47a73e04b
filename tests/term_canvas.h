#pragma once
// A decoder of terminal output for tests of the terminal's graphics.
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

// The picture a terminal would end up with from what a program wrote: sixel
// images painted at the cursor (cursor moves and clears followed), on a
// canvas of colour registers, -1 where nothing was painted. Kitty commands
// are skipped unless a subclass decodes them.
struct TermCanvas {
  int width, height, cell_w, cell_h;
  std::vector<int> px;
  std::map<int, std::array<int, 3>> percent;  // sixel palette
  TermCanvas(int w, int h, int cw, int ch)
      : width(w), height(h), cell_w(cw), cell_h(ch), px(size_t(w) * h, -1) {}

  void apply(const std::string& s) {
    int cx = 0, cy = 0;
    for (size_t i = 0; i < s.size();) {
      if (s.compare(i, 2, "\x1b[") == 0) {
        size_t j = i + 2;
        std::vector<int> p{0};
        while (j < s.size() && (isdigit(s[j]) || s[j] == ';')) {
          if (s[j] == ';')
            p.push_back(0);
          else
            p.back() = p.back() * 10 + (s[j] - '0');
          ++j;
        }
        if (s[j] == 'H') {
          cy = (p[0] - 1) * cell_h;
          cx = (p.size() > 1 ? p[1] - 1 : 0) * cell_w;
        } else if (s[j] == 'J') {
          std::fill(px.begin(), px.end(), -1);
        }
        i = j + 1;
      } else if (s.compare(i, 2, "\x1bP") == 0) {
        size_t end = s.find("\x1b\\", i);
        sixel(s.substr(i, end - i), cx, cy);
        i = end + 2;
      } else if (s.compare(i, 3, "\x1b_G") == 0) {
        i = kitty(s, i, cx, cy);
      } else if (s.compare(i, 2, "\x1b_") == 0) {
        i = s.find("\x1b\\", i) + 2;
      } else {
        ++i;
      }
    }
  }

  void sixel(const std::string& d, int x0, int y0) {
    size_t i = d.find('q') + 1;
    int colour = 0, x = 0, band = 0;
    auto num = [&] {
      int v = 0;
      while (i < d.size() && isdigit(d[i])) v = v * 10 + (d[i++] - '0');
      return v;
    };
    while (i < d.size()) {
      char c = d[i];
      if (c == '"') {
        ++i;
        for (int k = 0; k < 4; ++k) {
          num();
          if (d[i] == ';') ++i;
        }
      } else if (c == '#') {
        ++i;
        colour = num();
        if (i < d.size() && d[i] == ';') {
          ++i;
          num();  // 2: RGB
          std::array<int, 3> rgb{};
          for (int& v : rgb) {
            ++i;
            v = num();
          }
          percent[colour] = rgb;
        }
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        band += 6;
        ++i;
      } else if (c == '!') {
        ++i;
        int n = num();
        put(x0, y0, &x, band, colour, d[i++], n);
      } else if (c >= 63 && c <= 126) {
        put(x0, y0, &x, band, colour, d[i++], 1);
      } else {
        ++i;
      }
    }
  }

  virtual ~TermCanvas() = default;
  // Paints one kitty command at s[i]; returns where the next sequence starts.
  virtual size_t kitty(const std::string& s, size_t i, int, int) { return s.find("\x1b\\", i) + 2; }

  void put(int x0, int y0, int* x, int band, int colour, char ch, int n) {
    for (int k = 0; k < n; ++k, ++*x)
      for (int r = 0; r < 6; ++r)
        if ((ch - 63) & (1 << r)) {
          int X = x0 + *x, Y = y0 + band + r;
          if (X < width && Y < height) px[size_t(Y) * width + X] = colour;
        }
  }
};
