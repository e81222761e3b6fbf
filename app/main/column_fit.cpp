/*
 * Measuring goes in two steps: remembered text advances find the widest row of a column, then the
 * table lays out that one cell to give the real width. Fit does this for the columns, resizes the
 * others, and stores what the stretch column needs before FitStretchColumn hands it the remaining
 * width. A viewport resize, caught by the event filter, repeats only that last step with the
 * stored need.
 */
#include "app/main/column_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace {

// Texts remembered at most (the statuses of an upgrade bring new ones all the time).
constexpr int kMaxRememberedTexts = 20000;

}  // namespace

ColumnFit::ColumnFit(QTableView* table, int stretchColumn)
    : QObject(table), table_(table), viewport_(table->viewport()), stretchColumn_(stretchColumn) {
    viewport_->installEventFilter(this);
}

int ColumnFit::Advance(const QString& text) {
    auto it = advances_.constFind(text);
    if (it != advances_.constEnd()) return *it;
    // At the limit the whole store is emptied instead of dropping single entries; texts still in
    // use are measured again when next met.
    if (advances_.size() >= kMaxRememberedTexts) advances_.clear();
    const int advance = QFontMetrics(font_).horizontalAdvance(text);
    advances_.insert(text, advance);
    return advance;
}

int ColumnFit::ContentWidth(int column) {
    const QAbstractItemModel* model = table_->model();
    const int rows = model->rowCount();
    // Starting at -1 lets a column of empty texts, each 0 wide, still pick a row to lay out;
    // widestRow stays -1 only when there are no rows.
    int widestRow = -1;
    int widest = -1;
    for (int r = 0; r < rows; ++r) {
        const int advance = Advance(model->index(r, column).data().toString());
        if (advance > widest) {
            widest = advance;
            widestRow = r;
        }
    }
    if (widestRow < 0) return 0;
    // Laid out as the table does it (margins, style); the grid line is the table's own.
    const int hint = table_->sizeHintForIndex(model->index(widestRow, column)).width();
    return table_->showGrid() ? hint + 1 : hint;
}

void ColumnFit::Fit() {
    if (!table_->model()) return;
    // An advance holds for one font only, so a new table font empties the store before anything is
    // compared.
    if (font_ != table_->font()) {
        font_ = table_->font();
        advances_.clear();
    }
    QHeaderView* header = table_->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        const int width = std::max(ContentWidth(c), header->sectionSizeHint(c));
        if (c == stretchColumn_) {
            stretchContentWidth_ = width;
        } else if (header->sectionSize(c) != width) {
            header->resizeSection(c, width);
        }
    }
    // This comes last because it sums the widths set in the loop above.
    FitStretchColumn();
}

void ColumnFit::FitStretchColumn() {
    QHeaderView* header = table_->horizontalHeader();
    if (stretchColumn_ < 0 || stretchColumn_ >= header->count()) return;
    int others = 0;
    for (int c = 0; c < header->count(); ++c)
        if (c != stretchColumn_ && !header->isSectionHidden(c)) others += header->sectionSize(c);
    // With a viewport of 900 and 700 taken by the others, a need of 150 gives 200. With 800 taken
    // it stays at 150, and the columns together are wider than the viewport.
    const int width = std::max(stretchContentWidth_, table_->viewport()->width() - others);
    if (header->sectionSize(stretchColumn_) != width) header->resizeSection(stretchColumn_, width);
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) FitStretchColumn();
    return QObject::eventFilter(watched, event);
}
