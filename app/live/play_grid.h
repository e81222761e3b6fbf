#pragma once
// The arithmetic of the live view's N x N grid. Frames are computed in a y-up system (origin at
// the bottom-left of the video area, row 0 at the top); ToWidgetRect turns one into Qt's y-down
// widget coordinates, so the cells keep their order and gaps.
#include <QRectF>

struct GridFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

// Cell width and height of an N x N grid over an area of w x h (whole numbers).
double GridCellWidth(int n, double areaWidth);
double GridCellHeight(int n, double areaHeight);
// Frame of cell index (row index / n, column index % n) in the y-up system.
GridFrame GridCellFrame(int index, int n, double areaWidth, double areaHeight);
// The same frame in widget coordinates (y down) of an area areaHeight high.
QRectF ToWidgetRect(const GridFrame& frame, double areaHeight);
