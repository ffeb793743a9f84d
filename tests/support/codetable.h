#pragma once

#include <QString>
#include <QStringList>

// The user code table of a program database, for the tests of the code lists and their editor.
// Codes are written as lines "list|number|text".

/// Creates a new program database at \a file, opens it as the program's and stores \a codes in
/// that order. False, with the reason in \a error, when any step fails.
bool OpenCodeDatabase(const QString &file, const QStringList &codes, QString *error);

/// The stored codes in stored order.
QStringList StoredCodes();

/// The UniqueIDs of the stored codes in stored order: storing the lists gives every row a new one.
QStringList StoredCodeIds();

/// From now on the database refuses to store a code numbered \a number, as a full disk would.
bool FailStoringCode(int number);
