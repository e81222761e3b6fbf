/*
 * Splits an area into equal cells with half-unit gaps and flips the vertical axis for Qt.
 */
#include "app/live/play_grid.h"

double GridCellWidth(int n, double areaWidth) { return (areaWidth - 0.5) / n - 0.5; }

double GridCellHeight(int n, double areaHeight) { return (areaHeight - 0.5) / n - 0.5; }

GridFrame GridCellFrame(int index, int n, double areaWidth, double areaHeight) {
    if (n <= 0) return {};
    const double cw = GridCellWidth(n, areaWidth), ch = GridCellHeight(n, areaHeight);
    const int row = index / n, column = index % n;
    GridFrame f;
    f.x = column * (cw + 0.5) + 0.5;
    // With n = 2, height 100 and row 1, ch is 49.25 and y is 100 - 50.25 - 49.25 = 0.5.
    f.y = areaHeight - (row * (ch + 0.5) + 0.5) - ch;
    f.width = cw - 1;
    f.height = ch - 1;
    return f;
}

QRectF ToWidgetRect(const GridFrame& f, double areaHeight) {
    return QRectF(f.x, areaHeight - (f.y + f.height), f.width, f.height);
}
