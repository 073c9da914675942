# A display server that misbehaves, for the start-up's display check: it listens on a unix socket
# and answers every client the same way.
#   fake_display.py MODE ADDRESS READY_FILE [TEXT]
# Modes:
#   x-none         holds an X display number with no server: its socket is bound but takes no
#                  connection, so no other run's server takes the number meanwhile
#   x-silent       reads the client's request and never answers
#   x-grant-stall  grants the connection (a small but whole setup), then answers no request
#   x-drip         grants the connection one byte every 2.5 s
#   x-refuse       refuses the connection with TEXT as its reason
#   wl-silent      a Wayland socket that takes the connection and never answers
# An X mode's ADDRESS is "x": the server takes an X display number that no server and no other run
# holds (the abstract socket "@/tmp/.X11-unix/X<number>", which X servers also listen on: binding
# it is what holds the number). A Wayland mode's ADDRESS is the socket's path. READY_FILE gets the
# display number (or "listening") once the socket is bound and listens; nothing is written when it
# cannot be. The server runs until it is killed.
import os
import random
import socket
import struct
import sys
import threading
import time


def x_setup():
    vendor = b"fake"
    vendor_padded = vendor + b"\0" * (-len(vendor) % 4)
    formats = struct.pack("<BBB5x", 24, 32, 32)
    visual = struct.pack("<IBBHIII4x", 0x21, 4, 8, 256, 0xFF0000, 0xFF00, 0xFF)  # TrueColor
    depth = struct.pack("<BxH4x", 24, 1) + visual
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 640, 480, 170, 127, 1, 1, 0x21, 0, 0,
                         24, 1) + depth
    body = struct.pack("<IIIIHHBBBBBBBB4x", 1, 0x200000, 0x1FFFFF, 0, len(vendor), 65535, 1, 1, 0, 0, 32, 32, 8,
                       255) + vendor_padded + formats + screen
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


def read_x_request(conn):
    head = b""
    while len(head) < 12:
        part = conn.recv(12 - len(head))
        if not part:
            return False
        head += part
    name_len, data_len = struct.unpack("<HH", head[6:10])
    rest = (name_len + (-name_len % 4)) + (data_len + (-data_len % 4))
    while rest > 0:
        part = conn.recv(rest)
        if not part:
            return False
        rest -= len(part)
    return True


def serve(conn, mode, text):
    try:
        if mode.startswith("x-") and not read_x_request(conn):
            return
        if mode == "x-grant-stall":
            conn.sendall(x_setup())
        elif mode == "x-drip":
            for b in x_setup():
                conn.sendall(bytes([b]))
                time.sleep(2.5)
        elif mode == "x-refuse":
            reason = text.encode("utf-8", "surrogateescape")
            padded = reason + b"\0" * (-len(reason) % 4)
            conn.sendall(struct.pack("<BBHHH", 0, len(reason), 11, 0, len(padded) // 4) + padded)
            conn.close()
            return
        while conn.recv(4096):  # x-silent, wl-silent and after a grant: read all, answer nothing
            pass
    except OSError:
        pass


# Binds the abstract socket of an X display number that no server holds: not one with a socket or
# a lock file of a real server, nor one another process bound already (binding is the test).
def bind_free_x_number(s):
    numbers = list(range(900, 10000))
    random.shuffle(numbers)
    for n in numbers:
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        try:
            s.bind("\0/tmp/.X11-unix/X%d" % n)
            return n
        except OSError:
            continue
    sys.exit("fake_display.py: every X display number from 900 to 9999 is taken")


def main():
    mode, address, ready = sys.argv[1], sys.argv[2], sys.argv[3]
    text = sys.argv[4] if len(sys.argv) > 4 else ""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if mode.startswith("x-"):
        said = str(bind_free_x_number(s))
    else:
        s.bind(address)
        said = "listening"
    if mode != "x-none":
        s.listen(16)
    # Written whole under another name, then renamed: a reader never sees half of it.
    with open(ready + ".tmp", "w") as f:
        f.write(said + "\n")
    os.rename(ready + ".tmp", ready)
    if mode == "x-none":
        while True:
            time.sleep(3600)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, mode, text), daemon=True).start()


main()
