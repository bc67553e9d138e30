#include "ui/widgets/listbox.h"

#include "ui/linelistmodel.h"
#include "ui/widgets/bytes.h"
#include "ui/widgets/linesearch.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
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

} // namespace

// Rows that hold every glyph of the list's font. The row height Qt gives a line of text is the
// font's ascent plus descent, and hinted glyphs reach up to a pixel beyond that: accents touched
// the row above and underscores lay on the top edge of the row below, where "ADVANCED_FACE" read
// as "ADVANCED¯FACE". The row grows by that overshoot and one clear pixel on either side; the
// text stays centred in it.
//
// Every row is as wide as the list's content (contentWidth), so that the view, which with rows of
// one size asks one row for its size, scrolls sideways to the end of the widest line. A painted
// row that turns out wider than that (a line of broad glyphs in a proportional font, shorter in
// bytes than the ones measured) widens the content.
//
// Selected rows are drawn as in an inactive window while the list box has not the focus.
class ListBoxRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int contentWidth = 0;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), rowHeight(option.font)));
        size.setWidth(std::max(size.width(), contentWidth));
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem shown = option;
        if (option.widget && !option.widget->hasFocus())
            shown.state &= ~QStyle::State_Active;
        QStyledItemDelegate::paint(painter, shown, index);
        widenFor(option, index);
    }

    // Pixels a row needs besides its text's advance: the style's margins on either side.
    static int textMargins(const QWidget *widget)
    {
        const QStyle *style = widget ? widget->style() : QApplication::style();
        return 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1) + 2;
    }

private:
    void widenFor(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        const QString text = index.data().toString();
        const QFontMetrics &metrics = option.fontMetrics;
        // Most rows cannot be wider than the content: no measuring for them.
        if (static_cast<long long>(text.size()) * metrics.maxWidth() + textMargins(option.widget)
            <= contentWidth)
            return;
        const int width = metrics.horizontalAdvance(text) + textMargins(option.widget);
        if (width <= contentWidth)
            return;
        auto *self = const_cast<ListBoxRowDelegate *>(this);
        self->contentWidth = width;
        // Lays the rows out again once the painting is done.
        emit self->sizeHintChanged(index);
    }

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

namespace {

// As in a standard list box, only the left mouse button selects; the others do nothing.
bool byLeftButton(const QMouseEvent *event)
{
    return event->button() == Qt::LeftButton;
}

} // namespace

TListBox::TListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new LineListModel(Items, this))
    , m_delegate(new ListBoxRowDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height, laid out in batches: a list of millions of lines shows at once and
    // its scroll range grows while the rest is laid out.
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(50000);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Down by pixels, a row a step: scrolling by items makes the view copy the place of every
    // row each time it sizes its scroll bar, a tenth of a second of the GUI thread for a file of
    // 20 million lines.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_userInputDepth > 0)
            m_changedByUser = true;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TListBox::measureContent);
    // A painted line wider than the content lays the rows out again from the first: the line
    // at the top stays there.
    // (Found from the scroll bar: asking the view where a row is would lay it out at once.)
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, [this] {
        if (m_model->rowCount() <= batchSize())
            return; // laid out again in one go: the scroll range does not shrink
        m_relayoutComing = true;
        const int value = verticalScrollBar()->value();
        const int top = verticalScrollMode() == ScrollPerItem
                            ? value
                            : value / std::max(1, sizeHintForRow(0));
        if (m_pendingScroll.isValid() || top <= 0 || top >= m_model->rowCount())
            return;
        m_pendingScroll = m_model->index(top, 0);
        m_pendingHint = PositionAtTop;
    });
    // Scrolled by the user on the bar: a jump still waiting for the layout is forgotten.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { forgetPendingScroll(); });
    measureContent();
    makeInactiveSelectionDistinct();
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

QModelIndex TListBox::indexAt(const QPoint &point) const
{
    const QModelIndex found = QListView::indexAt(point);
    if (found.isValid())
        return found;
    // The rows shown are laid out already (the scroll range covers no others): each is as high
    // as the first, one below the other from its top.
    const QRect first = visualRect(m_model->index(0, 0));
    if (!first.isValid() || first.height() <= 0 || point.y() < first.top())
        return {};
    const long long row = (static_cast<long long>(point.y()) - first.top()) / first.height();
    if (row >= m_model->rowCount())
        return {};
    const QModelIndex index = m_model->index(static_cast<int>(row), 0);
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void TListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // One line is selected, the one under the point the mouse or a key went to (the view
    // hands over a rectangle of that point); QListView's own search of the rectangle finds
    // nothing until its layout is done.
    const QModelIndex index = indexAt(rect.bottomRight());
    QItemSelection selection;
    if (index.isValid() && (index.flags() & Qt::ItemIsEnabled))
        selection.select(index, index);
    selectionModel()->select(selection, command);
}

void TListBox::forgetPendingScroll()
{
    m_pendingScroll = QPersistentModelIndex();
    m_relayoutComing = false;
}

bool TListBox::laidOut() const
{
    const int rows = m_model->rowCount();
    return rows == 0 || visualRect(m_model->index(rows - 1, 0)).isValid();
}

void TListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QListView::scrollTo(index, hint);
    if (!index.isValid())
        return; // nothing to scroll to: a row still waiting stays
    // Kept until the layout is done: a row that is not laid out yet is scrolled to once it is,
    // and one that is, again after a layout from the start (a painted line wider than the
    // content lays the rows out again, and the scroll range shrinks to the first batch).
    m_pendingScroll = laidOut() ? QPersistentModelIndex() : QPersistentModelIndex(index);
    m_pendingHint = hint;
}

void TListBox::timerEvent(QTimerEvent *event)
{
    // QListView lays out its next batch of rows, and starts a layout it was asked for, on
    // timers of its own.
    QListView::timerEvent(event);
    const bool done = laidOut();
    if (!done)
        m_relayoutComing = false; // it has begun
    if (!m_pendingScroll.isValid() || !visualRect(m_pendingScroll).isValid())
        return;
    const QModelIndex index = m_pendingScroll;
    updateGeometries(); // the scroll range of the rows laid out so far
    QListView::scrollTo(index, m_pendingHint);
    if (done && !m_relayoutComing)
        m_pendingScroll = QPersistentModelIndex();
}

int TListBox::contentWidth() const
{
    return m_delegate->contentWidth;
}

void TListBox::measureContent()
{
    // The lines with the most bytes, as the font shows them; painting widens the content for a
    // line that is still wider.
    const QFontMetrics metrics(font());
    int width = 0;
    for (const int row : m_model->widestRows()) {
        width = std::max(
            width, metrics.horizontalAdvance(m_model->displayText(static_cast<std::size_t>(row))));
    }
    m_delegate->contentWidth = width > 0 ? width + ListBoxRowDelegate::textMargins(this) : 0;
    scheduleDelayedItemsLayout();
}

void TListBox::makeInactiveSelectionDistinct()
{
    // Styles such as Fusion draw the selection of an inactive window in the same colour as that
    // of an active one: the inactive one becomes a grey between the background and the text.
    QPalette shown = palette();
    if (shown.color(QPalette::Inactive, QPalette::Highlight)
        != shown.color(QPalette::Active, QPalette::Highlight))
        return;
    const QColor base = shown.color(QPalette::Active, QPalette::Base);
    const QColor text = shown.color(QPalette::Active, QPalette::Text);
    const auto mix = [](int b, int t) { return (3 * b + t) / 4; };
    const QColor grey(mix(base.red(), text.red()), mix(base.green(), text.green()),
                      mix(base.blue(), text.blue()));
    shown.setColor(QPalette::Inactive, QPalette::Highlight, grey);
    shown.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    m_adjustingPalette = true;
    setPalette(shown);
    m_adjustingPalette = false;
}

void TListBox::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        measureContent();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        if (!m_adjustingPalette)
            makeInactiveSelectionDistinct();
        break;
    default:
        break;
    }
}

void TListBox::updateGeometries()
{
    QListView::updateGeometries();
    // The view steps sideways by a whole row's width; a step of a few characters reads on.
    horizontalScrollBar()->setSingleStep(std::max(1, 4 * fontMetrics().averageCharWidth()));
}

void TListBox::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    viewport()->update(); // the selection in the colour of the focused list
}

void TListBox::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TListBox::wheelEvent(QWheelEvent *event)
{
    forgetPendingScroll();
    // Shift with the wheel scrolls sideways, as in other programs' lists.
    if ((event->modifiers() & Qt::ShiftModifier) && event->angleDelta().x() == 0) {
        const QPoint angle(event->angleDelta().y(), 0);
        const QPoint pixels(event->pixelDelta().y(), 0);
        QWheelEvent sideways(event->position(), event->globalPosition(), pixels, angle,
                             event->buttons(), event->modifiers() & ~Qt::ShiftModifier,
                             event->phase(), event->inverted(), event->source());
        QListView::wheelEvent(&sideways);
        event->setAccepted(sideways.isAccepted());
        return;
    }
    QListView::wheelEvent(event);
}

int TListBox::findNext(const QString &text, bool forward)
{
    const QByteArray utf8 = text.toUtf8();
    const std::optional<std::string> windows1252 = windows1252Bytes(text);
    const LineSearch search(utf8.toStdString(), windows1252.value_or(std::string()));
    const auto row = search.find(Items, m_model->rowCount(), ItemIndex(), forward);
    if (row < 0)
        return -1;
    setItemIndex(static_cast<int>(row));
    return static_cast<int>(row);
}

template<typename Handle> void TListBox::userInput(Handle &&handle)
{
    // The user goes elsewhere: a jump still waiting for the layout is forgotten.
    forgetPendingScroll();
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
    // Left and Right scroll sideways; the list has one column to move in.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const bool right
            = (event->key() == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
        horizontalScrollBar()->triggerAction(right ? QAbstractSlider::SliderSingleStepAdd
                                                   : QAbstractSlider::SliderSingleStepSub);
        event->accept();
        return;
    }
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

bool TListBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !OnToolTip)
        return QListView::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? OnToolTip(index.row()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    return true;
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
