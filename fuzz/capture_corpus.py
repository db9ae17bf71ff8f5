#!/usr/bin/python3
"""Captures the seed corpus of the fuzz targets (fuzz/corpus/<target>/) from
the real servers the tests start (tests/fixtures: pyftpdlib, vsftpd when run
as root, nginx), on loopback, over a small folder tree made for the purpose;
adds the listing lines of the parser tests. Rewrites only the files it makes
(named <source>-<what>), so inputs kept from findings stay.

Usage: fuzz/capture_corpus.py        (from anywhere; run as root for vsftpd)"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(TOP, "tests", "fixtures")
CORPUS = os.path.join(TOP, "fuzz", "corpus")
USER, PASSWORD = "fuzz", "seed-corpus"
TIMEOUT = 10.0
MAX_SEED = 4096  # bytes: libFuzzer's default input size, and small files in the tree


def save(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data[:MAX_SEED])


# ---- The servers ----

def make_tree(root):
    """Names and forms a listing should show: blanks, dots, marks, 8-bit
    names, a link, a read-only file, an old date and a folder."""
    def write(path, text):
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    write("small.txt", "small file\n")
    write("report.txt", "r" * 1234)
    write("data file.bin", "d" * 70)
    write(".hidden", "h")
    write("semi;colon=name.txt", "s")
    write("\u00fcml\u00e4ut.txt", "u")
    write("\u8cc7\u6599.txt", "cjk")
    write("old.txt", "o")
    os.utime(os.path.join(root, "old.txt"), (1049241600, 1049241600))  # 2003-04-02
    write("locked.txt", "l")
    os.chmod(os.path.join(root, "locked.txt"), 0o444)
    os.symlink("report.txt", os.path.join(root, "link to report"))
    os.makedirs(os.path.join(root, "Sub Folder", "deeper"))
    write(os.path.join("Sub Folder", "inner.txt"), "i")


def start(command, port_file):
    proc = subprocess.Popen(command, start_new_session=True)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return proc, None
        if os.path.exists(port_file):
            with open(port_file) as f:
                return proc, int(f.read())
        time.sleep(0.05)
    return proc, None


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


# ---- FTP, raw ----

class Ftp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""
        self.transcript = b""

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("the server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line + b"\n"

    def reply(self):
        """One whole reply, exactly as sent."""
        first = self.line()
        raw = first
        if first[3:4] == b"-":
            while True:
                line = self.line()
                raw += line
                if line[:3] == first[:3] and line[3:4] in (b" ", b"\r", b"\n"):
                    break
        self.transcript += raw
        return raw

    def command(self, text):
        self.sock.sendall(text.encode("utf-8") + b"\r\n")
        return self.reply()

    def final(self, text):
        raw = self.command(text)
        while raw[:1] == b"1":
            raw = self.reply()
        return raw

    def data(self, text):
        """The data of a transfer command over a passive connection."""
        pasv = self.command("PASV")
        numbers = re.search(rb"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", pasv).groups()
        port = int(numbers[4]) * 256 + int(numbers[5])
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as data:
            first = self.command(text)
            if first[:1] not in (b"1", b"2"):
                return b""
            received = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += chunk
        if first[:1] == b"1":
            self.reply()
        return received

    def close(self):
        try:
            self.command("QUIT")
        except (OSError, EOFError):
            pass
        self.sock.close()


def quoted_path(reply):
    match = re.search(rb'"((?:[^"]|"")*)"', reply)
    return match.group(1).replace(b'""', b'"') if match else b"/"


def capture_ftp(source, port, mlsd):
    ftp = Ftp(port)
    replies = {"greeting": ftp.reply()}
    for name, text in [("user", "USER " + USER), ("pass", "PASS " + PASSWORD), ("syst", "SYST"),
                       ("feat", "FEAT"), ("pwd", "PWD"), ("type", "TYPE I"), ("size", "SIZE report.txt"),
                       ("mdtm", "MDTM report.txt"), ("size-missing", "SIZE missing.txt"),
                       ("cwd", "CWD Sub Folder"), ("pwd-sub", "PWD"), ("cdup", "CDUP"),
                       ("cwd-missing", "CWD nowhere"), ("unknown", "XYZZY"), ("help", "HELP"),
                       ("stat", "STAT"), ("stat-folder", "STAT ."), ("epsv", "EPSV"), ("pasv", "PASV"),
                       ("mkd", "MKD made here"), ("rmd", "RMD made here"), ("noop", "NOOP")]:
        replies[name] = ftp.command(text)
    if mlsd:
        replies["mlst"] = ftp.command("MLST report.txt")
        replies["mlst-folder"] = ftp.command("MLST Sub Folder")
    listing = ftp.data("LIST")
    listing_file = ftp.data("LIST report.txt")
    listing_sub = ftp.data("LIST Sub Folder")
    mlsd_data = ftp.data("MLSD") if mlsd else b""
    ftp.close()

    # One file per kind of reply; the session's whole transcript has the rest.
    for name in ("greeting", "pass", "feat", "pwd", "size", "mdtm", "cwd-missing", "unknown", "help", "stat",
                 "stat-folder", "mkd", "mlst"):
        if name in replies:
            save("ftp_reply", "%s-%s" % (source, name), replies[name])
    save("ftp_reply", source + "-session", ftp.transcript)
    save("passive_reply", source + "-epsv", replies["epsv"])
    save("passive_reply", source + "-pasv", replies["pasv"])

    save("listing_collector", source + "-list", b"\x00\x07" + listing)
    save("listing_collector", source + "-list-sub", b"\x00\x00" + listing_sub)
    save("listing_collector", source + "-list-asked", b"\x02\x05" + b"report.txt\x00" + listing_file)
    # One line of each form the tree shows.
    lines = listing.split(b"\n")
    for i, shown in enumerate([b"Sub Folder", b"link to", b"locked", b"old.txt", b"\xc3\xbc", b"semi;"]):
        line = next(l for l in lines if shown in l)
        save("list_line", "%s-list-%02d" % (source, i), bytes([(i * 34) & 0xFE]) + line)
    for line in listing_file.split(b"\n")[:1]:
        save("list_line", source + "-list-asked", b"\x41" + b"report.txt\x00" + line)
    if mlsd:
        save("listing_collector", source + "-mlsd", b"\x01\x03" + mlsd_data)
        lines = mlsd_data.split(b"\n")
        for i, shown in enumerate([b"Sub Folder", b".hidden", b"link to", b"locked", b"\xc3\xbc", b"semi;"]):
            line = next(l for l in lines if shown in l)
            save("mlsd_line", "%s-mlsd-%02d" % (source, i), b"\x00" + line.rstrip(b"\r"))
        for name in ("mlst", "mlst-folder"):
            facts = replies[name].split(b"\n")[1].strip(b"\r").lstrip(b" ")
            save("mlsd_line", "%s-%s" % (source, name), b"\x01" + facts)

    # Paths as the server shows them, for the path routines.
    for name in ("pwd", "pwd-sub"):
        path = quoted_path(replies[name])
        save("session_paths", "%s-%s" % (source, name), b"\xff\x20\x04" + path)
        save("session_paths", "%s-%s-file" % (source, name), b"\x40\x10\x02" + path.rstrip(b"/") + b"/report.txt")


# ---- HTTP, raw ----

def http(port, request):
    """The whole response to one request, exactly as sent."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
        s.sendall(request.encode("ascii"))
        received = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return received
            received += chunk


def capture_http(port):
    def get(path, extra="", verb="GET"):
        return http(port, "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%sConnection: close\r\n\r\n"
                    % (verb, path, port, extra))

    responses = {
        "ok": get("/small.txt"),
        "head": get("/small.txt", verb="HEAD"),
        "moved-permanently": get("/moved-permanently"),
        "found": get("/found"),
        "see-other": get("/see-other"),
        "to-missing": get("/to-missing"),
        "missing": get("/missing.txt"),
        "private": get("/private/x"),
        "range": get("/report.txt", "Range: bytes=10-19\r\n"),
        "range-unsatisfiable": get("/small.txt", "Range: bytes=900-\r\n"),
        "not-modified": get("/small.txt", "If-Modified-Since: Sat, 01 Jan 2100 00:00:00 GMT\r\n"),
        "index": get("/index/"),
        "index-sub": get("/index/Sub%20Folder/"),
        "http10": http(port, "GET /small.txt HTTP/1.0\r\n\r\n"),
        "bad-request": http(port, "GET\r\n\r\n"),
    }
    for name, raw in responses.items():
        head, _, body = raw.partition(b"\r\n\r\n")
        status = head.split(b"\r\n", 1)[0]
        save("http_status_line", "nginx-" + name, status)
        save("http_head", "nginx-" + name, (b"\x01" if name == "head" else b"\x40") + raw)
        if b"chunked" in head.lower():
            save("http_chunked", "nginx-" + name, b"\x20" + body)
            save("http_chunked", "nginx-" + name + "-bytewise", b"\x00" + body)
        for header in head.split(b"\r\n")[1:]:
            if header.lower().startswith(b"location:"):
                save("parse_url", "nginx-location-" + name, header.split(b":", 1)[1].strip())
    # The same requests, two answers on one connection (keep-alive).
    pair = http(port, "GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /found HTTP/1.1\r\nHost: x\r\n"
                      "Connection: close\r\n\r\n")
    save("http_head", "nginx-keep-alive", b"\x40" + pair)


# ---- Lines kept in the parser tests ----

ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def c_string(body):
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
        elif body[i + 1] == "x":
            digits = re.match(r"[0-9a-fA-F]{1,2}", body[i + 2:]).group(0)
            out.append(int(digits, 16))
            i += 2 + len(digits)
        else:
            out += ESCAPES[body[i + 1]].encode("latin-1")
            i += 2
    return bytes(out)


def capture_parser_tests():
    text = open(os.path.join(TOP, "tests", "inet", "ftp_parser_tests.cpp"), encoding="utf-8").read()
    entry = re.compile(r'^\s*\{"((?:[^"\\]|\\.)*)"(?:sv)?,\s*(?:"((?:[^"\\]|\\.)*)")?', re.M)
    for test, target in [("ParsesUnixAndDosLines", "list_line"), ("ParsesMlsdFacts", "mlsd_line"),
                         ("ALookUpTakesTheAskedPathAsItsName", "list_line")]:
        start = text.index("TEST(FtpListingTest, %s)" % test)
        end = text.find("\nTEST(", start + 1)
        lines = []
        for i, match in enumerate(entry.finditer(text[start:end])):
            line = c_string(match.group(1))
            lines.append(line)
            if target == "mlsd_line":
                data = b"\x00" + line
            elif test.startswith("ALookUp"):
                data = b"\x21" + c_string(match.group(2) or "") + b"\x00" + line
            else:
                data = bytes([(i * 6) & 0xFE]) + line
            save(target, "tests-%s-%02d" % (test, i), data)
        # The table's lines as one listing, too.
        mlsd = target == "mlsd_line"
        save("listing_collector", "tests-%s" % test, (b"\x01\x05" if mlsd else b"\x00\x09") + b"\r\n".join(lines))


# ---- Names and paths as hosts give them ----

def capture_local_forms(root):
    for i, path in enumerate([root, "Z:" + root.replace("/", "\\"), "C:", "c:relative.txt", "D:/data/a.txt",
                              "\\\\host\\share\\a.txt", "\\pub\\a.txt", "pub/a.txt", "/"]):
        save("local_path", "form-%02d" % i, path.encode())
        save("session_paths", "form-%02d" % i, bytes([i * 37 & 0xFF, i * 11 & 0xFF, 5]) + path.encode())
    for i, name in enumerate(["ftp://127.0.0.1", "HTTPS://HOST", "\\\\server", "plain.example.org"]):
        save("session_paths", "server-%02d" % i, b"\x02\x00\x00" + name.encode())
    for i, url in enumerate(["https://user:pass@[::1]:8443/a%20b?q=1#frag", "ftp://127.0.0.1/pub/",
                             "http://127.0.0.1"]):
        save("parse_url", "form-%02d" % i, url.encode())


def main():
    os.makedirs(CORPUS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="doz-corpus-")
    os.chmod(work, 0o755)  # vsftpd's guest account walks down to the root
    procs = []
    try:
        root = os.path.join(work, "root")
        os.mkdir(root)
        make_tree(root)
        servers = [("pyftpdlib", [os.path.join(FIXTURES, "pyftpdlib_server.py")], True)]
        if os.geteuid() == 0:
            servers.append(("vsftpd", [os.path.join(FIXTURES, "vsftpd_server.py")], False))
        else:
            print("not root: vsftpd left out", file=sys.stderr)
        for source, command, mlsd in servers:
            port_file = os.path.join(work, source + ".port")
            proc, port = start(command + ["--root", root, "--user", USER, "--password", PASSWORD,
                                          "--port-file", port_file, "--lifetime", "60"], port_file)
            procs.append(proc)
            if port is None:
                sys.exit("%s did not start" % source)
            capture_ftp(source, port, mlsd)
        nginx_work = os.path.join(work, "nginx")
        os.mkdir(nginx_work)
        port_file = os.path.join(work, "nginx.port")
        proc, port = start([os.path.join(FIXTURES, "nginx_server.py"), root, nginx_work, port_file], port_file)
        procs.append(proc)
        if port is None:
            sys.exit("nginx did not start")
        capture_http(port)
        capture_parser_tests()
        capture_local_forms(root)
    finally:
        for proc in procs:
            stop(proc)
        shutil.rmtree(work, ignore_errors=True)
    for target in sorted(os.listdir(CORPUS)):
        print("%-20s %d files" % (target, len(os.listdir(os.path.join(CORPUS, target)))))


if __name__ == "__main__":
    main()
