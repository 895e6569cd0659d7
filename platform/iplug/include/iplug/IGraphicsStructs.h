// Value types of the plug-in window: colours, rectangles, text styles, bitmap strips, mouse state.
#pragma once

#include <cstdint>
#include <string>

// Plain value types copied freely between the window and its controls. IRECT bounds are half-open,
// so widths and hit tests need no off-by-one adjustment. IBitmap only records where a strip's
// pixels are and how it splits into frames; it keeps no pixels itself.
class LICE_IBitmap;

struct IColor
{
    // Alpha defaults to 255, so a default IColor is opaque black.
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;

    IColor() = default;
    IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    bool operator==(const IColor&) const = default;
};

struct IRECT
{
    int L = 0;
    int T = 0;
    int R = 0;
    int B = 0;

    IRECT() = default;
    IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}
    int W() const { return R - L; }
    int H() const { return B - T; }
    // The right and bottom edges are excluded: IRECT(0, 0, 10, 10) contains (9, 9) but not (10,
    // 0), so rectangles that share an edge never both claim a point.
    bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
    bool operator==(const IRECT&) const = default;
};

struct IText
{
    enum EStyle
    {
        kStyleNormal,
        kStyleBold,
        kStyleItalic
    };
    enum EAlign
    {
        kAlignNear,
        kAlignCenter,
        kAlignFar
    };

    int mSize = 14;
    IColor mColor;
    std::string mFont = "Verdana";
    EStyle mStyle = kStyleNormal;
    EAlign mAlign = kAlignCenter;

    IText() = default;
    IText(int size, const IColor& color, const char* font = "Verdana", EStyle style = kStyleNormal,
          EAlign align = kAlignCenter)
        : mSize(size), mColor(color), mFont(font), mStyle(style), mAlign(align)
    {
    }
};

// A strip of N equal frames, side by side or stacked; mData belongs to the window that loaded it.
struct IBitmap
{
    LICE_IBitmap* mData = nullptr;
    int W = 0;
    int H = 0;
    int N = 1;
    bool mFramesAreHorizontal = false;

    // A horizontal strip with W = 300 and N = 3 gives frames 100 wide. Integer division drops any
    // remainder (W = 301 also gives 100). The N > 0 test keeps a zero count from dividing by zero
    // and falls back to the whole width.
    int FrameWidth() const { return mFramesAreHorizontal && N > 0 ? W / N : W; }
    int FrameHeight() const { return !mFramesAreHorizontal && N > 0 ? H / N : H; }
};

struct IMouseMod
{
    bool L = false;
    bool R = false;
    bool S = false;
    bool C = false;
    bool A = false;
};
