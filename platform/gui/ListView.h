#pragma once

#include <QString>
#include <QTreeWidget>

#include <functional>

namespace platform {

// A list view in report view: items with sub-items under clickable column headers, sorted by
// the text of the column its sort key names.
class ListView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ListView(QWidget *parent = nullptr);

    void AddColumn(const QString &caption, double widthTwips);
    double ColumnWidth(int column) const; // twips, column from 1
    void SetColumnWidth(int column, double twips);

    // Adds an item; it takes its sorted place once the list is shown (the report's lists are
    // filled before their window shows).
    QTreeWidgetItem *AddItem(const QString &text);
    int ItemCount() const { return topLevelItemCount(); }
    // The item at a position counted from 1, in the order the list holds it: once shown, the
    // order the list shows.
    QTreeWidgetItem *Item(int position);

    int SortKey() const { return sortKey_; }
    int SortOrder() const { return sortOrder_; }
    void SetSortKey(int key);
    void SetSortOrder(int order);

    // The height, in pixels, that shows every row whole under the column headers: the headers,
    // the rows, the frame, and the scroll bar across when the columns are wider than the list.
    int HeightForAllRows() const;

    // The column-header click notification, with the column counted from 1.
    std::function<void(int column)> ColumnClick;

protected:
    void showEvent(QShowEvent *event) override;
    void updateGeometries() override;

private:
    void EnsureSorted();
    // Whether every row and column has room in the list with neither scroll bar shown.
    bool FitsWithoutScrollBars() const;
    int sortKey_ = 0;
    int sortOrder_ = 0;
    bool sorted_ = true;
};

} // namespace platform
