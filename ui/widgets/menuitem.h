#pragma once

#include "ui/widgets/application.h"

#include <QMenuBar>
#include <QObject>

#include <functional>

class QAction;
class QMenu;

// A menu entry: a command, a sub-menu (once items are added to it) or, with the caption "-", a
// separator line. Clicking a command fires OnClick with the item as Sender. Checked shows a check
// mark; clicking does not change it, the handler does.
class TMenuItem : public QObject
{
    Q_OBJECT
public:
    explicit TMenuItem(const QString &caption, QObject *parent = nullptr);

    QString Caption() const;
    void setCaption(const QString &caption);
    bool Checked() const;
    void setChecked(bool checked);
    std::function<void(TObject *Sender)> OnClick;

    // Appends item to this item's sub-menu and returns it.
    TMenuItem *Add(TMenuItem *item);
    // Runs OnClick as a click does.
    void Click();

    QAction *action() const { return m_action; }

private:
    QAction *m_action;
    QMenu *m_menu = nullptr;
};

// The window's menu bar.
class TMainMenu : public QMenuBar
{
    Q_OBJECT
public:
    explicit TMainMenu(QWidget *parent = nullptr) : QMenuBar(parent) {}
    TMenuItem *Add(TMenuItem *item);
};
