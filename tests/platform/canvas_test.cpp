// The canvas: fills, pixels and how it hands a graphic its rectangle.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/test_surface.h"

namespace {

using namespace platform;
using testing_support::TestSurface;

// Records what the canvas passes to Draw and what the DC holds at that time.
class RecordingGraphic : public TGraphic {
 public:
  RecordingGraphic(int32_t width, int32_t height) : width_(width), height_(height) {}
  std::string ClassName() const override { return "RecordingGraphic"; }
  // The DC colours are copied during the call because they matter only at the moment the canvas
  // hands over. Without a DC, Handle gives null and both colours keep their initial 0.
  void Draw(TCanvas& canvas, const TRect& rect) override {
    ++draws;
    last_rect = rect;
    if (HDC dc = canvas.Handle()) {
      background = dc->background;
      text = dc->text;
    }
  }
  bool GetEmpty() const override { return width_ == 0 || height_ == 0; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetWidth() const override { return width_; }
  void SetHeight(int32_t value) override { height_ = value; }
  void SetWidth(int32_t value) override { width_ = value; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void LoadFromClipboardFormat(uint16_t, THandle, HPALETTE) override {}
  void SaveToClipboardFormat(uint16_t&, THandle&, HPALETTE&) override {}

  int draws = 0;
  TRect last_rect;
  COLORREF background = 0, text = 0;

 private:
  int32_t width_, height_;
};

TEST(Canvas, DrawPassesTheRectangleAndSetsTheDcColours) {
  const TestSurface surface = TestSurface::Device(4, 4);
  TCanvas canvas;
  canvas.SetHandle(surface.dc());
  canvas.Brush.Color = clBtnFace;
  canvas.Font.Color = RGB(255, 0, 0);

  RecordingGraphic graphic(301, 7);
  // The canvas works out the far edges from the graphic's size: -22 + 301 = 279 on the right and 5
  // + 7 = 12 at the bottom.
  canvas.Draw(-22, 5, graphic);
  ASSERT_EQ(graphic.draws, 1);
  EXPECT_EQ(graphic.last_rect.Left, -22);
  EXPECT_EQ(graphic.last_rect.Top, 5);
  EXPECT_EQ(graphic.last_rect.Right, 279);
  EXPECT_EQ(graphic.last_rect.Bottom, 12);
  // The DC holds the resolved colour, not the system colour constant: the brush gives the
  // background and the font gives the text colour.
  EXPECT_EQ(graphic.background, RGB(240, 240, 240));
  EXPECT_EQ(graphic.text, RGB(255, 0, 0));
}

TEST(Canvas, EmptyGraphicIsNotDrawnAndLeavesTheDc) {
  const TestSurface surface = TestSurface::Device(1, 1);
  TCanvas canvas;
  canvas.SetHandle(surface.dc());
  canvas.Brush.Color = clBlack;
  // One zero dimension is enough for GetEmpty to be true, so each is tried with the other at 5.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
    RecordingGraphic graphic(w, h);
    canvas.Draw(0, 0, graphic);
    EXPECT_EQ(graphic.draws, 0);
  }
  // The brush is black, so a background that is still white shows that Draw left before it set any
  // DC colour.
  EXPECT_EQ(GetBkColor(surface.dc()), RGB(255, 255, 255));
}

TEST(Canvas, RectangleEdgesSaturate) {
  TCanvas canvas;  // no DC: the graphic is still asked to draw
  RecordingGraphic graphic(10, 10);
  // Adding the size of 10 to this position would overflow int32_t, so Right and Bottom have to
  // stop at the maximum instead of wrapping to a negative edge.
  const int32_t far = std::numeric_limits<int32_t>::max() - 1;
  canvas.Draw(far, far, graphic);
  ASSERT_EQ(graphic.draws, 1);
  EXPECT_EQ(graphic.last_rect.Right, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(graphic.last_rect.Bottom, std::numeric_limits<int32_t>::max());
}

TEST(Canvas, FillRectUsesTheBrushRightAndBottomExclusive) {
  const TestSurface surface = TestSurface::Dib(3, 2, 24);
  TCanvas canvas;
  canvas.SetHandle(surface.dc());
  canvas.Brush.Color = clWindow;
  // Covers x = 1 and 2 of the top row; column 3 and row 1 are excluded.
  canvas.FillRect(TRect{1, 0, 3, 1});
  canvas.Brush.Color = static_cast<TColor>(RGB(1, 2, 3));
  // Reaches outside the surface on three sides. After clipping only x = 0 of the second row is
  // left.
  canvas.FillRect(TRect{-5, 1, 1, 9});
  const COLORREF w = RGB(255, 255, 255), k = 0, c = RGB(1, 2, 3);
  EXPECT_EQ(surface.Pixels(), (std::vector<COLORREF>{k, w, w, c, k, k}));
}

TEST(Canvas, PixelsReadAndWriteResolvedColours) {
  const TestSurface surface = TestSurface::Device(2, 1);
  TCanvas canvas;
  canvas.SetHandle(surface.dc());
  canvas.SetPixels(1, 0, clBtnFace);
  EXPECT_EQ(canvas.Pixels(1, 0), static_cast<TColor>(RGB(240, 240, 240)));
  // x = 2 is one past the last column, and a read outside the bitmap gives -1.
  EXPECT_EQ(canvas.Pixels(2, 0), -1);

  TCanvas unattached;
  // With no DC there is nothing to paint on, and the call must simply return.
  unattached.FillRect(TRect{0, 0, 5, 5});
  EXPECT_EQ(unattached.Pixels(0, 0), -1);
}

}  // namespace
