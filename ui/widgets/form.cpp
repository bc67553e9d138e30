#include "ui/widgets/form.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

TForm::TForm(QWidget *parent) : QMainWindow(parent)
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(m_scrollArea);
}

void TForm::setBounds(int left, int top, int width, int height)
{
    m_bounds = QRect(left, top, width, height);
    m_boundsPending = true;
    // Until the window is shown its frame is unknown; an outer size equal to the inner one is the
    // best guess and holds where the window system draws no frame.
    move(left, top);
    resize(width, height);
}

void TForm::setClient(QWidget *client)
{
    m_scrollArea->setWidget(client);
}

void TForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    applyOuterSize();
}

bool TForm::event(QEvent *event)
{
    const bool result = QMainWindow::event(event);
    // A window manager reports its frame after mapping the window, with a move.
    if (m_boundsPending && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        applyOuterSize();
    return result;
}

void TForm::applyOuterSize()
{
    const Qt::WindowStates sized = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
    if (!m_boundsPending || !isVisible() || (windowState() & sized))
        return;
    const int extraWidth = frameGeometry().width() - geometry().width();
    const int extraHeight = frameGeometry().height() - geometry().height();
    if (extraWidth <= 0 && extraHeight <= 0)
        return; // no frame (yet)
    m_boundsPending = false;
    resize(m_bounds.width() - extraWidth, m_bounds.height() - extraHeight);
    move(m_bounds.topLeft());
}
