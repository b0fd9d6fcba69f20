#pragma once

#include <QList>
#include <QString>

// A parameter travels to the controller as value × 2^n, rounded half away from zero, as one signed 32-bit
// number in two 16-bit holding registers (low half first). n comes from the row's format text "IQ<n>".
struct WireValue
{
    bool ok = false;
    qint32 value = 0;
    QString problem;  // why the value cannot go on the wire (when !ok)

    quint16 low() const { return quint16(quint32(value) & 0xFFFF); }
    quint16 high() const { return quint16(quint32(value) >> 16); }
    static qint32 fromRegisters(quint16 low, quint16 high) { return qint32(quint32(low) | (quint32(high) << 16)); }
};

// The fraction bits of a format text: the number after a leading "IQ" (case-sensitive); 0 for any other
// text, an empty or non-numeric rest, or a number beyond 32 bits.
int parseIqFormat(const QString &format);
// The shown text of a wire value: "%.4f" of value ÷ 2^n, or "%d" for n = 0.
QString wireToText(qint32 value, const QString &format);
// The wire value of a shown text (a text that is not a number counts as 0). Refused when n is outside 0..30
// (the controller's formats) or the scaled value does not fit 32 bits.
WireValue textToWire(const QString &text, const QString &format);

// One row of the user-parameter section of the template workbook.
struct UserParaRow
{
    QString no;           // workbook row number, "%d"
    QString name;         // column 1
    QString value;        // column 3
    QString unit;         // column 2
    QString lower;        // column 4
    QString upper;        // column 5
    QString qFormat;      // column 7, "IQ<n>"
    QString description;  // column 8
    bool hidden = false;  // red name: in the all-rows list only

    // The wire and shown forms of the value.
    WireValue toWire() const { return textToWire(value, qFormat); }
    void setFromWire(qint32 wire) { value = wireToText(wire, qFormat); }

    // lower ≤ value ≤ upper, each converted with QString::toDouble (a text that is not a number is 0);
    // a NaN on either side fails. The numbers are given back for the caller's message.
    bool inRange(double *number = nullptr, double *lowerLimit = nullptr, double *upperLimit = nullptr) const;
};

// One row of the input-signal, output-signal, error-information or factory-parameter section.
struct SigRow
{
    QString no;
    QString name;
    QString value;
    QString description;
    QString unit;
    QString qFormat;
    bool hidden = false;

    WireValue toWire() const { return textToWire(value, qFormat); }
    void setFromWire(qint32 wire) { value = wireToText(wire, qFormat); }
};

struct InSigRow : SigRow {};
struct OutSigRow : SigRow {};
struct ErrInfoRow : SigRow {};
struct FctryParaRow : SigRow {};

// Row counts of the five workbook sections. Only the workbook loader changes them; before the first load they
// hold the start values while every list is still empty.
struct ParaSectionSizes
{
    static constexpr int kFixedRows = 190;  // the four sections after the user parameters

    qint32 total = 446;
    qint32 user = 256;
    qint32 inSig = 32;
    qint32 outSig = 110;
    qint32 errInfo = 32;
    qint32 fctryPara = 16;
};

extern ParaSectionSizes paraSectionSizes;

// Two lists per section: every row in workbook order, and the rows that are not hidden. Every table model
// instance shows the same rows.
extern QList<UserParaRow> userParaAllRows;
extern QList<UserParaRow> userParaShownRows;
extern QList<InSigRow> inSigAllRows;
extern QList<InSigRow> inSigShownRows;
extern QList<OutSigRow> outSigAllRows;
extern QList<OutSigRow> outSigShownRows;
extern QList<ErrInfoRow> errInfoAllRows;
extern QList<ErrInfoRow> errInfoShownRows;
extern QList<FctryParaRow> fctryParaAllRows;
extern QList<FctryParaRow> fctryParaShownRows;
