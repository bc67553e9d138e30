#include "ui/widgets/listbox.h"

#include "ui/linelistmodel.h"
#include "ui/widgets/bytes.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Every character a line of a single-byte file can show as (Windows-1252), the controls left out.
QString shownCharacters()
{
    std::string bytes;
    for (int b = 0x20; b <= 0xFF; ++b)
        bytes += static_cast<char>(b);
    QString text = textFromBytes(bytes);
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

// Rows that hold every glyph of the list's font. The row height Qt gives a line of text is the
// font's ascent plus descent, and hinted glyphs reach up to a pixel beyond that: accents touched
// the row above and underscores lay on the top edge of the row below, where "ADVANCED_FACE" read
// as "ADVANCED¯FACE". The row grows by that overshoot and one clear pixel on either side; the
// text stays centred in it.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), rowHeight(option.font)));
        return size;
    }

private:
    int rowHeight(const QFont &font) const
    {
        if (m_rowHeight > 0 && font == m_font)
            return m_rowHeight;
        static const QString characters = shownCharacters();
        const QFontMetricsF metrics(font);
        const QRect ink = QFontMetrics(font).boundingRect(characters);
        const double overshoot
            = std::max({0.0, -ink.top() - metrics.ascent(), ink.bottom() + 1 - metrics.descent()});
        const int margin = 1 + static_cast<int>(std::ceil(overshoot));
        m_font = font;
        m_rowHeight
            = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent())) + 2 * margin;
        return m_rowHeight;
    }

    mutable QFont m_font;
    mutable int m_rowHeight = 0;
};

// As in a standard list box, only the left mouse button selects; the others do nothing.
bool byLeftButton(const QMouseEvent *event)
{
    return event->button() == Qt::LeftButton;
}

} // namespace

TListBox::TListBox(QWidget *parent) : QListView(parent), m_model(new LineListModel(Items, this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height, laid out in batches: a list of millions of lines shows at once and
    // its scroll range grows while the rest is laid out.
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(50000);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_userInputDepth > 0)
            m_changedByUser = true;
    });
}

TListBox::~TListBox() = default;

int TListBox::ItemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::setItemIndex(int index)
{
    const QModelIndex item = m_model->index(index, 0);
    if (!item.isValid()) {
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}

template<typename Handle> void TListBox::userInput(Handle &&handle)
{
    const bool outermost = m_userInputDepth == 0;
    if (outermost)
        m_changedByUser = false;
    ++m_userInputDepth;
    handle();
    --m_userInputDepth;
    if (outermost && m_changedByUser) {
        m_changedByUser = false;
        if (OnClick)
            runHandler([this] { OnClick(this); });
    }
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    userInput([&] { QListView::keyPressEvent(event); });
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (!byLeftButton(event)) {
        event->accept();
        return;
    }
    userInput([&] { QListView::mousePressEvent(event); });
}

void TListBox::mouseMoveEvent(QMouseEvent *event)
{
    // A drag with another button than the left one selects nothing either.
    if (event->buttons() != Qt::NoButton && !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    userInput([&] { QListView::mouseMoveEvent(event); });
}

void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (!byLeftButton(event)) {
        event->accept();
        return;
    }
    userInput([&] { QListView::mouseReleaseEvent(event); });
}

void TListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!byLeftButton(event)) {
        event->accept();
        return;
    }
    userInput([&] { QListView::mouseDoubleClickEvent(event); });
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex &index,
                                                               const QEvent *event) const
{
    // A list box always keeps the line the user went to selected: no deselecting by Ctrl+click
    // or Space, no selecting of nothing by a click below the last line.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect;
    return command;
}

TListUpdate::TListUpdate(std::initializer_list<TListBox *> listBoxes) : m_listBoxes(listBoxes)
{
    for (TListBox *listBox : m_listBoxes)
        listBox->lineModel()->beginUpdate();
}

TListUpdate::~TListUpdate()
{
    for (TListBox *listBox : m_listBoxes) {
        listBox->lineModel()->endUpdate();
        // The reset keeps the scroll offset of the old lines; the new ones start at the top.
        listBox->verticalScrollBar()->setValue(0);
        listBox->horizontalScrollBar()->setValue(0);
    }
}
