#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Parameter template workbooks made and read by openpyxl (tests/support/para_workbook.py under Debian's
// python3), and conversions by LibreOffice headless. Each call blocks until the peer is done (bounded).
namespace WorkbookFixtures {

// One "make" job: the output file and the options of para_workbook.py make.
struct Job
{
    QString out;
    QStringList options;
};

// Runs every job in one python process (openpyxl's start-up is the slow part). Empty on success, else what
// went wrong.
QString make(const QList<Job> &jobs);
// The active sheet as openpyxl reads it: {"sheet", "maxRow", "cells": {"A1": {"v", "n", "font", "f"}}}.
QJsonObject dump(const QString &path, bool formulas = false, QString *error = nullptr);
// Every zip entry of the package and the SHA-256 of its bytes.
QJsonObject parts(const QString &path, QString *error = nullptr);

// soffice --headless --convert-to FORMAT: the result lands in outDir under the input's base name. A private
// profile per test program keeps parallel runs apart. Empty on success, else what went wrong.
QString libreOfficeConvert(const QString &input, const QString &format, const QString &outDir);

// The value text of a cell in a dump ("" for a cell that is not there).
QString text(const QJsonObject &dump, const QString &cell);
// The unpacked bytes of one zip entry; empty when the package or the entry cannot be read.
QByteArray entry(const QString &zipPath, const QString &entryName);

} // namespace WorkbookFixtures
