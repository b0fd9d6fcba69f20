#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// Base of the recording fakes that stand in for the application's singletons on the pages under test.
// Every call a page makes is kept as [name, arguments...] and also signalled, so a test can put the calls
// in one order with what the page does to its dialogs.
class CallRecorder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The calls since the last take, oldest first; the list is then empty.
    Q_INVOKABLE QVariantList takeCalls();

signals:
    void called(QString name, QVariantList args);

protected:
    void record(const QString &name, const QVariantList &args = {});

private:
    QVariantList m_calls;
};
