/*
 * Each entry wraps one QAction, which Add puts into a menu or the menu bar; its trigger comes back
 * through Click to OnClick. The first Add to an entry creates its sub-menu.
 */
#include "ui/widgets/menuitem.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(const QString &caption, QObject *parent)
    : QObject(parent)
    , m_action(new QAction(this))
{
    setCaption(caption);
    // The toggle is undone before Click, so a handler reading Checked sees the state from before
    // the click.
    connect(m_action, &QAction::triggered, this, [this] {
        // A checkable action toggles itself when triggered; the check mark is the handler's.
        if (m_action->isCheckable())
            m_action->setChecked(!m_action->isChecked());
        Click();
    });
}

QString TMenuItem::Caption() const
{
    return m_action->isSeparator() ? QStringLiteral("-") : m_action->text();
}

void TMenuItem::setCaption(const QString &caption)
{
    m_action->setSeparator(caption == u"-");
    m_action->setText(caption == u"-" ? QString() : caption);
}

bool TMenuItem::Checked() const
{
    return m_action->isChecked();
}

void TMenuItem::setChecked(bool checked)
{
    // QAction ignores setChecked while it is not checkable, so this goes first.
    m_action->setCheckable(true);
    m_action->setChecked(checked);
}

TMenuItem *TMenuItem::Add(TMenuItem *item)
{
    if (!m_menu) {
        auto *owner = qobject_cast<QWidget *>(parent());
        m_menu = new QMenu(m_action->text(), owner);
        // Without a parent widget nothing owns the menu, so it goes with this item.
        if (!owner)
            connect(this, &QObject::destroyed, m_menu, &QObject::deleteLater);
        m_action->setMenu(m_menu);
    }
    m_menu->addAction(item->action());
    return item;
}

void TMenuItem::Click()
{
    if (OnClick)
        runHandler([this] { OnClick(this); });
}

TMenuItem *TMainMenu::Add(TMenuItem *item)
{
    addAction(item->action());
    return item;
}
