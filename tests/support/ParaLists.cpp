/*
 * Rebuilds the shared parameter lists. reset() empties every list and restores the default section
 * sizes. fill() adds the user rows and then the four further sections, whose row numbers run on
 * from the user rows. Each section keeps its all-rows list and its shown list in step, and a
 * hidden row goes only into the former. allValues() reads the five all-rows lists in the order
 * fill() wrote them.
 */
#include "ParaLists.h"

#include <QStringList>

namespace ParaLists {

void reset()
{
    paraSectionSizes = ParaSectionSizes();
    userParaAllRows.clear();
    userParaShownRows.clear();
    inSigAllRows.clear();
    inSigShownRows.clear();
    outSigAllRows.clear();
    outSigShownRows.clear();
    errInfoAllRows.clear();
    errInfoShownRows.clear();
    fctryParaAllRows.clear();
    fctryParaShownRows.clear();
}

namespace {

// Numbers count rows from *row on and leaves *row one past the last, so each following section
// numbers on from this one. A hiddenIndex of -1 matches no i, so no row is hidden.
template <typename Row>
void fillSection(QList<Row> *all, QList<Row> *shown, int count, int *row, int hiddenIndex)
{
    for (int i = 0; i < count; ++i) {
        Row r;
        r.no = QString::number((*row)++);
        r.name = QStringLiteral("S%1").arg(r.no);
        r.value = QStringLiteral("0");
        r.qFormat = QStringLiteral("IQ0");
        r.hidden = i == hiddenIndex;
        all->append(r);
        if (!r.hidden)
            shown->append(r);
    }
}

} // namespace

void fill(int user)
{
    reset();
    static const char *const formats[] = {"IQ15", "IQ0", "IQ10"};
    paraSectionSizes.user = user;
    paraSectionSizes.total = user + ParaSectionSizes::kFixedRows;
    for (int k = 0; k < user; ++k) {
        UserParaRow row;
        row.no = QString::number(k + 2);
        row.name = QStringLiteral("P%1").arg(k);
        row.value = QStringLiteral("%1.5").arg(k);
        row.lower = QStringLiteral("-1e6");
        row.upper = QStringLiteral("1e6");
        row.qFormat = QString::fromLatin1(formats[k % 3]);
        // With k % 50 == 3, the hidden user rows are k = 3, 53, 103 and so on.
        row.hidden = k % 50 == 3;
        userParaAllRows.append(row);
        if (!row.hidden)
            userParaShownRows.append(row);
    }
    // User row k has number k + 2, so the first input signal comes right after the last user row.
    // With user 3, the user rows are 2..4 and the inputs start at 5.
    int row = user + 2;
    fillSection(&inSigAllRows, &inSigShownRows, paraSectionSizes.inSig, &row, 1);
    fillSection(&outSigAllRows, &outSigShownRows, paraSectionSizes.outSig, &row, -1);
    fillSection(&errInfoAllRows, &errInfoShownRows, paraSectionSizes.errInfo, &row, -1);
    fillSection(&fctryParaAllRows, &fctryParaShownRows, paraSectionSizes.fctryPara, &row, -1);
}

QStringList allValues()
{
    QStringList values;
    for (const auto &r : userParaAllRows)
        values << r.value;
    for (const auto &r : inSigAllRows)
        values << r.value;
    for (const auto &r : outSigAllRows)
        values << r.value;
    for (const auto &r : errInfoAllRows)
        values << r.value;
    for (const auto &r : fctryParaAllRows)
        values << r.value;
    return values;
}

} // namespace ParaLists
