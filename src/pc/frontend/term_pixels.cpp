#include "pc/frontend/term_pixels.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc::detail {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const uint8_t* data, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out.push_back(kBase64[v >> 18 & 63]);
    out.push_back(kBase64[v >> 12 & 63]);
    out.push_back(i + 1 < n ? kBase64[v >> 6 & 63] : '=');
    out.push_back(i + 2 < n ? kBase64[v & 63] : '=');
  }
  return out;
}

// RGB bytes of a rectangle of the frame, deflated.
std::vector<uint8_t> deflated_rgb(const uint8_t* pixels, PixelRect a) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(a.x1 - a.x0) * (a.y1 - a.y0) * 3);
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x) {
      const uint8_t* c = kPalette[pixels[size_t(y) * kGfxWidth + x] & 15];
      rgb.insert(rgb.end(), c, c + 3);
    }
  uLongf size = compressBound(uLong(rgb.size()));
  std::vector<uint8_t> z(size);
  if (compress2(z.data(), &size, rgb.data(), uLong(rgb.size()), 6) != Z_OK) return {};
  z.resize(size);
  return z;
}

// One kitty command, its payload in chunks of at most 4096 bytes as the
// protocol asks.
std::string kitty_command(const std::string& keys, const std::vector<uint8_t>& payload) {
  const std::string data = base64(payload.data(), payload.size());
  std::string out;
  constexpr size_t kChunk = 4096;
  for (size_t at = 0; at < data.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < data.size();
    out += "\x1b_G";
    if (at == 0) out += keys + ",";
    out += more ? "m=1;" : "m=0;";
    out += data.substr(at, kChunk);
    out += "\x1b\\";
    if (data.empty()) break;
  }
  return out;
}

int parse_int(std::string_view s, size_t* i) {
  int v = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') v = v * 10 + (s[(*i)++] - '0');
  return v;
}

}  // namespace

std::string graphics_query() {
  // The kitty query (a 1x1 image that is only checked, not kept), the cell
  // size in pixels, then the primary device attributes.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";
}

void take_graphics_replies(std::string* in, TerminalReplies* r) {
  std::string& s = *in;
  size_t i = 0;
  while ((i = s.find('\x1b', i)) != std::string::npos) {
    if (i + 1 >= s.size()) return;
    if (s[i + 1] == '_') {  // APC: a kitty reply
      size_t end = s.find("\x1b\\", i);
      if (end == std::string::npos) return;
      std::string_view body(s.data() + i + 2, end - i - 2);
      if (body.substr(0, 1) == "G" && body.find(";OK") != std::string_view::npos) r->kitty = true;
      s.erase(i, end + 2 - i);
      continue;
    }
    if (s[i + 1] == '[') {
      size_t j = i + 2;
      const bool private_mark = j < s.size() && s[j] == '?';
      if (private_mark) ++j;
      std::vector<int> params;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
        if (s[j] == ';') {
          ++j;
          continue;
        }
        params.push_back(parse_int(s, &j));
      }
      if (j >= s.size()) return;
      const char final = s[j];
      if (private_mark && final == 'c') {
        for (size_t k = 1; k < params.size(); ++k)
          if (params[k] == 4) r->sixel = true;
        r->answered = true;
        s.erase(i, j + 1 - i);
        continue;
      }
      if (!private_mark && final == 't' && params.size() == 3 && params[0] == 6) {
        r->cell_height_px = params[1];
        r->cell_width_px = params[2];
        s.erase(i, j + 1 - i);
        continue;
      }
    }
    ++i;  // a key's escape sequence: the key decoder's
  }
}

// Appends `n` sixels of the same bits, run-length encoded where that is
// shorter.
void append_run(std::string* out, int n, char ch) {
  if (n > 3)
    *out += "!" + std::to_string(n) + ch;
  else
    out->append(size_t(n), ch);
}

std::string sixel_image(const uint8_t* pixels, int scaled_w, int scaled_h, PixelRect a) {
  a.x0 = std::max(a.x0, 0);
  a.y0 = std::max(a.y0, 0);
  a.x1 = std::min(a.x1, scaled_w);
  a.y1 = std::min(a.y1, scaled_h);
  if (a.empty()) return "";
  const int w = a.x1 - a.x0, h = a.y1 - a.y0;
  // P2 = 1: zero bits leave what is there, so the last band's rows below the
  // area stay as they were; every pixel inside gets a colour.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
  std::vector<int> src_x(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) src_x[size_t(x)] = int(int64_t(a.x0 + x) * kGfxWidth / scaled_w);
  std::vector<uint8_t> bits(size_t(16) * w);
  uint16_t defined = 0;
  // A colour register is set the first time the image uses it: the image
  // carries only the colours it shows.
  auto select = [&](int c) {
    out += "#" + std::to_string(c);
    if (defined & (1 << c)) return;
    defined |= uint16_t(1 << c);
    out += ";2";
    for (int k = 0; k < 3; ++k) out += ";" + std::to_string((kPalette[c][k] * 100 + 127) / 255);
  };
  for (int band = a.y0; band < a.y1; band += 6) {
    std::fill(bits.begin(), bits.end(), 0);
    int count[16] = {};
    const int band_rows = std::min(6, a.y1 - band);
    for (int r = 0; r < band_rows; ++r) {
      const uint8_t* row = pixels + size_t(int64_t(band + r) * kGfxHeight / scaled_h) * kGfxWidth;
      for (int x = 0; x < w; ++x) {
        const int c = row[src_x[size_t(x)]] & 15;
        bits[size_t(c) * w + x] |= uint8_t(1 << r);
        ++count[c];
      }
    }
    // The band's commonest colour is laid down as one run over the whole
    // band; the others are drawn over it, so the commonest costs nothing
    // pixel by pixel (on the trace screen, the black between the lines).
    int fill = 0;
    for (int c = 1; c < 16; ++c)
      if (count[c] > count[fill]) fill = c;
    select(fill);
    append_run(&out, w, char(63 + (1 << band_rows) - 1));
    for (int c = 0; c < 16; ++c) {
      if (c == fill || count[c] == 0) continue;
      out += '$';
      select(c);
      const uint8_t* b = bits.data() + size_t(c) * w;
      int end = w;
      while (end > 0 && b[end - 1] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && b[x + run] == b[x]) ++run;
        append_run(&out, run, char(63 + b[x]));
        x += run;
      }
    }
    if (band + 6 < a.y1) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string kitty_image(const uint8_t* pixels, int cols, int rows) {
  const std::string keys = "a=T,i=1,p=1,q=2,C=1,f=24,o=z,s=" + std::to_string(kGfxWidth) +
                           ",v=" + std::to_string(kGfxHeight) + ",c=" + std::to_string(cols) +
                           ",r=" + std::to_string(rows);
  return kitty_command(keys, deflated_rgb(pixels, {0, 0, kGfxWidth, kGfxHeight}));
}

std::string kitty_patch(const uint8_t* pixels, PixelRect a) {
  // Editing frame 1 of the image in place: the placement stays and shows the
  // new pixels.
  const std::string keys = "a=f,i=1,r=1,q=2,f=24,o=z,x=" + std::to_string(a.x0) +
                           ",y=" + std::to_string(a.y0) + ",s=" + std::to_string(a.x1 - a.x0) +
                           ",v=" + std::to_string(a.y1 - a.y0);
  return kitty_command(keys, deflated_rgb(pixels, a));
}

std::vector<PixelRect> changed_bands(const uint8_t* now, const uint8_t* before, int merge_px) {
  std::vector<PixelRect> bands;
  PixelRect band{kGfxWidth, -1, -1, -1};
  auto flush = [&] {
    if (band.y0 >= 0) bands.push_back(band);
    band = {kGfxWidth, -1, -1, -1};
  };
  for (int y = 0; y < kGfxHeight; ++y) {
    const uint8_t *a = now + size_t(y) * kGfxWidth, *b = before + size_t(y) * kGfxWidth;
    if (std::memcmp(a, b, kGfxWidth) == 0) {
      if (band.y0 >= 0 && y - band.y1 >= merge_px) flush();
      continue;
    }
    int left = 0, right = kGfxWidth - 1;
    while (a[left] == b[left]) ++left;
    while (a[right] == b[right]) --right;
    if (band.y0 < 0) band.y0 = y;
    band.y1 = y + 1;
    band.x0 = std::min(band.x0, left);
    band.x1 = std::max(band.x1, right + 1);
  }
  flush();
  return bands;
}

std::string PixelRenderer::update(const Screen& screen, int cols, int rows, int cell_w, int cell_h,
                                  bool full) {
  const uint8_t* px = screen.pixels();
  const size_t n = size_t(kGfxWidth) * kGfxHeight;
  if (cols != cols_ || rows != rows_ || cell_w != cell_w_ || cell_h != cell_h_) full = true;
  cols_ = cols;
  rows_ = rows;
  cell_w_ = cell_w;
  cell_h_ = cell_h;
  const bool known = cell_w > 0 && cell_h > 0;
  std::string out;
  if (!full && shown_.size() == n && std::memcmp(shown_.data(), px, n) == 0) return out;

  if (protocol_ == PixelProtocol::Kitty) {
    if (full || shown_.size() != n) {
      // Over as many cells as keep the frame's 4:3 (cells 1:2 when their
      // size is not known), the last row left free.
      const double cw = known ? cell_w : 1, ch = known ? cell_h : 2;
      int c = cols, r = int(c * cw * 3 / (4 * ch) + 0.5);
      if (r > rows - 1) {
        r = std::max(rows - 1, 1);
        c = std::min(cols, int(r * ch * 4 / (3 * cw) + 0.5));
      }
      out += "\x1b[0;40m\x1b[2J";
      out += kKittyDeleteAll;
      out += "\x1b[1;1H" + kitty_image(px, std::max(c, 1), std::max(r, 1));
    } else {
      for (const PixelRect& b : changed_bands(px, shown_.data(), 8)) out += kitty_patch(px, b);
    }
    shown_.assign(px, px + n);
    return out;
  }

  // Sixel: a whole factor of the frame when it fits at least once (sharp
  // pixels), else shrunk to fit; the last row is left free so that the image
  // never scrolls the terminal.
  int sw = kGfxWidth, sh = kGfxHeight;
  if (known) {
    const double fit = std::min(double(cols) * cell_w / kGfxWidth,
                                double(std::max(rows - 1, 1)) * cell_h / kGfxHeight);
    double s = fit >= 1 ? std::floor(fit) : fit;
    if (max_scale_ > 0) s = std::min(s, double(max_scale_));
    sw = std::max(int(kGfxWidth * s), 1);
    sh = std::max(int(kGfxHeight * s), 1);
  }
  if (full || shown_.size() != n || !known) {
    if (full || shown_.size() != n) out += "\x1b[0;40m\x1b[2J";
    out += "\x1b[1;1H" + sixel_image(px, sw, sh, {0, 0, sw, sh});
  } else {
    // Changed bands in scaled pixels, widened to whole cells: a sixel image
    // starts at the cursor's cell.
    for (const PixelRect& b : changed_bands(px, shown_.data(), 8)) {
      PixelRect d{int(int64_t(b.x0) * sw / kGfxWidth), int(int64_t(b.y0) * sh / kGfxHeight),
                  int((int64_t(b.x1) * sw + kGfxWidth - 1) / kGfxWidth),
                  int((int64_t(b.y1) * sh + kGfxHeight - 1) / kGfxHeight)};
      d.x0 = d.x0 / cell_w * cell_w;
      d.y0 = d.y0 / cell_h * cell_h;
      d.x1 = std::min((d.x1 + cell_w - 1) / cell_w * cell_w, sw);
      d.y1 = std::min((d.y1 + cell_h - 1) / cell_h * cell_h, sh);
      out += "\x1b[" + std::to_string(d.y0 / cell_h + 1) + ";" + std::to_string(d.x0 / cell_w + 1) +
             "H" + sixel_image(px, sw, sh, d);
    }
  }
  shown_.assign(px, px + n);
  return out;
}

}  // namespace pc::detail
