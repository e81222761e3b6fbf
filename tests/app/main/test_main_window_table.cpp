// The device table as a user meets it (offscreen): clicks on and below the rows and the QR
// code, and column widths that show every value at the window's default size.
#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

using TableTest = MainWindowTest;

TEST_F(TableTest, AClickBelowTheRowsHidesTheQrCode) {
    Load();
    AddOnlineDevice("SN1", "10.0.0.5", "P2P-1");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget* viewport = window->tableview()->viewport();
    const QRect row0 = window->tableview()->visualRect(window->tableModel()->index(0, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row0.center());
    ASSERT_FALSE(window->imageP2P()->isHidden());
    const QPoint below(row0.center().x(), viewport->height() - 5);
    ASSERT_FALSE(window->tableview()->indexAt(below).isValid());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_TRUE(window->imageP2P()->isHidden());
    // A click on a row shows it again.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row0.center());
    EXPECT_FALSE(window->imageP2P()->isHidden());
}

TEST_F(TableTest, ColumnsShowTheirWholeValuesAndTheStatusTakesTheRest) {
    Load();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView* table = window->tableview();
    const QAbstractItemView* view = table;  // sizeHintForColumn is public here
    QHeaderView* header = table->horizontalHeader();
    const int status = static_cast<int>(DeviceTableModel::ColumnIdentifiers().indexOf("Status"));
    auto expectFits = [&](const char* when) {
        SCOPED_TRACE(when);
        int total = 0;
        for (int c = 0; c < header->count(); ++c) {
            EXPECT_GE(table->columnWidth(c), view->sizeHintForColumn(c))
                << DeviceTableModel::ColumnIdentifiers()[c].toStdString();
            total += table->columnWidth(c);
        }
        // No gap at the right: the status column stretches over it.
        EXPECT_GE(total, table->viewport()->width());
    };

    IPC_ENTRY_QE e = Entry("EMUP2P0000000000000001", "10.0.0.5", 8091, "EMUP2P0000000000000001-ABCDE");
    std::snprintf(e.lanCfg.MACAddress, sizeof e.lanCfg.MACAddress, "02:00:00:00:00:01");
    std::snprintf(e.version, sizeof e.version, "V1.0.0.123-20240101");
    window->getSearchReslut(&e, "10.0.0.5");
    PumpFor(20);
    expectFits("first row");
    const int statusWidth = table->columnWidth(status);
    EXPECT_GT(statusWidth, view->sizeHintForColumn(status));  // room to spare: stretched

    // A longer status after a redraw widens its column; the others keep fitting.
    Device("EMUP2P0000000000000001")
        ->setStatus(
            QString("Firmware sent, the device is rebooting and will be back in a minute").repeated(2));
    window->tableModel()->RequestRedraw();
    PumpFor(20);
    expectFits("long status");
    EXPECT_GT(table->columnWidth(status), statusWidth);

    // A wider window gives the width to the status column.
    const int before = table->columnWidth(status);
    window->resize(window->width() + 200, window->height());
    PumpFor(20);
    expectFits("wider window");
    EXPECT_GE(table->columnWidth(status), before);
}

}  // namespace
}  // namespace apptest
