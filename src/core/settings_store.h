#pragma once
// Section [Record] of system.ini: keys value .. value5, every read with the default text "2" and a
// limited room, every write keeping all other lines, sections and keys of the file in place.
#include <QString>

class SettingsStore {
public:
    static constexpr const char *kDefaultText = "2";

    explicit SettingsStore(QString filePath);

    // The stored text of key in [Record], cut to room characters; "2" when the file or key is missing.
    QString readSetting(const QString &key, int room) const;
    // Stores text under key, creating file, section or key as needed. False when the file could not be written.
    bool writeSetting(const QString &key, const QString &text) const;

    // readSetting interpreted as a number; a text that is not a number reads as the default "2".
    double readNumber(const QString &key, int room) const;

    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
