/*
 * Reads, splits and atomically saves the settings' text files, raising every failure as a
 * FileError that carries the path, Qt's error code and the system's message, which also form its
 * text as "path: message".
 */
#include "records/TextFile.h"

#include "records/FileError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

FileError::FileError(const QString &path_, QFileDevice::FileError code_, const QString &systemText_)
    : std::runtime_error((path_ + QStringLiteral(": ") + systemText_).toStdString())
    , path(path_)
    , code(code_)
    , systemText(systemText_)
{
}

namespace TextFile {

QStringList SplitLines(const QByteArray &bytes)
{
    QByteArrayView content(bytes);
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    // Only that one leading mark is dropped: the decoder keeps any other as text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(content);

    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // A CR directly followed by LF ends one line: for "a\r\nb", i=1 appends "a", skips the LF and
    // sets start to 3, and the tail "b" is appended after the loop.
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.error(), file.errorString());
    QByteArray bytes = file.readAll();
    // readAll gives no failure signal of its own, so the device's error is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.error(), file.errorString());
    return bytes;
}

void Save(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path, file.error(), file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The error is taken before cancelWriting, so the thrown text describes the failed write
        // itself.
        const FileError error(path, file.error(), file.errorString());
        file.cancelWriting();
        throw error;
    }
    if (!file.commit())
        throw FileError(path, file.error(), file.errorString());
}

}  // namespace TextFile
