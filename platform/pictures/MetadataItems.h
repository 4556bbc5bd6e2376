#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kelvara {

// One item of a picture's camera data.
struct MetadataItem {
    // Four bytes. The camera's make, model, software and date are the text items "\xA9mak",
    // "\xA9mod", "\xA9swr" and "\xA9day" (first byte 169). Every other item is an EXIF tag:
    // two bytes naming its directory ("im" the main image, "ex" the EXIF directory, "gp" GPS,
    // "io" interoperability) followed by the tag number, most significant byte first.
    QByteArray type;
    quint16 tag = 0;       // the EXIF tag number (also for the text items)
    quint16 exifType = 0;  // TIFF type code: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL,
                           // 7 UNDEFINED, 9 SLONG, 10 SRATIONAL, ...
    QByteArray value;      // the value's bytes, numbers most significant byte first
    QString text;          // the value as text (ASCII values, without the closing zero)
};

// A picture's camera data as a list of typed items, walked type by type as the EXIF drawer
// does: items of one type are numbered from 1, types follow in the order of their first item.
class MetadataItems {
public:
    MetadataItems() = default;
    explicit MetadataItems(QList<MetadataItem> items) : items_(std::move(items)) {}

    const QList<MetadataItem>& items() const { return items_; }
    bool isEmpty() const { return items_.isEmpty(); }

    // The type after `type`; an empty type gives the first, the last gives an empty answer.
    QByteArray nextType(const QByteArray& type) const;
    int countType(const QByteArray& type) const;
    // Item `index` (from 1) of a type as text, and as bytes; empty when there is none.
    QString text(const QByteArray& type, int index) const;
    QByteArray data(const QByteArray& type, int index) const;

private:
    const MetadataItem* find(const QByteArray& type, int index) const;

    QList<MetadataItem> items_;
};

} // namespace kelvara
