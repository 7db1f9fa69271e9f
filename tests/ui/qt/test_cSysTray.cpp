/*
 * Exercises a set of tray icons addressed by integer IDs, and the helpers that place dialogs, fill
 * lists and size columns. The tray tests share a fixture whose availability check is replaced, so
 * icons can be created on a platform without a notification area. An icon is created under a free
 * ID, changed or deleted through it, and its activations come back as signals that carry the same
 * ID. The helper tests use no fixture and measure plain Qt widgets.
 */
#include "ui/qt/Pictures.h"
#include "ui/qt/WidgetHelpers.h"
#include "ui/qt/cSysTray.h"

#include <QDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SysTray : public testing::Test {
protected:
    void SetUp() override {
        // This has to be in place before the first ST_CreateIcon, which refuses to create an icon
        // when the check returns false.
        tray.SetAvailabilityCheck([] { return true; });
    }
    // Declared before the tray, which holds its address, so the owner is destroyed after it.
    QWidget owner;
    cSysTray tray{&owner};
    QIcon icon = pictures::WindowIcon();
};

TEST_F(SysTray, IconsAreAddressedByTheirIDs) {
    EXPECT_TRUE(tray.ST_CreateIcon(1, icon, "Tarnfetch"));
    EXPECT_FALSE(tray.ST_CreateIcon(1, icon, "again")); // in use
    // IDs need not be consecutive; 7 works while 2 to 6 are unused.
    EXPECT_TRUE(tray.ST_CreateIcon(7, icon, "seven"));
    EXPECT_TRUE(tray.Icon(1)->isVisible());

    EXPECT_TRUE(tray.ST_ModifyIcon(7, icon, "changed"));
    EXPECT_EQ(tray.Icon(7)->toolTip(), "changed");
    EXPECT_FALSE(tray.ST_ModifyIcon(2, icon, "not there"));

    EXPECT_TRUE(tray.ST_DeleteIcon(1));
    // Deleting an ID a second time reports failure, and the slot can then be used again.
    EXPECT_FALSE(tray.ST_DeleteIcon(1));
    EXPECT_FALSE(tray.IconInUse(1));
    EXPECT_TRUE(tray.ST_CreateIcon(1, icon, "the slot is free again"));
}

TEST_F(SysTray, TheToolTipIsTrimmedAndCutTo63Characters) {
    const QString long70 = QString(70, 'x');
    // Trimming has to come before cutting. The other way round, the first 63 characters would be
    // two spaces and 61 x, and the tip would end up with 61 characters.
    ASSERT_TRUE(tray.ST_CreateIcon(1, icon, "  " + long70 + "  "));
    EXPECT_EQ(tray.Icon(1)->toolTip(), QString(63, 'x'));
    ASSERT_TRUE(tray.ST_ModifyIcon(1, icon, " Tarnfetch "));
    EXPECT_EQ(tray.Icon(1)->toolTip(), "Tarnfetch");
}

TEST_F(SysTray, NoIconWithoutAnOwnerOrANotificationArea) {
    cSysTray ownerless(nullptr);
    // The check says yes here, so the missing owner is the one reason left for the refusal.
    ownerless.SetAvailabilityCheck([] { return true; });
    EXPECT_FALSE(ownerless.ST_CreateIcon(1, icon, "x"));
    tray.SetAvailabilityCheck([] { return false; });
    EXPECT_FALSE(tray.ST_CreateIcon(1, icon, "x"));
    // A refused creation must leave the ID free.
    EXPECT_FALSE(tray.IconInUse(1));
}

TEST_F(SysTray, ClicksAreRaisedWithTheIconID) {
    ASSERT_TRUE(tray.ST_CreateIcon(5, icon, "x"));
    std::vector<std::string> events;
    QObject::connect(&tray, &cSysTray::LeftClick,
                     [&](int id) { events.push_back("left " + std::to_string(id)); });
    QObject::connect(&tray, &cSysTray::RightClick,
                     [&](int id) { events.push_back("right " + std::to_string(id)); });
    QObject::connect(&tray, &cSysTray::DblClick,
                     [&](int id) { events.push_back("double " + std::to_string(id)); });
    QObject::connect(&tray, &cSysTray::MiddleClick,
                     [&](int id) { events.push_back("middle " + std::to_string(id)); });
    QSystemTrayIcon* i = tray.Icon(5);
    // The activated signal is emitted by hand, as no real clicks reach an icon here. Five reasons
    // go in and four events come out: Unknown must raise nothing.
    for (auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
          QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown})
        emit i->activated(reason);
    EXPECT_EQ(events, (std::vector<std::string>{"left 5", "right 5", "double 5", "middle 5"}));
}

TEST(WidgetHelpers, CenterFormPutsTheDialogCentredAndALittleAboveTheMiddle) {
    QWidget owner;
    owner.setGeometry(100, 200, 600, 500);
    QDialog dialog;
    dialog.resize(400, 250);
    CenterForm(dialog, owner);
    const QRect o = owner.frameGeometry(), d = dialog.frameGeometry();
    EXPECT_EQ(d.left(), o.left() + (o.width() - d.width()) / 2);
    // Dividing by 2.5 where 2 would centre lifts the dialog. Without window frames the 250 spare
    // pixels give a top of 200 + 100 = 300, against 325 for the exact middle; the left edge is 100
    // + 100 = 200.
    EXPECT_EQ(d.top(), o.top() + qRound((o.height() - d.height()) / 2.5));
}

TEST(WidgetHelpers, ListEntriesCarryTheirItemData) {
    QListWidget list;
    AddListEntry(list, "Ana Varga, Blue Harbour Traders", 17);
    AddListEntry(list, "without data");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), "Ana Varga, Blue Harbour Traders");
    // -1 means no selection, while an entry added without data reads as 0, so a caller can tell
    // the two apart.
    EXPECT_EQ(GetSelectedItemData(list), -1); // nothing selected
    list.setCurrentRow(0);
    EXPECT_EQ(GetSelectedItemData(list), 17);
    list.setCurrentRow(1);
    EXPECT_EQ(GetSelectedItemData(list), 0);
}

TEST(WidgetHelpers, ColumnsFitTheirEntriesWithOrWithoutTheTitles) {
    QTreeWidget list;
    list.setRootIsDecorated(false);
    list.setHeaderLabels({"ID", "A rather long column title", "Last"});
    list.resize(600, 200);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"1", "x", "y"}));
    list.show(); // a real viewport width

    // The column argument counts from 1, with 0 for all columns, whereas columnWidth counts from
    // 0. Column 2 here is therefore columnWidth(1).
    ListViewAdjustColumnWidth(list, 2, false, false); // only the second column
    const int entryOnly = list.columnWidth(1);
    EXPECT_LT(entryOnly, list.header()->sectionSizeHint(1));
    ListViewAdjustColumnWidth(list, 0, true, false); // all columns, titles count
    EXPECT_GE(list.columnWidth(1), list.header()->sectionSizeHint(1));
    EXPECT_GT(list.columnWidth(1), entryOnly);

    ListViewAdjustColumnWidth(list, 0, true, true); // and the last column fills the list
    EXPECT_EQ(list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2),
              list.viewport()->width());

    // the space left is set also when it is less than the last column's fitted width
    QTreeWidget narrow;
    narrow.setRootIsDecorated(false);
    // Qt would otherwise stretch the last section itself and hide the width that the helper sets.
    narrow.header()->setStretchLastSection(false);
    narrow.setHeaderLabels({"ID", "Last"});
    narrow.resize(200, 100);
    narrow.addTopLevelItem(new QTreeWidgetItem(QStringList{"1", QString(80, 'w')}));
    narrow.show();
    ListViewAdjustColumnWidth(narrow, 0, true, false);
    const int fitted = narrow.columnWidth(1);
    // The case needs a column wider than the whole list. If 80 letters ever fitted, the check
    // below would no longer cover shrinking.
    ASSERT_GT(fitted, narrow.viewport()->width());
    ListViewAdjustColumnWidth(narrow, 0, true, true);
    EXPECT_EQ(narrow.columnWidth(0) + narrow.columnWidth(1), narrow.viewport()->width());
}

} // namespace
