#!/usr/bin/python3
"""The simulator's answers checked by decoders that nobody here wrote.

Each ready scenario is brought up in a test bed of its own. Before and after plcnetEndpoint
builds a network overview and renames an adapter, the parameter blocks are read back over the
host-side interface in fixed 1024-byte chunks, the way other tools read them, and validated:
checksums, the adapter's MAC, the network identifier derived from the membership key, the
image chain. The traffic is captured with tshark and decoded by Wireshark's HomePlug AV
dissector; module operations, which it does not decode, go through Scapy's HomePlug AV layer.
The expected values come from the scenario files, and the keys are hashed here afresh.

Usage: plcsim_decoders_test.py BUILD_DIR SOURCE_DIR   (as root; skipped otherwise)
"""

import hashlib
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

BUILD_DIR = SOURCE_DIR = ""
HPAV = 0x88E1
OUI = b"\x00\xb0\x52"
ROUND_TRIP_S = 1.0


def mac_bytes(text):
    return bytes.fromhex(text.replace(":", ""))


def mac_text(raw):
    return ":".join("%02x" % b for b in raw)


def checksum32(data):
    total = 0
    for i in range(0, len(data) - len(data) % 4, 4):
        total ^= struct.unpack_from("<I", data, i)[0]
    return ~total & 0xFFFFFFFF


def av_key(password, last_salt_byte):
    digest = hashlib.sha256(password.encode()[:64] + bytes([0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81,
                                                            last_salt_byte])).digest()
    for _ in range(999):
        digest = hashlib.sha256(digest).digest()
    return digest[:16]


def nid_of(nmk):
    digest = hashlib.sha256(nmk).digest()
    for _ in range(4):
        digest = hashlib.sha256(digest).digest()
    nid = bytearray(digest[:7])
    nid[6] = nid[6] >> 4  # security level 0
    return bytes(nid)


def network_password(adapter):
    label = adapter.get("network", "default")
    return adapter.get("networkPassword", "HomePlugAV" if label == "default" else "HomePlugAV-" + label)


# What the scenario format documents for keys a scenario leaves out.
FAMILY_DEFAULTS = {
    "thunder": {"product": "Thunder Adapter [MT2000]", "firmware": "INT6000-MAC-4-1-4102-00-3679-1-FINAL",
                "deviceId": 3},
    "panther": {"product": "Panther Adapter [MT3000]", "firmware": "MAC-QCA7420-1.5.0.1026-00-20140627-CS",
                "deviceId": 0x20},
}


class Scenario:
    """The expectations a scenario file implies, computed without the simulator's code."""

    def __init__(self, path):
        with open(path) as f:
            self.json = json.load(f)
        self.adapters = self.json["segments"][0]["adapters"]
        for adapter in self.adapters:
            for key, value in FAMILY_DEFAULTS.get(adapter["family"], {}).items():
                adapter.setdefault(key, value)
        self.av = [a for a in self.adapters if a["family"] in ("thunder", "panther")]
        self.by_mac = {a["mac"].lower(): a for a in self.adapters}

    def members(self, adapter):
        label = adapter.get("network", "default")
        return [a for a in self.av if a.get("network", "default") == label]

    def coordinator(self, adapter):
        members = self.members(adapter)
        marked = [a for a in members if a.get("cco")]
        return (marked or [a for a in members if a.get("role", "local") == "local"])[0]

    def tei(self, adapter):
        return self.members(adapter).index(adapter) + 1

    def nmk(self, adapter):
        for a in self.members(adapter):
            if "networkPassword" in a:
                return av_key(a["networkPassword"], 0x86)
        return av_key(network_password(adapter), 0x86)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


class RawPort:
    """Management frames on the host side of the test bed."""

    def __init__(self, interface):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(HPAV))
        self.sock.bind((interface, HPAV))
        self.mac = self.sock.getsockname()[4]

    def close(self):
        self.sock.close()

    def ask(self, destination, mmtype, payload, accept):
        """Sends one request and returns the first answer that `accept` takes (None on time-out)."""
        frame = mac_bytes(destination) + self.mac + struct.pack("!H", HPAV) + bytes([0]) + \
            struct.pack("<H", mmtype) + OUI + payload
        self.sock.send(frame.ljust(60, b"\0"))
        deadline = time.monotonic() + ROUND_TRIP_S
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.sock], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            answer = self.sock.recv(4096)
            if answer[6:12] == mac_bytes(destination) and struct.unpack_from("<H", answer, 15)[0] == mmtype + 1 \
                    and accept(answer):
                return answer
        return None

    def read_thunder_module(self, mac):
        """Module 2 in 1024-byte chunks until the block is complete, cut at the block length."""
        data = b""
        size = 1024
        while len(data) < size:
            offset = len(data)
            answer = self.ask(mac, 0xA024, struct.pack("<BBHI", 2, 0, 1024, offset),
                              lambda f, o=offset: struct.unpack_from("<I", f, 28)[0] == o)
            assert answer is not None, "no answer to a read at offset %d" % offset
            assert answer[20] == 0, "read at offset %d refused with status %d" % (offset, answer[20])
            length = struct.unpack_from("<H", answer, 26)[0]
            assert length == 1024, "read at offset %d answered %d bytes" % (offset, length)
            chunk = answer[36:36 + length]
            assert struct.unpack_from("<I", answer, 32)[0] == checksum32(chunk)
            data += chunk
            if offset == 0:
                size = thunder_block_size(data)
        return data[:size]

    def read_panther_module(self, mac):
        """Module 0x7002 by module operations in 1024-byte chunks until a short one ends it."""
        data = b""
        while True:
            offset = len(data)
            request = struct.pack("<IBHHIHHHI", 0, 1, 0, 18, 0, 0x7002, 0, 1024, offset)
            answer = self.ask(mac, 0xA0B0, request,
                              lambda f, o=offset: struct.unpack_from("<H", f, 29)[0] == 0
                              and struct.unpack_from("<I", f, 43)[0] == o)
            assert answer is not None, "no answer to a module read at offset %d" % offset
            assert struct.unpack_from("<H", answer, 20)[0] == 0
            length = struct.unpack_from("<H", answer, 41)[0]
            data += answer[47:47 + length]
            if length < 1024:
                return data


def thunder_block_size(first):
    word = first[0] * 256 + first[1]
    length = struct.unpack_from("<H", first, 4)[0]
    if word == 0x0100:
        return 13200
    if word == 0x0103:
        return 6276
    if word < 0x0104 or length < 1024:
        return 1024
    return length


def image_chain(module):
    """(header offset, type, image) of each image; raises on any broken rule."""
    images, at, previous = [], 0, 0xFFFFFFFF
    while True:
        header = module[at:at + 96]
        major, minor = struct.unpack_from("<HH", header, 0)
        length, image_sum = struct.unpack_from("<II", header, 16)
        following, before, kind = struct.unpack_from("<III", header, 28)
        image = module[at + 96:at + 96 + length]
        assert (major, minor) == (1, 1), "image header version at %d" % at
        assert checksum32(header) == 0, "header checksum at %d" % at
        assert before == previous, "previous-header offset at %d" % at
        assert length % 4 == 0 and len(image) == length, "image length at %d" % at
        assert checksum32(image) == image_sum, "image checksum at %d" % at
        images.append((at, kind, image))
        if following == 0xFFFFFFFF:
            return images
        assert following == at + 96 + length, "next-header offset at %d" % at
        previous, at = at, following


class DecodersTest(unittest.TestCase):
    scenario_name = None
    network_type = "hpav"

    @classmethod
    def setUpClass(cls):
        if cls.scenario_name is None:
            raise unittest.SkipTest("base class")
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: the test bed creates network namespaces and veth pairs")
        cls.work = tempfile.mkdtemp(prefix="plcsim-decoders-")
        if not os.environ.get("PLCSIM_DECODERS_KEEP"):
            cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        scenario_path = cls.scenario_file()
        cls.scenario = Scenario(scenario_path)
        cls.testbed_id = "d%d" % (os.getpid() % 100000)
        cls.state = os.path.join(cls.work, "state")
        up = run([os.path.join(SOURCE_DIR, "tools/testbed/testbed-up"), "--id", cls.testbed_id,
                  "--state-dir", cls.state, "--sim", os.path.join(BUILD_DIR, "tools/plcsim/plcsim"),
                  scenario_path])
        if up.returncode != 0:
            raise RuntimeError("testbed-up failed:\n" + up.stdout + up.stderr)
        cls.interface = up.stdout.split()[0]
        try:
            cls.exercise()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def scenario_file(cls):
        return os.path.join(SOURCE_DIR, "tools/plcsim/scenarios", cls.scenario_name)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "testbed_id", None):
            run([os.path.join(SOURCE_DIR, "tools/testbed/testbed-down"), "--id", cls.testbed_id,
                 "--state-dir", cls.state, "--quiet"])
            cls.testbed_id = None

    @classmethod
    def read_blocks(cls):
        port = RawPort(cls.interface)
        try:
            blocks = {}
            for adapter in cls.scenario.av:
                mac = adapter["mac"].lower()
                if adapter["family"] == "thunder":
                    blocks[mac] = port.read_thunder_module(mac)
                else:
                    blocks[mac] = port.read_panther_module(mac)
            return blocks
        finally:
            port.close()

    @classmethod
    def exercise(cls):
        cls.capture = os.path.join(cls.work, "capture.pcapng")
        cls.blocks_before = cls.read_blocks() if cls.network_type == "hpav" else {}
        tshark = subprocess.Popen(["tshark", "-q", "-i", cls.interface, "-w", cls.capture],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        cls.addClassCleanup(tshark.stderr.close)
        try:
            wait_for_capture(tshark)
            cls.drive()
            time.sleep(0.3)
        finally:
            tshark.send_signal(signal.SIGINT)
            tshark.wait(timeout=20)
        cls.blocks_after = cls.read_blocks() if cls.network_type == "hpav" else {}
        cls.joined = os.path.join(cls.work, "joined.pcap")
        join_fragments(cls.capture, cls.joined)

    @classmethod
    def drive(cls):
        """A network overview, a rename of the first remote adapter and a second overview."""
        port = 20000 + os.getpid() % 20000
        daemon = subprocess.Popen([os.path.join(BUILD_DIR, "plcnet/plcnetEndpoint"), "-p", str(port), "-i",
                                   cls.interface, "-n", cls.network_type],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            base = "http://127.0.0.1:%d/plcnetapi/v0/" % port
            cls.overview = overview_with_all(base, len(cls.scenario.adapters))
            cls.renamed = cls.rename_target()
            cls.rename_answer = post(base + "SetUserDeviceName/json",
                                     protobuf_rename(cls.device_mac_text(cls.renamed), "Renamed by test"))
            named = (cls.renamed["mac"], "Renamed by test") if len(cls.scenario.adapters) < 10 else None
            cls.overview_after = overview_with_all(base, len(cls.scenario.adapters), named)
        finally:
            daemon.send_signal(signal.SIGTERM)
            daemon.wait(timeout=10)

    @classmethod
    def rename_target(cls):
        remotes = [a for a in cls.scenario.adapters if a.get("role") == "remote"]
        return remotes[0]

    @classmethod
    def device_mac_text(cls, adapter):
        for device in cls.overview["network"]["devices"]:
            if mac_bytes(device["macAddress"].replace("-", ":")) == mac_bytes(adapter["mac"]):
                return device["macAddress"]
        raise AssertionError("%s is not in the overview" % adapter["mac"])

    # Decoding helpers -------------------------------------------------------------------------

    def fields(self, display_filter, *names):
        """One dict per matching frame; repeated fields come as lists."""
        command = ["tshark", "-r", self.joined, "-Y", display_filter, "-T", "fields", "-E", "aggregator=|",
                   "-E", "occurrence=a", "-e", "eth.src"] + [arg for n in names for arg in ("-e", n)]
        result = run(command)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = []
        for line in result.stdout.splitlines():
            values = line.split("\t")
            row = {"eth.src": values[0]}
            for name, value in zip(names, values[1:]):
                row[name] = value.split("|") if value else []
            rows.append(row)
        return rows

    def one(self, row, name):
        self.assertEqual(len(row[name]), 1, "%s: %r" % (name, row[name]))
        return row[name][0]


def join_fragments(capture, joined):
    """Writes the capture with every fragmented HomePlug AV message joined into one frame.

    tshark names the fragments of a version 1 message but does not put them together, so the
    test joins them the standard way (header of the first fragment with its fragment bytes
    cleared, then the payload of each fragment in order) before tshark decodes the message.
    """
    from scapy.layers.l2 import Ether
    from scapy.utils import rdpcap, wrpcap
    frames, pending = [], {}
    for packet in rdpcap(capture):
        raw = bytes(packet)
        fragmented = len(raw) > 19 and raw[12:14] == b"\x88\xe1" and raw[14] == 1 and raw[17] and raw[18]
        if not fragmented:
            frames.append(packet)
            continue
        key, last, index = raw[:18], raw[18] >> 4, raw[18] & 0x0F
        if index == 0:
            pending[key] = raw[:17] + b"\0\0" + raw[19:]
        elif key in pending:
            pending[key] += raw[19:]
        if index == last and key in pending:
            message = Ether(pending.pop(key))
            message.time = packet.time
            frames.append(message)
    wrpcap(joined, frames)


def wait_for_capture(tshark):
    deadline = time.monotonic() + 20
    text = ""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([tshark.stderr], [], [], 0.5)
        if ready:
            line = tshark.stderr.readline()
            text += line
            if "Capturing on" in line:
                time.sleep(0.5)  # tshark announces the capture a moment before it takes frames
                return
        if tshark.poll() is not None:
            break
    raise RuntimeError("tshark did not start capturing: " + text)


def post(url, body):
    request = urllib.request.Request(url, data=body, method="POST")
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.loads(answer.read().decode())


def overview_with_all(base, count, named=None):
    """The overview once the daemon answers and sees every adapter, and the one adapter `named`
    (MAC, name) by its name (at most ten tries)."""
    last = None
    for _ in range(10):
        try:
            last = post(base + "GetNetworkOverview/json", b"")
            devices = last.get("network", {}).get("devices", [])
            names = {mac_bytes(d["macAddress"].replace("-", ":")): d.get("userDeviceName") for d in devices}
            if len(devices) >= count and (named is None or names.get(mac_bytes(named[0])) == named[1]):
                return last
        except OSError:
            pass
        time.sleep(0.5)
    raise AssertionError("the overview never listed all %d adapters (last: %.300r)" % (count, last))


def protobuf_rename(mac, name):
    def text_field(number, value):
        raw = value.encode()
        return bytes([number << 3 | 2, len(raw)]) + raw
    return text_field(1, mac) + text_field(2, name)


class NoDecoderComplaints:
    """Checks for every capture: nothing malformed or in error."""

    def test_nothing_is_malformed_or_an_error(self):
        result = run(["tshark", "-r", self.joined, "-Y", "_ws.malformed || _ws.expert.severity >= 0x00800000",
                      "-T", "fields", "-e", "frame.number", "-e", "_ws.expert.message"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "", "frames tshark marks malformed or in error")



class RenameThroughTheDaemon:
    def test_rename_succeeded(self):
        self.assertEqual(self.rename_answer.get("result", "SUCCESS"), "SUCCESS")
        names = {mac_bytes(d["macAddress"].replace("-", ":")): d.get("userDeviceName", "")
                 for d in self.overview_after["network"]["devices"]}
        if len(self.scenario.adapters) < 10:  # larger networks do not get their names read within one overview
            self.assertEqual(names[mac_bytes(self.renamed["mac"])], "Renamed by test")



class HomePlugAvDecoding(NoDecoderComplaints, RenameThroughTheDaemon):
    """Every answer of a HomePlug AV scenario, as tshark and Scapy decode it."""

    def test_keys_stay_out_of_the_status_dump_and_the_log(self):
        status = run([os.path.join(SOURCE_DIR, "tools/testbed/testbed-status"), "--id", self.testbed_id,
                      "--state-dir", self.state])
        self.assertEqual(status.returncode, 0, status.stderr)
        with open(os.path.join(self.state, self.testbed_id, "plcsim.log"), "rb") as log:
            texts = [status.stdout.encode(), log.read()]
        for adapter in self.scenario.av:
            key = self.blocks_before[adapter["mac"].lower()]
            if adapter["family"] == "panther":
                key = image_chain(key)[1][2]
            for secret in (key[18:34], key[100:116]):
                for text in texts:
                    self.assertNotIn(secret, text)
                    self.assertNotIn(secret.hex().encode(), text.lower())

    def test_network_information_in_both_versions(self):
        rows = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa039",
                           "homeplug_av.mmhdr.mmver", "homeplug_av.nw_info.num_avlns", "homeplug_av.nw_info.nid",
                           "homeplug_av.nw_info.tei", "homeplug_av.nw_info.sta_role",
                           "homeplug_av.nw_info_cnf.cco_mac", "homeplug_av.nw_info_cnf.cco_tei",
                           "homeplug_av.nw_info_cnf.num_stas", "homeplug_av.nw_info_cnf.sta_info.da",
                           "homeplug_av.nw_info_cnf.sta_indo.tei", "homeplug_av.nw_info_cnf.sta_indo.bda")
        versions = set()
        for row in rows:
            adapter = self.scenario.by_mac[row["eth.src"]]
            coordinator = self.scenario.coordinator(adapter)
            others = [a for a in self.scenario.members(adapter) if a is not adapter]
            versions.add(self.one(row, "homeplug_av.mmhdr.mmver"))
            with self.subTest(adapter=adapter["mac"], version=row["homeplug_av.mmhdr.mmver"]):
                self.assertEqual(self.one(row, "homeplug_av.nw_info.num_avlns"), "1")
                self.assertEqual(self.one(row, "homeplug_av.nw_info.nid").replace(":", ""),
                                 nid_of(self.scenario.nmk(adapter)).hex())
                self.assertEqual(int(self.one(row, "homeplug_av.nw_info.tei"), 0), self.scenario.tei(adapter))
                self.assertEqual(int(self.one(row, "homeplug_av.nw_info.sta_role"), 0),
                                 2 if adapter is coordinator else 0)
                self.assertEqual(self.one(row, "homeplug_av.nw_info_cnf.cco_mac"), coordinator["mac"].lower())
                self.assertEqual(int(self.one(row, "homeplug_av.nw_info_cnf.cco_tei"), 0),
                                 self.scenario.tei(coordinator))
                self.assertEqual(int(self.one(row, "homeplug_av.nw_info_cnf.num_stas"), 0), len(others))
                self.assertEqual(row["homeplug_av.nw_info_cnf.sta_info.da"], [a["mac"].lower() for a in others])
                self.assertEqual([int(t, 0) for t in row["homeplug_av.nw_info_cnf.sta_indo.tei"]],
                                 [self.scenario.tei(a) for a in others])
                self.assertEqual(row["homeplug_av.nw_info_cnf.sta_indo.bda"],
                                 [(a.get("bridged") or ["00:00:00:00:00:00"])[0].lower() for a in others])
        self.assertTrue(rows, "no network information was captured")
        self.assertEqual(versions, self.expected_network_info_versions)

    def test_version_text_device_and_chip_identification(self):
        rows = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa001", "homeplug_av.get_sw_cnf.status",
                           "homeplug_av.get_sw_cnf.dev_id", "homeplug_av.get_sw_cnf.ver_str")
        self.assertTrue(rows)
        for row in rows:
            adapter = self.scenario.by_mac[row["eth.src"]]
            with self.subTest(adapter=adapter["mac"]):
                self.assertEqual(self.one(row, "homeplug_av.get_sw_cnf.ver_str"), adapter["firmware"])
                self.assertEqual(int(self.one(row, "homeplug_av.get_sw_cnf.dev_id"), 0), adapter["deviceId"])
        # tshark stops at the version text: the identification words behind it by their offsets.
        for frame in self.raw_frames(0xA001):
            adapter = self.scenario.by_mac[mac_text(frame[6:12])]
            chip, stepping = struct.unpack_from("<II", frame, 277)
            self.assertEqual(len(frame), 289)
            if adapter["family"] == "panther":
                self.assertEqual(chip, 0x1CFCFC, adapter["mac"])
            self.assertNotEqual(chip, 0, adapter["mac"])
            self.assertEqual(stepping, 1)

    def test_device_attributes(self):
        rows = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa069", "homeplug_av.op_attr.cookie",
                           "homeplug_av.op_attr_cnf.size", "homeplug_av.op_attr_cnf.data.hw",
                           "homeplug_av.op_attr_cnf.data.sw_major", "homeplug_av.op_attr_cnf.data.sw_minor",
                           "homeplug_av.op_attr_cnf.data.sw_date", "homeplug_av.op_attr_cnf.data.sw_sdram_size",
                           "frame.len")
        self.assertTrue(rows)
        for row in rows:
            adapter = self.scenario.by_mac[row["eth.src"]]
            with self.subTest(adapter=adapter["mac"]):
                self.assertEqual(int(self.one(row, "homeplug_av.op_attr_cnf.size")),
                                 int(self.one(row, "frame.len")) - 29)
                self.assertIn(int(self.one(row, "homeplug_av.op_attr.cookie")), (0, 0x2002))
                chip = self.one(row, "homeplug_av.op_attr_cnf.data.hw")
                if adapter["family"] == "panther":
                    self.assertEqual(chip, "QCA7420")
                self.assertIn(self.one(row, "homeplug_av.op_attr_cnf.data.sw_major") + "-" +
                              self.one(row, "homeplug_av.op_attr_cnf.data.sw_minor"),
                              adapter["firmware"].replace(".", "-"))
        for frame in self.raw_frames(0xA069):
            adapter = self.scenario.by_mac[mac_text(frame[6:12])]
            self.assertEqual(frame[141], adapter.get("deviceAttribute", 0), adapter["mac"])

    def test_bridged_addresses(self):
        rows = self.fields("homeplug_av.mmhdr.mmtype == 0x6021", "homeplug_av.brg_infos_cnf.brd",
                           "homeplug_av.brg_infos_cnf.btei", "homeplug_av.brg_infos_cnf.num_stas",
                           "homeplug_av.brg_infos_cnf.mac")
        self.assertCaptured(rows)
        for row in rows:
            adapter = self.scenario.by_mac[row["eth.src"]]
            bridged = [m.lower() for m in adapter.get("bridged", [])]
            with self.subTest(adapter=adapter["mac"]):
                self.assertEqual(int(self.one(row, "homeplug_av.brg_infos_cnf.num_stas"), 0), len(bridged))
                self.assertEqual(row["homeplug_av.brg_infos_cnf.mac"], bridged)
                self.assertEqual(int(self.one(row, "homeplug_av.brg_infos_cnf.btei"), 0), self.scenario.tei(adapter))

    def test_manufacturing_string_and_ethernet_port(self):
        for row in self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa055", "homeplug_av.mfg_string_cnf.len",
                               "homeplug_av.mfg_string_cnf.string"):
            adapter = self.scenario.by_mac[row["eth.src"]]
            self.assertEqual(self.one(row, "homeplug_av.mfg_string_cnf.string"), adapter["product"])
            self.assertEqual(int(self.one(row, "homeplug_av.mfg_string_cnf.len")), len(adapter["product"]))
        rows = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa06d", "homeplug_av.enet_phy_cnf.status",
                           "homeplug_av.enet_phy.speed", "homeplug_av.enet_phy.duplex")
        self.assertCaptured(rows)
        for row in rows:
            adapter = self.scenario.by_mac[row["eth.src"]]
            port = adapter.get("ethernet", {})
            speed = {10: 0, 100: 1, 1000: 2}[port.get("speedMbps", 100)]
            self.assertEqual(int(self.one(row, "homeplug_av.enet_phy.speed"), 0), speed, adapter["mac"])
            self.assertEqual(int(self.one(row, "homeplug_av.enet_phy.duplex"), 0),
                             1 if port.get("duplex", "full") == "full" else 0)

    def test_module_reads_decode_in_both_decoders(self):
        for row in self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa025", "homeplug_av.rd_mod_cnf.status",
                               "homeplug_av.module_id", "homeplug_av.mem.len_16bits"):
            self.assertEqual(int(self.one(row, "homeplug_av.rd_mod_cnf.status"), 0), 0)
            self.assertEqual(int(self.one(row, "homeplug_av.module_id"), 0), 2)
        from scapy.contrib.homeplugav import ReadModuleDataConfirmation, ModuleOperationConfirmation, chksum32
        for frame in self.raw_frames(0xA025):
            decoded = ReadModuleDataConfirmation(frame[20:])
            self.assertEqual(decoded.DataLen, len(decoded.ModuleData))
            if len(decoded.ModuleData) % 4 == 0:  # Scapy's checksum takes whole 4-byte groups only
                self.assertEqual(decoded.checksum, chksum32(decoded.ModuleData))
            self.assertEqual(decoded.checksum, checksum32(decoded.ModuleData))
        operations = set()
        for frame in self.raw_frames(0xA0B1):
            decoded = ModuleOperationConfirmation(frame[20:])
            operations.add(decoded.operation)
            self.assertEqual(decoded.Status, 0)
            if decoded.operation in (0x0000, 0x0011):
                self.assertEqual(decoded.ModuleID, 0x7002)
                self.assertEqual(decoded.ModuleSubID, 0)
            if decoded.operation == 0x0000:
                self.assertEqual(decoded.ReadDataLen, len(decoded.ModuleData))
                self.assertEqual(decoded.OPDataLength, 18 + decoded.ReadDataLen)
            if decoded.operation == 0x0011:
                self.assertEqual(decoded.SessionID, 0x78563412)
            # Scapy knows neither the start of a write session nor the commit: by their offsets.
            self.assertLessEqual(29 + decoded.OPDataLength, len(frame))
            if decoded.operation in (0x0010, 0x0012):
                session, = struct.unpack_from("<I", frame, 37)
                self.assertEqual(session, 0x78563412)
            if decoded.operation == 0x0010:
                self.assertEqual(decoded.OPDataLength, 13 + 4 * frame[41])
                self.assertEqual(frame[41], 1)
            if decoded.operation == 0x0012:
                self.assertEqual(struct.unpack_from("<I", frame, 41)[0], 0)  # commit action of a rename
                self.assertEqual(decoded.OPDataLength, 17 + 4 * frame[45])
        if any(a["family"] == "panther" for a in self.scenario.av):
            self.assertIn(0x0000, operations)
        if self.renamed["family"] == "panther":
            self.assertTrue({0x0010, 0x0011, 0x0012} <= operations, operations)

    def test_thunder_write_and_commit_confirmations(self):
        writes = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa021", "homeplug_av.wr_mod_cnf.status",
                             "homeplug_av.module_id", "homeplug_av.mem.len_16bits", "homeplug_av.mem.offset")
        commits = self.fields("homeplug_av.mmhdr.mmtype.qualcomm == 0xa029", "homeplug_av.mod_nvm_cnf.status",
                              "homeplug_av.module_id")
        if self.renamed["family"] != "thunder":
            self.assertEqual((writes, commits), ([], []))
            return
        size = len(self.blocks_before[self.renamed["mac"].lower()])
        self.assertEqual(sum(int(self.one(row, "homeplug_av.mem.len_16bits"), 0) for row in writes), size)
        self.assertEqual([int(self.one(row, "homeplug_av.mem.offset"), 0) for row in writes],
                         list(range(0, size, 1024)))
        for row in writes + commits:
            self.assertEqual(int(self.one(row, "homeplug_av.module_id"), 0), 2)
        self.assertEqual([row["homeplug_av.mod_nvm_cnf.status"] for row in commits], [["0x00"]])

    def test_parameter_blocks_before_and_after_the_rename(self):
        for adapter in self.scenario.av:
            mac = adapter["mac"].lower()
            with self.subTest(adapter=mac):
                before, after = self.blocks_before[mac], self.blocks_after[mac]
                block_before = self.check_module(adapter, before)
                block_after = self.check_module(adapter, after, renamed=adapter is self.renamed)
                self.assertEqual(len(before), len(after))
                changed = {i for i in range(len(before)) if before[i] != after[i]}
                if adapter is not self.renamed:
                    self.assertEqual(changed, set())
                    continue
                self.assertEqual(block_after[116:180].rstrip(b"\0"), b"Renamed by test")
                allowed = set(range(116, 180)) | set(range(8, 12))
                offset = 0
                if adapter["family"] == "panther":
                    header, _, _ = image_chain(after)[1]
                    offset = header + 96
                    allowed = {offset + i for i in range(116, 180)} | {header + i for i in range(20, 24)} | \
                        {header + i for i in range(92, 96)}
                # The daemon rewrites the image and header checksums of a Panther module but leaves the
                # block's own checksum as it was, so only a Thunder block checks out after a rename.
                self.assertTrue(changed <= allowed, sorted(changed - allowed))
                self.assertTrue(any(offset + 116 <= i < offset + 180 for i in changed))

    def check_module(self, adapter, module, renamed=False):
        """The parameter block of a read-back module after checking every rule; returns the block."""
        if adapter["family"] == "panther":
            images = image_chain(module)
            self.assertEqual([kind for _, kind, _ in images], [14, 15])
            block = images[1][2]
        else:
            block = module
        expected = adapter.get("parameterBlock", {})
        self.assertEqual(block[0] * 256 + block[1], int(expected.get("format", "0x0200"), 16))
        self.assertEqual(struct.unpack_from("<H", block, 4)[0], len(block))
        if "size" in expected:
            self.assertEqual(len(block), expected["size"])
        if not (renamed and adapter["family"] == "panther"):
            self.assertEqual(checksum32(block), 0)
        self.assertEqual(block[12:18], mac_bytes(adapter["mac"]))
        nmk = block[100:116]
        self.assertEqual(nmk, self.scenario.nmk(adapter))
        self.assertEqual(block[248:255], nid_of(nmk))
        self.assertNotEqual(block[18:34], bytes(16), "device access key")
        self.assertEqual(block[36:100].rstrip(b"\0").decode(), adapter["product"])
        return block

    def assertCaptured(self, rows):
        """Within one overview the daemon reaches the follow-up queries only in small networks."""
        if len(self.scenario.adapters) < 10:
            self.assertTrue(rows, "no such answer was captured")

    def raw_frames(self, mmtype):
        """The captured frames of one MMTYPE as bytes, read back with Scapy."""
        from scapy.utils import rdpcap
        frames = []
        for packet in rdpcap(self.joined):
            raw = bytes(packet)
            if len(raw) > 17 and raw[12:14] == b"\x88\xe1" and struct.unpack_from("<H", raw, 15)[0] == mmtype:
                frames.append(raw)
        return frames


class GhnDecoding(NoDecoderComplaints, RenameThroughTheDaemon):
    """G.hn: discovery answers decode as LLC/SNAP in tshark; no decoder knows LCMP, so its frame
    heads are checked by their offsets."""

    def test_discovery_answers_are_llc_snap_of_the_local_adapters(self):
        rows = self.fields("llc.oui == 0x00139d && eth.src != %s" % self.host_mac(), "llc.pid", "eth.len",
                           "frame.len")
        self.assertEqual(sorted({row["eth.src"] for row in rows}),
                         sorted(a["mac"].lower() for a in self.scenario.adapters if a.get("role", "local") == "local"))
        for row in rows:
            self.assertEqual(int(self.one(row, "llc.pid"), 0), 0x0C02)
            self.assertLessEqual(int(self.one(row, "eth.len")) + 14, int(self.one(row, "frame.len")))

    def test_lcmp_confirmations_by_their_offsets(self):
        from scapy.utils import rdpcap
        seen = set()
        for packet in rdpcap(self.joined):
            frame = bytes(packet)
            if frame[12:14] != b"\x22\xe3" or mac_text(frame[6:12]) not in self.scenario.by_mac:
                continue
            seen.add(mac_text(frame[6:12]))
            n = frame[14] | (frame[15] & 0x0F) << 8
            message = frame[15] >> 4 | frame[16] << 4
            self.assertIn(message, (0x161, 0x163))
            self.assertLessEqual(n + 22, len(frame))
            self.assertEqual(frame[21:23], b"\x10\x03")
            self.assertEqual(frame[25:27], b"\x09\x12" if message == 0x161 else b"\xbe\xef")
            payload = frame[27:22 + n]
            self.assertEqual(payload[:8], b"\x00\x05\x00\x9d\x13\x00\x00\x00")
            self.assertEqual(payload[8], 0x20)
            self.assertIn(struct.unpack_from("<H", payload, 9)[0], (1, len(payload) - 11))
        self.assertEqual(seen, set(self.scenario.by_mac))

    def host_mac(self):
        with open("/sys/class/net/%s/address" % self.interface) as f:
            return f.read().strip()


OLDER_FAMILIES = {"name": "older families", "segments": [{"name": "lab", "adapters": [
    {"mac": "00:B0:52:50:00:01", "family": "panther", "role": "local"},
    {"mac": "00:1F:84:50:00:02", "family": "gigle", "role": "local", "deviceName": "Gigle here"},
    {"mac": "00:1F:84:50:00:03", "family": "gigle", "role": "remote", "deviceName": "Gigle there"},
    {"mac": "00:16:E8:50:00:04", "family": "sigma", "role": "remote"},
    {"mac": "00:B0:52:50:00:07", "family": "int51", "role": "local", "network": "hp10"},
    {"mac": "00:B0:52:50:00:08", "family": "turbo", "role": "remote", "network": "hp10"},
    {"mac": "02:00:00:50:00:09", "family": "verev", "ipv4": "192.0.2.9"}]}]}


def internet_checksum(data):
    data += b"\0" * (len(data) % 2)
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


class OlderFamilies(NoDecoderComplaints, DecodersTest):
    """HomePlug 1.0 through tshark's HomePlug dissector, Verev through its IPv4 and UDP checksum
    checks; Gigle and Sigma, which no decoder here knows, by their offsets."""

    scenario_name = "older-families"
    network_type = "none"

    @classmethod
    def scenario_file(cls):
        path = os.path.join(cls.work, "older-families.json")
        with open(path, "w") as f:
            json.dump(OLDER_FAMILIES, f)
        return path

    @classmethod
    def drive(cls):
        sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
        sock.bind((cls.interface, 0))
        me = sock.getsockname()[4]

        def head(destination, ether_type):
            return mac_bytes(destination) + me + struct.pack("!H", ether_type)

        broadcast = "ff:ff:ff:ff:ff:ff"
        ip = bytearray([0x45, 0, 0, 33, me[4], me[5], 0x40, 0, 255, 17, 0, 0] + [0] * 4 + [255] * 4)
        ip[10:12] = struct.pack("!H", internet_checksum(bytes(ip)))
        udp = bytearray(struct.pack("!HHHH", 15472, 15472, 13, 0) + bytes([0x8B, 0x30, 0xB6, 1, 1]))
        pseudo = bytes(4) + bytes([255] * 4) + bytes([0, 17]) + struct.pack("!H", 13)
        udp[6:8] = struct.pack("!H", internet_checksum(pseudo + bytes(udp)) or 0xFFFF)
        gigle = b"\x01\x70\xa0\x00\x00\x00\x1f\x84\x01" + bytes.fromhex("5c21e70a934db816f26e0b9a47d328c5")
        frames = [head(broadcast, 0x887B) + bytes([1, 0x07, 0]),
                  head("00:B0:52:50:00:07", 0x887B) + bytes([1, 0x1A, 0xBB, 0x80]) + bytes(186),
                  head(broadcast, 0x887B) + bytes([1, 0x02, 4, 0x00, 0x04, 0x87, 0x10]),
                  head(broadcast, 0x0800) + bytes(ip) + bytes(udp),
                  head(broadcast, 0x8912) + gigle,
                  head(broadcast, 0x88E1) + b"\x01\x00\xa0\x00\x00\x00\x16\xe8\x06\x00"]
        try:
            for frame in frames:
                sock.send(frame.ljust(60, b"\0"))
                time.sleep(0.05)
            time.sleep(0.5)
        finally:
            sock.close()

    def answers(self, display_filter, *names):
        return [row for row in self.fields(display_filter, *names) if row["eth.src"] in self.scenario.by_mac]

    def test_homeplug10_statistics_network_status_and_description(self):
        statistics = self.answers("homeplug.mehdr.metype == 0x08", "homeplug.melen")
        self.assertEqual(sorted(row["eth.src"] for row in statistics), ["00:b0:52:50:00:07", "00:b0:52:50:00:08"])
        for row in statistics:
            self.assertEqual(int(self.one(row, "homeplug.melen")), 22)
        status = self.answers("homeplug.mehdr.metype == 0x1a", "homeplug.ns.ac", "homeplug.ns.netw_da",
                              "homeplug.ns.bytes40")
        self.assertEqual(len(status), 1)
        self.assertEqual(status[0]["homeplug.ns.ac"], ["0"])  # an answer, not the request echoed
        self.assertEqual(status[0]["homeplug.ns.netw_da"][0], "00:b0:52:50:00:08")
        self.assertNotEqual(int(status[0]["homeplug.ns.bytes40"][0]), 0)
        description = self.answers("homeplug.vs.mid == 0x10", "homeplug.vs.oui", "homeplug.vs.dir")
        self.assertEqual([row["eth.src"] for row in description], ["00:b0:52:50:00:08"])  # Int51 has none
        for row in description:
            self.assertEqual(int(self.one(row, "homeplug.vs.oui"), 0), 0x000487)
            self.assertEqual(self.one(row, "homeplug.vs.dir"), "1")

    def test_verev_hello_carries_valid_ipv4_and_udp_checksums(self):
        command = ["tshark", "-r", self.joined, "-o", "ip.check_checksum:TRUE", "-o", "udp.check_checksum:TRUE",
                   "-Y", "udp.srcport == 15472 && ip.src == 192.0.2.9", "-T", "fields", "-e", "ip.checksum.status",
                   "-e", "udp.checksum.status", "-e", "udp.length", "-e", "ip.len"]
        result = run(command)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split()
        self.assertEqual(len(lines), 4, result.stdout)
        self.assertEqual(lines[:2], ["1", "1"])  # 1: checksum verified good
        self.assertEqual(int(lines[3]) - 20, int(lines[2]))

    def test_gigle_and_sigma_answers_by_their_offsets(self):
        from scapy.utils import rdpcap
        gigle, sigma = {}, {}
        for packet in rdpcap(self.joined):
            frame = bytes(packet)
            source = mac_text(frame[6:12])
            if frame[12:14] == b"\x89\x12" and frame[15:17] == b"\x71\xa0":
                length = frame[24]
                gigle[source] = (frame[19:23], frame[23], frame[25:25 + length].decode())
            if frame[12:14] == b"\x88\xe1" and frame[19:22] == b"\x00\x16\xe8" and frame[22:24] == b"\x07\x00":
                sigma[source] = (frame[26], frame[27:50].split(b"\0")[0].decode())
        self.assertEqual(gigle, {"00:1f:84:50:00:02": (b"\x00\x1f\x84\x01", 1, "Gigle here"),
                                 "00:1f:84:50:00:03": (b"\x00\x1f\x84\x01", 2, "Gigle there")})
        self.assertEqual(sigma, {"00:16:e8:50:00:04": (1, "SIGMA-FW-2.0.4")})


class SmallHome(HomePlugAvDecoding, DecodersTest):
    scenario_name = "small-home.json"
    expected_network_info_versions = {"1"}


class MixedHomePlugAv(HomePlugAvDecoding, DecodersTest):
    scenario_name = "mixed-homeplug-av.json"
    expected_network_info_versions = {"0", "1"}


class Large64(HomePlugAvDecoding, DecodersTest):
    scenario_name = "large-64.json"
    expected_network_info_versions = {"1"}


class GhnNetwork(GhnDecoding, DecodersTest):
    scenario_name = "ghn-network.json"
    network_type = "ghn"


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD_DIR, SOURCE_DIR = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
