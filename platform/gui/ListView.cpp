#include "platform/gui/ListView.h"

#include "platform/gui/Geometry.h"

#include <QHeaderView>
#include <QScrollBar>

namespace platform {

namespace {

// Orders items by the text of the sort column, ignoring case.
class ListViewItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

ListView::ListView(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (ColumnClick)
            ColumnClick(section + 1);
    });
}

void ListView::AddColumn(const QString &caption, double widthTwips)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    SetColumnWidth(column + 1, widthTwips);
}

double ListView::ColumnWidth(int column) const
{
    return ToTwips(columnWidth(column - 1));
}

void ListView::SetColumnWidth(int column, double twips)
{
    setColumnWidth(column - 1, ToPixels(twips));
}

QTreeWidgetItem *ListView::AddItem(const QString &text)
{
    auto *item = new ListViewItem(QStringList{text});
    addTopLevelItem(item);
    sorted_ = false;
    return item;
}

QTreeWidgetItem *ListView::Item(int position)
{
    return topLevelItem(position - 1);
}

int ListView::HeightForAllRows() const
{
    const int frame = 2 * frameWidth();
    int height = header()->sizeHint().height() + frame;
    // Every row is as high as the first (uniformRowHeights).
    if (const int count = topLevelItemCount())
        height += count * indexRowSizeHint(indexFromItem(topLevelItem(0)));
    if (header()->length() > width() - frame)
        height += horizontalScrollBar()->sizeHint().height();
    return height;
}

void ListView::SetSortKey(int key)
{
    sortKey_ = key;
    sorted_ = false;
    if (isVisible())
        EnsureSorted();
}

void ListView::SetSortOrder(int order)
{
    sortOrder_ = order;
    sorted_ = false;
    if (isVisible())
        EnsureSorted();
}

void ListView::EnsureSorted()
{
    if (sorted_)
        return;
    sorted_ = true;
    const Qt::SortOrder order = sortOrder_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    sortItems(sortKey_, order);
    header()->setSortIndicator(sortKey_, order);
}

void ListView::showEvent(QShowEvent *event)
{
    EnsureSorted();
    QTreeWidget::showEvent(event);
}

void ListView::updateGeometries()
{
    QTreeWidget::updateGeometries();
    // The scroll bars are worked out for the room that the rows and columns have beside the
    // bars already shown. Once both show, each can be needed only for the room the other takes,
    // and both stay after the list has grown big enough for everything, the last row half
    // hidden under one of them. When everything fits the list without them, neither has
    // anything to scroll: the list then takes them away, as it does on any change of range.
    QScrollBar *across = horizontalScrollBar();
    QScrollBar *down = verticalScrollBar();
    if ((across->maximum() > across->minimum() || down->maximum() > down->minimum()) &&
        FitsWithoutScrollBars()) {
        across->setRange(0, 0);
        down->setRange(0, 0);
    }
}

bool ListView::FitsWithoutScrollBars() const
{
    const QSize room = maximumViewportSize();
    int rowsHeight = 0;
    if (const int count = topLevelItemCount())
        rowsHeight =
            visualItemRect(topLevelItem(count - 1)).bottom() - visualItemRect(topLevelItem(0)).top() + 1;
    return header()->length() <= room.width() && rowsHeight <= room.height();
}

} // namespace platform
