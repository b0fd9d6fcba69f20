#pragma once

#include <QString>

#include <functional>

// Shows a saved file in the system's file manager: on Windows "explorer /select," with the file selected,
// elsewhere the file's folder opened through the desktop services. Tests put a recorder in its place.
namespace FileReveal {

// True when a file manager (or the program that starts one) was started.
using Handler = std::function<bool(const QString &path)>;

// `path` is a local file or folder name in any separator style. False when nothing was started to show it
// (no explorer, no desktop services to open a folder with): the user then has to be told where it is.
bool reveal(const QString &path);

// Replaces what reveal() does; an empty handler restores the system's file manager.
void setHandler(Handler handler);

} // namespace FileReveal
