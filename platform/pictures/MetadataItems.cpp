/*
 * Lists a picture's camera data items and answers questions about them by type and by a position
 * that starts at 1. Each query makes a new linear pass over the items, so nothing is cached
 * between calls. The questions are which type comes next, how many items a type has, and the text
 * or bytes of one item.
 */
#include "platform/pictures/MetadataItems.h"

namespace kelvara {

QByteArray MetadataItems::nextType(const QByteArray& type) const
{
    // Keeps each distinct type once, in the order its first item appears. For items typed A, B, A,
    // C this gives [A, B, C], so nextType(B) is C and nextType(C) is empty.
    QList<QByteArray> seen;
    for (const MetadataItem& item : items_) {
        if (!seen.contains(item.type))
            seen.append(item.type);
    }
    if (type.isEmpty())
        return seen.value(0);
    const qsizetype at = seen.indexOf(type);
    // An unknown type, or the last one, gives an empty answer, because QList::value returns a
    // default value when the index is out of range.
    return at < 0 ? QByteArray() : seen.value(at + 1);
}

int MetadataItems::countType(const QByteArray& type) const
{
    int count = 0;
    for (const MetadataItem& item : items_)
        count += item.type == type ? 1 : 0;
    return count;
}

const MetadataItem* MetadataItems::find(const QByteArray& type, int index) const
{
    // Counting begins at 1 through ++seen, so an index of 0 or below never matches and gives null.
    int seen = 0;
    for (const MetadataItem& item : items_) {
        if (item.type == type && ++seen == index)
            return &item;
    }
    return nullptr;
}

QString MetadataItems::text(const QByteArray& type, int index) const
{
    const MetadataItem* item = find(type, index);
    return item ? item->text : QString();
}

QByteArray MetadataItems::data(const QByteArray& type, int index) const
{
    const MetadataItem* item = find(type, index);
    return item ? item->value : QByteArray();
}

} // namespace kelvara
