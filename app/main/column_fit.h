// Column widths of the device table: every column as wide as its widest text (cell or title),
// and one column (the status) that takes whatever width is left, so that no value is cut at the
// window's size and the row still fills the table.
#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>

class QTableView;
class QWidget;

class ColumnFit : public QObject {
    Q_OBJECT
  public:
    // Fits the columns of the table's model; `stretchColumn` takes the width left over.
    ColumnFit(QTableView* table, int stretchColumn);

    // After a redraw or new rows: changes the widths that no longer fit their texts. Only the
    // widest text of each column is laid out as the table lays its cells out; the others are
    // compared by their advance in the table's font (remembered per text).
    void Fit();

  protected:
    // A resized table gives the stretch column the new width left over (nothing is measured).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int Advance(const QString& text);
    // The width the table needs for a column's texts, or 0 without rows.
    int ContentWidth(int column);
    void FitStretchColumn();

    QTableView* table_;
    QWidget* viewport_;  // watched for resizes; compared by address, so a table being destroyed is not called
    int stretchColumn_;
    int stretchContentWidth_ = 0;  // measured by the last Fit()
    QFont font_;                   // the font the advances were measured in
    QHash<QString, int> advances_;
};
