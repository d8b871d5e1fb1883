#pragma once
// Section [Record] of system.ini: keys value .. value5, every read with the default text "2" and a
// limited room, every write keeping all other lines, sections and keys of the file in place, byte for byte,
// with the file's own line ends (CR LF, LF or CR alone).
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class SettingsStore {
public:
    static constexpr const char *kDefaultText = "2";
    // Far above any real system.ini (a few hundred bytes); a larger file is treated as unreadable.
    static constexpr qint64 kMaxFileSize = 1 << 20;

    enum class FileState { Missing, Read, Unreadable };

    explicit SettingsStore(QString filePath);

    // The stored text of key in [Record], cut to room characters; "2" when the file or key is missing.
    // The file is read once and kept; copies of a store share what was read and written.
    QString readSetting(const QString &key, int room) const;
    // Stores text under key, creating file, section or key as needed. False when the file could not be written.
    bool writeSetting(const QString &key, const QString &text, QString *why = nullptr) const;

    // A key of another section (features beyond [Record], e.g. [Archive]); empty when missing. Never cut.
    QString readOther(const QString &section, const QString &key) const;

    // readSetting interpreted as a number; a text that is not a number reads as the default "2".
    double readNumber(const QString &key, int room) const;

    // Whether the file was there and could be read (a folder, no permission, an oversized file or one in
    // UTF-16, which no key could be found in, is unreadable), and why not in the operator's words.
    FileState fileState() const;
    QString unreadableReason() const;

    const QString &filePath() const { return m_filePath; }

private:
    struct Cache {
        bool loaded = false;
        FileState state = FileState::Missing;
        QByteArray bytes; // line ends as '\n' or "\r\n"; a file with CR alone is read with them as '\n'
        QString reason;
    };
    const Cache &loaded() const;
    std::optional<QString> find(const QByteArray &section, const QString &key) const;

    QString m_filePath;
    std::shared_ptr<Cache> m_cache;
};
