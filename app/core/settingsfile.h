#pragma once

#include <QString>

/// \brief The program's settings: the whole settings file held as one text, read and written by
/// key.
///
/// Entries are `*Key*` + marker + value + CR LF; marker ' ' is a plain value, '#' a scrambled one.
/// There is one instance for the process (instance()); tests may create their own.
class SettingsFile
{
public:
    /// The cause LoadSettingsFile gives for a file that is not a settings file.
    inline static const QString NotSettingsFile = QStringLiteral("it is not a settings file");

    SettingsFile() = default;

    static SettingsFile &instance();

    /// The stored value, unscrambled when it was stored scrambled; empty when the key is absent.
    QString GetFileValue(const QString &key) const;

    /// Stores \a value under \a key in memory. Returns false, changing nothing, for a value the
    /// file format cannot hold.
    bool SetFileValue(const QString &key, const QString &value, bool scramble = false);

    /// Whether the file format can hold \a value (scrambled when \a scramble) and give it back.
    static bool CanHold(const QString &value, bool scramble = false);
    /// The refusal of a plain value that CanHold() refuses, naming it as \a what ("client name").
    static QString CannotHoldText(const QString &what);

    /// Replaces the content with the file's text. False, leaving the content as it was and the
    /// cause in \a error, when the file cannot be read or is not a settings file (such as random
    /// or binary bytes); reading needs no write access to the file or its folder.
    bool LoadSettingsFile(const QString &fileName, QString *error = nullptr);
    /// Writes the content to the file, replacing it whole or not at all; false with the cause
    /// (such as "No space left on device") in \a error.
    bool SaveSettingsFile(const QString &fileName, QString *error = nullptr);

    /// The complete file text.
    const QString &content() const { return Content; }

    /// Whether \a text reads as a settings file: empty, or entries "*Key*" + marker + value.
    static bool isSettingsText(const QString &text);

private:
    static QString EncodeValue(const QString &value);
    static QString DecodeValue(const QString &text);

    QString Content;
};
