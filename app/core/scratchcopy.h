#pragma once

#include <QByteArray>
#include <QString>

/// Reads the whole file \a path through a scratch copy of its own in \a folder
/// ("tempfile.XXXXXX.tmp", removed afterwards), so the file itself is held open only while it is
/// copied and any number of readers, in this process or others, can read at once. Where no copy
/// can be made (a read-only or full folder) the file is read directly: reading never needs write
/// access. Copies a killed reader left behind (untouched for a minute) are removed on the way.
/// False, with the cause in \a error, when the file cannot be read.
bool ReadThroughScratchCopy(
    const QString &path, const QString &folder, QByteArray *bytes, QString *error);

/// Removes what saves of \a fileName killed before they were renamed into place left beside it
/// ("<name>.XXXXXX"), once untouched for a minute.
void RemoveAbandonedSaves(const QString &fileName);
