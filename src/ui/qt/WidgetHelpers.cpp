#include "ui/qt/WidgetHelpers.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <QHeaderView>
#include <QListWidget>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

void CenterForm(QWidget& dialog, const QWidget& owner) {
    const QRect o = owner.frameGeometry();
    const QRect d = dialog.frameGeometry();
    const double left = o.left() + (o.width() - d.width()) / 2.0;
    const double top = o.top() + (o.height() - d.height()) / 2.5;
    dialog.move(static_cast<int>(std::nearbyint(left)), static_cast<int>(std::nearbyint(top)));
}

void AddListEntry(QListWidget& list, const QString& text, std::optional<int32_t> itemData) {
    auto* item = new QListWidgetItem(text, &list); // the list owns its entries
    item->setData(Qt::UserRole, itemData.value_or(0));
}

int32_t GetSelectedItemData(const QListWidget& list) {
    const QListWidgetItem* item = list.currentItem();
    if (!item || !item->isSelected()) return -1;
    return item->data(Qt::UserRole).toInt();
}

namespace {

// The widest entry of the column, as the item delegate draws it (text and
// margins, and a pixel for the fraction the whole-pixel advance leaves out,
// which would otherwise elide the text).
int EntriesWidth(const QTreeWidget& list, int logical) {
    const int margin =
        2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 1;
    int width = 0;
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list.topLevelItem(r);
        const QVariant font = item->data(logical, Qt::FontRole);
        const QFontMetrics fm(font.isValid() ? font.value<QFont>() : list.font());
        width = std::max(width, fm.horizontalAdvance(item->text(logical)) + margin);
    }
    return width;
}

void FitColumn(QTreeWidget& list, int logical, bool includeHeaders) {
    int width = EntriesWidth(list, logical);
    if (includeHeaders) width = std::max(width, list.header()->sectionSizeHint(logical));
    if (width > 0) list.setColumnWidth(logical, width);
}

} // namespace

void ListViewAdjustColumnWidth(QTreeWidget& list, int16_t column, bool includeHeaders,
                               bool fillLast) {
    if (Ctx().log)
        Log().Trace("modListViewAdjustColumnWidth:ListViewAdjustColumnWidth->", TypeTag{"ListView"},
                    column, includeHeaders, fillLast);
    const bool wasEnabled = list.updatesEnabled();
    list.setUpdatesEnabled(false);
    QHeaderView& header = *list.header();
    const int count = list.columnCount();
    if (column < 1 || column > count) {
        for (int i = 0; i < count; ++i)
            FitColumn(list, i, includeHeaders);
    } else {
        FitColumn(list, header.logicalIndex(column - 1), includeHeaders);
    }
    if (fillLast && count > 0) {
        const int last = header.logicalIndex(count - 1);
        int others = 0;
        for (int i = 0; i < count; ++i)
            if (i != last && !header.isSectionHidden(i)) others += header.sectionSize(i);
        // the last column takes the space the others leave, also when that is
        // less than its fitted width; with no space left it keeps its width
        const int rest = list.viewport()->width() - others;
        if (rest > 0) list.setColumnWidth(last, rest);
    }
    list.setUpdatesEnabled(wasEnabled);
}
