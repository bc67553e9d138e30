/*
 * The handle replaces QSplitter's own dragging: press records a starting size, moves only shift a
 * line, and release passes the last size to setFirstSize. Sizes on the way come from sizeForDrag,
 * and the splitter's parts stay untouched until release.
 */
#include "ui/widgets/splitter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

class TSplitterHandle : public QSplitterHandle
{
public:
    TSplitterHandle(Qt::Orientation orientation, TSplitter *parent)
        : QSplitterHandle(orientation, parent)
        , m_splitter(parent)
    {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_dragging = true;
        m_startPos = along(event->globalPosition().toPoint());
        m_startSize = m_splitter->firstSize();
        m_size = m_startSize;
        // Esc reaches the handle only while it holds the keyboard; endDrag gives it back.
        grabKeyboard();
        m_splitter->showDragLine(m_size);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        // Measured from the press, not the last move: a first part of 200 pressed at 500 and
        // dragged to 530 asks for 230.
        m_size = m_splitter->sizeForDrag(m_startSize + along(event->globalPosition().toPoint())
                                         - m_startPos);
        m_splitter->showDragLine(m_size);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        endDrag();
        // A click without a move applies the starting size again and still emits firstSizeChanged.
        m_splitter->setFirstSize(m_size);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_dragging && event->key() == Qt::Key_Escape)
            endDrag();
    }

private:
    int along(QPoint p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }
    void endDrag()
    {
        m_dragging = false;
        releaseKeyboard();
        m_splitter->hideDragLine();
    }

    TSplitter *m_splitter;
    bool m_dragging = false;
    int m_startPos = 0;
    int m_startSize = 0;
    int m_size = 0;
};

TSplitter::TSplitter(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setOpaqueResize(false);
    setChildrenCollapsible(true);
}

QSplitterHandle *TSplitter::createHandle()
{
    return new TSplitterHandle(orientation(), this);
}

int TSplitter::firstSize() const
{
    const QList<int> s = sizes();
    return s.isEmpty() ? 0 : s.first();
}

int TSplitter::sizeForDrag(int wanted) const
{
    const QList<int> s = sizes();
    int total = 0;
    for (const int size : s)
        total += size;
    if (wanted <= MinSize)
        return 0;
    // With MinSize 30 and a total of 400, 390 becomes 370 and 31 stays. In a total of 50 the lower
    // bound wins: 40 gives 31.
    return std::max(MinSize + 1, std::min(wanted, total - MinSize));
}

void TSplitter::setFirstSize(int size)
{
    QList<int> s = sizes();
    if (s.size() < 2)
        return;
    // Only the first two parts trade space; any further ones keep their sizes.
    const int total = s[0] + s[1];
    s[0] = size;
    s[1] = std::max(0, total - size);
    setSizes(s);
    // Read back, since setSizes may adjust the size to the parts' own limits.
    emit firstSizeChanged(firstSize());
}

void TSplitter::showDragLine(int firstSize)
{
    setRubberBand(firstSize);
}

void TSplitter::hideDragLine()
{
    // A negative position makes QSplitter hide the line.
    setRubberBand(-1);
}

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
}

void TPanel::setChild(QWidget *child)
{
    layout()->addWidget(child);
}
