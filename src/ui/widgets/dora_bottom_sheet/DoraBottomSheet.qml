// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the panel-styled bottom sheet over the calling screen's window.
//   show(screen, title, builder, options): `builder` is a Component for the content; when its
//   root has a `sheet` property it receives the sheet (for `finish(value)` and `attachScroll`).
//   options (all optional): initialChildSize (0.65), minChildSize (0.4), maxChildSize (0.9),
//   onSearchChanged(text), onTrailingTap(), searchHint ("搜索..."), showSearch (false),
//   trailingIcon (a Material icon name), onClosed(value) (the value the content closed it with,
//   undefined for the close disc, a tap outside, Esc or a drag), contentProperties (the content's
//   initial properties, its required ones among them).
// Returns the sheet. It belongs to `screen` and to the screen `builder` was written in: when
// either goes, the sheet closes at once (PopupTie).
pragma Singleton

import QtQuick

QtObject {
    // Loaded when first used, so that this singleton does not depend on the module's other
    // types when the module is loaded.
    property Component frame

    function show(screen: Item, title: string, builder: Component, options: var): var {
        const o = options || {};
        const host = screen && screen.Window.window ? screen.Window.window.contentItem : screen;
        const properties = {
            "title": title,
            "builder": builder
        };
        const pick = (name, fallback) => o[name] === undefined ? fallback : o[name];
        properties.initialChildSize = pick("initialChildSize", 0.65);
        properties.minChildSize = pick("minChildSize", 0.4);
        properties.maxChildSize = pick("maxChildSize", 0.9);
        properties.fraction = properties.initialChildSize;
        properties.searchHint = pick("searchHint", "搜索...");
        properties.showSearch = pick("showSearch", false);
        properties.trailingIcon = pick("trailingIcon", "");
        properties.trailingTapHandler = pick("onTrailingTap", null);
        properties.searchChangedHandler = pick("onSearchChanged", null);
        properties.contentProperties = pick("contentProperties", {});
        frame = frame || Qt.createComponent("qrc:/qt/qml/Ravik/UI/DoraBottomSheetFrame.qml");
        const sheet = frame.createObject(host, properties);
        if (typeof o.onClosed === "function")
            sheet.finished.connect(value => o.onClosed(value));
        if (sheet.tie.tie(screen, builder))
            sheet.open();
        return sheet;
    }
}
