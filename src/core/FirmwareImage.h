#pragma once

#include <QByteArray>
#include <QString>

// The firmware image of one write, read whole when the write is asked for: what the controller gets is the
// file as it was then, whatever happens to it on disk while the bootloader is entered and the blocks go out.
// Only a regular, readable, non-empty file within kMaxBytes is taken; the check comes before any contact with
// the controller.
class FirmwareImage
{
public:
    // Far above any controller's flash; a larger file is not a firmware image.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    enum class Check { Ok, Missing, NotRegular, Empty, TooLarge, Unreadable };

    // Forgets the image held so far, then reads the one at localPath. Only Ok leaves an image held.
    Check load(const QString &localPath);
    void clear();

    bool isLoaded() const { return !m_bytes.isEmpty(); }
    const QByteArray &bytes() const { return m_bytes; }
    qint64 size() const { return m_bytes.size(); }
    // The file name without its folder, as block 0 announces it.
    const QString &name() const { return m_name; }

    // What the user is told when an image is refused; empty for Missing, which has a dialog of its own.
    static QString refusalText(Check check);

private:
    QByteArray m_bytes;
    QString m_name;
};
