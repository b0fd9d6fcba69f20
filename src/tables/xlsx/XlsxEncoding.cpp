#include "XlsxEncoding.h"

#include "XlsxReadContext.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace XlsxEncoding {

namespace {

// The declaration's encoding, looked for in its first bytes (a declaration has a few dozen).
constexpr qsizetype kDeclarationBytes = 512;
// At most this much of a name from the part goes into an error message.
constexpr qsizetype kQuotedChars = 64;

// <?xml version="1.0" encoding="NAME" ...?>: the span of NAME.
bool declaredEncoding(QStringView head, qsizetype *begin, qsizetype *length)
{
    static const QRegularExpression declaration(
        QStringLiteral("^<\\?xml\\s[^>]*?\\sencoding\\s*=\\s*([\"'])([^\"'<>]*)\\1"));
    const QRegularExpressionMatch match = declaration.match(head.toString());
    if (!match.hasMatch())
        return false;
    *begin = match.capturedStart(2);
    *length = match.capturedLength(2);
    return true;
}

} // namespace

bool namesUtf8(QStringView name)
{
    const auto encoding = QStringConverter::encodingForName(name.toLatin1().constData());
    return encoding && *encoding == QStringConverter::Utf8;
}

bool toUtf8(QByteArray *xml, const QString &part, qint64 maxBytes, XlsxReadContext &context)
{
    const auto fail = [&](const QString &why) { return context.fail(QStringLiteral("part %1 %2").arg(part, why)); };
    const std::optional<QStringConverter::Encoding> marked =
        QStringConverter::encodingForData(xml->first(qMin<qsizetype>(xml->size(), 4)));
    QByteArray declared;  // the declared encoding, where no byte-order mark decides
    if (!marked || *marked == QStringConverter::Utf8) {
        const QString head = QString::fromLatin1(xml->mid(marked ? 3 : 0, kDeclarationBytes));
        qsizetype begin = 0;
        qsizetype length = 0;
        if (!declaredEncoding(head, &begin, &length) || namesUtf8(QStringView(head).mid(begin, length)))
            return true;
        declared = head.mid(begin, length).toLatin1();
        if (marked)
            return fail(QStringLiteral("begins as UTF-8 but declares %1").arg(QLatin1String(declared.left(kQuotedChars))));
    }
    // Made where it is used: a decoder Qt takes from ICU loses its error state when it is moved.
    QStringDecoder decoder = marked ? QStringDecoder(*marked) : QStringDecoder(declared.constData());
    const QString name = marked ? QString::fromLatin1(QStringConverter::nameForEncoding(*marked))
                                : QString::fromLatin1(declared.left(kQuotedChars));
    if (!decoder.isValid())
        return fail(QStringLiteral("is in %1, an encoding that is not known").arg(name));
    QString text = decoder.decode(*xml);
    if (decoder.hasError())
        return fail(QStringLiteral("is not valid %1").arg(name));
    if (!marked && !text.startsWith(QLatin1String("<?xml")))
        return fail(QStringLiteral("is in %1, which does not write its declaration in ASCII").arg(name));
    qsizetype begin = 0;
    qsizetype length = 0;
    if (declaredEncoding(QStringView(text).left(kDeclarationBytes), &begin, &length))
        text.replace(begin, length, QStringLiteral("UTF-8"));
    const QString tooLarge = QStringLiteral("comes to more than %1 bytes in UTF-8").arg(maxBytes);
    // A size past the bound is told as such, apart from a part that cannot be read.
    const auto pastBound = [&] { return context.failAtBound(QStringLiteral("part %1 %2").arg(part, tooLarge)); };
    if (text.size() > maxBytes)  // a byte at least for each unit: told before the bytes are made
        return pastBound();
    QByteArray utf8 = text.toUtf8();
    text = QString();
    if (utf8.size() > maxBytes)
        return pastBound();
    *xml = std::move(utf8);
    return true;
}

} // namespace XlsxEncoding
