#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class XlsxReadContext;

// One worksheet part of a workbook package: its cells, as a reader of the part (XlsxSheetScanner,
// XlsxSheetReader) fills them in. Every cell and row keeps the byte span it came from, so a save splices the
// written cells into the original bytes and leaves every other byte of the part as it was. The part's bytes
// are not kept: the save is handed them again.
class XlsxSheet
{
public:
    static constexpr int kMaxRow = 1048576;
    static constexpr int kMaxColumn = 16384;
    static constexpr qsizetype kMaxBytes = 0x40000000;  // offsets are 32-bit
    // What a part may make the sheet keep: a cell costs 40 bytes however few it takes in the part ("<c/>"), so
    // a small package could otherwise ask for gigabytes. Far above a parameter template (a few thousand rows of
    // eight cells); a sheet has at most kMaxRow rows, so more row elements than that repeat row numbers. Both
    // readers refuse past a bound with the same text.
    static constexpr qsizetype kMaxCells = qsizetype(1) << 21;
    static constexpr qsizetype kMaxRowElements = kMaxRow;
    // A number's text, in characters: a double needs some 25, and converting a long one takes time in
    // proportion to its length. Texts are bounded by XlsxParts::kMaxTextChars.
    static constexpr qsizetype kMaxNumberChars = 256;

    enum class Kind : quint8 { Empty, Number, SharedString, InlineString, FormulaString, Error, Date, Bool, Text };
    enum class Formula : quint8 { None, Own, SharedMaster, SharedChild };

    struct Cell
    {
        qint64 key = 0;          // (row - 1) * kMaxColumn + column - 1: sheet order
        qint32 begin = 0;        // byte span of the <c> element
        qint32 end = 0;
        qint32 style = -1;       // cell format index, -1 when the cell names none
        qint32 index = -1;       // shared-string index (SharedString) or the cell's text (text kinds)
        qint32 sharedGroup = -1; // si of a shared formula
        double number = 0;       // Number, and Bool as 0 or 1
        Kind kind = Kind::Empty;
        Formula formula = Formula::None;

        int row() const { return int(key / kMaxColumn) + 1; }
        int column() const { return int(key % kMaxColumn) + 1; }
    };

    struct Row
    {
        int number = 0;
        qint32 begin = 0;
        qint32 contentBegin = 0;  // just after the start tag
        qint32 end = 0;
        bool selfClosing = false;
    };
    // The <sheetData> element: its span, and where its end tag begins.
    struct Data
    {
        qint32 begin = -1;
        qint32 contentEnd = -1;
        qint32 end = -1;
        bool selfClosing = false;
    };

    const QList<Cell> &cells() const { return m_cells; }  // in sheet order

    const Cell *cellAt(int row, int column) const;
    // The cell's value as text: shared and inline strings, numbers in their shortest form, "true"/"false",
    // a formula's cached value. A written number shows as written.
    QString cellText(int row, int column, const QStringList &sharedStrings) const;
    int lastRow() const { return m_lastRow; }

    // A numeric write, kept until the save; the cell keeps its format. False for a non-finite value or a
    // place outside the sheet's bounds.
    bool setNumber(int row, int column, double value);
    bool hasWrites() const { return !m_writes.isEmpty(); }
    const QMap<qint64, double> &writes() const { return m_writes; }  // by key

    // The part, as the reading was given it, with the writes spliced in; empty when `part` is not the part
    // read. Written cells lose a formula they held; so do the other cells of a shared formula whose first cell
    // was written (they keep their cached values). Their references ("C5") go to droppedFormulas so the
    // caller can take them out of the calculation chain.
    QByteArray saved(const QByteArray &part, QStringList *droppedFormulas) const;

    static QString cellReference(int row, int column);
    // "C5" -> row 5, column 3; false for anything else.
    static bool parseReference(QStringView text, int *row, int *column);
    static QString numberText(double value);
    static qint64 keyOf(int row, int column) { return qint64(row - 1) * kMaxColumn + (column - 1); }

    // Filling, for the readers. A reading starts empty, for a part of `partSize` bytes, and ends with
    // finishReading(). The checks give false, with the refusal reported to `context`, at a bound of what the
    // sheet keeps (both readers refuse with the same text): a cell or a row past the counts, a number or a
    // text longer than the sheet keeps (`chars` in UTF-16 units).
    void startReading(qsizetype partSize);
    bool roomForCell(XlsxReadContext &context) const;
    bool roomForRow(XlsxReadContext &context) const;
    bool numberFits(const Cell &cell, qsizetype chars, XlsxReadContext &context) const;
    bool keepText(Cell *cell, Kind kind, QByteArrayView utf8, XlsxReadContext &context);
    void appendCell(const Cell &cell) { m_cells.append(cell); }
    void appendRow(const Row &row);
    void setPrefix(const QString &prefix) { m_prefix = prefix; }  // of the sheet's elements, "" for none
    bool hasData() const { return m_data.begin >= 0; }
    void setData(const Data &data) { m_data = data; }
    void finishReading();

private:
    void indexRows();
    QString text(qint32 index) const;
    const Row *rowAt(int number) const;
    void appendCellXml(QByteArray *out, int row, int column, qint32 style, double number) const;
    QByteArray keptValueXml(const Cell &cell) const;
    QString qualified(const char *localName) const;

    qsizetype m_partSize = 0;
    QList<Cell> m_cells;        // sorted by key
    QList<Row> m_rows;          // sorted by number
    QList<qint32> m_rowStarts;  // [row - 1]: index of the first cell at or below the row; one more at the end
    QByteArray m_textPool;      // the texts of the text cells in UTF-8, one after the other
    QList<qint32> m_textEnds;   // where each text ends in the pool
    QMap<qint64, double> m_writes;
    QString m_prefix;           // namespace prefix of the sheet's elements, "" for the default namespace
    Data m_data;
    int m_lastRow = 0;
};
