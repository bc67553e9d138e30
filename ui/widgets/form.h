#pragma once

#include <QMainWindow>
#include <QRect>

class QScrollArea;

// A window: its caption, its outer bounds and a client area that shows a horizontal scroll bar
// when the window gets narrower than the client's minimum width.
class TForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }

    // Puts the window's outer top-left corner at left, top and makes its outer size (frame
    // included) width x height, once the window system has told the frame's size.
    void setBounds(int left, int top, int width, int height);
    void setClient(QWidget *client);
    // Drops bounds set by setBounds that wait for the frame's size: for a window placed otherwise
    // (restored from the last session).
    void ForgetBounds() { m_boundsPending = false; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyOuterSize();

    // Declared before the scroll area: creating it sends events that event() answers.
    QRect m_bounds;
    bool m_boundsPending = false;
    QScrollArea *m_scrollArea = nullptr;
};
