#include "DriverStandin.h"

#include "AdapterTransport.h"

#include <QFile>

namespace {
const char kLogVar[] = "TARNWICK_STANDIN_LOG";
const char kScriptVar[] = "TARNWICK_STANDIN_SCRIPT";
const char kAnswerVar[] = "TARNWICK_STANDIN_ANSWER";
} // namespace

QString DriverStandin::path(Library library)
{
    switch (library) {
    case Library::Pcan: return QStringLiteral(TARNWICK_STANDIN_PCAN);
    case Library::PcanWithoutReset: return QStringLiteral(TARNWICK_STANDIN_PCAN_NORESET);
    case Library::ControlCan: return QStringLiteral(TARNWICK_STANDIN_CONTROLCAN);
    case Library::ControlCanWithoutClearBuffer: return QStringLiteral(TARNWICK_STANDIN_CONTROLCAN_NOCLEAR);
    }
    return QString();
}

void DriverStandin::use(AdapterTransport &transport, Library library)
{
    transport.setLibraryName(path(library));
}

DriverStandin::DriverStandin()
{
    m_log = m_dir.filePath(QStringLiteral("calls.log"));
    qputenv(kLogVar, QFile::encodeName(m_log));
    // Clears any fixed answer a previous case left in the environment.
    qunsetenv(kAnswerVar);
    setScript({});
}

DriverStandin::~DriverStandin()
{
    qunsetenv(kLogVar);
    qunsetenv(kScriptVar);
    qunsetenv(kAnswerVar);
}

void DriverStandin::setEveryCallAnswers(const QString &value)
{
    if (value.isEmpty())
        qunsetenv(kAnswerVar);
    else
        qputenv(kAnswerVar, value.toLatin1());
}

void DriverStandin::setScript(const QStringList &lines)
{
    // A new file name is a new case for the stand-in.
    const QString script = m_dir.filePath(QStringLiteral("script-%1.txt").arg(++m_scripts));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly))
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    qputenv(kScriptVar, QFile::encodeName(script));
}

QStringList DriverStandin::calls() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList DriverStandin::calls(const QString &function) const
{
    QStringList out;
    // The trailing space keeps a function name from matching a longer name that starts with it.
    const QString prefix = function + QLatin1Char(' ');
    for (const QString &line : calls())
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

void DriverStandin::clearCalls()
{
    QFile::remove(m_log);
}
