#pragma once
// The graphics screen pixel-exact on terminals that show images: sixel
// graphics or the kitty graphics protocol. The frame is scaled to fit the
// terminal and, once shown, only the changed regions are sent again.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/screen/screen.h"

namespace pc::detail {

enum class PixelProtocol { Sixel, Kitty };

// What a terminal answered to graphics_query(). The query ends with a
// device-attributes request that every terminal answers, so its reply marks
// the end of the others.
struct TerminalReplies {
  bool answered = false;  // the device attributes came
  bool sixel = false;     // attribute 4 among them
  bool kitty = false;     // the kitty query was answered OK
  int cell_width_px = 0, cell_height_px = 0;
};
std::string graphics_query();
// Takes the replies out of `in` (leaving typed keys where they were) and
// notes them in `r`. A reply cut off at the end stays for the next call.
void take_graphics_replies(std::string* in, TerminalReplies* r);

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Sixel image of `area` of the 640x480 frame scaled to scaled_w x scaled_h
// (nearest pixel), the area given in scaled pixels. Colour registers are the
// screen's colour numbers; dots of other images are left alone outside it.
std::string sixel_image(const uint8_t* pixels, int scaled_w, int scaled_h, PixelRect area);

// Kitty: the whole frame as image 1 placed over cols x rows cells at the
// cursor, and a rectangle of it replaced in place (frame pixels).
std::string kitty_image(const uint8_t* pixels, int cols, int rows);
std::string kitty_patch(const uint8_t* pixels, PixelRect area);
inline constexpr char kKittyDeleteAll[] = "\x1b_Ga=d,q=2\x1b\\";

// The rows of the frame that changed, in bands with the columns they changed
// in; bands closer than `merge_px` rows are joined.
std::vector<PixelRect> changed_bands(const uint8_t* now, const uint8_t* before, int merge_px);

class PixelRenderer {
 public:
  // `max_scale` caps the whole factor a sixel frame is enlarged by (0: as
  // large as fits): over a slow link, twice the size is four times the bytes.
  explicit PixelRenderer(PixelProtocol protocol, int max_scale = 0)
      : protocol_(protocol), max_scale_(max_scale) {}
  PixelProtocol protocol() const { return protocol_; }
  // What brings the terminal to the screen's frame. Cell size 0 when not
  // known: then the frame is shown at scale 1 and sent whole on a change.
  std::string update(const Screen& screen, int cols, int rows, int cell_w, int cell_h, bool full);

 private:
  PixelProtocol protocol_;
  int max_scale_;
  std::vector<uint8_t> shown_;
  int cols_ = 0, rows_ = 0, cell_w_ = 0, cell_h_ = 0;
};

}  // namespace pc::detail
