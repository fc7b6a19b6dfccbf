#!/usr/bin/env python3
"""A stand-in for the maker's update server in tests: serves release manifests and archives over
HTTPS on 127.0.0.1, with a certificate from a test CA made for this run (served the way the fake
backend is). Standard library only.

    python3 update_server.py --dir DIR

What each path answers is read from DIR/routes.json at every request, so a test changes it by
rewriting that file (atomically). Each route is an object:

    {"file": NAME}          the bytes of DIR/NAME, with their Content-Length
    {"body": TEXT}          the text
    {"size": N}             N bytes of "x" (a reply larger than the client accepts)
    "status": N             the status (default 200)
    "redirect": URL         302 to URL
    "stall_after": N        sends the headers and N bytes of the body, then nothing more
    "hang": true            reads the request and answers nothing at all
    "chunked": true         no Content-Length: the body goes in chunks

Unknown paths answer 404. Every request's path is appended to DIR/requests.log, one a line.
Once the server listens it writes DIR/server.json: {"port", "base_address", "ca_file", "pid"}.
It runs until SIGTERM or SIGINT; stalled and hanging replies are released then.
"""

import argparse
import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "backend"))
from fake_backend import Server, TlsHandler, serve  # noqa: E402


class Handler(TlsHandler):
    server_version = "UpdateServer"

    def do_GET(self):
        folder = self.server.folder
        with self.server.lock:
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write(self.path + "\n")
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path)
        if route is None:
            return self.reply(404, b"no such file")
        if route.get("hang"):
            self.server.stopping.wait()
            self.close_connection = True
            return
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "file" in route:
            with open(os.path.join(folder, route["file"]), "rb") as f:
                body = f.read()
        elif "size" in route:
            body = b"x" * route["size"]
        else:
            body = route.get("body", "").encode()
        self.reply(route.get("status", 200), body, route.get("stall_after"),
                   route.get("chunked", False))

    def reply(self, status, body, stall_after=None, chunked=False):
        self.send_response(status)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        sent = body if stall_after is None else body[:stall_after]
        if chunked:
            for start in range(0, len(sent), 16384):
                piece = sent[start:start + 16384]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        else:
            self.wfile.write(sent)
        self.wfile.flush()
        if stall_after is not None:
            self.server.stopping.wait()
            self.close_connection = True
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.folder = args.dir
    server.lock = threading.Lock()
    server.stopping = threading.Event()
    serve(server, args.dir, "server.json", server.stopping)
    return 0


if __name__ == "__main__":
    sys.exit(main())
