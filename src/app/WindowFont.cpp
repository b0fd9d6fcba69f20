#include "WindowFont.h"

#include <QDebug>
#include <QFont>
#include <QGuiApplication>
#include <QRawFont>

namespace WindowFont {

bool apply()
{
    QFont font = QGuiApplication::font();
    font.setFamilies({kFamily});
    // The face the font resolves to, by its own name (the system may name families in its language).
    if (QRawFont::fromFont(font).familyName() != kFamily) {
        qDebug() << "window font" << kFamily << "not installed; the system's font is used:"
                 << QRawFont::fromFont(QGuiApplication::font()).familyName();
        return false;
    }
    QGuiApplication::setFont(font);
    qDebug() << "window font:" << kFamily;
    return true;
}

} // namespace WindowFont
