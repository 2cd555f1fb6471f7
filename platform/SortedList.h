#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The items of a sorted combo box: each item has a text and a 32-bit item data value, and the
// list keeps them ordered by text, ignoring case (character by character, as
// QString::compare with Qt::CaseInsensitive compares). Items with equal texts keep the order in
// which they were added.
//
// The order is kept in short sorted runs of item numbers, each entry carrying the first
// characters of its text as one number, so that most comparisons are one integer comparison
// and an insertion moves at most one short run. Items added with their item data while nothing
// watches the list wait unordered until the list is next read, and are then put in order
// together: filling the list with many thousand items costs about one sort.
class SortedList : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SortedList(QObject *parent = nullptr);

    // Adds an item at its sorted place; NewIndex() then tells where it went.
    void AddItem(const QString &text);
    // Adds an item with its item data, as AddItem followed by SetItemData(NewIndex(), data).
    void AddItem(const QString &text, qint32 data);
    // Adds count items with their item data, each as AddItem(text, data) adds it, item(i) giving
    // the text and the data of the i-th. Whether a view sees the list is asked once for them all,
    // as nothing else runs while they are added.
    template <typename Each>
    void AddItems(std::size_t count, Each &&item)
    {
        const bool watched = Watched();
        for (std::size_t i = 0; i < count; ++i) {
            const auto [text, data] = item(i);
            if (watched)
                AddItem(text, data);
            else
                AddUnseen(text, data);
        }
    }
    int NewIndex() const;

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

    // Eight characters of a text from a position, folded to small letters, as one number
    // whose order is the order of the texts wherever two numbers differ (and the texts agree
    // before the position). A character whose folded code is 255 or more ends the number and
    // sets `stopped`.
    static std::uint64_t LeadingKey(const QString &text, qsizetype from = 0, bool *stopped = nullptr);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    struct Item
    {
        QString text;
        qint32 data = 0;
    };
    // One place in the order: the keys of the item's first sixteen characters and its number
    // in items_.
    struct Key
    {
        std::uint64_t first;
        std::uint64_t second;
        bool operator==(const Key &other) const { return first == other.first && second == other.second; }
        bool operator<(const Key &other) const
        {
            return first != other.first ? first < other.first : second < other.second;
        }
    };
    struct Entry
    {
        Key key;
        std::uint32_t item;
    };
    static Key KeyOf(const QString &text);
    using Run = std::vector<Entry>;

    // Whether an entry comes before the item with the key and text (ignoring the order added).
    bool Before(const Entry &e, const Key &key, const QString &text) const;
    // Whether the item with the key and text, added after every item in the list, comes
    // before the entry.
    bool GoesBefore(const Key &key, const QString &text, const Entry &e) const;
    // Where an entry goes among the runs, which must not be empty: its run and its place there.
    std::pair<std::size_t, std::size_t> Locate(const Entry &entry, const QString &text) const;
    // Puts an entry at its place in the runs; returns its index.
    int Place(const Entry &entry) const;
    // Puts the waiting items in order.
    void Settle() const;
    void SortWaiting(std::vector<Entry> &waiting) const;
    // The item at an index of the order.
    std::uint32_t ItemAt(int index) const;
    // The first item of the order while items are waiting, without putting them in order.
    std::uint32_t FirstItem() const;
    void CheckIndex(int index) const;
    // Whether anything watches the list's changes (a view, a combo box).
    bool Watched() const;
    // Adds an item with its item data while no view sees the list: it takes its place when the
    // list is next read.
    void AddUnseen(const QString &text, qint32 data);

    std::vector<Item> items_;         // in the order they were added
    mutable std::vector<Run> runs_;   // the order, run after run
    mutable std::vector<int> starts_; // the index of each run's first entry, and the count
    // Items from this number on were added while nobody watched and are not yet in the order.
    mutable std::size_t placed_ = 0;
    // The run of the last lookup by index: scans read neighbouring indexes one after another.
    mutable std::size_t lastRun_ = 0;
    mutable int newIndex_ = -1;   // -1 with an item added: not worked out yet
    std::uint32_t newItem_ = 0;   // the item added last
    bool added_ = false;          // whether an item has been added since the last Clear
    mutable int connections_ = 0; // connections made to the list's signals, as far as known
    // The first item of the order while items wait, worked out when the list held firstFor_
    // items (0: not worked out).
    mutable std::size_t firstFor_ = 0;
    mutable std::uint32_t firstItem_ = 0;
};

} // namespace platform
