// The two scrolling windows of the cluster compare: the upper one (rows 1-15, white on
// black) for the progress display and messages, the lower one (rows 16-25, grey on blue)
// for the mismatch lines, which keeps its own cursor row between blocks.
#pragma once

namespace velmorak {

class CompareWindows {
public:
    static constexpr int kUpperTop = 1;
    static constexpr int kUpperBottom = 15;
    static constexpr int kLowerTop = 16;
    static constexpr int kLowerBottom = 25;

    // Clears the lower window in blue, then the upper one in black, and leaves the upper
    // one current.
    void SetUp();
    // Remembers the upper window's cursor row and makes the lower window current, with the
    // cursor on its remembered row.
    void EnterLower();
    // Remembers the lower window's row and makes the upper window current again, with the
    // cursor back on the row it had.
    void LeaveLower();

private:
    int lower_row_ = kLowerTop;
    int upper_row_ = kUpperTop;
};

}  // namespace velmorak
