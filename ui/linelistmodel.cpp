#include "ui/linelistmodel.h"

#include "ui/widgets/bytes.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

int rowsOf(const kelvornis::LineList &lines)
{
    return static_cast<int>(std::min<std::size_t>(lines.count(), std::numeric_limits<int>::max()));
}

} // namespace

LineListModel::LineListModel(const kelvornis::LineList &lines, QObject *parent)
    : QAbstractListModel(parent)
    , m_lines(lines)
    , m_rows(rowsOf(lines))
{
    findWidestRows();
}

int LineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

Qt::ItemFlags LineListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant LineListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows)
        return {};
    return displayText(static_cast<std::size_t>(index.row()));
}

QString LineListModel::displayText(std::size_t row) const
{
    if (row >= m_lines.count())
        return {};
    const auto r = static_cast<kelvornis::LineList::Row>(row);
    std::string bytes;
    m_lines.forEachPiece(r, [&bytes](std::string_view piece) {
        if (bytes.size() < kMaxShownBytes)
            bytes.append(piece.substr(0, kMaxShownBytes - bytes.size()));
    });
    if (m_lines.lineLength(r) > bytes.size()) {
        // Cut on a character boundary, so that a valid UTF-8 line still reads as UTF-8.
        std::size_t lead = bytes.size();
        while (lead > 0 && bytes.size() - lead < 4
               && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto b = static_cast<unsigned char>(bytes[lead - 1]);
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (lead - 1 + length > bytes.size())
                bytes.resize(lead - 1);
        }
    }
    QString text = textFromBytes(bytes);
    text.replace(u'\t', u' ');
    return text;
}

void LineListModel::beginUpdate()
{
    if (m_updating)
        return;
    m_updating = true;
    beginResetModel();
}

void LineListModel::endUpdate()
{
    if (!m_updating)
        return;
    m_rows = rowsOf(m_lines);
    findWidestRows();
    m_updating = false;
    endResetModel();
}

void LineListModel::findWidestRows()
{
    // A pass over the lengths of the first kMeasuredRows rows, which the list knows without
    // reading the text, kept in a small sorted array, longest first. A list of millions of rows
    // (a whole big file, a big listing) is not measured to its end: that pass alone cost as
    // much as the listing's walks; a wider row further down widens the content when it is
    // painted.
    struct Widest
    {
        std::size_t length;
        int row;
    };
    std::vector<Widest> widest;
    widest.reserve(kWidestRows + 1);
    const int measured
        = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(m_rows), kMeasuredRows));
    for (int row = 0; row < measured; ++row) {
        const std::size_t length = m_lines.lineLength(row);
        if (widest.size() == kWidestRows && length <= widest.back().length)
            continue;
        auto at = std::find_if(widest.begin(), widest.end(),
                               [length](const Widest &w) { return length > w.length; });
        widest.insert(at, Widest{length, row});
        if (widest.size() > kWidestRows)
            widest.pop_back();
    }
    m_widestRows.clear();
    for (const Widest &w : widest)
        m_widestRows.push_back(w.row);
}
