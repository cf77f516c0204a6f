// SPDX-License-Identifier: GPL-3.0-or-later
// What ties a dialog, a sheet or a toast (a Popup) to the screen that opened it and to the control
// that had the keyboard's focus then. The shared frames hold one each as `tie` (DoraDialogFrame,
// DoraBottomSheetFrame, DoraToast, and the language sheet for the focus alone);
// `DoraDialogs.open`, `DoraDialogs.showSuccess` and `DoraBottomSheet.show` tie it.
//
// A screen that goes takes its popups with it: once `tie(screen, component)` has named the screen
// (and, through the component the popup was made from, the screen that component belongs to),
// the popup closes the moment either leaves the window or is deleted, whatever the road (a
// sign-out, a navigation, a test's clean-up): at once, without its closing transition, whose
// animations would otherwise be made on the next close from a component that may be gone by then.
// A frame that could not see its own closing (its handlers belong to the screen that went) is
// finished here: `done` set, `finished` told without a value, and the popup deleted.
//
// The keyboard comes back to where it was: as the popup opens, the item that has the window's
// active focus is kept (with whether it showed its focus ring: the keyboard put it there); a popup
// opened while another one closes takes over that one's. `giveBackFocus()`, as the popup closes,
// gives it the focus again, with its ring when it had one; when it is gone, hidden or disabled,
// to the nearest of its containers still shown (the next Tab goes on from there), else to the
// screen. A popup that opened over another one leaves the focus to it.
//
// A popup opens on the control its frame declares (`initialFocus`: the safe or the expected
// choice, never one that cancels, pays, deletes or signs out), else on its close control
// (`closeControl`), else on nothing: the popup keeps the focus itself and Enter presses nothing.
// Opened from the keyboard, that control shows its ring; opened by the pointer it shows none, and
// a control that draws its ring whenever it has the focus (no `visualFocus` of its own) is then
// left without it.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

class QQmlComponent;

namespace ravik {

class PopupTie : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The popup this tie belongs to (its frame sets it).
    Q_PROPERTY(QObject *popup READ popup WRITE setPopup NOTIFY popupChanged)
    // The screen that opened the popup, or null when it was opened over the window alone.
    Q_PROPERTY(QQuickItem *opener READ opener NOTIFY openerChanged)
    // The item that had the keyboard's focus when the popup opened (null when none had it).
    Q_PROPERTY(QQuickItem *focusOwner READ focusOwner NOTIFY focusOwnerChanged)
    // The popup was opened from the keyboard: the item that had the focus showed its ring.
    Q_PROPERTY(bool fromKeyboard READ fromKeyboard NOTIFY focusOwnerChanged)
    // The screen went: the popup was closed with it.
    Q_PROPERTY(bool cut READ cut NOTIFY cutChanged)
    // The control the popup opens on (see above); null when it declares none.
    Q_PROPERTY(QQuickItem *initialFocus READ initialFocus WRITE setInitialFocus NOTIFY initialFocusChanged)
    // The control that closes the popup without a choice; null when it has none.
    Q_PROPERTY(QQuickItem *closeControl READ closeControl WRITE setCloseControl NOTIFY closeControlChanged)

public:
    explicit PopupTie(QObject *parent = nullptr);
    ~PopupTie() override;
    PopupTie(const PopupTie &) = delete;
    PopupTie &operator=(const PopupTie &) = delete;

    [[nodiscard]] QObject *popup() const { return m_popup; }
    void setPopup(QObject *popup);
    [[nodiscard]] QQuickItem *opener() const { return m_opener; }
    [[nodiscard]] QQuickItem *focusOwner() const { return m_owner; }
    [[nodiscard]] bool fromKeyboard() const { return m_keyboard; }
    [[nodiscard]] bool cut() const { return m_cut; }
    [[nodiscard]] QQuickItem *initialFocus() const { return m_initialFocus; }
    void setInitialFocus(QQuickItem *item);
    [[nodiscard]] QQuickItem *closeControl() const { return m_closeControl; }
    void setCloseControl(QQuickItem *item);

    // Ties the popup to `screen` and, when `component` was made inside an item of a screen, to
    // that item too. Called before the popup opens; false when the screen has already gone (the
    // popup is then finished and must not open).
    Q_INVOKABLE bool tie(QQuickItem *screen, QObject *component = nullptr);
    // Gives the focus back as the popup closes (see above).
    Q_INVOKABLE void giveBackFocus();
    // Whether `item` shows its focus as a keyboard focus does: a control's `visualFocus`, a field
    // that took it from the keyboard, a Tab stop of its own that has it (such an item draws its
    // ring whenever it has the focus). A container that holds the focus for a child that went
    // (a loader, a focus scope) shows none: nothing says the keyboard put it there.
    Q_INVOKABLE static bool showsKeyboardFocus(QQuickItem *item);

Q_SIGNALS:
    void popupChanged();
    void openerChanged();
    void focusOwnerChanged();
    void cutChanged();
    void initialFocusChanged();
    void closeControlChanged();

private Q_SLOTS:
    // The popup opens: the focus is noted before the popup takes it.
    void onAboutToShow();

private:
    void watch(QQuickItem *item);
    void noteFocus();
    void markInitialFocus();
    [[nodiscard]] QQuickItem *declaredFocus(const QQuickWindow *window) const;
    void close();
    [[nodiscard]] QQuickWindow *window() const;
    [[nodiscard]] bool closing() const;

    QPointer<QObject> m_popup;
    QPointer<QQuickItem> m_opener;
    QList<QPointer<QQuickItem>> m_watched;
    QPointer<QQuickItem> m_owner;
    QPointer<QQuickItem> m_initialFocus;
    QPointer<QQuickItem> m_closeControl;
    // The owner's containers, nearest first, as they were when the popup opened.
    QList<QPointer<QQuickItem>> m_ownerContainers;
    bool m_keyboard = false;
    bool m_cut = false;
    // The focus went on to a popup that opened while this one closed.
    bool m_handedOn = false;
};

} // namespace ravik
