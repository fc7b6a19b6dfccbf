#!/usr/bin/env python3
"""A fake of the hosted backend for tests: its auth interface under /auth/v1/ and the two REST
tables under /rest/v1/, served over HTTPS on 127.0.0.1 with a certificate from a test CA made
for this run by the openssl command. Standard library only.

    python3 fake_backend.py --dir DIR [--apikey KEY] [--autoconfirm]

DIR receives ca.pem (the CA to trust), the server's key and certificate, and, once the server
listens, backend.json: {"port", "base_address", "ca_file", "pid"}. The server runs until SIGTERM
or SIGINT. Every request is recorded; tests script replies and read the record through the
control interface under /_control/ (see README.md).
"""

import argparse
import collections
import itertools
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

AUTH_PREFIX = "/auth/v1/"
REST_PREFIX = "/rest/v1/"
CONTROL_PREFIX = "/_control/"

ROUTES = {
    ("POST", "signup"),
    ("POST", "token?grant_type=password"),
    ("POST", "token?grant_type=refresh_token"),
    ("POST", "logout"),
    ("POST", "resend"),
    ("POST", "recover"),
    ("GET", "ios_compatibility"),
    ("POST", "support_requests"),
}


def make_certificates(folder):
    """Makes a CA and a server certificate for 127.0.0.1 and localhost; returns the paths."""
    ca_key = os.path.join(folder, "ca.key")
    ca_pem = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    pem = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=Fake backend test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-set_serial", "1",
        "-days", "2", "-out", pem, "-extfile", ext)
    return ca_pem, pem, key


class State:
    """Everything the backend remembers, behind one lock."""

    def __init__(self, apikey, autoconfirm):
        self.lock = threading.Lock()
        self.apikey = apikey
        self.autoconfirm = autoconfirm
        self.stopping = threading.Event()
        self.counter = itertools.count(1)
        self.reset()

    def reset(self):
        self.requests = []
        self.scripts = collections.defaultdict(collections.deque)
        self.gates = collections.defaultdict(threading.Event)
        self.users = {}            # e-mail -> {"password", "confirmed"}
        self.access_tokens = {}    # token -> {"email", "expires_at"}
        self.refresh_tokens = {}   # token -> e-mail
        self.compat = []           # served as it stands: an array or an object
        self.support_requests = []

    def issue(self, email, expires_in=3600, **overrides):
        """A token reply of the password or refresh-token grant; registers both tokens."""
        n = next(self.counter)
        access = overrides.pop("access_token", f"access-{n}-{secrets.token_hex(4)}")
        refresh = overrides.pop("refresh_token", f"refresh-{n}-{secrets.token_hex(4)}")
        lifetime = expires_in if isinstance(expires_in, (int, float)) else 3600
        self.access_tokens[access] = {"email": email,
                                      "expires_at": time.monotonic() + lifetime}
        self.refresh_tokens[refresh] = email
        reply = {
            "access_token": access,
            "token_type": "bearer",
            "expires_in": expires_in,
            "expires_at": int(time.time() + lifetime),
            "refresh_token": refresh,
            "user": {"id": f"user-{n}", "email": email, "aud": "authenticated"},
        }
        if "user" in overrides:
            reply["user"] = overrides.pop("user")
        for name in overrides.pop("omit", []):
            reply.pop(name, None)
        reply.update(overrides)
        return reply


def auth_error(status, error_code, msg):
    """The error shape of the auth service."""
    return {"status": status, "json": {"code": status, "error_code": error_code, "msg": msg}}


class TlsHandler(BaseHTTPRequestHandler):
    """HTTP/1.1 over a socket that serve() wrapped in TLS; logs nothing."""
    protocol_version = "HTTP/1.1"
    sys_version = ""

    def log_message(self, format, *args):  # quiet
        pass

    def setup(self):
        # The TLS handshake runs here, in the request's own thread.
        self.request.settimeout(60)
        self.request.do_handshake()
        super().setup()


class Handler(TlsHandler):
    server_version = "FakeBackend"

    # --- plumbing -------------------------------------------------------------------------

    @property
    def state(self):
        return self.server.state

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, status, body=b"", content_type=None, headers=None):
        self.send_response(status)
        if content_type and body:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send(status, json.dumps(value).encode(), "application/json")

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def dispatch(self, method):
        body = self.read_body()
        split = urlsplit(self.path)
        if split.path.startswith(CONTROL_PREFIX):
            return self.control(method, split.path[len(CONTROL_PREFIX):], body)
        with self.state.lock:
            self.state.requests.append({
                "method": method,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            })
        route = route_name(split)
        if self.state.apikey is not None and self.headers.get("apikey") != self.state.apikey:
            return self.send_json(401, {"message": "Invalid API key"})
        with self.state.lock:
            queue = self.state.scripts.get(route)
            reply = queue.popleft() if queue else None
        if reply is not None:
            return self.scripted(reply)
        if route is None or (method, route) not in ROUTES:
            return self.send_json(404, {"message": "no such route"})
        self.default(route, body)

    # --- scripted replies -----------------------------------------------------------------

    def scripted(self, reply):
        if "gate" in reply:
            with self.state.lock:
                gate = self.state.gates[reply["gate"]]
            while not gate.wait(0.05) and not self.state.stopping.is_set():
                pass
        if "delay" in reply:
            self.state.stopping.wait(reply["delay"])
        if reply.get("hang"):
            self.state.stopping.wait()
            return self.drop()
        if reply.get("drop"):
            return self.drop()
        status = reply.get("status", 200)
        headers = reply.get("headers")
        if "auth_error" in reply:
            e = reply["auth_error"]
            return self.reply(auth_error(e.get("status", status), e.get("error_code"),
                                         e.get("msg")))
        if "token" in reply:
            options = dict(reply["token"])
            email = options.pop("email", "user@example.com")
            with self.state.lock:
                value = self.state.issue(email, **options)
            return self.send_json(status, value)
        if "json" in reply:
            return self.send(status, json.dumps(reply["json"]).encode(), "application/json",
                             headers)
        if "body" in reply:
            return self.send(status, reply["body"].encode(),
                             reply.get("content_type", "text/plain"), headers)
        self.send(status, headers=headers)

    # --- what the service does when no reply is scripted ------------------------------------

    def default(self, route, raw):
        try:
            body = json.loads(raw) if raw else {}
        except ValueError:
            return self.reply(auth_error(400, "bad_json", "Could not parse request body as JSON"))
        s = self.state
        if route == "signup":
            email, password = body.get("email"), body.get("password")
            if not isinstance(email, str) or not isinstance(password, str):
                return self.reply(auth_error(400, "validation_failed",
                                             "Signup requires a valid password"))
            with s.lock:
                key = email.lower()
                if key in s.users:
                    return self.reply(auth_error(422, "user_already_exists",
                                                 "User already registered"))
                if len(password) < 6:
                    return self.reply(auth_error(422, "weak_password",
                                                 "Password should be at least 6 characters."))
                s.users[key] = {"password": password, "confirmed": s.autoconfirm}
                if s.autoconfirm:
                    value = s.issue(key)
                else:
                    value = {"id": f"user-{next(s.counter)}", "email": key,
                             "confirmation_sent_at": "2025-01-01T00:00:00Z"}
            return self.send_json(200, value)
        if route == "token?grant_type=password":
            email = str(body.get("email", "")).lower()
            with s.lock:
                user = s.users.get(email)
                if user is None or user["password"] != body.get("password"):
                    return self.reply(auth_error(400, "invalid_credentials",
                                                 "Invalid login credentials"))
                if not user["confirmed"]:
                    return self.reply(auth_error(400, "email_not_confirmed",
                                                 "Email not confirmed"))
                value = s.issue(email)
            return self.send_json(200, value)
        if route == "token?grant_type=refresh_token":
            with s.lock:
                email = s.refresh_tokens.pop(body.get("refresh_token"), None)
                if email is None:
                    return self.reply(auth_error(
                        400, "refresh_token_not_found",
                        "Invalid Refresh Token: Refresh Token Not Found"))
                value = s.issue(email)
            return self.send_json(200, value)
        if route == "logout":
            with s.lock:
                s.access_tokens.pop(self.bearer(), None)
            return self.send(204)
        if route in ("resend", "recover"):
            return self.send_json(200, {})
        # REST: a valid, unexpired access token is required.
        with s.lock:
            grant = s.access_tokens.get(self.bearer())
            valid = grant is not None and grant["expires_at"] > time.monotonic()
            if valid and route == "support_requests":
                s.support_requests.append(body)
            compat = s.compat
        if not valid:
            return self.send_json(401, {"code": "PGRST301", "message": "JWT expired"})
        if route == "ios_compatibility":
            return self.send_json(200, compat)
        return self.send(201)

    def reply(self, shaped):
        self.send_json(shaped["status"], shaped["json"])

    def bearer(self):
        value = self.headers.get("Authorization") or ""
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    # --- control interface ----------------------------------------------------------------

    def control(self, method, name, raw):
        s = self.state
        try:
            body = json.loads(raw) if raw else {}
        except ValueError:
            return self.send_json(400, {"message": "control bodies are JSON"})
        with s.lock:
            if method == "GET" and name == "requests":
                return self.send_json(200, {"requests": s.requests})
            if method == "GET" and name == "support_requests":
                return self.send_json(200, {"rows": s.support_requests})
            if method != "POST":
                return self.send_json(404, {"message": "no such control"})
            if name == "reset":
                s.reset()
            elif name == "script":
                replies = body["replies"] if "replies" in body else [body["reply"]]
                s.scripts[body["route"]].extend(replies)
            elif name == "release":
                s.gates[body["gate"]].set()
            elif name == "users":
                s.users[body["email"].lower()] = {"password": body["password"],
                                                  "confirmed": body.get("confirmed", True)}
            elif name == "tokens":
                email = body.get("email", "user@example.com")
                if "refresh_token" in body:
                    s.refresh_tokens[body["refresh_token"]] = email
                if "access_token" in body:
                    s.access_tokens[body["access_token"]] = {
                        "email": email,
                        "expires_at": time.monotonic() + body.get("expires_in", 3600)}
            elif name == "compat":
                s.compat = body["rows"]
            else:
                return self.send_json(404, {"message": "no such control"})
        self.send_json(200, {"ok": True})


def route_name(split):
    """The route a request is scripted and served under, or None."""
    if split.path.startswith(AUTH_PREFIX):
        name = split.path[len(AUTH_PREFIX):]
        if name == "token":
            grant = parse_qs(split.query).get("grant_type", [""])[0]
            name += "?grant_type=" + grant
        return name
    if split.path.startswith(REST_PREFIX):
        return split.path[len(REST_PREFIX):]
    return None


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        pass  # a client that hung up or refused our certificate: nothing to report


def serve(server, folder, ready_name, stopping):
    """Serves `server` (listening on 127.0.0.1) over HTTPS with a certificate of a test CA made
    in `folder`, writes folder/ready_name ({"port", "base_address", "ca_file", "pid"}) once it
    listens, and runs until SIGTERM or SIGINT, which set the event `stopping` first."""
    ca_pem, cert, key = make_certificates(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake happens in the request's thread (Handler.setup), so a client that never
    # speaks TLS cannot stall the others.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    port = server.server_address[1]

    def stop(*_):
        stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    info = {"port": port, "base_address": f"https://127.0.0.1:{port}", "ca_file": ca_pem,
            "pid": os.getpid()}
    partial = os.path.join(folder, ready_name + ".partial")
    with open(partial, "w") as f:
        json.dump(info, f)
    os.replace(partial, os.path.join(folder, ready_name))

    server.serve_forever(poll_interval=0.1)
    server.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--apikey")
    parser.add_argument("--autoconfirm", action="store_true")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.apikey, args.autoconfirm)
    serve(server, args.dir, "backend.json", server.state.stopping)
    return 0


if __name__ == "__main__":
    sys.exit(main())
