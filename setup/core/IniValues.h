#pragma once
// A setup program's INI file, read without regard to the letter case of section and key names
// (the files are written by hand, in any case). A number that cannot be used is reported.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qmk::setup {

class IniValues {
public:
    explicit IniValues(const QString& file);

    // The text of key in section; fallback when it is missing.
    QString text(const QString& section, const QString& key, const QString& fallback) const;
    // The value as a decimal integer; fallback when it is missing, and when it is no integer,
    // which problems then records.
    int number(const QString& section, const QString& key, int fallback,
               QStringList* problems) const;

private:
    QString m_file;
    struct Entry {
        QString name; // "section/key" as the file spells it
        QString value;
    };
    QHash<QString, Entry> m_values; // by "section/key" in lower case
};

} // namespace qmk::setup
