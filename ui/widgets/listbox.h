#pragma once

#include "core/linelist.h"
#include "ui/widgets/application.h"

#include <QListView>
#include <QPersistentModelIndex>

#include <functional>
#include <initializer_list>
#include <vector>

class LineListModel;

// A list box: a single-selection list of lines (Items) with its selected line (ItemIndex) and a
// click event (OnClick) that every change of the selection by the user, with the left mouse
// button or the keyboard, fires once the input event is handled. The other mouse buttons select
// nothing. A selection set by the program fires nothing.
//
// Each row is high enough for every glyph of the list's font, accents and underscores included.
// Rows are as wide as the widest line: a horizontal scroll bar appears when that is wider than
// the view, and Left/Right, a sideways wheel and Shift with the wheel scroll sideways.
//
// The selected row is drawn in the highlight colour while the list box has the focus and in a
// clearly different, paler one while another control has it, so that the user sees which list
// the keys move in.
//
// Items may be changed only inside a TListUpdate for this list box, which shows the changes.
class TListBox : public QListView
{
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent = nullptr);
    ~TListBox() override;

    kelvornis::LineList Items;
    std::function<void(TObject *Sender)> OnClick;
    // The tooltip of a row (empty: none), asked when the mouse rests on it.
    std::function<QString(int row)> OnToolTip;

    // The selected line, -1 when none is.
    int ItemIndex() const;
    // Selects line index (none when -1) without firing OnClick.
    void setItemIndex(int index);

    LineListModel *lineModel() const { return m_model; }

    // Finds the next row, after the selected one (forward) or before it, that contains text,
    // ignoring the case of ASCII letters; from the first (last) row when none is selected, and
    // on from the other end after the last (first) one, the selected row itself last. Selects
    // the row found and scrolls to it, without firing OnClick, and returns it; returns -1 and
    // changes nothing when no row contains text or text is empty.
    int findNext(const QString &text, bool forward = true);

    // Width of the rows' content in pixels: the widest line as this list box's font shows it.
    int contentWidth() const;

    // A list of millions of lines is laid out in batches for a moment after it is filled, and
    // QListView knows no row at a point until the last batch is done, nor where a row is that
    // no batch has reached yet. The row at a point is reckoned from the rows' one height
    // meanwhile, so that a click selects its line; a row scrolled to before the layout reached
    // it is scrolled to once it has, and again after the rows are laid out anew, unless the
    // user has scrolled or moved since.
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    void timerEvent(QTimerEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Jumping to a line by typing would search millions of lines; a list box of lines has none.
    void keyboardSearch(const QString &) override {}

private:
    template<typename Handle> void userInput(Handle &&handle);
    // Whether the layout has reached the last row.
    bool laidOut() const;
    void forgetPendingScroll();
    void measureContent();
    void makeInactiveSelectionDistinct();

    LineListModel *m_model;
    class ListBoxRowDelegate *m_delegate;
    bool m_adjustingPalette = false;
    int m_userInputDepth = 0;
    bool m_changedByUser = false;
    // A row scrolled to that the layout has not reached yet.
    QPersistentModelIndex m_pendingScroll;
    ScrollHint m_pendingHint = EnsureVisible;
    // The rows are to be laid out again from the first (a painted line was wider than the
    // content) and that layout has not begun: the row waiting is kept through it.
    bool m_relayoutComing = false;
};

// Changes to the Items of some list boxes, shown once when the update ends (also when it ends
// by an exception): each view is reset, so it has no selection afterwards, and shows its first
// line at the top.
class TListUpdate
{
public:
    TListUpdate(std::initializer_list<TListBox *> listBoxes);
    ~TListUpdate();
    TListUpdate(const TListUpdate &) = delete;
    TListUpdate &operator=(const TListUpdate &) = delete;

private:
    std::vector<TListBox *> m_listBoxes;
};
