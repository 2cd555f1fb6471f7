#include "platform/SortedList.h"

#include <QMetaMethod>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace platform {

namespace {

// A run that grows past this many entries is split in two; runs made in one go are filled to
// three quarters.
constexpr std::size_t LongestRun = 128;
constexpr std::size_t FilledRun = 96;

int CompareIgnoringCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

SortedList::SortedList(QObject *parent) : QAbstractListModel(parent) {}

namespace {

// The folded code of each character below 256 as one byte, 0xFF where the folded code does
// not fit below 255.
struct FoldTable
{
    unsigned char byte[256];
    FoldTable()
    {
        for (char32_t c = 0; c < 256; ++c) {
            const char32_t folded = QChar::toCaseFolded(c);
            byte[c] = static_cast<unsigned char>(folded >= 0xFF ? 0xFF : folded);
        }
    }
};
const FoldTable Folds;

// Whether one text comes before another, ignoring case. Most texts differ in their first
// character, which then decides without comparing the whole texts.
bool ComesBefore(const QString &a, const QString &b)
{
    if (!a.isEmpty() && !b.isEmpty()) {
        const char16_t ca = a.front().unicode(), cb = b.front().unicode();
        if (ca < 0x100 && cb < 0x100) {
            const unsigned fa = Folds.byte[ca], fb = Folds.byte[cb];
            if (fa != fb && fa != 0xFF && fb != 0xFF)
                return fa < fb;
        }
    }
    return CompareIgnoringCase(a, b) < 0;
}

} // namespace

std::uint64_t SortedList::LeadingKey(const QString &text, qsizetype from, bool *stopped)
{
    // Up to eight characters, one byte each, folded as the case-insensitive comparison folds
    // them. A character whose folded code does not fit below 255 is written as 255 and ends the
    // key, so that two keys that differ always order their texts; equal keys leave the order to
    // the whole texts.
    std::uint64_t key = 0;
    const auto *chars = reinterpret_cast<const char16_t *>(text.constData()) + from;
    const qsizetype length = std::min<qsizetype>(text.size() - from, 8);
    qsizetype taken = 0;
    while (taken < length) {
        const char16_t c = chars[taken++];
        // A character beyond the first 256 may fold into them (the Kelvin sign to k).
        unsigned byte;
        if (c < 0x100) {
            byte = Folds.byte[c];
        } else {
            const char32_t folded = QChar::toCaseFolded(char32_t(c));
            byte = folded < 0xFF ? static_cast<unsigned>(folded) : 0xFF;
        }
        key = key << 8 | byte;
        if (byte == 0xFF) {
            if (stopped)
                *stopped = true;
            break;
        }
    }
    // The first character in the highest byte.
    return taken == 0 ? 0 : key << (8 * (8 - taken));
}

SortedList::Key SortedList::KeyOf(const QString &text)
{
    // The second eight characters count only where the first eight are the same characters:
    // after a character that ended the first key, the whole texts decide.
    bool stopped = false;
    const std::uint64_t first = LeadingKey(text, 0, &stopped);
    return Key{first, stopped ? 0 : LeadingKey(text, 8)};
}

bool SortedList::Before(const Entry &e, const Key &key, const QString &text) const
{
    if (!(e.key == key))
        return e.key < key;
    return CompareIgnoringCase(items_[e.item].text, text) < 0;
}

bool SortedList::GoesBefore(const Key &key, const QString &text, const Entry &e) const
{
    if (!(e.key == key))
        return key < e.key;
    return CompareIgnoringCase(text, items_[e.item].text) < 0;
}

bool SortedList::Watched() const
{
    // A view connects to the list's signals and keeps persistent indexes into it; while nothing
    // does, a change has nobody to tell. The count of connections is a quick first answer; it
    // can stay up when a receiver goes away, so a count above 0 is checked against the signals
    // themselves.
    if (connections_ > 0) {
        static const QMetaMethod aboutToInsert =
            QMetaMethod::fromSignal(&QAbstractItemModel::rowsAboutToBeInserted);
        static const QMetaMethod inserted = QMetaMethod::fromSignal(&QAbstractItemModel::rowsInserted);
        static const QMetaMethod changed = QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged);
        if (isSignalConnected(aboutToInsert) || isSignalConnected(inserted) || isSignalConnected(changed))
            return true;
        connections_ = 0;
    }
    return !persistentIndexList().isEmpty();
}

void SortedList::connectNotify(const QMetaMethod &)
{
    ++connections_;
}

void SortedList::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid signal stands for several at once; the count is then left for Watched() to
    // correct.
    if (signal.isValid())
        connections_ = std::max(0, connections_ - 1);
}

std::pair<std::size_t, std::size_t> SortedList::Locate(const Entry &entry, const QString &text) const
{
    // The first run whose last entry comes after the new one (or the last run), then the place
    // in it after every entry that does not come after the new one.
    std::size_t low = 0, high = runs_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (GoesBefore(entry.key, text, runs_[middle].back()))
            high = middle;
        else
            low = middle + 1;
    }
    const std::size_t run = std::min(low, runs_.size() - 1);
    const Run &r = runs_[run];
    const auto place = std::partition_point(r.begin(), r.end(),
                                            [&](const Entry &e) { return !GoesBefore(entry.key, text, e); });
    return {run, static_cast<std::size_t>(place - r.begin())};
}

int SortedList::Place(const Entry &entry) const
{
    // The new entry goes after every entry that does not come after it: equal texts keep the
    // order in which they were added.
    const QString &text = items_[entry.item].text;
    std::size_t run = 0;
    std::size_t place = 0;
    if (runs_.empty()) {
        runs_.emplace_back();
        starts_ = {0, 0};
    } else {
        std::tie(run, place) = Locate(entry, text);
    }
    Run &r = runs_[run];
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(place), entry);
    for (std::size_t i = run + 1; i < starts_.size(); ++i)
        ++starts_[i];
    const int index = starts_[run] + static_cast<int>(place);
    if (r.size() > LongestRun) {
        const std::size_t half = r.size() / 2;
        Run tail(r.begin() + static_cast<std::ptrdiff_t>(half), r.end());
        r.resize(half);
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(tail));
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(run) + 1,
                       starts_[run] + static_cast<int>(half));
    }
    lastRun_ = 0;
    return index;
}

void SortedList::Settle() const
{
    if (placed_ == items_.size())
        return;
    // The waiting items get their keys now, when they are first wanted in order.
    const std::size_t placed = placed_;
    std::vector<Entry> waiting;
    waiting.reserve(items_.size() - placed);
    for (std::size_t i = placed; i < items_.size(); ++i)
        waiting.push_back(Entry{KeyOf(items_[i].text), static_cast<std::uint32_t>(i)});
    placed_ = items_.size();
    if (waiting.size() * 16 < placed) {
        // A few among many: each to its place.
        for (const Entry &entry : waiting)
            Place(entry);
        return;
    }
    // Many: sorted among themselves (equal texts in the order added), then merged after the
    // equal texts already in order, and cut into runs anew.
    SortWaiting(waiting);
    std::vector<Entry> merged;
    if (placed == 0) {
        merged.swap(waiting);
    } else {
        std::vector<Entry> order;
        order.reserve(placed);
        for (const Run &r : runs_)
            order.insert(order.end(), r.begin(), r.end());
        merged.reserve(items_.size());
        std::merge(order.begin(), order.end(), waiting.begin(), waiting.end(), std::back_inserter(merged),
                   [this](const Entry &a, const Entry &b) { return Before(a, b.key, items_[b.item].text); });
    }
    runs_.clear();
    starts_.clear();
    for (std::size_t i = 0; i < merged.size(); i += FilledRun) {
        const std::size_t end = std::min(merged.size(), i + FilledRun);
        starts_.push_back(static_cast<int>(i));
        runs_.emplace_back(merged.begin() + static_cast<std::ptrdiff_t>(i),
                           merged.begin() + static_cast<std::ptrdiff_t>(end));
    }
    starts_.push_back(static_cast<int>(merged.size()));
    lastRun_ = 0;
}

void SortedList::SortWaiting(std::vector<Entry> &waiting) const
{
    // By the first three characters, one at a time from the third (a radix sort, which keeps
    // the order added among equal characters); then each stretch that begins alike by both
    // keys, the whole texts and the order added.
    std::vector<Entry> spare(waiting.size());
    for (int shift = 40; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        for (const Entry &e : waiting)
            ++counts[((e.key.first >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (const Entry &e : waiting)
            spare[counts[(e.key.first >> shift) & 0xFF]++] = e;
        waiting.swap(spare);
    }
    const auto order = [this](const Entry &a, const Entry &b) {
        if (!(a.key == b.key))
            return a.key < b.key;
        const int byText = CompareIgnoringCase(items_[a.item].text, items_[b.item].text);
        return byText != 0 ? byText < 0 : a.item < b.item;
    };
    for (auto first = waiting.begin(); first != waiting.end();) {
        const std::uint64_t start = first->key.first >> 40;
        const auto last = std::find_if(first, waiting.end(),
                                       [start](const Entry &e) { return e.key.first >> 40 != start; });
        if (last - first > 1)
            std::sort(first, last, order);
        first = last;
    }
}

void SortedList::AddItem(const QString &text)
{
    Settle();
    const Entry entry{KeyOf(text), static_cast<std::uint32_t>(items_.size())};
    const bool watched = Watched();
    if (watched) {
        // The index the item will take, worked out before the list changes.
        int index = 0;
        if (!runs_.empty()) {
            const auto [run, place] = Locate(entry, text);
            index = starts_[run] + static_cast<int>(place);
        }
        beginInsertRows(QModelIndex(), index, index);
    }
    items_.push_back(Item{text, 0});
    placed_ = items_.size();
    newItem_ = entry.item;
    added_ = true;
    newIndex_ = Place(entry);
    if (watched)
        endInsertRows();
}

void SortedList::AddItem(const QString &text, qint32 data)
{
    if (Watched()) {
        AddItem(text);
        SetItemData(NewIndex(), data);
        return;
    }
    AddUnseen(text, data);
}

void SortedList::AddUnseen(const QString &text, qint32 data)
{
    // Nobody sees the list now: the item waits for the next read to take its place.
    newItem_ = static_cast<std::uint32_t>(items_.size());
    items_.push_back(Item{text, data});
    added_ = true;
    newIndex_ = -1;
}

int SortedList::NewIndex() const
{
    if (!added_)
        return -1;
    if (newIndex_ < 0) {
        Settle();
        // The item added last is the last of the items with its text.
        const Item &item = items_[newItem_];
        const Key key = KeyOf(item.text);
        int index = 0;
        for (std::size_t run = 0; run < runs_.size(); ++run) {
            const Run &r = runs_[run];
            if (Before(r.back(), key, item.text))
                continue;
            const auto at =
                std::find_if(r.begin(), r.end(), [&](const Entry &e) { return e.item == newItem_; });
            if (at != r.end()) {
                index = starts_[run] + static_cast<int>(at - r.begin());
                break;
            }
        }
        newIndex_ = index;
    }
    return newIndex_;
}

void SortedList::CheckIndex(int index) const
{
    if (index < 0 || index >= ListCount())
        throw std::out_of_range("list index out of range");
}

std::uint32_t SortedList::FirstItem() const
{
    // The first placed item, unless a waiting one comes before it; among equal texts the one
    // added first, as the order has it. The answer holds until the next item is added.
    if (firstFor_ == items_.size())
        return firstItem_;
    std::size_t first = runs_.empty() ? placed_ : runs_.front().front().item;
    for (std::size_t i = placed_; i < items_.size(); ++i)
        if (ComesBefore(items_[i].text, items_[first].text))
            first = i;
    firstFor_ = items_.size();
    firstItem_ = static_cast<std::uint32_t>(first);
    return firstItem_;
}

std::uint32_t SortedList::ItemAt(int index) const
{
    CheckIndex(index);
    // A combo box given the list reads its first item at once; one pass finds it, and the
    // waiting items are put in order only when the list is read further.
    if (index == 0 && placed_ < items_.size())
        return FirstItem();
    Settle();
    if (added_ && index == newIndex_)
        return newItem_;
    if (lastRun_ >= runs_.size() || index < starts_[lastRun_] || index >= starts_[lastRun_ + 1])
        lastRun_ = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) -
                                            starts_.begin()) -
                   1;
    return runs_[lastRun_][static_cast<std::size_t>(index - starts_[lastRun_])].item;
}

QString SortedList::List(int index) const
{
    return items_[ItemAt(index)].text;
}

qint32 SortedList::ItemData(int index) const
{
    return items_[ItemAt(index)].data;
}

void SortedList::SetItemData(int index, qint32 value)
{
    items_[ItemAt(index)].data = value;
    if (Watched()) {
        const QModelIndex changed = createIndex(index, 0);
        emit dataChanged(changed, changed, {Qt::UserRole});
    }
}

int SortedList::FindString(const QString &prefix) const
{
    Settle();
    if (runs_.empty())
        return -1;
    const Key key = KeyOf(prefix);
    // The first item that does not come before the text: where the items that begin with it
    // are, when there are any.
    std::size_t low = 0, high = runs_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (Before(runs_[middle].back(), key, prefix))
            low = middle + 1;
        else
            high = middle;
    }
    if (low == runs_.size())
        return -1;
    const Run &r = runs_[low];
    const auto found =
        std::partition_point(r.begin(), r.end(), [&](const Entry &e) { return Before(e, key, prefix); });
    if (!items_[found->item].text.startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    return starts_[low] + static_cast<int>(found - r.begin());
}

void SortedList::Clear()
{
    beginResetModel();
    items_.clear();
    runs_.clear();
    starts_.clear();
    placed_ = 0;
    lastRun_ = 0;
    newIndex_ = -1;
    newItem_ = 0;
    added_ = false;
    firstFor_ = 0;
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
    const Item &item = items_[ItemAt(index.row())];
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
