// SPDX-License-Identifier: GPL-3.0-or-later
// The panel screens' feedback: a fail dialog that closes itself, the success toast, a loading
// dialog and a yes/no question. Each operation takes the calling screen (an item in the window)
// and the theme in effect when it is called (each dialog reads it once, when it is made). The dialogs are handles: `dismiss(handle)` closes
// the loading dialog it was given and nothing else.
// `open(component, screen, properties)` is the one road of a screen's own dialogs too. Every
// dialog and toast is shown over the window but belongs to `screen`, and to the screen its
// component was written in: when either goes (a sign-out, a navigation), it goes with it at once
// (PopupTie). What must outlive a screen is opened over the window (`hostOf(screen)`).
pragma Singleton

import QtQuick
import QtQuick.Controls

QtObject {
    id: dialogs

    // Loaded when first used, so that this singleton does not depend on the module's other
    // types when the module is loaded.
    property Component failComponent
    property Component loadingComponent
    property Component confirmComponent
    property Component toastComponent
    // How many dialogs (DoraDialogFrame) are shown in the process.
    property int openDialogs: 0

    function component(name: string): Component {
        const made = Qt.createComponent("qrc:/qt/qml/Ravik/UI/" + name + ".qml");
        if (made.status === Component.Error)
            console.warn(made.errorString());
        return made;
    }

    // The window's content item of the calling screen: what is opened over it belongs to no
    // screen.
    function hostOf(screen: Item): Item {
        if (screen && screen.Window.window)
            return screen.Window.window.contentItem;
        return screen;
    }

    // Makes the dialog of `component` over the window of `screen`, tied to the screen, and opens
    // it; a screen already gone gets the dialog finished, unopened.
    function open(component: Component, screen: Item, properties: var): var {
        const dialog = component.createObject(hostOf(screen), properties) as Popup;
        openTied(dialog, screen, component);
        return dialog;
    }
    // Ties a popup of the shared frames (they hold a PopupTie as `tie`) to `screen` and to where
    // `component` was written, and opens it.
    function openTied(popup: var, screen: Item, component: var) {
        if (popup.tie.tie(screen, component))
            popup.open();
    }

    // Shows `message` with the red mark for `duration` ms (2500 by default); `done` is called
    // once the dialog has closed. Returns the dialog.
    function showFail(screen: Item, message: string, duration: var, done: var): var {
        failComponent = failComponent || component("DoraFailDialog");
        const dialog = open(failComponent, screen, {
            "message": message,
            "duration": duration === undefined ? 2500 : duration
        });
        if (typeof done === "function")
            dialog.finished.connect(() => done());
        return dialog;
    }

    // Lays the success toast over the window for `duration` ms (2000 by default), in place of
    // any toast already shown; `done` is called when this call's time is over.
    function showSuccess(screen: Item, message: string, duration: var, done: var) {
        toastComponent = toastComponent || component("DoraToast");
        const toast = toastComponent.createObject(hostOf(screen), {
            "message": message
        }) as DoraToast;
        if (typeof done === "function")
            toast.ended.connect(() => done());
        if (toast.tie.tie(screen, null))
            toast.start(duration === undefined ? 2000 : duration);
    }

    // Opens the blocking loading dialog and returns it; close it with `dismiss`.
    function showLoading(screen: Item, message: string): var {
        loadingComponent = loadingComponent || component("DoraLoadingDialog");
        return open(loadingComponent, screen, {
            "message": message === undefined ? "" : message
        });
    }

    // Closes `dialog` (as `showLoading` returned it); nothing when it has closed already.
    function dismiss(dialog: var) {
        if (dialog && dialog.done === false)
            dialog.finish(undefined);
    }

    // Asks a yes/no question; `answer` gets true only when the confirm button was chosen.
    // Returns the dialog.
    function showConfirm(screen: Item, title: string, content: string, confirmText: string,
                         answer: var): var {
        confirmComponent = confirmComponent || component("DoraConfirmDialog");
        const dialog = open(confirmComponent, screen, {
            "title": title,
            "content": content,
            "confirmText": confirmText
        });
        dialog.finished.connect(value => {
            if (typeof answer === "function")
                answer(value === true);
        });
        return dialog;
    }
}
