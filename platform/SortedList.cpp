#include "platform/SortedList.h"

#include <stdexcept>

namespace platform {

SortedList::SortedList(QObject *parent) : QAbstractListModel(parent) {}

void SortedList::AddItem(const QString &text)
{
    Key key{Fold(text), nextSequence_++};
    const int index = static_cast<int>(items_.order_of_key(key));
    beginInsertRows(QModelIndex(), index, index);
    items_.insert({key, Item{text, 0}});
    endInsertRows();
    newIndex_ = index;
}

SortedList::Tree::const_iterator SortedList::At(int index) const
{
    if (index < 0 || index >= ListCount())
        throw std::out_of_range("list index out of range");
    return items_.find_by_order(static_cast<std::size_t>(index));
}

QString SortedList::List(int index) const
{
    return At(index)->second.text;
}

qint32 SortedList::ItemData(int index) const
{
    return At(index)->second.data;
}

void SortedList::SetItemData(int index, qint32 value)
{
    if (index < 0 || index >= ListCount())
        throw std::out_of_range("list index out of range");
    items_.find_by_order(static_cast<std::size_t>(index))->second.data = value;
    const QModelIndex changed = createIndex(index, 0);
    emit dataChanged(changed, changed, {Qt::UserRole});
}

int SortedList::FindString(const QString &prefix) const
{
    const QString folded = Fold(prefix);
    const auto found = items_.lower_bound(Key{folded, 0});
    if (found == items_.end() || !found->first.folded.startsWith(folded))
        return -1;
    return static_cast<int>(items_.order_of_key(found->first));
}

void SortedList::Clear()
{
    beginResetModel();
    items_.clear();
    newIndex_ = -1;
    endResetModel();
}

int SortedList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ListCount();
}

QVariant SortedList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= ListCount())
        return {};
    const Item &item = At(index.row())->second;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.text;
    case Qt::UserRole:
        return item.data;
    default:
        return {};
    }
}

} // namespace platform
