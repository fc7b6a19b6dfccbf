#!/usr/bin/env python3
"""Writes the seed inputs of the device and snapshot fuzzing targets, with Python's plistlib (a
writer independent of ours) and the openssl command for a certificate. Run from this folder; the
outputs are committed. The property-list targets take their seeds from plist/ and from the
snapshot fixtures."""
import json
import os
import plistlib
import struct
import subprocess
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


if __name__ == "__main__":
    usbmux_reply()
    framed_reply()
    snapshot_files()
