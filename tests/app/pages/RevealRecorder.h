#pragma once

#include "FileReveal.h"

#include <QObject>
#include <QStringList>

// Stands in for the file manager while it lives: the files an export would show are kept for the test.
// With `started` false it plays a system where no file manager can be started.
class RevealRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool started MEMBER m_started)

public:
    explicit RevealRecorder(QObject *parent = nullptr) : QObject(parent)
    {
        FileReveal::setHandler([this](const QString &path) {
            m_revealed << path;
            return m_started;
        });
    }
    ~RevealRecorder() override { FileReveal::setHandler({}); }

    // The files shown since the last take.
    Q_INVOKABLE QStringList takeRevealed()
    {
        QStringList revealed;
        revealed.swap(m_revealed);
        return revealed;
    }

private:
    QStringList m_revealed;
    bool m_started = true;
};
