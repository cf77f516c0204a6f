// SPDX-License-Identifier: GPL-3.0-or-later
// Waits until the picture a gallery measures has come to rest: nothing of the window moves (no
// fade, slide or scroll under way), seen twice a turn of the event loop apart, so that an
// animation a change starts on the next frame is caught. A loaded machine stretches every fade:
// a fixed pause measures a text half faded in; this gives a slow machine the figures of a fast
// one. `gallery` is the program's Gallery, `test` the TestCase that waits, `item` an item of the
// window when the TestCase is not shown itself.
.pragma library

function settle(test, gallery, what, item) {
    const shown = item || test;
    const deadline = Date.now() + 30000;
    let moving = gallery.moving(shown);
    let still = 0;
    while (still < 2 && Date.now() < deadline) {
        test.wait(20);
        moving = gallery.moving(shown);
        still = moving.length === 0 ? still + 1 : 0;
    }
    test.compare(moving, [], (what || "the picture") + ": still moving");
}
