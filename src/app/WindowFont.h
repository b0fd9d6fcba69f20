#pragma once

#include <QString>

// The font the window's texts are drawn in. The Chinese texts and the signs among them ("℃", "（", "…") come
// from one font whose glyphs are all real: WenQuanYi Zen Hei, which the run command installs
// (fonts-wqy-zenhei). Left to the system, a Chinese locale may pick a font that lacks some of them (WenQuanYi
// Micro Hei draws "℃" as an empty box), and a sign takes the font of the Chinese text around it.
namespace WindowFont {

inline const QString kFamily = QStringLiteral("WenQuanYi Zen Hei");

// Makes kFamily the application's font, at the system's size, when the system has it; otherwise the system's
// font stays. Call it once the application object exists, before any window is made. True when it was set.
bool apply();

} // namespace WindowFont
