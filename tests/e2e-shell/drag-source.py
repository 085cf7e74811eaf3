"""A drag source for the window tests: a small window at the bottom right of
the screen whose button offers the paths given as text/uri-list when dragged
away with the mouse. Prints "ready <x> <y>" (screen position of the button's
centre) once shown, and "drag-end" when a drag finished. DRAG_SOURCE_AT=x,y
places it elsewhere (a smaller screen)."""
import os
import pathlib
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [pathlib.Path(p).absolute().as_uri() for p in sys.argv[1:]]

window = Gtk.Window(title='drag source')
window.set_decorated(False)
window.set_default_size(140, 90)
# Bottom right of the screen unless DRAG_SOURCE_AT=x,y says where.
at = os.environ.get('DRAG_SOURCE_AT', '1455,905').split(',')
window.move(int(at[0]), int(at[1]))
button = Gtk.Button(label='drag me')
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect('drag-data-get', lambda _w, _c, data, _i, _t: data.set_uris(uris))
button.connect('drag-end', lambda *_: print('drag-end', flush=True))
window.add(button)
window.connect('destroy', Gtk.main_quit)
window.show_all()


def report():
    _, x, y = button.get_window().get_origin()
    box = button.get_allocation()
    print(f'ready {x + box.x + box.width // 2} {y + box.y + box.height // 2}', flush=True)
    return False


GLib.timeout_add(300, report)
Gtk.main()
