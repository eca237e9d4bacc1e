#pragma once

#include <QString>
#include <QVariantMap>

// One market post as the listing holds it: the fields of a list answer's
// record that the listing shows, read once when the answer arrives (every
// field as text with the empty text as default, "id" as an integer with 0 as
// default). Other keys of the record are not kept. Holding the fields
// instead of the decoded dictionary keeps a long list small.
struct MedicinalPost {
    QString name;
    QString standard;
    QString origin;
    QString quantity;
    QString unit;
    QString price;
    QString province;
    QString contact;
    int id = 0;
    QString mobile;
    QString deadline;
    QString posttime;
    QString address;
    QString company;
    QString telephone;
    // What the row height needs, counted once: the non-empty pieces of
    // "mobile" and all pieces of "telephone", split at every single space.
    int mobileNumbers = 0;
    int telephonePieces = 1;

    static MedicinalPost fromRecord(const QVariantMap& record);
    // The post as a record again: every field under its key, "id" as an int.
    QVariantMap record() const;
};
