#include "ui/widgets/listbox.h"

#include "ui/linelistmodel.h"

#include <QKeyEvent>
#include <QMouseEvent>

TListBox::TListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new LineListModel(Items, this))
{
    setModel(m_model);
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
    userInput([&] { QListView::mousePressEvent(event); });
}

void TListBox::mouseMoveEvent(QMouseEvent *event)
{
    userInput([&] { QListView::mouseMoveEvent(event); });
}

void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    userInput([&] { QListView::mouseReleaseEvent(event); });
}

void TListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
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

TListUpdate::TListUpdate(std::initializer_list<TListBox *> listBoxes)
    : m_listBoxes(listBoxes)
{
    for (TListBox *listBox : m_listBoxes)
        listBox->lineModel()->beginUpdate();
}

TListUpdate::~TListUpdate()
{
    for (TListBox *listBox : m_listBoxes)
        listBox->lineModel()->endUpdate();
}
