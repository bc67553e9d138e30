#pragma once

#include <QFrame>
#include <QSplitter>
#include <QSplitterHandle>

// A divider between two parts: the first part (a list) is the one it sizes. Dragging it with the
// left mouse button draws a line at the new edge and applies the size on release; Esc cancels.
// The new size stays between MinSize and a limit that leaves MinSize to the second part; a size
// of MinSize or less collapses the first part to 0, and it can be dragged open again.
class TSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit TSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    int MinSize = 30;

    // Size of the first part, and how it comes out of a drag to size wanted.
    int firstSize() const;
    int sizeForDrag(int wanted) const;
    void setFirstSize(int size);

signals:
    void firstSizeChanged(int size);

protected:
    QSplitterHandle *createHandle() override;

private:
    friend class TSplitterHandle;
    void showDragLine(int firstSize);
    void hideDragLine();
};

// A panel with a raised bevel of one pixel; its one child fills it.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);
    void setChild(QWidget *child);
};
