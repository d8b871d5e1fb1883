#pragma once
// Replaces a file only with complete content: written to a temporary file in the same folder, then renamed
// over the old one. A failure at any point leaves the old file as it was. Where the folder allows no new
// file but the file itself is writable, the file is overwritten in place instead, and only once the disk
// holds room for the whole new content: a full disk refuses the save and leaves the old file whole.
// A link is saved through: the file it points to gets the content and the link stays a link. A path that is,
// or links to, anything but a regular file (a device, a pipe, a folder) is refused with the reason, never
// written into nor replaced by a regular file.
#include <QByteArray>
#include <QString>

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why = nullptr);

// Puts a finished, closed temporary file (made beside target) in target's place in one step; on failure
// the temporary is removed and target stays as it was. *why gets the Chinese reason.
bool commitFinishedFile(const QString &temporary, const QString &target, QString *why);

// The same replacement for a writer that makes the file itself by its name (a PDF printer): begin() makes
// an empty temporary file beside the target for the writer, commit() puts it in the target's place once
// the caller has found it whole. A temporary not committed is removed when this goes.
class FileReplacement {
public:
    explicit FileReplacement(const QString &path);
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // False with the Chinese reason when nothing can be written for path (a link to a device, a folder
    // that takes no new file).
    bool begin(QString *why);
    QString temporaryPath() const { return m_temporary; }
    bool commit(QString *why);
    // Why the writer left the temporary file unfinished, asked of the disk: a writer such as a printer
    // gives no reason of its own (a full disk: the disk refuses room for more than was written).
    QString unfinishedReason() const;

private:
    QString m_path;
    QString m_target;
    QString m_temporary;
};
