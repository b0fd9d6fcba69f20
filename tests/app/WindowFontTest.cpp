// The font the window's texts are drawn in, as start-up makes it the application's font, under a Chinese
// locale (as at the bench): every character of the window's texts (every string of the QML files, and the
// Chinese texts of the program's sources, which reach the window as messages) lays out with a real glyph,
// none the font's missing glyph and none empty, laid out whole as the window lays them out (a sign such as
// "℃" takes the font of the Chinese text around it).

#include "WindowFont.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR");
}

// The string literals of a source file, their simple escapes read; with `nonAsciiOnly` only those with a
// character past ASCII (the Chinese texts among the C++ sources' many ASCII ones).
QStringList literals(const QString &path, bool nonAsciiOnly)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    QStringList out;
    for (auto it = literal.globalMatch(text); it.hasNext();) {
        QString s = it.next().captured(1);
        s.replace(QLatin1String("\\n"), QLatin1String("\n"));
        s.replace(QLatin1String("\\t"), QLatin1String("\t"));
        s.replace(QLatin1String("\\\""), QLatin1String("\""));
        s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        const bool nonAscii = std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() > 0x7F; });
        if (!s.isEmpty() && (nonAscii || !nonAsciiOnly))
            out << s;
    }
    return out;
}

QStringList filesUnder(const QString &folder, const QStringList &filters)
{
    QStringList files;
    QDirIterator it(folder, filters, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The characters of `text` (spaces and line ends left out) that lay out in `font` without a real glyph.
QString missingGlyphs(const QString &text, const QFont &font)
{
    QString shown;
    for (const QChar c : text) {
        if (!c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            shown += c;
    }
    QTextLayout layout(shown, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0 || raw.pathForGlyph(glyph).isEmpty())
                missing += QStringLiteral(" [%1: glyph %2]").arg(raw.familyName()).arg(glyph);
        }
    }
    return missing.isEmpty() ? QString() : shown + missing;
}

} // namespace

class WindowFontTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!sourceDir().isEmpty(), "TARNWICK_SOURCE_DIR is not set");
        QVERIFY2(WindowFont::apply(),
                 qPrintable(WindowFont::kFamily + " is not installed (scripts/packages-run.txt installs it)"));
    }

    // The window's items (plain texts and the controls of its style) take the application's font.
    void windowItemsTakeTheFont()
    {
        QCOMPARE(QRawFont::fromFont(QGuiApplication::font()).familyName(), WindowFont::kFamily);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\n"
                          "Item { property alias text: t; property alias label: l\n"
                          "  Text { id: t; text: \"电机温度（℃）：\" }\n"
                          "  Label { id: l; text: \"控制器温度（℃）：\" } }",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        for (const char *name : {"text", "label"}) {
            const QFont font = item->property(name).value<QObject *>()->property("font").value<QFont>();
            QCOMPARE(QRawFont::fromFont(font).familyName(), WindowFont::kFamily);
            QCOMPARE(missingGlyphs(item->property(name).value<QObject *>()->property("text").toString(), font),
                     QString());
        }
    }

    void everyTextHasItsGlyphs_data()
    {
        QTest::addColumn<QStringList>("texts");
        for (const QString &file : filesUnder(sourceDir() + QStringLiteral("/qml"), {QStringLiteral("*.qml")}))
            QTest::newRow(qPrintable(QDir(sourceDir()).relativeFilePath(file))) << literals(file, false);
        for (const QString &file :
             filesUnder(sourceDir() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")})) {
            const QStringList texts = literals(file, true);
            if (!texts.isEmpty())
                QTest::newRow(qPrintable(QDir(sourceDir()).relativeFilePath(file))) << texts;
        }
    }
    void everyTextHasItsGlyphs()
    {
        QFETCH(QStringList, texts);
        QStringList missing;
        for (const QString &text : texts) {
            const QString gaps = missingGlyphs(text, QGuiApplication::font());
            if (!gaps.isEmpty())
                missing << gaps;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char *argv[])
{
    // Fonts are chosen as on a machine whose language is Chinese.
    qputenv("FC_LANG", "zh-cn");
    QQuickStyle::setStyle(QStringLiteral("Universal"));
    QGuiApplication app(argc, argv);
    WindowFontTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "WindowFontTest.moc"
