#!/usr/bin/env python3
"""Writes hud.toml (the layouts of the HUD windows: "StatusInfoWindow", "MachineActionsWindow" and
"ChatWindow") and the PNG icons they look up by name under ../textures/ui/.

The windows repeat one group many times (32 storage groups; 12 machine groups of 16 entries with
their ten controls each; the chat's player lines and message lines), so the layout is written by this
script. Run it again after changing it: `python3 content/ui/hud.py` (`--check` only compares).
"""

import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # the shared module leaves no cache beside the sources
from generated import write  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURES = os.path.join(HERE, "..", "textures", "ui")

STORAGE_GROUPS = 32
MACHINE_GROUPS = 12
MACHINE_BUTTONS = 16
PLAYER_LINES = 8
MESSAGE_LINES = 16

out = []
files = {}


def value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return "%.1f" % v
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return '"%s"' % v
    if isinstance(v, list):
        return "[" + ", ".join(value(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{ " + ", ".join("%s = %s" % (k, value(x)) for k, x in v.items()) + " }"
    raise TypeError(v)


def entry(kind, **fields):
    out.append("[[%s]]" % kind)
    for key, v in fields.items():
        out.append("%s = %s" % (key, value(v)))
    out.append("")


def comment(text):
    out.extend("# " + line if line else "#" for line in text.strip().split("\n"))
    out.append("")


def style(name, font, size, color, hover=None, disabled=None, text_format=0):
    out.append("[[ux_style]]")
    out.append('name = "%s"' % name)
    states = [("normal", color), ("focused", color), ("pressed", color)]
    if hover:
        states.append(("hover", hover))
    if disabled:
        states.append(("disabled", disabled))
    for state, c in states:
        out.append("[ux_style.%s]" % state)
        out.append('font = "%s"' % font)
        out.append("font_size = %s" % value(size))
        out.append("text_color = %s" % value(c))
        out.append("text_format = %d" % text_format)
    out.append("")


def png(name, size, colour, ring):
    """A round icon: a filled disc of the colour inside a white ring (ring 0: a rounded box)."""
    raw = bytearray()
    c = (size - 1) / 2.0
    for y in range(size):
        raw.append(0)
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if ring == 0:
                inside = max(abs(x - c), abs(y - c)) <= c
                raw += bytes(colour if inside else (0, 0, 0, 0))
            elif d <= c - ring:
                raw += bytes(colour)
            elif d <= c:
                raw += bytes((255, 255, 255, 230))
            else:
                raw += bytes((0, 0, 0, 0))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    files[os.path.join(TEXTURES, name)] = data


# ---------------------------------------------------------------------------------------------------

comment("""
The HUD windows (written by hud.py beside this file: change that and run it again).

- "StatusInfoWindow" (TStatusInfoWindow): while "StorageInfo" is held, the clock, the date, the year,
  the next-day button, the money, and a scrolling column of 32 storage groups (a title over a product
  grid), which the code fills with the farm's stores.
- "MachineActionsWindow" (TMachineActionsWindow): while "MachineActionInfo" is held, a scrolling
  column of 12 machine groups with 16 entries each (the entry's pair buttons 0-1 and 2-3, toggle faces
  4 and 5, storage icon 6, the refusal icon and text), the record and stop buttons of key recording
  and the hint label.
- "ChatWindow" (TChatWindow): the player list, the message panel whose display draws through a pool
  of message lines, the text box, the separator and the resize handle.

The icons the windows look up by name (the storage circles of the machine entries and the cell of the
storage grid) come from PNG sources under textures/ui/; the windows' frames have no images (a level's
repository replaces the texture records of this one), so their looks are their texts and colours.
""")

ICONS = [
    ("ui.tradeitem.circle.empty.FD13", "circle_empty.png", 32, (60, 60, 60, 160), 3),
    ("ui.tradeitem.circle.plantproduct.grain.wheat.FD13", "circle_wheat.png", 32, (222, 184, 80, 255), 3),
    ("ui.tradeitem.circle.plantproduct.grain.corn.FD13", "circle_corn.png", 32, (240, 210, 40, 255), 3),
    ("ui.submenu.tradeitem.background.FD13", "tradeitem_cell.png", 36, (20, 30, 20, 150), 0),
]
for name, source, size, colour, ring in ICONS:
    png(source, size, colour, ring)
    entry("texture", name=name, source="textures/ui/" + source, mipmaps=False)

WHITE = [1.0, 1.0, 1.0, 1.0]
GOLD = [1.0, 0.85, 0.35, 1.0]
GREY = [0.6, 0.6, 0.6, 1.0]
style("HudText", "Arial", 22.0, WHITE)
style("HudSmall", "Arial", 18.0, [1.0, 0.6, 0.5, 1.0])
style("HudTitle", "Myriad Pro", 24.0, [1.0, 0.92, 0.7, 1.0], hover=GOLD)
style("HudButton", "Myriad Pro", 22.0, [1.0, 0.96, 0.86, 1.0], hover=GOLD, disabled=GREY, text_format=1)
style("HudChat", "Arial", 20.0, WHITE)


def scroller(name, parent, x, height):
    entry("ux_vscroller", name=name, parent=parent, position=[x, 0.0], size=[20.0, height], up=name + "Up",
          down=name + "Down", thumb=name + "Thumb", hide_buttons=True)
    entry("ux_button", name=name + "Up", parent=name, position=[0.0, 0.0], size=[20.0, 20.0])
    entry("ux_button", name=name + "Down", parent=name, position=[0.0, height - 20.0], size=[20.0, 20.0])
    entry("ux_button", name=name + "Thumb", parent=name, position=[0.0, 20.0], size=[20.0, 40.0])


# ---- StatusInfoWindow -----------------------------------------------------------------------------

comment("The status window: instance controls in order: the form, the two decorations, the clock, the\n"
        "date and the year, the next-day button, the money, the panel, its stacker and the 32 groups.")
status = ["frmStatusInfo", "picStatusTop", "picStatusBottom", "lblStatusClock", "lblStatusDate",
          "lblStatusYear", "btnStatusNextDay", "lblStatusMoney", "pnlStatusStorage", "stkStatusStorage"]
entry("ux_form", name="frmStatusInfo", scale_mode=3, anchors={"right": -20.0, "top": 60.0}, layer=0,
      position=[1420.0, 60.0], size=[480.0, 1000.0], visible=False)
entry("ux_picturebox", name="picStatusTop", parent="frmStatusInfo", position=[0.0, 0.0], size=[480.0, 110.0],
      visible=False)
entry("ux_picturebox", name="picStatusBottom", parent="frmStatusInfo", position=[0.0, 990.0], size=[480.0, 10.0],
      visible=False)
entry("ux_label", name="lblStatusClock", parent="frmStatusInfo", position=[20.0, 10.0], size=[120.0, 40.0],
      style="HudText")
entry("ux_label", name="lblStatusDate", parent="frmStatusInfo", position=[150.0, 10.0], size=[120.0, 40.0],
      style="HudText")
entry("ux_label", name="lblStatusYear", parent="frmStatusInfo", position=[280.0, 10.0], size=[120.0, 40.0],
      style="HudText")
entry("ux_button", name="btnStatusNextDay", parent="frmStatusInfo", position=[20.0, 60.0], size=[200.0, 40.0],
      style="HudButton", text="locaNextDay", flags=["tab_stop"])
entry("ux_label", name="lblStatusMoney", parent="frmStatusInfo", position=[240.0, 60.0], size=[220.0, 40.0],
      style="HudText")
entry("ux_panel", name="pnlStatusStorage", parent="frmStatusInfo", position=[10.0, 120.0], size=[460.0, 860.0],
      container="stkStatusStorage", scroller="scrStatusStorage")
scroller("scrStatusStorage", "pnlStatusStorage", 440.0, 860.0)
entry("ux_simplestacker", name="stkStatusStorage", parent="pnlStatusStorage", position=[0.0, 0.0],
      size=[430.0, 10.0], spacing=6.0)
for i in range(STORAGE_GROUPS):
    group = "grpStorage%d" % i
    status.append(group)
    entry("ux_storageinfo", name=group, parent="stkStatusStorage", position=[0.0, 0.0], size=[430.0, 45.0],
          visible=False, title="btnStorageTitle%d" % i, stacker="stkStorage%d" % i, buttons=["gridStorage%d" % i])
    entry("ux_button", name="btnStorageTitle%d" % i, parent=group, position=[0.0, 0.0], size=[430.0, 36.0],
          style="HudTitle")
    entry("ux_simplestacker", name="stkStorage%d" % i, parent=group, position=[0.0, 45.0], size=[220.0, 10.0])
    entry("ux_storagebutton", name="gridStorage%d" % i, parent="stkStorage%d" % i, position=[0.0, 0.0],
          size=[220.0, 40.0], style="HudText")

# ---- MachineActionsWindow -------------------------------------------------------------------------

comment("The machine-actions window: instance controls in order: the form, the frame, the record and\n"
        "stop buttons, the hint label, the panel, its stacker and the 12 groups.")
machine = ["frmMachineActions", "picMachineActionsFrame", "btnMachineActionsRecord", "btnMachineActionsStop",
           "lblMachineActionsHint", "pnlMachineActions", "stkMachineActions"]
entry("ux_form", name="frmMachineActions", scale_mode=3, layer=0, position=[20.0, 160.0], size=[520.0, 840.0],
      visible=False)
entry("ux_picturebox", name="picMachineActionsFrame", parent="frmMachineActions", position=[0.0, 0.0],
      size=[520.0, 840.0], visible=False, flags=["pointer_transparent"])
entry("ux_button", name="btnMachineActionsRecord", parent="frmMachineActions", position=[20.0, 780.0],
      size=[240.0, 44.0], style="HudButton", text="locaMachineActionRecord", flags=["tab_stop"])
entry("ux_button", name="btnMachineActionsStop", parent="frmMachineActions", position=[20.0, 780.0],
      size=[240.0, 44.0], style="HudButton", text="locaMachineActionStop", visible=False, flags=["tab_stop"])
entry("ux_label", name="lblMachineActionsHint", parent="frmMachineActions", position=[20.0, 720.0],
      size=[480.0, 50.0], style="HudText", text="locaMachineActionRecordingInfo", visible=False)
entry("ux_panel", name="pnlMachineActions", parent="frmMachineActions", position=[10.0, 10.0], size=[500.0, 700.0],
      container="stkMachineActions", scroller="scrMachineActions")
scroller("scrMachineActions", "pnlMachineActions", 480.0, 700.0)
entry("ux_simplestacker", name="stkMachineActions", parent="pnlMachineActions", position=[0.0, 0.0],
      size=[470.0, 10.0], spacing=6.0)
INNER = [  # position, size, text key
    ([0.0, 0.0], [60.0, 40.0], "locaMachineButtonOff"),
    ([65.0, 0.0], [60.0, 40.0], "locaMachineButtonOn"),
    ([0.0, 0.0], [60.0, 40.0], "locaMachineButtonLower"),
    ([65.0, 0.0], [60.0, 40.0], "locaMachineButtonRaise"),
    ([0.0, 0.0], [125.0, 40.0], "locaMachineButtonOff"),  # the toggle's face while it is on
    ([0.0, 0.0], [125.0, 40.0], "locaMachineButtonOn"),   # and while it is off
    ([40.0, 0.0], [40.0, 40.0], None),
]
for g in range(MACHINE_GROUPS):
    group = "grpMachine%d" % g
    machine.append(group)
    buttons = ["mbMachine%d_%d" % (g, k) for k in range(MACHINE_BUTTONS)]
    entry("ux_machineactions", name=group, parent="stkMachineActions", position=[0.0, 0.0], size=[470.0, 45.0],
          visible=False, title="btnMachineTitle%d" % g, stacker="stkMachine%d" % g, buttons=buttons)
    entry("ux_button", name="btnMachineTitle%d" % g, parent=group, position=[0.0, 0.0], size=[470.0, 36.0],
          style="HudTitle")
    entry("ux_simplestacker", name="stkMachine%d" % g, parent=group, position=[0.0, 45.0], size=[470.0, 10.0],
          spacing=2.0)
    for button in buttons:
        inner = ["%s_%d" % (button, i) for i in range(len(INNER))]
        entry("ux_machinebutton", name=button, parent="stkMachine%d" % g, position=[0.0, 0.0], size=[470.0, 40.0],
              visible=False, style="HudText", error=button + "_Error", error_text=button + "_ErrorText",
              buttons=inner)
        entry("ux_button", name=button + "_Error", parent=button, position=[436.0, 5.0], size=[30.0, 30.0],
              style="HudSmall", text="locaMachineActionErrorIcon", visible=False)
        entry("ux_button", name=button + "_ErrorText", parent=button, position=[250.0, 0.0], size=[180.0, 40.0],
              style="HudSmall", visible=False)
        for name, (position, size, text) in zip(inner, INNER):
            fields = dict(name=name, parent=button, position=position, size=size, style="HudButton",
                          visible=False)
            if text:
                fields["text"] = text
            entry("ux_button", **fields)

# ---- ChatWindow -----------------------------------------------------------------------------------

comment("The chat window: instance controls in order: the form, the message display, the player list,\n"
        "the message panel, the text box, the separator, the resize handle and the 8 player lines.")
chat = ["frmChatWindow", "msgChatDisplay", "stkChatPlayers", "pnlChatMessages", "txtChatInput", "picChatSeparator",
        "btnChatResize"]
entry("ux_form", name="frmChatWindow", scale_mode=3, anchors={"left": 20.0, "bottom": -60.0}, layer=0,
      position=[20.0, 660.0], size=[620.0, 480.0], visible=False)
entry("ux_simplestacker", name="stkChatPlayers", parent="frmChatWindow", position=[10.0, 10.0], size=[600.0, 10.0],
      spacing=2.0)
for i in range(PLAYER_LINES):
    chat.append("plChatPlayer%d" % i)
    entry("ux_playerinfo", name="plChatPlayer%d" % i, parent="stkChatPlayers", position=[30.0, 0.0],
          size=[560.0, 40.0], style="HudChat", visible=False)
entry("ux_picturebox", name="picChatSeparator", parent="frmChatWindow", position=[0.0, 20.0], size=[620.0, 2.0])
entry("ux_panel", name="pnlChatMessages", parent="frmChatWindow", position=[0.0, 21.0], size=[620.0, 459.0],
      anchors={"left": 0.0, "top": 21.0, "right": 0.0, "bottom": 0.0}, container="msgChatDisplay",
      scroller="scrChatMessages")
scroller("scrChatMessages", "pnlChatMessages", 600.0, 459.0)
entry("ux_messagedisplay", name="msgChatDisplay", parent="pnlChatMessages", position=[0.0, 0.0],
      size=[580.0, 10.0], parent_panel="pnlChatMessages", line_spacing=10.0)
for i in range(MESSAGE_LINES):
    entry("ux_messageinfo", name="msgChatLine%d" % i, parent="msgChatDisplay", position=[0.0, 0.0],
          size=[500.0, 40.0], style="HudChat", visible=False)
entry("ux_textbox", name="txtChatInput", parent="frmChatWindow", position=[0.0, 450.0], size=[620.0, 30.0],
      anchors={"left": 0.0, "right": 0.0, "bottom": 0.0}, style="HudChat", max_length=127, visible=False)
entry("ux_button", name="btnChatResize", parent="frmChatWindow", position=[603.0, 463.0], size=[17.0, 17.0],
      style="HudSmall")

# The instance lists, for content/ui.toml (printed with --instances).
INSTANCES = [("StatusInfoWindow", status), ("MachineActionsWindow", machine), ("ChatWindow", chat)]
assert [len(c) for _, c in INSTANCES] == [42, 19, 15]

files[os.path.join(HERE, "hud.toml")] = "\n".join(out).rstrip("\n").encode() + b"\n"

if __name__ == "__main__":
    if "--instances" in sys.argv:
        for name, controls in INSTANCES:
            print("[[ux_instance]]\nname = %s\ncontrols = %s\n" % (value(name), value(controls)))
        sys.exit(0)
    write(files, "hud.py")
