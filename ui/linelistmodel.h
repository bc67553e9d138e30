#pragma once

#include "core/linelist.h"

#include <QAbstractListModel>

#include <vector>

// A read-only view of a line list for a list box: one row per line, computed on demand, so a
// list of millions of lines costs nothing until rows are painted.
//
// The line list changes under the model only between beginUpdate() and endUpdate(), which tell
// the views once (a model reset) however much changed. Until endUpdate() the model keeps
// reporting the old row count.
class LineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Longest part of a line that is turned into text for display: nothing wider fits a screen.
    static constexpr std::size_t kMaxShownBytes = 4096;

    explicit LineListModel(const kelvornis::LineList &lines, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updating; }

    // Line row as shown: UTF-8 where valid, else Windows-1252; a tab shows as one blank.
    QString displayText(std::size_t row) const;

    // The rows with the most bytes (at most kWidestRows, longest first), found once per update
    // from the rows' lengths alone: the rows that decide how wide the list's content is.
    static constexpr std::size_t kWidestRows = 8;
    // Rows from the top whose lengths are looked at for them.
    static constexpr std::size_t kMeasuredRows = 100'000;
    const std::vector<int> &widestRows() const { return m_widestRows; }

private:
    void findWidestRows();

    const kelvornis::LineList &m_lines;
    int m_rows = 0;
    bool m_updating = false;
    std::vector<int> m_widestRows;
};
