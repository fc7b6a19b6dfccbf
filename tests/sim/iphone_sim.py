#!/usr/bin/env python3
"""A simulated iPhone behind a simulated usbmuxd, for tests.

Listens on a Unix socket in the folder given with --dir and speaks usbmuxd there (ListDevices,
ReadPairRecord, ReadBUID, Connect). A Connect to port 62078 reaches lockdown (QueryType,
GetValue, StartSession with TLS, StartService, StopSession, Goodbye); a Connect to a port that
StartService handed out reaches that service: SpringBoard services, the installation proxy or
the configuration service.

Certificates (a root, the phone's certificate signed by it, the host's) and the pairing record
are made afresh per run with the openssl command, by default shaped as real pairing records are
(SHA-1, empty names, ten years from now). What the phone does is chosen per run with a
scenario (a JSON object, see README.md). Every connection, request and close is appended to
log.jsonl in the folder; ready.json is written last, once the socket listens.

Standard library only.
"""

import argparse
import base64
import datetime
import json
import os
import plistlib
import random
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import uuid
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LOCKDOWN_PORT = 62078
DEFAULT_UDID = "00008110-001A2B3C4D5E802E"
WIFI_ADDRESS = "a4:c3:f0:00:00:01"

SPRINGBOARD = "com.apple.springboardservices"
INSTALLATION_PROXY = "com.apple.mobile.installation_proxy"
MCINSTALL = "com.apple.mobile.MCInstall"
SERVICE_CHANNELS = {
    SPRINGBOARD: "springboard",
    INSTALLATION_PROXY: "installation_proxy",
    MCINSTALL: "mcinstall",
}

DEFAULT_APPS = [
    {"CFBundleIdentifier": "com.example.notes", "CFBundleDisplayName": "Notes Pro",
     "CFBundleName": "Notes", "ApplicationType": "User", "CFBundleShortVersionString": "2.1",
     "CFBundleVersion": "210", "IsPlaceholder": False, "IsDemotedApp": False},
    {"CFBundleIdentifier": "com.apple.mobilesafari", "CFBundleDisplayName": "Safari",
     "CFBundleName": "Safari", "ApplicationType": "System", "CFBundleShortVersionString": "17.5",
     "CFBundleVersion": "8618", "IsPlaceholder": False, "IsDemotedApp": False},
    {"CFBundleIdentifier": "com.example.game", "CFBundleDisplayName": "Game",
     "CFBundleName": "Game", "ApplicationType": "User", "CFBundleShortVersionString": "1.0",
     "CFBundleVersion": "1", "IsPlaceholder": True, "IsDemotedApp": True},
    {"CFBundleIdentifier": "Zeta.tool", "CFBundleName": "Zeta", "ApplicationType": "User",
     "CFBundleShortVersionString": "3", "CFBundleVersion": "3", "IsPlaceholder": False,
     "IsDemotedApp": False},
    {"CFBundleIdentifier": "com.apple.mobilemail", "CFBundleDisplayName": "Mail",
     "CFBundleName": "Mail", "ApplicationType": "System", "CFBundleShortVersionString": "17.5",
     "CFBundleVersion": "3774", "IsPlaceholder": False, "IsDemotedApp": False},
]

DEFAULT_METRICS = {
    "homeScreenIconRows": 6, "homeScreenIconColumns": 4, "homeScreenIconDockMaxCount": 4,
    "homeScreenIconFolderRows": 3, "homeScreenIconFolderColumns": 3,
    "homeScreenIconFolderMaxPages": 15, "homeScreenIconMaxPages": 15,
    "homeScreenWidth": 393.0, "homeScreenHeight": 852.0,
}


# ---------------------------------------------------------------------------------------------
# Scenario

class Scenario:
    def __init__(self, given):
        self.given = given
        self.udid = given.get("udid", DEFAULT_UDID)
        self.devices = given.get("devices", [{"udid": self.udid, "connection": "USB",
                                             "device_id": 1}])
        self.paired = given.get("paired", True)
        self.host_trusted = given.get("host_trusted", True)
        self.locked = given.get("locked", False)
        self.foreign_root = given.get("foreign_root", False)
        self.certificates = given.get("certificates", "real")
        self.validity = given.get("validity", "current")
        self.device_key_bits = int(given.get("device_key_bits", 2048))
        self.device_signer = given.get("device_signer", "root")
        supervised = given.get("supervised", False)
        self.chaperoned = given.get("chaperoned", supervised)
        default_cloud = {"IsSupervised": supervised, "AllowPairing": True,
                         "ConfigurationWasApplied": True}
        self.cloud_configuration = given.get("cloud_configuration", default_cloud)
        self.service_tls = {SPRINGBOARD: True, INSTALLATION_PROXY: True, MCINSTALL: True}
        self.service_tls.update(given.get("service_tls", {}))
        self.values = dict(given.get("values", {}))
        self.browse_chunk = max(1, int(given.get("browse_chunk", 2)))
        self.browse_final_list = given.get("browse_final_list", False)
        self.apps = given.get("apps", DEFAULT_APPS)
        self.metrics = given.get("metrics", DEFAULT_METRICS)
        self.icons_missing = set(given.get("icons_missing", []))
        self.icon_data = {k: base64.b64decode(v) for k, v in given.get("icon_data", {}).items()}
        self.ignore_set_icon_state = given.get("ignore_set_icon_state", False)
        self.uninstall = given.get("uninstall", {})
        self.overrides = given.get("overrides", {})
        self.reply_format = {"lockdown": "xml", "usbmux": "xml", "springboard": "binary",
                             "installation_proxy": "xml", "mcinstall": "xml"}
        self.reply_format.update(given.get("reply_format", {}))
        self.icon_bytes = given.get("icon_bytes")
        if given.get("layout_apps") is not None:
            self.layout = layout_of_apps(int(given["layout_apps"]))
        else:
            layout = given.get("layout_file", os.path.join(HERE, "fixtures", "iconstate.plist"))
            with open(layout, "rb") as f:
                self.layout = plistlib.load(f)
        # Changes of the phone while a write is under way (see README.md, "Changes under way").
        self.owner_edit_after = given.get("owner_edit_after")
        self.set_icon_state_cut = given.get("set_icon_state_cut")
        self.unplug_at = given.get("unplug_at")


def without_app(layout, bundle):
    """The layout as the phone shows it once an app is deleted: every icon of the app gone, from
    the Dock, the pages and the folders' pages alike; a folder page left empty goes, and so does a
    folder left with no page."""
    def strip(items):
        kept = []
        for item in items:
            if isinstance(item, dict) and item.get("bundleIdentifier") == bundle:
                continue
            if isinstance(item, dict) and isinstance(item.get("iconLists"), list):
                pages = [strip(page) if isinstance(page, list) else page
                         for page in item["iconLists"]]
                pages = [page for page in pages if page != []]
                if not pages:
                    continue
                item = dict(item)
                item["iconLists"] = pages
            kept.append(item)
        return kept
    return [strip(c) if isinstance(c, list) else c for c in layout]


class State:
    """What the phone remembers between connections of one run."""

    def __init__(self, scenario):
        self.lock = threading.Lock()
        self.layout = scenario.layout
        self.apps = list(scenario.apps)
        self.next_port = 49152
        self.ports = {}  # port -> service name
        self.used = {}  # override key -> times applied
        self.next_conn = 0
        self.icon_state_reads = 0  # getIconState replies served
        self.owner_edited = False
        self.unplug_seen = 0  # requests of the unplug step seen
        self.unplugged = False
        self.icons = {}  # icons of `icon_bytes`, made once per identifier


# ---------------------------------------------------------------------------------------------
# Log

class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8")
        self.seq = 0

    def write(self, **event):
        with self.lock:
            self.seq += 1
            event = {"seq": self.seq, "time": time.time(), **event}
            self.file.write(json.dumps(jsonable(event), sort_keys=True) + "\n")
            self.file.flush()


def jsonable(v):
    if isinstance(v, dict):
        return {str(k): jsonable(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [jsonable(x) for x in v]
    if isinstance(v, (bytes, bytearray)):
        return {"$data": base64.b64encode(bytes(v)).decode()}
    if isinstance(v, datetime.datetime):
        return {"$date": v.isoformat()}
    if isinstance(v, plistlib.UID):
        return {"$uid": v.data}
    return v


# ---------------------------------------------------------------------------------------------
# Certificates and the pairing record

def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_keys(folder, names, bits=None):
    """RSA keys as pairing records hold them (PKCS#1 PEM), made side by side for speed; 2048 bits
    unless `bits` names another size for a key."""
    bits = bits or {}
    running = [subprocess.Popen(["openssl", "genrsa", "-traditional", "-out", f"{n}.key",
                                 str(bits.get(n, 2048))],
                                cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for n in names]
    for p in running:
        if p.wait() != 0:
            raise RuntimeError("openssl genrsa failed")


def make_root(folder, name, cn):
    openssl("req", "-x509", "-new", "-key", f"{name}.key", "-out", f"{name}.pem", "-days", "3650",
            "-subj", f"/CN={cn}", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign,digitalSignature,keyEncipherment",
            cwd=folder)


def make_leaf(folder, name, cn, ca):
    openssl("req", "-new", "-key", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={cn}",
            cwd=folder)
    with open(os.path.join(folder, f"{name}.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "3650", "-sha256",
            "-extfile", f"{name}.ext", cwd=folder)


def make_modern_certificates(folder, scenario):
    """Named certificates signed with SHA-256, made by openssl req and x509."""
    make_root(folder, "root", "Root Certification Authority")
    if scenario.foreign_root:
        make_root(folder, "foreign", "Someone Else's Root")
    make_leaf(folder, "host", "Host", "root")
    make_leaf(folder, "device", "Device", device_signer(scenario))


# Certificates as the pairing tools make them: X.509 v3, serial 0, SHA-1 with RSA, empty issuer
# and subject names, no key identifiers, valid for ten years from the pairing. Built here as DER
# and signed with openssl dgst: the openssl commands of this system add key identifiers and
# cannot set a certificate's dates.

def der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + length + body


def der_sequence(*parts):
    return der(0x30, b"".join(parts))


def der_oid(text):
    numbers = [int(x) for x in text.split(".")]
    body = bytes([40 * numbers[0] + numbers[1]])
    for n in numbers[2:]:
        chunk = [n & 0x7F]
        n >>= 7
        while n:
            chunk.append(0x80 | (n & 0x7F))
            n >>= 7
        body += bytes(reversed(chunk))
    return der(0x06, body)


def der_time(moment):
    if 1950 <= moment.year < 2050:
        return der(0x17, moment.strftime("%y%m%d%H%M%SZ").encode())
    return der(0x18, moment.strftime("%Y%m%d%H%M%SZ").encode())


def der_extension(oid, value):
    return der_sequence(der_oid(oid), der(0x01, b"\xff"), der(0x04, value))


SHA1_WITH_RSA = "1.2.840.113549.1.1.5"
TEN_YEARS = datetime.timedelta(days=3650)


def validity_window(scenario):
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    if scenario.validity == "expired":
        return now - TEN_YEARS - datetime.timedelta(days=30), now - datetime.timedelta(days=30)
    if scenario.validity == "not_yet_valid":
        start = now + datetime.timedelta(days=30)
        return start, start + TEN_YEARS
    return now, now + TEN_YEARS


def make_real_certificate(folder, name, signer, ca, window):
    """name.pem: name's public key, signed with signer's key; ca: whether it may sign others."""
    public = subprocess.run(["openssl", "pkey", "-in", f"{name}.key", "-pubout", "-outform", "DER"],
                            cwd=folder, check=True, capture_output=True).stdout
    algorithm = der_sequence(der_oid(SHA1_WITH_RSA), der(0x05, b""))
    empty_name = der_sequence()
    constraints = der_sequence(der(0x01, b"\xff")) if ca else der_sequence()
    extensions = [der_extension("2.5.29.19", constraints)]
    if not ca:
        # digitalSignature and keyEncipherment
        extensions.append(der_extension("2.5.29.15", der(0x03, b"\x05\xa0")))
    tbs = der_sequence(
        der(0xA0, der(0x02, b"\x02")),  # version 3
        der(0x02, b"\x00"),  # serial 0
        algorithm, empty_name, der_sequence(der_time(window[0]), der_time(window[1])),
        empty_name, public, der(0xA3, der_sequence(*extensions)))
    signature = subprocess.run(["openssl", "dgst", "-sha1", "-sign", f"{signer}.key", "-binary"],
                               cwd=folder, input=tbs, check=True, capture_output=True).stdout
    certificate = der_sequence(tbs, algorithm, der(0x03, b"\x00" + signature))
    with open(os.path.join(folder, f"{name}.pem"), "w") as f:
        f.write(ssl.DER_cert_to_PEM_cert(certificate))


def make_real_certificates(folder, scenario):
    window = validity_window(scenario)
    make_real_certificate(folder, "root", "root", True, window)
    if scenario.foreign_root:
        make_real_certificate(folder, "foreign", "foreign", True, window)
    make_real_certificate(folder, "host", "root", False, window)
    make_real_certificate(folder, "device", device_signer(scenario), False, window)


def device_signer(scenario):
    """Whose key signs the phone's certificate: the root's, unless the scenario says otherwise."""
    if scenario.foreign_root:
        return "foreign"
    return "host" if scenario.device_signer == "host" else "root"


def make_credentials(folder, scenario):
    os.makedirs(folder, exist_ok=True)
    make_keys(folder, ["root", "device", "host"] + (["foreign"] if scenario.foreign_root else []),
              {"device": scenario.device_key_bits})
    if scenario.certificates == "modern":
        make_modern_certificates(folder, scenario)
    else:
        make_real_certificates(folder, scenario)

    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    record = {
        "DeviceCertificate": read("device.pem"),
        "HostPrivateKey": read("host.key"),
        "HostCertificate": read("host.pem"),
        "RootPrivateKey": read("root.key"),
        "RootCertificate": read("root.pem"),
        "SystemBUID": str(uuid.uuid4()).upper(),
        "HostID": str(uuid.uuid4()).upper(),
        "WiFiMACAddress": WIFI_ADDRESS,
        "EscrowBag": os.urandom(32),
        "UDID": scenario.udid,
    }
    # A damaged record: members replaced by the given text (as data) or left out.
    for key, text in scenario.given.get("record_data", {}).items():
        record[key] = text.encode()
    for key in scenario.given.get("record_remove", []):
        record.pop(key, None)
    return record


X509_V_FLAG_NO_CHECK_TIME = 0x200000


def tls_server_context(folder, scenario):
    """The phone's side of TLS: its certificate, and the client's held to the pairing.

    Named certificates are verified against the root. Real ones carry empty names, so a chain
    check takes every one of them for self-signed: the phone holds the client to the very
    certificates of the pairing instead (the host's or the root's, whichever the client
    presents), whatever their dates. Both accept SHA-1 and 1024-bit keys, as phones do."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if scenario.given.get("tls_max_version") == "1.2":
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(folder, "device.pem"), os.path.join(folder, "device.key"))
    ctx.verify_mode = ssl.CERT_REQUIRED
    if scenario.certificates == "modern":
        ctx.load_verify_locations(os.path.join(folder, "root.pem"))
    else:
        for name in ("host.pem", "root.pem"):
            ctx.load_verify_locations(os.path.join(folder, name))
        ctx.verify_flags |= ssl.VERIFY_X509_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME
    return ctx


# ---------------------------------------------------------------------------------------------
# Wire helpers

class Dropped(Exception):
    """The peer went away, or the scenario dropped the connection."""


def recv_exact(conn, n):
    out = bytearray()
    while len(out) < n:
        try:
            chunk = conn.recv(n - len(out))
        except (ConnectionError, ssl.SSLError, OSError):
            raise Dropped()
        if not chunk:
            raise Dropped()
        out += chunk
    return bytes(out)


def dumps(value, fmt):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML,
                          sort_keys=False)


def layout_of_apps(count):
    """A Dock of up to four apps, then full pages of 24, holding `count` apps in all, named
    com.example.app0001 onwards."""
    apps = [{"displayIdentifier": f"com.example.app{n:04d}",
             "bundleIdentifier": f"com.example.app{n:04d}", "displayName": f"App {n}"}
            for n in range(1, count + 1)]
    dock, rest = apps[:4], apps[4:]
    return [dock] + [rest[i:i + 24] for i in range(0, len(rest), 24)]


def png(width, height, raw_rows, level=-1):
    """An 8-bit RGB PNG of `raw_rows` (each row its filter byte, then its pixels), compressed at
    zlib `level`."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw_rows, level)) + chunk(b"IEND", b""))


def png_of_size(bundle_id, size):
    """A valid PNG of about `size` bytes (at least a 1x1 one): a square RGB image of noise that
    depends on the identifier, stored uncompressed, as icons of photographs hardly compress."""
    side = max(1, int((max(0, size - 100) / 3) ** 0.5))
    noise = random.Random(bundle_id).randbytes(side * side * 3)
    rows = b"".join(b"\x00" + noise[r * side * 3:(r + 1) * side * 3] for r in range(side))
    return png(side, side, rows, 0)


def png_for(bundle_id):
    """A valid 1x1 PNG whose colour depends on the identifier."""
    colour = zlib.crc32(bundle_id.encode()) & 0xFFFFFF
    return png(1, 1, b"\x00" + colour.to_bytes(3, "big"))


# ---------------------------------------------------------------------------------------------
# One connection

class Connection:
    def __init__(self, server, sock):
        self.server = server
        self.scenario = server.scenario
        self.state = server.state
        self.log = server.log
        self.sock = sock
        self.tls = False
        with self.state.lock:
            self.state.next_conn += 1
            self.id = self.state.next_conn
        self.channel = "usbmux"

    def event(self, event, **fields):
        self.log.write(conn=self.id, channel=self.channel, event=event, tls=self.tls, **fields)

    # Overrides -------------------------------------------------------------------------------

    def override(self, *keys):
        """The first override that applies to one of the keys (most specific first)."""
        self.check_unplug(keys)
        for key in keys:
            o = self.scenario.overrides.get(key)
            if o is None:
                continue
            with self.state.lock:
                used = self.state.used.get(key, 0)
                if "times" in o and used >= o["times"]:
                    continue
                if "after" in o and used < o["after"]:
                    self.state.used[key] = used + 1
                    continue
                self.state.used[key] = used + 1
            return o
        return None

    def check_unplug(self, keys):
        """Pulls the cable at the chosen step: from that request on, the phone's own channels
        answer nothing (their connections drop), while usbmuxd, which stays, lists no device and
        refuses to connect to it."""
        u = self.scenario.unplug_at
        if not u:
            return
        with self.state.lock:
            if not self.state.unplugged and u.get("step") in keys:
                self.state.unplug_seen += 1
                if self.state.unplug_seen > int(u.get("after", 0)):
                    self.state.unplugged = True
                    self.event("unplugged")
            if self.state.unplugged and self.channel != "usbmux":
                raise Dropped()

    def act_before_reply(self, o):
        """Delays, silence and drops; returns normally when a reply is to be sent."""
        if not o:
            return
        if o.get("delay"):
            time.sleep(float(o["delay"]))
        if o.get("silent"):
            self.event("silent")
            self.wait_for_close()
            raise Dropped()
        if o.get("drop"):
            self.event("dropped")
            raise Dropped()

    def shape_reply(self, o, reply):
        if not o:
            return reply
        if "reply" in o:
            reply = o["reply"]
        if "merge" in o:
            reply = {**reply, **o["merge"]}
        for key in o.get("remove", []):
            reply.pop(key, None)
        return reply

    def wait_for_close(self):
        try:
            while self.sock.recv(65536):
                pass
        except (OSError, ssl.SSLError):
            pass

    # Framing ---------------------------------------------------------------------------------

    def send_framed(self, reply, o=None):
        fmt = (o or {}).get("format") or self.scenario.reply_format.get(self.channel, "xml")
        body = dumps(reply, fmt)
        self.send_body(body, o)

    def send_body(self, body, o=None):
        o = o or {}
        if "partial_length" in o:
            self.sock.sendall(struct.pack(">I", len(body))[: int(o["partial_length"])])
            self.event("dropped")
            raise Dropped()
        if "length" in o:
            self.sock.sendall(struct.pack(">I", int(o["length"])) + body[: int(o.get("body", 0))])
            self.event("oversize", length=int(o["length"]))
            self.wait_for_close()
            raise Dropped()
        self.sock.sendall(struct.pack(">I", len(body)) + body)

    def read_framed(self):
        n = struct.unpack(">I", recv_exact(self.sock, 4))[0]
        body = recv_exact(self.sock, n)
        try:
            return plistlib.loads(body), body
        except Exception:
            self.event("unreadable", size=n)
            raise Dropped()

    def read_springboard_frame(self, cut):
        """read_framed, except that of a setIconState message only the first `after_bytes`
        bytes of the body are taken: then the connection is closed, or with "hold": s first
        kept open for s seconds without reading another byte."""
        n = struct.unpack(">I", recv_exact(self.sock, 4))[0]
        k = int(cut.get("after_bytes", 1024))
        head = recv_exact(self.sock, min(n, k))
        if n > len(head) and b"setIconState" in head:
            self.event("request", message="setIconState", size=n, partial=len(head))
            if cut.get("hold"):
                self.event("silent")
                time.sleep(float(cut["hold"]))
            self.event("dropped")
            raise Dropped()
        body = head + recv_exact(self.sock, n - len(head))
        try:
            return plistlib.loads(body), body
        except Exception:
            self.event("unreadable", size=n)
            raise Dropped()

    def start_tls_server(self):
        self.sock.settimeout(30)
        try:
            self.sock = self.server.tls_context.wrap_socket(self.sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.event("tls_failed", reason=str(e))
            raise Dropped()
        self.sock.settimeout(None)
        self.tls = True
        self.event("tls", version=self.sock.version())

    # usbmuxd ---------------------------------------------------------------------------------

    def run(self):
        self.event("open")
        try:
            self.usbmux()
        except Dropped:
            pass
        except Exception as e:  # a fault of the simulator itself: logged for the test to see
            self.event("error", reason=f"{type(e).__name__}: {e}")
            raise
        finally:
            try:
                self.sock.close()
            except OSError:
                pass
            self.event("close")

    def usbmux(self):
        while True:
            header = recv_exact(self.sock, 16)
            length, version, message, tag = struct.unpack("<IIII", header)
            body = recv_exact(self.sock, max(0, length - 16))
            try:
                request = plistlib.loads(body)
            except Exception:
                self.event("unreadable", size=len(body))
                raise Dropped()
            kind = request.get("MessageType", "")
            port = None
            if kind == "Connect":
                raw = int(request.get("PortNumber", 0))
                port = ((raw & 0xFF) << 8) | (raw >> 8)
                self.event("request", message=kind, body=request, port=port, tag=tag)
            else:
                self.event("request", message=kind, body=request, tag=tag)
            keys = [f"usbmux:{kind}:{port}", f"usbmux:{kind}"] if port else [f"usbmux:{kind}"]
            o = self.override(*keys)
            self.act_before_reply(o)
            reply, then = self.usbmux_reply(kind, request, port)
            reply = self.shape_reply(o, reply)
            out = dumps(reply, (o or {}).get("format") or self.scenario.reply_format["usbmux"])
            total = 16 + len(out)
            if o and "mux_length" in o:
                total = int(o["mux_length"])
            self.sock.sendall(struct.pack("<IIII", total, version, message, tag) + out)
            if o and "mux_length" in o:
                self.wait_for_close()
                raise Dropped()
            if then:
                then()
                return

    def usbmux_reply(self, kind, request, port):
        s = self.scenario
        if kind == "ListDevices":
            if self.state.unplugged:
                return {"DeviceList": []}, None
            return {"DeviceList": [self.device_entry(d) for d in s.devices]}, None
        if kind == "ReadPairRecord":
            if not s.paired or request.get("PairRecordID") != s.udid:
                return {"MessageType": "Result", "Number": 2}, None
            return {"PairRecordData": self.server.pair_record}, None
        if kind == "ReadBUID":
            return {"BUID": self.server.record.get("SystemBUID", "")}, None
        if kind == "Connect":
            ids = [int(d.get("device_id", 1)) for d in s.devices if d.get("udid") == s.udid]
            if int(request.get("DeviceID", -1)) not in ids or self.state.unplugged:
                return {"MessageType": "Result", "Number": 2}, None
            if port == LOCKDOWN_PORT:
                return {"MessageType": "Result", "Number": 0}, lambda: self.connected(port, None)
            with self.state.lock:
                service = self.state.ports.get(port)
            if service is None:
                return {"MessageType": "Result", "Number": 3}, None
            return {"MessageType": "Result", "Number": 0}, lambda: self.connected(port, service)
        if kind in ("SavePairRecord", "DeletePairRecord"):
            return {"MessageType": "Result", "Number": 0}, None
        return {"MessageType": "Result", "Number": 1}, None

    def device_entry(self, d):
        connection = d.get("connection", "USB")
        props = {"ConnectionType": connection, "DeviceID": int(d.get("device_id", 1)),
                 "SerialNumber": d["udid"]}
        if connection == "USB":
            props.update({"ConnectionSpeed": 480000000, "LocationID": 0x01100000,
                          "ProductID": 0x12A8, "USBSerialNumber": d["udid"].replace("-", "")})
        if "network_address" in d:
            a = d["network_address"]
            if a is None:
                pass
            elif ":" in a:
                props["NetworkAddress"] = (bytes([28, 30]) + b"\x00" * 6
                                           + socket.inet_pton(socket.AF_INET6, a) + b"\x00" * 4)
            else:
                props["NetworkAddress"] = (bytes([16, 2]) + b"\x00\x00"
                                           + socket.inet_aton(a) + b"\x00" * 8)
        return {"DeviceID": int(d.get("device_id", 1)), "MessageType": "Attached",
                "Properties": props}

    def connected(self, port, service):
        if service is None:
            self.channel = "lockdown"
            self.event("connected", port=port)
            self.lockdown()
        else:
            self.channel = SERVICE_CHANNELS.get(service, service)
            self.event("connected", port=port, service=service)
            if self.scenario.service_tls.get(service, False):
                self.start_tls_server()
            self.service(service)

    # lockdown --------------------------------------------------------------------------------

    def device_values(self, public_only):
        s = self.scenario
        values = {
            "BasebandVersion": "2.60.00", "BuildVersion": "21F90", "DeviceClass": "iPhone",
            "DeviceColor": "1", "DeviceName": "Test iPhone", "HardwareModel": "D73AP",
            "ProductName": "iPhone OS", "ProductType": "iPhone15,2",
            "ProductVersion": "17.5.1", "UniqueDeviceID": s.udid,
            # Public as on a phone: the pairing tools read it before any session exists.
            "WiFiAddress": WIFI_ADDRESS,
        }
        if not public_only:
            values.update({"PasswordProtected": True, "SerialNumber": "F2LXK0ABCD12",
                           "ActivationState": "Activated", "CPUArchitecture": "arm64e",
                           "TimeZone": "Europe/Berlin"})
        values.update(s.values)
        return values

    def lockdown(self):
        session = False
        while True:
            request, _ = self.read_framed()
            name = request.get("Request", "")
            key = request.get("Key")
            fields = {"message": name, "body": request}
            self.event("request", **fields)
            keys = []
            if name == "GetValue":
                keys.append(f"lockdown:GetValue:{key}" if key else "lockdown:GetValue:")
            if name == "StartService":
                keys.append(f"lockdown:StartService:{request.get('Service')}")
            keys.append(f"lockdown:{name}")
            o = self.override(*keys)
            self.act_before_reply(o)
            reply, then = self.lockdown_reply(name, request, session)
            reply = self.shape_reply(o, reply)
            self.send_framed(reply, o)
            if then == "tls":
                self.start_tls_server()
                session = True
            elif then == "plain":
                try:
                    self.sock = self.sock.unwrap()
                except (OSError, ssl.SSLError):
                    raise Dropped()
                self.tls = False
                session = False
            elif then == "close":
                return

    def lockdown_reply(self, name, request, session):
        s = self.scenario
        if name == "QueryType":
            return {"Request": name, "Type": "com.apple.mobile.lockdown"}, None
        if name == "GetValue":
            key, domain = request.get("Key"), request.get("Domain")
            reply = {"Request": name}
            if domain is not None:
                reply["Domain"] = domain
            if key is not None:
                reply["Key"] = key
            if domain == "com.apple.mobile.chaperone":
                if key == "DeviceIsChaperoned" and s.chaperoned is not None:
                    reply["Value"] = s.chaperoned
                    return reply, None
                return {**reply, "Error": "MissingValue"}, None
            if domain is not None:
                return {**reply, "Error": "MissingValue"}, None
            values = self.device_values(public_only=not session)
            if key is None:
                reply["Value"] = values
            elif key in values:
                reply["Value"] = values[key]
            else:
                reply["Error"] = "MissingValue"
            return reply, None
        if name == "StartSession":
            if s.locked:
                return {"Request": name, "Error": "DeviceLocked"}, None
            if not s.host_trusted or request.get("HostID") != self.server.record.get("HostID"):
                return {"Request": name, "Error": "InvalidHostID"}, None
            return {"Request": name, "SessionID": str(uuid.uuid4()).upper(),
                    "EnableSessionSSL": True}, "tls"
        if name == "StopSession":
            return {"Request": name}, ("plain" if self.tls else None)
        if name == "StartService":
            if not session:
                return {"Request": name, "Error": "SessionInactive"}, None
            service = request.get("Service")
            if service not in SERVICE_CHANNELS:
                return {"Request": name, "Error": "InvalidService", "Service": service}, None
            with self.state.lock:
                port = self.state.next_port
                self.state.next_port += 1
                self.state.ports[port] = service
            reply = {"Request": name, "Service": service, "Port": port}
            if s.service_tls.get(service, False):
                reply["EnableServiceSSL"] = True
            return reply, None
        if name == "Goodbye":
            return {"Request": name, "Result": "Success"}, "close"
        return {"Request": name, "Error": "MalformedCommand"}, None

    # services --------------------------------------------------------------------------------

    def service(self, service):
        while True:
            if service == SPRINGBOARD and self.scenario.set_icon_state_cut:
                request, body = self.read_springboard_frame(self.scenario.set_icon_state_cut)
            else:
                request, body = self.read_framed()
            name = request.get("command") or request.get("Command") or request.get("RequestType", "")
            self.event("request", message=name, body=request, size=len(body))
            o = self.override(f"{self.channel}:{name}")
            if service == SPRINGBOARD:
                self.springboard(name, request, body, o)
            elif service == INSTALLATION_PROXY:
                self.installation_proxy(name, request, o)
            else:
                self.mcinstall(name, o)

    def springboard(self, name, request, body, o):
        s = self.scenario
        if name == "setIconState":
            with open(os.path.join(self.server.dir, "last_set_icon_state.bin"), "wb") as f:
                f.write(body)
            state = request.get("iconState")
            if isinstance(state, dict):
                state = [state.get("buttonBar", [])] + list(state.get("iconLists", []))
            if not s.ignore_set_icon_state:
                with self.state.lock:
                    self.state.layout = state
            self.act_before_reply(o)
            if o and ("reply" in o or "merge" in o):
                self.send_framed(self.shape_reply(o, {}), o)
            return  # SpringBoard does not answer setIconState
        self.act_before_reply(o)
        if name == "getIconState":
            with self.state.lock:
                self.owner_edit()
                self.state.icon_state_reads += 1
                layout = self.state.layout
            if o and "raw" in o:
                self.send_body(base64.b64decode(o["raw"]), o)
                return
            self.send_framed(o["reply"] if o and "reply" in o else layout, o)
        elif name == "getIconPNGData":
            bundle = request.get("bundleId", "")
            if bundle in s.icons_missing:
                reply = {}
            else:
                data = (s.icon_data[bundle] if bundle in s.icon_data
                        else self.generated_icon(str(bundle)))
                reply = {"pngData": data}
            self.send_framed(self.shape_reply(o, reply), o)
        elif name == "getHomeScreenIconMetrics":
            self.send_framed(self.shape_reply(o, dict(s.metrics)), o)
        else:
            self.send_framed(self.shape_reply(o, {"Error": "MalformedCommand"}), o)

    def generated_icon(self, bundle):
        s = self.scenario
        if s.icon_bytes is None:
            return png_for(bundle)
        with self.state.lock:
            if bundle not in self.state.icons:
                self.state.icons[bundle] = png_of_size(bundle, int(s.icon_bytes))
            return self.state.icons[bundle]

    def owner_edit(self):
        """Once `owner_edit_after` reads were served, the owner swaps the first two items of the
        first page on the phone itself (under the state lock)."""
        after = self.scenario.owner_edit_after
        if after is None or self.state.owner_edited or self.state.icon_state_reads < int(after):
            return
        self.state.owner_edited = True
        layout = [list(c) if isinstance(c, list) else c for c in self.state.layout]
        if len(layout) > 1 and isinstance(layout[1], list) and len(layout[1]) > 1:
            layout[1][0], layout[1][1] = layout[1][1], layout[1][0]
        self.state.layout = layout
        self.event("owner_edit")

    def installation_proxy(self, name, request, o):
        s = self.scenario
        self.act_before_reply(o)
        if o and "replies" in o:
            for reply in o["replies"]:
                self.send_framed(reply, o)
            if o.get("close"):
                self.event("dropped")
                raise Dropped()
            return
        if name == "Browse":
            with self.state.lock:
                apps = list(self.state.apps)
            chunks = [apps[i:i + s.browse_chunk] for i in range(0, len(apps), s.browse_chunk)]
            chunks = chunks or [[]]
            for i, chunk in enumerate(chunks):
                reply = {"CurrentIndex": i * s.browse_chunk, "CurrentAmount": len(chunk),
                         "Total": len(apps), "CurrentList": chunk,
                         "Status": "BrowsingApplications"}
                if s.browse_final_list and i == len(chunks) - 1:
                    reply["Status"] = "Complete"
                self.send_framed(self.shape_reply(o, reply), o)
            if not s.browse_final_list:
                self.send_framed({"Status": "Complete"}, o)
        elif name == "Uninstall":
            bundle = request.get("ApplicationIdentifier", "")
            plan = s.uninstall.get(bundle, {})
            for percent in plan.get("progress", [10, 50, 90]):
                reply = {"PercentComplete": percent, "Status": "RemovingApplication"}
                if plan.get("error_at") == percent:
                    reply.update(plan.get("error", {}))
                    self.send_framed(reply, o)
                    return
                self.send_framed(reply, o)
            if "error" in plan and "error_at" not in plan:
                self.send_framed(plan["error"], o)
                return
            with self.state.lock:
                self.state.apps = [a for a in self.state.apps
                                   if a.get("CFBundleIdentifier") != bundle]
                self.state.layout = without_app(self.state.layout, bundle)
            self.send_framed({"Status": "Complete"}, o)
        else:
            self.send_framed({"Error": "UnknownCommand"}, o)

    def mcinstall(self, name, o):
        self.act_before_reply(o)
        if name != "GetCloudConfiguration":
            self.send_framed(self.shape_reply(o, {"Status": "Error"}), o)
            return
        reply = {"Status": "Acknowledged"}
        if self.scenario.cloud_configuration is not None:
            reply["CloudConfiguration"] = self.scenario.cloud_configuration
        if o and "raw" in o:
            self.send_body(base64.b64decode(o["raw"]), o)
            return
        self.send_framed(self.shape_reply(o, reply), o)


# ---------------------------------------------------------------------------------------------
# Server

class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        Connection(self.server, self.request).run()


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder for the socket, certificates, log")
    parser.add_argument("--scenario", help="JSON file with the scenario")
    parser.add_argument("--scenario-json", help="the scenario as JSON text")
    args = parser.parse_args()

    given = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            given = json.load(f)
    if args.scenario_json:
        given.update(json.loads(args.scenario_json))
    scenario = Scenario(given)

    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    certs = os.path.join(folder, "certs")
    record = make_credentials(certs, scenario)
    pair_record = plistlib.dumps(record, fmt=plistlib.FMT_XML)
    with open(os.path.join(certs, "pair_record.plist"), "wb") as f:
        f.write(pair_record)
    tls_context = tls_server_context(certs, scenario)

    socket_path = os.path.join(folder, "mux.sock")
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    server = Server(socket_path, Handler)
    server.dir = folder
    server.scenario = scenario
    server.state = State(scenario)
    server.record = record
    server.pair_record = pair_record
    server.tls_context = tls_context
    server.log = Log(os.path.join(folder, "log.jsonl"))

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    ready = {"socket": socket_path, "udid": scenario.udid, "pid": os.getpid(),
             "pair_record": os.path.join(certs, "pair_record.plist"),
             "log": os.path.join(folder, "log.jsonl")}
    tmp = os.path.join(folder, "ready.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(ready, f)
    os.rename(tmp, os.path.join(folder, "ready.json"))
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
