#pragma once

#include <QString>

#include <functional>

class QObject;

// Shows a saved file in the system's file manager: on Windows "explorer /select," with the file selected,
// elsewhere the file's folder opened by the desktop's opener, xdg-open. Tests put a recorder in its place.
namespace FileReveal {

// True when a file manager (or the program that starts one) was started.
using Handler = std::function<bool(const QString &path)>;

// Called once it is known that no file manager shows the file, so that the user can be told where it is.
using NotShown = std::function<void()>;

// `path` is a local file or folder name in any separator style. Never waits for the file manager: an opener
// may run as long as the file manager it shows stays open.
// `notShown` is called when nothing shows the file: at once when nothing can be started (no explorer, no
// opener on the path; reveal() then returns false), or later, from the event loop, when the opener ends with
// a failure (it could not be run, it exited with a code other than 0, it was killed). An opener that exits
// with 0 or keeps running counts as showing the file. With a `context`, `notShown` is called only while the
// context lives. Call it from the GUI thread.
bool reveal(const QString &path, QObject *context = nullptr, NotShown notShown = {});

// Replaces what reveal() does; an empty handler restores the system's file manager. A handler that returns
// false has `notShown` called at once.
void setHandler(Handler handler);

} // namespace FileReveal
