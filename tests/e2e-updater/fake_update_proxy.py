#!/usr/bin/env python3
"""A fake update server behind an HTTPS proxy, for the window tests.

The program reaches its built-in account origin through HTTPS_PROXY: this
server answers "CONNECT host:443", then speaks TLS with a certificate for that
host signed by the test's CA (trusted by the program through SSL_CERT_FILE)
and serves files from a folder: a request for /a/b answers the file
<folder>/a/b (images with their media type), and a missing file answers 404. Only 127.0.0.1 is listened on.

  fake_update_proxy.py FOLDER CERT KEY    (prints "port N" once listening)
"""
import mimetypes
import os
import socket
import ssl
import sys
import threading

folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")


def serve_tls(conn):
    head = read_head(conn)
    if head is None:
        return
    path = head.split("\r\n")[0].split(" ")[1].split("?")[0]
    file = os.path.realpath(os.path.join(folder, path.lstrip("/")))
    kind = ""
    if file.startswith(os.path.realpath(folder) + os.sep) and os.path.isfile(file):
        with open(file, "rb") as f:
            body = f.read()
        status = "200 OK"
        guessed = mimetypes.guess_type(file)[0] or ""
        if guessed.startswith("image/"):
            kind = f"Content-Type: {guessed}\r\n"
    else:
        body, status = b"", "404 Not Found"
    conn.sendall(f"HTTP/1.1 {status}\r\n{kind}Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)


def handle(conn):
    try:
        head = read_head(conn)
        if head is None or not head.startswith("CONNECT "):
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with context.wrap_socket(conn, server_side=True) as tls:
            serve_tls(tls)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(16)
print(f"port {server.getsockname()[1]}", flush=True)
while True:
    client, _ = server.accept()
    threading.Thread(target=handle, args=(client,), daemon=True).start()
