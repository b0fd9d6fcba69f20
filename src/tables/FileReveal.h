#pragma once

#include <QString>

#include <functional>

// Shows a saved file in the system's file manager: on Windows "explorer /select," with the file selected,
// elsewhere the file's folder opened through the desktop services. Tests put a recorder in its place.
namespace FileReveal {

using Handler = std::function<void(const QString &path)>;

// `path` is a local file or folder name in any separator style.
void reveal(const QString &path);

// Replaces what reveal() does; an empty handler restores the system's file manager.
void setHandler(Handler handler);

} // namespace FileReveal
