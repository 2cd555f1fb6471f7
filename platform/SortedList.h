#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace platform {

// The items of a sorted combo box: each item has a text and a 32-bit item data value, and the
// list keeps them ordered by text, ignoring case. Items with equal texts keep the order in which
// they were added. An order-statistics tree keeps adding, finding by index and finding by prefix
// logarithmic, so filling the list with many thousand items stays fast.
class SortedList : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SortedList(QObject *parent = nullptr);

    // Adds an item at its sorted place; NewIndex() then tells where it went.
    void AddItem(const QString &text);
    int NewIndex() const { return newIndex_; }

    int ListCount() const { return static_cast<int>(items_.size()); }
    QString List(int index) const;
    qint32 ItemData(int index) const;
    void SetItemData(int index, qint32 value);

    // The index of the first item, from the start of the list, whose text begins with the given
    // text, ignoring case; -1 when there is none. An empty text matches the first item.
    int FindString(const QString &prefix) const;

    void Clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The key by which items are ordered and searched.
    static QString Fold(const QString &text) { return text.toCaseFolded(); }

private:
    struct Key
    {
        QString folded;
        std::uint64_t sequence;
        bool operator<(const Key &other) const
        {
            if (folded != other.folded)
                return folded < other.folded;
            return sequence < other.sequence;
        }
    };
    struct Item
    {
        QString text;
        qint32 data = 0;
    };
    using Tree = __gnu_pbds::tree<Key, Item, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

    Tree::const_iterator At(int index) const;

    Tree items_;
    std::uint64_t nextSequence_ = 0;
    int newIndex_ = -1;
};

} // namespace platform
