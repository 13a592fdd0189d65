#pragma once

// The plain-text files of the settings: UTF-8, one item per line.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TextFile {

// The lines of a file's bytes. A leading UTF-8 byte-order mark is dropped; LF, CR and CR LF all
// end a line; a last line without a line end counts, but a final line end opens no empty line.
// Bytes that are not UTF-8 become U+FFFD.
QStringList SplitLines(const QByteArray &bytes);

// The whole content of an existing file. Throws FileError when it cannot be opened or read.
QByteArray ReadAll(const QString &path);

// Replaces the file with `bytes` atomically: the new content is written beside the file and moved
// over it only when complete, so a failure (full disk, read-only folder) leaves the old file as it
// was. Throws FileError on any failure.
void Save(const QString &path, const QByteArray &bytes);

}  // namespace TextFile
