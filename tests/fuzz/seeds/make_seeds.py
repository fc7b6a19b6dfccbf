#!/usr/bin/env python3
"""Writes the seed inputs of the fuzzing targets, with Python's plistlib, json and tarfile
(writers independent of ours), the openssl command for certificates and keys, and the minisign
command for signatures. Run from this folder; the outputs are committed. The property-list
targets take their seeds from plist/ and from the snapshot fixtures."""
import gzip
import io
import json
import os
import plistlib
import struct
import subprocess
import tarfile
import tempfile

UDID = "00008110-001A2B3C4D5E802E"


def put(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def mux(body, tag=1):
    """A usbmuxd reply packet: the 16-byte little-endian header, then the body."""
    return struct.pack("<IIII", 16 + len(body), 1, 8, tag) + body


def frame(body):
    """A lockdown or service frame: the 4-byte big-endian length, then the body."""
    return struct.pack(">I", len(body)) + body


def xml(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML)


def binary(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)


def certificate():
    """A throwaway self-signed certificate; its key is not kept (the record readers do not read
    keys, so the seeds carry none)."""
    with tempfile.TemporaryDirectory() as tmp:
        key, cert = os.path.join(tmp, "k.pem"), os.path.join(tmp, "c.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "1", "-subj", "/CN=seed"],
                       check=True, capture_output=True)
        with open(cert, "rb") as c:
            return c.read()


def pairing_credentials():
    """A throwaway root certificate and key, a host certificate and key signed by it, and a
    device certificate, as PEM: what a pairing record carries."""
    with tempfile.TemporaryDirectory() as tmp:
        def path(name):
            return os.path.join(tmp, name)

        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True)

        openssl("req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", path("root.key"),
                "-out", path("root.pem"), "-days", "1", "-subj", "/CN=seed root")
        openssl("req", "-newkey", "rsa:1024", "-nodes", "-keyout", path("host.key"),
                "-out", path("host.csr"), "-subj", "/CN=seed host")
        openssl("x509", "-req", "-in", path("host.csr"), "-CA", path("root.pem"), "-CAkey",
                path("root.key"), "-CAcreateserial", "-out", path("host.pem"), "-days", "1")
        openssl("req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", path("device.key"),
                "-out", path("device.pem"), "-days", "1", "-subj", "/CN=seed device")
        out = {}
        for name in ("root.key", "root.pem", "host.key", "host.pem", "device.pem"):
            with open(path(name), "rb") as f:
                out[name] = f.read()
        return out


def pairing_record():
    folder = "pairing_record"
    pem = pairing_credentials()
    record = {"DeviceCertificate": pem["device.pem"], "HostPrivateKey": pem["host.key"],
              "HostCertificate": pem["host.pem"], "RootPrivateKey": pem["root.key"],
              "RootCertificate": pem["root.pem"], "SystemBUID": "SEED-BUID",
              "HostID": "SEED-HOST", "WiFiMACAddress": "00:00:00:00:00:00",
              "EscrowBag": b"\x00\x01", "UDID": UDID}
    put(folder, "record.xml", xml(record))
    put(folder, "record.bplist", binary(record))
    # The host key does not belong to the host certificate: the record reads, TLS cannot be set up.
    put(folder, "mismatched_key.bplist", binary(dict(record, HostPrivateKey=pem["root.key"])))
    put(folder, "not_a_certificate.xml", xml(dict(record, RootCertificate=b"not a certificate")))
    put(folder, "missing_member.xml", xml({k: v for k, v in record.items() if k != "HostID"}))


def usbmux_reply():
    folder = "usbmux_reply"
    devices = {"DeviceList": [
        {"DeviceID": 1, "MessageType": "Attached",
         "Properties": {"ConnectionType": "USB", "SerialNumber": UDID, "DeviceID": 1}},
        {"DeviceID": 2, "MessageType": "Attached",
         "Properties": {"ConnectionType": "Network", "SerialNumber": UDID,
                        "NetworkAddress": bytes([16, 2, 0, 0, 192, 168, 1, 20]) + bytes(8)}},
    ]}
    put(folder, "devices.xml.bin", mux(xml(devices)))
    put(folder, "devices.binary.bin", mux(binary(devices)))
    cert = certificate()
    key = b"not a key"
    record = {"DeviceCertificate": cert, "HostPrivateKey": key, "HostCertificate": cert,
              "RootPrivateKey": key, "RootCertificate": cert, "SystemBUID": "SEED-BUID",
              "HostID": "SEED-HOST", "WiFiMACAddress": "00:00:00:00:00:00",
              "EscrowBag": b"\x00\x01", "UDID": UDID}
    put(folder, "pair_record.bin", mux(xml({"PairRecordData": binary(record)})))
    put(folder, "connected.bin", mux(xml({"MessageType": "Result", "Number": 0})))
    put(folder, "refused.bin", mux(xml({"MessageType": "Result", "Number": 3})))


def framed_reply():
    folder = "framed_reply"
    values = {"ProductType": "iPhone15,2", "ProductVersion": "17.5", "BuildVersion": "21F90",
              "DeviceName": "Test iPhone", "UniqueDeviceID": UDID}
    session = (frame(xml({"Request": "GetValue", "Value": values})) +
               frame(xml({"Request": "StartSession", "EnableSessionSSL": True,
                          "SessionID": "SEED"})) +
               frame(binary({"Request": "StartService", "Port": 49152,
                             "EnableServiceSSL": True, "Service": "com.apple.springboardservices"})))
    put(folder, "session.bin", b"\x00" + session)
    put(folder, "errors.bin", b"\x00" + frame(xml({"Request": "StartSession",
                                                     "Error": "InvalidHostID"})) +
        frame(xml({"Error": -402620383, "ErrorString": "DeviceLocked"})))
    put(folder, "internal.bin", b"\x00" + frame(xml({
        "Error": "InternalError",
        "DetailedError": "There is no matching entry in the device map for the image"})))
    put(folder, "raw.bin", b"\x01" + frame(binary({"CloudConfiguration": {"IsSupervised": False}})) +
        frame(xml({"Status": "Complete"})))


def snapshot_files():
    folder = "snapshot_files"
    separator = b"\n--8<--\n"
    with open(os.path.join("..", "..", "snapshot", "fixtures", "realistic.xml"), "rb") as f:
        raw = f.read()
    meta = {"deviceRef": "dev-0123456789ab", "label": "read", "observedAt":
            "2026-01-02T03:04:05.123456+00:00", "device": {"ProductType": "iPhone15,2"},
            "helperVersion": "desktop-0.1.9", "files": {}}
    inventory = {"apps": [{"CFBundleIdentifier": "com.example.notes", "CFBundleName": "Notes"}]}
    parts = [json.dumps(meta, indent=2).encode(), raw, json.dumps(inventory, indent=2).encode()]
    put(folder, "fixed.bin", b"\x01" + separator.join(parts))
    put(folder, "as_written.bin", b"\x00" + separator.join(parts))
    # Metadata nested close to the deepest that is read.
    deep = b'{"label": ' + b"[" * 1000 + b"]" * 1000 + b', "files": {}}'
    put(folder, "deep.bin", b"\x01" + separator.join([deep, raw, parts[2]]))


def update_manifest():
    folder = "update_manifest"

    def manifest(version, **extra):
        entry = {"url": "https://example.com/cobbleton-%s.tar.gz" % version,
                 "signature": "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQo="}
        body = {"version": version, "notes": "Fixes.", "pub_date": "2026-01-02T03:04:05Z",
                "platforms": {"linux-x86_64": entry}}
        body.update(extra)
        return json.dumps(body, indent=2).encode()

    put(folder, "newer.txt", b"0.1.9\n" + manifest("0.2.0"))
    put(folder, "same.txt", b"0.1.9\n" + manifest("0.1.9"))
    put(folder, "pre_release.txt", b"1.0.0-rc.1+build.5\n" + manifest("1.0.0-rc.1.a", notes=None))
    put(folder, "no_platform.txt", b"0.1.9\n" + manifest("0.3.0", platforms={"other": {}}))
    put(folder, "not_semantic.txt", b"v1.02\n" + manifest("1.2"))


def minisign():
    folder = "minisign"
    separator = b"\n--8<--\n"
    data = b"#!/bin/sh\necho a release\n"
    with tempfile.TemporaryDirectory() as tmp:
        pub, sec, signed = (os.path.join(tmp, n) for n in ("key.pub", "key.sec", "data"))
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True,
                       capture_output=True)
        with open(signed, "wb") as f:
            f.write(data)
        with open(pub, "rb") as f:
            key = f.read()
        for name, legacy in (("prehashed.txt", []), ("legacy.txt", ["-l"])):
            subprocess.run(["minisign", "-S", *legacy, "-s", sec, "-m", signed, "-t",
                            "timestamp:1767323045\tfile:cobbleton.tar.gz"],
                           check=True, capture_output=True)
            with open(signed + ".minisig", "rb") as f:
                put(folder, name, key + separator + f.read() + separator + data)
    put(folder, "crlf.txt", key.replace(b"\n", b"\r\n") + separator + b"untrusted comment: x")


def tar(entries):
    """A tar stream of (TarInfo, data) pairs."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for info, data in entries:
            info.size = len(data) if data is not None else 0
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


def entry(name, kind=tarfile.REGTYPE, data=None, link="", mode=0o644):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.mode = mode
    info.mtime = 1767323045
    return info, data


def unpack():
    """Tar streams with a leading odd byte (the target compresses them), and one archive as
    downloaded (an even byte, then the gzip file)."""
    folder = "unpack"
    program = b"#!/bin/sh\necho new\n"
    release = tar([entry("cobbleton", data=program, mode=0o755),
                   entry("share", tarfile.DIRTYPE, mode=0o755),
                   entry("share/notes.txt", data=b"notes\n"),
                   entry("share/latest", tarfile.SYMTYPE, link="notes.txt"),
                   entry("share/copy", tarfile.LNKTYPE, link="share/notes.txt")])
    put(folder, "release.tar", b"\x01" + release)
    put(folder, "release.tar.gz", b"\x00" + gzip.compress(release, mtime=0))
    refused = {
        "parent.tar": [entry("../outside", data=b"x")],
        "absolute.tar": [entry("/tmp/zpk-outside", data=b"x")],
        "link_out.tar": [entry("up", tarfile.SYMTYPE, link="../outside")],
        "hard_link_out.tar": [entry("h", tarfile.LNKTYPE, link="../outside")],
        "fifo.tar": [entry("pipe", tarfile.FIFOTYPE)],
        # Each link stays inside on its own; together they lead to the folder's parent, and a
        # hard link with data through them would write the file beside the folder.
        "links_together.tar": [
            entry("s", tarfile.DIRTYPE, mode=0o755), entry("s/t", tarfile.DIRTYPE, mode=0o755),
            entry("s/t/b", tarfile.SYMTYPE, link="../.."),
            entry("a", tarfile.SYMTYPE, link="s/t/b/.."),
            entry("h", tarfile.LNKTYPE, link="a/outside", data=b"overwritten")],
        "through_link.tar": [entry("dir", tarfile.SYMTYPE, link="."),
                             entry("dir/dir/file", data=b"x")],
    }
    for name, entries in refused.items():
        put(folder, name, b"\x01" + tar(entries))


def invocation():
    folder = "invocation"
    echo = {"cmd": "echo", "args": {"text": "00008110-001A2B3C4D5E802E", "flag": True,
                                    "value": {"dock": [{"ref": "0.1"}], "pages": [[]]},
                                    "texts": ["com.example.notes", "com.example.mail"]}}
    put(folder, "echo.json", json.dumps(echo).encode())
    put(folder, "wrong_type.json", json.dumps(dict(echo, args=dict(echo["args"], texts=[1]))).encode())
    put(folder, "bare.json", b'{"cmd": "bare"}')
    put(folder, "unknown.json", b'{"cmd": "device_\\u00e9", "args": {}}')
    put(folder, "args_not_object.json", b'{"cmd": "echo", "args": []}')
    put(folder, "no_command.json", b'{"args": {}}')


def journal():
    folder = "journal"
    part, event = b"\n--8<--\n", b"\n==8<==\n"
    head = b"arrangement" + part + b"Approved in the app's review dialog by the signed-in owner"
    validating = part.join([b"validating", b"fromSnapshot",
                            b'"/data/devices/dev-0123456789ab/snapshots/20260102T030405123456Z"',
                            b"preSnapshot", b'"/data/devices/dev-0123456789ab/snapshots/x"'])
    send = part.join([b"verifying", b"send", json.dumps(
        {"sentBytes": 1234, "replyReceived": False, "replyWait": "timeout"}).encode()])
    put(folder, "write.txt", event.join([head, validating, send]))
    put(folder, "texts.txt", event.join([
        b"uninstall\xff" + part + b"consent \xe2\x82",
        part.join([b"failedBeforeWrite", b"reason", b"phone layout changed \xc3\x28",
                   b"at", b"caller's own", b"state", b"caller's own"]),
        part.join([b"verifying", b"requested", json.dumps({
            "com.example.\u00e9": {"status": "requested"},
            "com.example.\ufffe": {"status": "refused", "reason": "NOT_FOUND"}}).encode(),
            b"com.example.\xff", b"a key that is no UTF-8", b"\xef\xbf\xbd", b"U+FFFD itself",
            b"\xff", b"printed as U+FFFD too"]),
    ]))


def account_reply():
    folder = "account_reply"

    def reply(status, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        return struct.pack(">H", status) + data

    tokens = {"access_token": "eyJ.access", "token_type": "bearer", "expires_in": 3600,
              "refresh_token": "refresh-1", "user": {"id": "u-1", "email": "owner@example.com"}}
    put(folder, "tokens.bin", reply(200, tokens))
    put(folder, "signed_up.bin", reply(200, {"id": "u-1", "email": "owner@example.com",
                                             "confirmation_sent_at": "2026-01-02T03:04:05Z"}))
    put(folder, "invalid_login.bin", reply(400, {"error": "invalid_grant",
                                                 "error_description": "Invalid login credentials"}))
    put(folder, "weak_password.bin", reply(422, {"code": 422, "error_code": "weak_password",
                                                 "msg": "Password should be at least 6 characters."}))
    put(folder, "rate_limit.bin", reply(429, {"error_code": "over_email_send_rate_limit"}))
    put(folder, "unreadable.bin", reply(502, b"<html>Bad Gateway</html>"))


if __name__ == "__main__":
    usbmux_reply()
    framed_reply()
    snapshot_files()
    update_manifest()
    minisign()
    unpack()
    invocation()
    journal()
    pairing_record()
    account_reply()
