#!/usr/bin/python3
"""ariv end to end: every FTP command against vsftpd (pyftpdlib when not
root or vsftpd is not installed), the HTTP download against nginx, with the exit codes of success,
failure and usage errors; the password's sources and its masking; the
progress bar under a pseudo-terminal and its absence without one.

    ariv_test.py --ariv PATH --fixtures DIR

The servers are the test fixtures, started here on loopback and stopped at
the end; every run of ariv and every wait is bounded in time."""
import argparse
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from server_process import Server  # noqa: E402

ARIV = None
FIXTURES = None
WORK = None
FTP = None
NGINX = None
SYSTEM_PYTHON = "/usr/bin/python3"
USER = "anna"
PASSWORD = "pw-Zq8rT3x"
RUN_TIMEOUT = 60  # seconds for one run of ariv
# Generous bounds for runs that must not hang; a normal one takes well under a second.
QUICK_RUN_BOUND = 30.0



class Run:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds

    def __repr__(self):
        return "exit %d\nstdout: %r\nstderr: %r" % (self.code, self.out[:2000], self.err[:2000])


def base_env(home, password=PASSWORD):
    # The library's temporary folder goes under the test's own folder.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C",
           "TMPDIR": os.path.join(WORK, "tmp")}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_LIBRARY_PATH"):
        if name in os.environ:
            env[name] = os.environ[name]
    if password is not None:
        env["ARIV_PASSWORD"] = password
    return env


def ariv(*args, stdin=b"", env=None, home=None, cwd=None):
    started = time.monotonic()
    done = subprocess.run([ARIV, *args], input=stdin, capture_output=True, timeout=RUN_TIMEOUT,
                          env=env if env is not None else base_env(home), cwd=cwd)
    return Run(done.returncode, done.stdout, done.stderr.decode(errors="replace"), time.monotonic() - started)


def ariv_on_terminal(args, env, stdin_terminal=False, answer=None, deadline_seconds=RUN_TIMEOUT):
    """Runs ariv with standard error (and, if asked, standard input) on a
    pseudo-terminal; answers a password prompt when one appears. Returns the
    run, with everything the terminal received as its err."""
    master, slave = pty.openpty()
    started = time.monotonic()
    # Standard output into a file: it is read once ariv has ended.
    out_file = tempfile.TemporaryFile(dir=WORK)
    process = subprocess.Popen([ARIV, *args], stdin=slave if stdin_terminal else subprocess.DEVNULL,
                               stdout=out_file, stderr=slave, env=env)
    os.close(slave)
    received = b""
    answered = False
    deadline = started + deadline_seconds
    try:
        while True:
            if time.monotonic() > deadline:
                process.kill()
                raise AssertionError("ariv did not end in time; terminal got %r" % received)
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with the process
                    chunk = b""
                received += chunk
                if answer is not None and not answered and b"Password for" in received:
                    os.write(master, answer.encode() + b"\n")
                    answered = True
                if not chunk and process.poll() is not None:
                    break
            elif process.poll() is not None:
                break
        process.wait(10)
        out_file.seek(0)
        out = out_file.read()
    finally:
        os.close(master)
        out_file.close()
    return Run(process.returncode, out, received.decode(errors="replace"), time.monotonic() - started)


class ArivTestBase(unittest.TestCase):
    work = None
    ftp = None
    root = None
    home = None
    url = None

    def local(self, name):
        return local_path(name)

    def remote(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def assertExit(self, run, code):
        self.assertEqual(run.code, code, run)
        self.assertLess(run.seconds, QUICK_RUN_BOUND, run)

    def assertNoPassword(self, run):
        self.assertNotIn(PASSWORD, run.err)
        self.assertNotIn(PASSWORD.encode(), run.out)


def setUpModule():
    # unittest skips tearDownModule when this fails: what was started is stopped here then.
    try:
        start_servers()
    except BaseException:
        tearDownModule()
        raise


def start_servers():
    global WORK, FTP, NGINX, FTP_KIND
    WORK = tempfile.mkdtemp(prefix="ariv-test-")
    os.chmod(WORK, 0o755)
    for folder in ("root", "local", "home", "web", "nginx", "tmp"):
        os.mkdir(os.path.join(WORK, folder))
    os.chmod(os.path.join(WORK, "home"), 0o700)
    port_file = os.path.join(WORK, "ftp-port")
    account = ["--root", os.path.join(WORK, "root"), "--user", USER, "--password", PASSWORD,
               "--port-file", port_file, "--lifetime", "600"]
    # vsftpd needs root (PAM, chroot); without it, or without root, pyftpdlib.
    if os.geteuid() == 0 and os.path.exists("/usr/sbin/vsftpd"):
        FTP_KIND = "vsftpd"
        FTP = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "vsftpd_server.py"), *account], port_file)
    else:
        FTP_KIND = "pyftpdlib"
        FTP = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "pyftpdlib_server.py"), *account], port_file)
    print("FTP server: %s on port %d" % (FTP_KIND, FTP.port), file=sys.stderr)
    web = os.path.join(WORK, "web")
    with open(os.path.join(web, "small.txt"), "w") as f:
        f.write("hello from the web server\n")
    with open(os.path.join(web, "large.bin"), "wb") as f:
        f.write(os.urandom(3 * 1024 * 1024 + 7))
    NGINX = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "nginx_server.py"), web, os.path.join(WORK, "nginx"),
                    os.path.join(WORK, "http-port")], os.path.join(WORK, "http-port"))
    ArivTestBase.work = WORK
    ArivTestBase.root = os.path.join(WORK, "root")
    ArivTestBase.home = os.path.join(WORK, "home")
    ArivTestBase.url = "ftp://%s@127.0.0.1:%d" % (USER, FTP.port)
    ArivTestBase.http = "http://127.0.0.1:%d" % NGINX.port


def tearDownModule():
    for server in (FTP, NGINX):
        if server is not None:
            server.stop()
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)


def local_path(name):
    return os.path.join(WORK, "local", name)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class FtpCommands(ArivTestBase):
    """Each command once where it succeeds and once where it fails."""

    def run_ftp(self, *args, stdin=b""):
        return ariv(self.url, *args, stdin=stdin, home=self.home)

    def setUp(self):
        # A folder of its own per test, made through the server (vsftpd owns the root).
        self.base = "/" + self._testMethodName
        self.assertExit(self.run_ftp("mkdir", self.base), 0)

    def put_text(self, remote, data):
        local = self.local(self._testMethodName + "-" + os.path.basename(remote))
        write_file(local, data)
        self.assertExit(self.run_ftp("put", local, remote), 0)
        os.unlink(local)

    def test_ls(self):
        self.put_text(self.base + "/b.txt", b"12345")
        self.assertExit(self.run_ftp("mkdir", self.base + "/a"), 0)
        run = self.run_ftp("ls", self.base)
        self.assertExit(run, 0)
        lines = run.out.decode().splitlines()
        self.assertEqual(len(lines), 2, run)
        self.assertRegex(lines[0], r"^dir\s+\d+\s+\d{4}-\d\d-\d\d \d\d:\d\d\s+a$")
        self.assertRegex(lines[1], r"^file\s+5\s+\d{4}-\d\d-\d\d \d\d:\d\d\s+b\.txt$")
        missing = self.run_ftp("ls", self.base + "/missing")
        self.assertExit(missing, 1)
        self.assertIn("no such folder", missing.err)
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/empty"), 0)
        empty = self.run_ftp("ls", self.base + "/a/empty")
        self.assertExit(empty, 0)
        self.assertEqual(empty.out, b"")
        root = self.run_ftp("ls")  # the root by default
        self.assertExit(root, 0)
        self.assertIn(self._testMethodName, root.out.decode())

    def test_exists_and_isdir(self):
        self.put_text(self.base + "/f.txt", b"x")
        cases = [
            ("exists", self.base + "/f.txt", 0, b"yes\n"),
            ("exists", self.base, 0, b"yes\n"),
            ("exists", self.base + "/none", 1, b"no\n"),
            ("isdir", self.base, 0, b"yes\n"),
            ("isdir", self.base + "/f.txt", 1, b"no\n"),
            ("isdir", self.base + "/none", 1, b"no\n"),
        ]
        for command, path, code, out in cases:
            run = self.run_ftp(command, path)
            self.assertExit(run, code)
            self.assertEqual(run.out, out, (command, path, run))
            self.assertEqual(run.err, "", (command, path, run))
            quiet = ariv("-q", self.url, command, path, home=self.home)
            self.assertExit(quiet, code)
            self.assertEqual(quiet.out, b"", (command, path, quiet))

    def test_size_and_count(self):
        self.put_text(self.base + "/f.bin", b"z" * 70000)
        self.put_text(self.base + "/empty", b"")
        self.assertExit(self.run_ftp("mkdir", self.base + "/sub"), 0)
        for path, code, out in [(self.base + "/f.bin", 0, b"70000\n"), (self.base + "/empty", 0, b"0\n"),
                                (self.base + "/none", 1, b""), (self.base + "/sub", 1, b"")]:
            run = self.run_ftp("size", path)
            self.assertExit(run, code)
            self.assertEqual(run.out, out, (path, run))
        run = self.run_ftp("count", self.base)
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"2 files, 1 folders\n")
        self.assertExit(self.run_ftp("count", self.base + "/none"), 1)
        empty = self.run_ftp("count", self.base + "/sub")
        self.assertExit(empty, 0)
        self.assertEqual(empty.out, b"0 files, 0 folders\n")

    def test_folders(self):
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/b/c"), 0)
        self.assertTrue(os.path.isdir(self.remote(self.base + "/a/b/c")))
        first = self.run_ftp("mkdir-new", self.base, "fresh")
        self.assertExit(first, 0)
        self.assertEqual(first.out, ("%s/fresh\n" % self.base).encode())
        second = self.run_ftp("mkdir-new", self.base, "fresh")
        self.assertExit(second, 0)
        self.assertEqual(second.out, ("%s/fresh (1)\n" % self.base).encode())
        self.assertTrue(os.path.isdir(self.remote(self.base + "/fresh (1)")))
        self.assertExit(self.run_ftp("mkdir-new", self.base + "/none/deeper", "x"), 1)
        self.assertExit(self.run_ftp("rmdir", self.base + "/a/b/c"), 0)
        self.assertFalse(os.path.exists(self.remote(self.base + "/a/b/c")))
        failed = self.run_ftp("rmdir", self.base + "/a")  # not empty
        self.assertExit(failed, 1)
        self.assertIn("rmdir %s/a failed" % self.base, failed.err)
        # The library counts a folder that is not there as removed, and one
        # that is there as created.
        self.assertExit(self.run_ftp("rmdir", self.base + "/none"), 0)
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/b"), 0)

    def test_get_and_put(self):
        data = os.urandom(200000)
        source = self.local("put-source.bin")
        write_file(source, data)
        self.assertExit(self.run_ftp("put", source, self.base + "/data.bin"), 0)
        self.assertEqual(read_file(self.remote(self.base + "/data.bin")), data)
        target = self.local("got.bin")
        self.assertExit(self.run_ftp("get", self.base + "/data.bin", target), 0)
        self.assertEqual(read_file(target), data)
        # An existing local file is never overwritten.
        write_file(target, b"keep me")
        refused = self.run_ftp("get", self.base + "/data.bin", target)
        self.assertExit(refused, 1)
        self.assertIn("get %s/data.bin failed" % self.base, refused.err)
        self.assertEqual(read_file(target), b"keep me")
        missing = self.local("never.bin")
        self.assertExit(self.run_ftp("get", self.base + "/none", missing), 1)
        self.assertFalse(os.path.exists(missing))
        self.assertExit(self.run_ftp("put", self.local("no-such-file"), self.base + "/x"), 1)
        self.assertExit(self.run_ftp("put", source, self.base + "/no/such/folder/x"), 1)
        # A relative local path is taken from the current folder.
        relative = subprocess.run([ARIV, self.url, "get", self.base + "/data.bin", "relative.bin"],
                                  cwd=os.path.join(self.work, "local"), env=base_env(self.home),
                                  capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(relative.returncode, 0, relative)
        self.assertEqual(read_file(self.local("relative.bin")), data)

    def test_cp_and_mv(self):
        data = b"copy me\n" * 1000
        self.put_text(self.base + "/src.txt", data)
        local_copy = self.local("cp-target.txt")
        cases = [
            ("cp", self.base + "/src.txt", self.base + "/copy.txt", self.remote(self.base + "/copy.txt")),
            ("cp", self.base + "/src.txt", "local:" + local_copy, local_copy),
            ("cp", "local:" + local_copy, self.base + "/up.txt", self.remote(self.base + "/up.txt")),
            ("mv", self.base + "/copy.txt", self.base + "/moved.txt", self.remote(self.base + "/moved.txt")),
        ]
        for command, source, destination, landed in cases:
            self.assertExit(self.run_ftp(command, source, destination), 0)
            self.assertEqual(read_file(landed), data, (command, source, destination))
        self.assertFalse(os.path.exists(self.remote(self.base + "/copy.txt")))  # moved away
        self.assertTrue(os.path.exists(self.remote(self.base + "/src.txt")))
        for command in ("cp", "mv"):
            failed = self.run_ftp(command, self.base + "/none", self.base + "/x")
            self.assertExit(failed, 1)
            self.assertIn("%s %s/none %s/x failed" % (command, self.base, self.base), failed.err)
            self.assertFalse(os.path.exists(self.remote(self.base + "/x")))

    def test_cp_and_mv_take_every_remote_path_as_remote(self):
        # Paths of one character and relative ones name files in the login
        # folder, never local files (run from a folder of its own, which must stay empty).
        here = self.local("cp-cwd")
        os.makedirs(here, exist_ok=True)
        self.put_text("/a", b"one letter\n")
        self.put_text("/x.txt", b"absolute\n")
        cases = [
            ("cp", "a", "b", "/b", b"one letter\n"),
            ("cp", "/x.txt", "c", "/c", b"absolute\n"),
            ("mv", "b", "d", "/d", b"one letter\n"),
            ("cp", "c", self.base + "/e", self.base + "/e", b"absolute\n"),
        ]
        for command, source, destination, landed, data in cases:
            run = ariv(self.url, command, source, destination, home=self.home, cwd=here)
            self.assertExit(run, 0)
            self.assertEqual(read_file(self.remote(landed)), data, (command, source, destination))
        self.assertFalse(os.path.exists(self.remote("/b")))  # moved away
        self.assertEqual(os.listdir(here), [])
        for name in ("a", "c", "d", "x.txt"):
            os.remove(self.remote("/" + name))

    def test_rename_and_rm(self):
        self.put_text(self.base + "/old.txt", b"r")
        self.assertExit(self.run_ftp("rename", self.base + "/old.txt", self.base + "/new.txt"), 0)
        self.assertTrue(os.path.exists(self.remote(self.base + "/new.txt")))
        self.assertFalse(os.path.exists(self.remote(self.base + "/old.txt")))
        self.assertExit(self.run_ftp("rename", self.base + "/old.txt", self.base + "/other.txt"), 1)
        self.assertExit(self.run_ftp("rm", self.base + "/new.txt"), 0)
        self.assertFalse(os.path.exists(self.remote(self.base + "/new.txt")))
        failed = self.run_ftp("rm", self.base + "/new.txt")
        self.assertExit(failed, 1)
        self.assertIn("rm %s/new.txt failed: " % self.base, failed.err)

    def test_cat_and_write(self):
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", stdin=b"line one\n"), 0)
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", "--append", stdin=b"line two\n"), 0)
        run = self.run_ftp("cat", self.base + "/w.txt")
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"line one\nline two\n")
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", stdin=b"replaced\n"), 0)
        self.assertEqual(read_file(self.remote(self.base + "/w.txt")), b"replaced\n")
        # Empty input: an empty file, and nothing appended.
        self.assertExit(self.run_ftp("write", self.base + "/empty.txt", stdin=b"old"), 0)
        self.assertExit(self.run_ftp("write", self.base + "/empty.txt", stdin=b""), 0)
        self.assertEqual(read_file(self.remote(self.base + "/empty.txt")), b"")
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", "--append", stdin=b""), 0)
        self.assertEqual(read_file(self.remote(self.base + "/w.txt")), b"replaced\n")
        binary = bytes(range(256)) * 8
        self.assertExit(self.run_ftp("write", self.base + "/bin", stdin=binary), 0)
        self.assertEqual(self.run_ftp("cat", self.base + "/bin").out, binary)
        # A missing file is no empty success.
        missing = self.run_ftp("cat", self.base + "/none")
        self.assertExit(missing, 1)
        self.assertEqual(missing.out, b"")
        self.assertIn("no such file", missing.err)
        self.assertExit(self.run_ftp("write", self.base + "/no/such/folder/w", stdin=b"x"), 1)

    def test_active_mode(self):
        self.put_text(self.base + "/f.txt", b"active")
        self.put_text(self.base + "/empty.txt", b"")
        source = self.local("active-put.txt")
        write_file(source, b"put actively")
        cases = [
            (["ls", self.base], 0, None),
            (["exists", self.base + "/f.txt"], 0, b"yes\n"),
            (["cat", self.base + "/f.txt"], 0, b"active"),
            (["cat", self.base + "/empty.txt"], 0, b""),
            (["cat", self.base + "/none"], 1, b""),
            (["put", source, self.base + "/put.txt"], 0, b""),
            (["get", self.base + "/put.txt", self.local("active-got.txt")], 0, b""),
            (["cp", self.base + "/f.txt", self.base + "/copy.txt"], 0, b""),
        ]
        for args, code, out in cases:
            run = ariv("--active", self.url, *args, home=self.home)
            self.assertExit(run, code)
            if out is not None:
                self.assertEqual(run.out, out, (args, run))
        self.assertEqual(read_file(self.local("active-got.txt")), b"put actively")
        self.assertEqual(read_file(self.remote(self.base + "/copy.txt")), b"active")


class UsageAndFailures(ArivTestBase):
    def test_usage_errors(self):
        url = self.url
        cases = [
            [],
            [url],
            [url, "frobnicate"],
            [url, "ls", "/a", "/b"],
            [url, "get", "/a"],
            [url, "mkdir-new", "/a"],
            [url, "exists"],
            ["--bogus", url, "ls"],
            [url, "ls", "--append"],
            [url, "ls", "-o", "x"],
            [url, "ls", "--length"],
            [url, "ls", "--files"],
            ["--retries", "x", url, "ls"],
            ["-q", "-v", url, "ls"],
            ["ftp://anna:" + PASSWORD + "@127.0.0.1:%d" % FTP.port, "ls"],
            ["ftp://127.0.0.1:%d/pub" % FTP.port, "ls"],
            ["ftp://host:99999", "ls"],
            ["gopher://host", "ls"],
            [self.http + "/small.txt"],
            [self.http + "/small.txt", "-o", "x", "--length"],
            [self.http + "/small.txt", "--length", "ls"],
            [self.http + "/small.txt", "--length", "--retries", "3"],
            ["http://user@127.0.0.1/x", "--length"],
            ["pick", "--append"],
            ["pick", "--files", "extra"],
            ["browse", "extra"],
        ]
        for args in cases:
            run = ariv(*args, home=self.home)
            self.assertExit(run, 2)
            self.assertTrue(run.err.startswith("ariv: "), (args, run))
            self.assertNoPassword(run)

    def test_dialogs_without_a_desktop_choose_nothing(self):
        # No DISPLAY in the environment: the library shows no dialog.
        for args in (["pick"], ["pick", "--files"], ["pick", "--folders"], ["browse"]):
            run = ariv(*args, home=self.home)
            self.assertExit(run, 1)
            self.assertIn("nothing was chosen", run.err)
            self.assertEqual(run.out, b"")
            self.assertLess(run.seconds, 30)

    def test_help_and_version(self):
        run = ariv("--help", home=self.home)
        self.assertExit(run, 0)
        text = run.out.decode()
        for command in ("ls", "exists", "isdir", "size", "count", "mkdir", "mkdir-new", "rmdir", "get", "put",
                        "cp", "mv", "rename", "rm", "cat", "write", "pick", "browse", "--passive", "--active",
                        "--retries", "-q", "-v", "ARIV_PASSWORD", ".netrc"):
            self.assertIn(command, text)
        version = ariv("--version", home=self.home)
        self.assertExit(version, 0)
        self.assertRegex(version.out.decode(), r"^ariv \d+\.\d+")

    def test_wrong_password_fails_without_showing_it(self):
        wrong = "wrong-" + PASSWORD
        run = ariv("-v", self.url, "ls", env=base_env(self.home, password=wrong))
        self.assertExit(run, 1)
        self.assertIn("cannot log in", run.err)
        self.assertNotIn(wrong, run.err)
        self.assertIn("PASS ********", run.err)

    def test_no_server(self):
        run = ariv("--retries", "0", "ftp://anna@127.0.0.1:1", "ls", home=self.home)
        self.assertExit(run, 1)
        self.assertIn("cannot log in to 127.0.0.1:1", run.err)

    def test_verbose_masks_the_password(self):
        run = ariv("-v", self.url, "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertNoPassword(run)
        self.assertIn("ariv: PASS ******** (from ARIV_PASSWORD)", run.err)
        self.assertIn("USER anna", run.err)
        self.assertIn("FTPConnect '127.0.0.1' answered TRUE", run.err)
        self.assertRegex(run.err, r"session: TQVIP::")
        # Without -v nothing but the answer.
        quiet = ariv(self.url, "ls", "/", home=self.home)
        self.assertEqual(quiet.err, "")


class PasswordSources(ArivTestBase):
    def make_home(self, netrc, mode):
        home = tempfile.mkdtemp(dir=self.work)
        if netrc is not None:
            path = os.path.join(home, ".netrc")
            with open(path, "w") as f:
                f.write(netrc)
            os.chmod(path, mode)
        return home

    def test_netrc(self):
        entry = "machine 127.0.0.1 login %s password %s\n" % (USER, PASSWORD)
        no_user = "ftp://127.0.0.1:%d" % FTP.port
        cases = [
            # netrc text, mode, address, exit, warned
            (entry, 0o600, self.url, 0, False),
            (entry, 0o600, no_user, 0, False),  # the login comes from the entry too
            ("machine other login %s password %s\n" % (USER, PASSWORD), 0o600, self.url, 2, False),
            ("machine 127.0.0.1 login bob password %s\n" % PASSWORD, 0o600, self.url, 2, False),
            (entry, 0o644, self.url, 2, True),  # readable by others: ignored
            (entry, 0o660, self.url, 2, True),
            (None, 0, self.url, 2, False),
        ]
        for text, mode, address, code, warned in cases:
            home = self.make_home(text, mode)
            run = ariv(address, "ls", "/", env=base_env(home, password=None))
            self.assertExit(run, code)
            self.assertEqual("ignoring" in run.err, warned, run)
            if code == 2:
                self.assertIn("no password for", run.err)
            self.assertNoPassword(run)

    def test_environment_wins_over_netrc(self):
        home = self.make_home("machine 127.0.0.1 login %s password wrong\n" % USER, 0o600)
        self.assertExit(ariv(self.url, "ls", "/", env=base_env(home)), 0)

    def test_prompt_without_echo(self):
        run = ariv_on_terminal([self.url, "ls", "/"], base_env(self.home, password=None), stdin_terminal=True,
                               answer=PASSWORD)
        self.assertEqual(run.code, 0, run)
        self.assertIn("Password for anna@127.0.0.1: ", run.err)
        self.assertNotIn(PASSWORD, run.err)  # not echoed
        self.assertLess(run.seconds, QUICK_RUN_BOUND)

    def test_no_prompt_without_a_terminal(self):
        run = ariv(self.url, "ls", "/", env=base_env(self.home, password=None))
        self.assertExit(run, 2)
        self.assertNotIn("Password for", run.err)


class ProgressBar(ArivTestBase):
    @classmethod
    def setUpClass(cls):
        write_file(local_path("bar-source.bin"), os.urandom(8 * 1024 * 1024))
        write_file(local_path("paced.bin"), os.urandom(400 * 1024))
        env = base_env(cls.home)
        for name in ("bar-source.bin", "paced.bin"):
            run = subprocess.run([ARIV, cls.url, "put", local_path(name), "/" + name], env=env,
                                 capture_output=True, timeout=RUN_TIMEOUT)
            assert run.returncode == 0, run

    def assertBar(self, run, label):
        self.assertIn("\r", run.err, run)
        lines = [line for line in re.split(r"\r|\n", run.err) if label in line]
        self.assertTrue(lines, run)
        last = lines[-1]
        self.assertRegex(last, r"\[=+\]\s+100%", run)
        self.assertRegex(last, r"/s\s+in \d+:\d\d", run)
        return lines

    def test_transfers_on_a_terminal(self):
        env = base_env(self.home)
        cases = [
            ([self.url, "get", "/bar-source.bin", self.local("bar-got.bin")], "bar-source.bin"),
            ([self.url, "put", self.local("bar-source.bin"), "/bar-put.bin"], "bar-source.bin"),
            ([self.url, "cp", "/bar-source.bin", "/bar-copy.bin"], "bar-source.bin"),
            ([self.http + "/large.bin", "-o", self.local("bar-http.bin")], "large.bin"),
        ]
        for args, label in cases:
            run = ariv_on_terminal(args, env)
            self.assertEqual(run.code, 0, run)
            self.assertBar(run, label)
        self.assertEqual(read_file(self.local("bar-got.bin")), read_file(self.local("bar-source.bin")))

    def test_the_bar_moves(self):
        # cat is paced (about 200 KB per second): the bar is seen on its way.
        run = ariv_on_terminal([self.url, "cat", "/paced.bin"], base_env(self.home))
        self.assertEqual(run.code, 0, run)
        self.assertEqual(len(run.out), 400 * 1024)
        percents = {int(p) for p in re.findall(r"(\d+)%", run.err)}
        self.assertGreaterEqual(len([p for p in percents if 0 < p < 100]), 3, run)
        self.assertIn("left", run.err)
        self.assertBar(run, "paced.bin")

    def test_nothing_without_a_terminal_or_with_quiet(self):
        target = self.local("plain-got.bin")
        plain = ariv(self.url, "get", "/bar-source.bin", target, home=self.home)
        self.assertExit(plain, 0)
        self.assertEqual(plain.err, "")
        quiet = ariv_on_terminal(["-q", self.url, "cat", "/paced.bin"], base_env(self.home))
        self.assertEqual(quiet.code, 0, quiet)
        self.assertNotIn("%", quiet.err)
        self.assertNotIn("\r", quiet.err)


class Http(ArivTestBase):
    def test_length_and_download(self):
        run = ariv(self.http + "/small.txt", "--length", home=self.home)
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"26\n")
        for object_path in ("/small.txt", "/found", "/moved-permanently"):
            target = self.local("http" + object_path.replace("/", "-"))
            run = ariv(self.http + object_path, "-o", target, home=self.home)
            self.assertExit(run, 0)
            self.assertEqual(read_file(target), b"hello from the web server\n", object_path)
        large = self.local("http-large.bin")
        self.assertExit(ariv("--output=" + large, self.http + "/large.bin", home=self.home), 0)
        self.assertEqual(read_file(large), read_file(os.path.join(self.work, "web", "large.bin")))

    def test_failures_leave_no_file(self):
        cases = [
            (self.http + "/missing.txt", "no 200 answer"),
            (self.http + "/to-missing", "no 200 answer"),
            ("http://127.0.0.1:1/small.txt", "failed"),
        ]
        for address, text in cases:
            target = self.local("http-failed.bin")
            run = ariv(address, "-o", target, home=self.home)
            self.assertExit(run, 1)
            self.assertIn(text, run.err)
            self.assertFalse(os.path.exists(target), address)
        self.assertExit(ariv(self.http + "/missing.txt", "--length", home=self.home), 1)
        unwritable = ariv(self.http + "/small.txt", "-o", self.local("no/such/folder/x"), home=self.home)
        self.assertExit(unwritable, 1)
        self.assertIn("could not be written", unwritable.err)


class HostileServers(ArivTestBase):
    """A server whose reply text carries control characters, one that
    refuses every change with a reply of several lines, and a web server
    that cuts a body short."""

    servers = {}

    @classmethod
    def setUpClass(cls):
        for mode in ("hostile-426", "refuse-changes", "drop-query"):
            port_file = os.path.join(cls.work, mode + "-port")
            cls.servers[mode] = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "ftp_scripted_server.py"),
                                        "--mode", mode, "--port-file", port_file, "--lifetime", "300"], port_file)
        port_file = os.path.join(cls.work, "script-http-port")
        cls.servers["http"] = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "http_script_server.py"), port_file],
                                     port_file)

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()

    def url(self, mode):
        return "ftp://%s@127.0.0.1:%d" % (USER, self.servers[mode].port)

    def assertNothingRaw(self, shown):
        """No control character of the server's reached the terminal (err is
        decoded: a raw byte that is no UTF-8 shows as U+FFFD there)."""
        if isinstance(shown, str):
            shown = shown.encode("utf-8")
        for raw in (b"\x1b", b"\x07", b"\x9b", b"\r", "\u009b".encode(), "\ufffd".encode()):
            self.assertNotIn(raw, shown)

    def test_a_426_is_shown_escaped(self):
        # The reply's text is in the error the read and the copy report.
        for command in (["cat", "cut.bin"], ["cp", "cut.bin", "local:" + self.local("cut-copy.bin")]):
            run = ariv(self.url("hostile-426"), *command, home=self.home)
            self.assertExit(run, 1)
            self.assertNothingRaw(run.err)
            self.assertIn("426 \\x1B]0;owned\\x07\\x1B[2J\\x1B[32mgreen \\u009B31mred \\x9B1mbold\\x1B[0m aborted.",
                          run.err, command)

    def test_a_refusal_shows_the_servers_reply_once(self):
        # The same reply as the library's record holds, for each operation
        # the server refuses: its three lines as one, and no sentence twice.
        reply = "550 This archive is kept read-only. Changes go through its owner. Nothing was changed."
        upload = self.local("refused-upload.txt")
        write_file(upload, b"refused\n")
        for command, stdin in ((["write", "/w.txt"], b"x"), (["put", upload, "/up.txt"], b""),
                               (["cp", "local:" + upload, "/copy.txt"], b"")):
            run = ariv(self.url("refuse-changes"), *command, stdin=stdin, home=self.home)
            self.assertExit(run, 1)
            self.assertEqual(run.err.count(reply), 1, (command, run))
            self.assertLessEqual(run.err.count("The server refused the request"), 1, (command, run))

    def test_a_lost_connection_is_no_answer(self):
        # A "no" is an answer (exit 1, "no", nothing on standard error); a
        # question the server dropped is a failure that says so, with the
        # library's code for a lost connection.
        for command in ("exists", "isdir"):
            run = ariv(self.url("drop-query"), command, "/real.txt", home=self.home)
            self.assertExit(run, 1)
            self.assertEqual(run.out, b"", (command, run))
            self.assertIn("the question failed: ", run.err, (command, run))
            self.assertIn("The connection to the server ended unexpectedly.", run.err, (command, run))
            self.assertIn("[12030 vizi.cpp ", run.err, (command, run))

    def test_a_failed_download_keeps_the_file_it_was_to_replace(self):
        folder = self.local("keep")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "precious.txt")
        write_file(target, b"precious local content\n")
        os.chmod(target, 0o640)
        web = "http://127.0.0.1:%d" % self.servers["http"].port
        # Ten bytes of a hundred, then the server closes.
        run = ariv(web + "/short-body", "-o", target, home=self.home)
        self.assertExit(run, 1)
        self.assertEqual(read_file(target), b"precious local content\n")
        self.assertEqual(os.listdir(folder), ["precious.txt"])
        # A whole one replaces it, with its mode.
        self.assertExit(ariv(self.http + "/small.txt", "-o", target, home=self.home), 0)
        self.assertEqual(read_file(target), b"hello from the web server\n")
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        self.assertEqual(os.listdir(folder), ["precious.txt"])


class Tls(ArivTestBase):
    """--tls and --cacert against pyftpdlib speaking explicit TLS with a
    certificate of a private authority made for this class."""

    tls = None
    certificates = None

    @classmethod
    def setUpClass(cls):
        cls.certificates = os.path.join(cls.work, "certificates")
        subprocess.run([SYSTEM_PYTHON, os.path.join(FIXTURES, "test_ca.py"), cls.certificates], check=True,
                       timeout=60)
        root = os.path.join(cls.work, "tls-root")
        os.mkdir(root)
        write_file(os.path.join(root, "secret.txt"), b"over TLS only\n")
        port_file = os.path.join(cls.work, "tls-port")
        cls.tls = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "pyftpdlib_server.py"), "--root", root,
                          "--user", USER, "--password", PASSWORD, "--port-file", port_file, "--lifetime", "300",
                          "--tls-cert", os.path.join(cls.certificates, "server.pem"),
                          "--tls-key", os.path.join(cls.certificates, "server.key")], port_file)

    @classmethod
    def tearDownClass(cls):
        if cls.tls is not None:
            cls.tls.stop()

    def tls_url(self):
        return "ftp://%s@127.0.0.1:%d" % (USER, self.tls.port)

    def test_verbose_shows_a_lock_for_a_verified_connection(self):
        ca = os.path.join(self.certificates, "ca.pem")
        for option in (["--tls=require"], ["--tls", "auto"]):
            run = ariv("-v", *option, "--cacert", ca, self.tls_url(), "cat", "/secret.txt", home=self.home)
            self.assertExit(run, 0)
            self.assertEqual(run.out, b"over TLS only\n")
            self.assertRegex(run.err, r"ariv: \[lock\] encrypted and verified: TLSv1\.[23]", option)
            self.assertNotIn("not encrypted", run.err)
            self.assertNoPassword(run)
        # A UTF-8 locale shows the lock itself.
        env = base_env(self.home)
        env["LANG"] = "C.UTF-8"
        run = ariv("-v", "--cacert", ca, self.tls_url(), "ls", "/", env=env)
        self.assertExit(run, 0)
        self.assertIn("ariv: \U0001F512 encrypted and verified: ", run.err)

    def test_an_unverified_certificate(self):
        # The system's store does not know the private authority: require
        # refuses, auto encrypts and says the certificate is not verified.
        run = ariv("-v", "--tls=require", self.tls_url(), "ls", "/", home=self.home)
        self.assertExit(run, 1)
        self.assertIn("cannot log in", run.err)
        self.assertNotIn("[lock]", run.err)
        run = ariv("-v", "--tls=auto", self.tls_url(), "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertIn("ariv: [lock] encrypted but NOT verified: ", run.err)

    def test_a_plain_server(self):
        run = ariv("-v", self.url, "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertRegex(run.err, r"ariv: not encrypted: the server offers no TLS")
        self.assertNotIn("[lock]", run.err)
        refused = ariv("-v", "--tls=require", self.url, "ls", "/", home=self.home)
        self.assertExit(refused, 1)
        self.assertIn("AUTH TLS", refused.err)


def tree_files(top):
    """{relative path: bytes} of the regular files below top, and the set of its folders (symbolic links
    are neither)."""
    files, folders = {}, set()
    for folder, dirs, names in os.walk(top):
        for name in dirs:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                folders.add(os.path.relpath(path, top))
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                files[os.path.relpath(path, top)] = read_file(path)
    return files, folders


class ListingsPatternsAndTrees(ArivTestBase):
    """ls -l and -h, patterns in ls, get, put and rm, get -r and put -r: against the FTP server of the
    run, and the scripted server's hostile names."""

    hostile = None

    @classmethod
    def setUpClass(cls):
        port_file = os.path.join(cls.work, "tree-hostile-port")
        cls.hostile = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "ftp_scripted_server.py"), "--mode",
                              "hostile-names", "--port-file", port_file, "--lifetime", "300"], port_file)

    @classmethod
    def tearDownClass(cls):
        if cls.hostile is not None:
            cls.hostile.stop()

    def run_ftp(self, *args, url=None):
        return ariv(url or self.url, *args, home=self.home)

    def setUp(self):
        # A folder of its own per test, made through the server; files the
        # server only reads are written straight into its root.
        self.base = "/" + self._testMethodName
        self.assertExit(self.run_ftp("mkdir", self.base), 0)
        self.sandbox = self.local(self._testMethodName)
        os.makedirs(self.sandbox)

    def serve(self, path, data, mtime=None):
        full = self.remote(path)
        write_file(full, data)
        os.chmod(full, 0o644)
        os.chmod(os.path.dirname(full), 0o777)
        if mtime is not None:
            os.utime(full, (mtime, mtime))

    def test_long_listing(self):
        old = time.mktime((2020, 1, 2, 12, 0, 0, 0, 0, -1))
        recent = time.time() - 86400
        self.serve(self.base + "/old.bin", b"o" * 70000, old)
        self.serve(self.base + "/recent.txt", b"r" * 1536, recent)
        self.serve(self.base + "/tiny", b"12345", recent)
        self.assertExit(self.run_ftp("mkdir", self.base + "/sub"), 0)
        run = self.run_ftp("ls", "-l", self.base)
        self.assertExit(run, 0)
        lines = run.out.decode().splitlines()
        self.assertEqual(len(lines), 4, run)
        self.assertEqual(lines[0], "- 70000 Jan  2  2020 old.bin")
        self.assertRegex(lines[1], r"^-  1536 [A-Z][a-z]{2} [ \d]\d \d\d:\d\d recent\.txt$")
        self.assertRegex(lines[2], r"^d     0 [A-Z][a-z]{2} [ \d]\d \d\d:\d\d sub$")
        self.assertRegex(lines[3], r"^-     5 [A-Z][a-z]{2} [ \d]\d \d\d:\d\d tiny$")
        # The time shown is the file's, to the minute, within a day of the local date.
        day = time.strftime("%b %e", time.localtime(recent))
        self.assertIn(day, lines[1])
        # -h: sizes a person reads; after the command it is ls's, not the help. Options may follow the path.
        for args in (["ls", "-lh", self.base], ["ls", self.base, "-l", "-h"]):
            human = self.run_ftp(*args)
            self.assertExit(human, 0)
            self.assertEqual([line.split()[:2] for line in human.out.decode().splitlines()],
                             [["-", "69K"], ["-", "1.5K"], ["d", "0"], ["-", "5"]], args)
        # With a pattern, only its matches; the plain form keeps its columns.
        matched = self.run_ftp("ls", "-l", self.base + "/*.bin")
        self.assertExit(matched, 0)
        self.assertEqual(matched.out, b"- 70000 Jan  2  2020 old.bin\n")
        plain = self.run_ftp("ls", "-h", self.base + "/old*")
        self.assertExit(plain, 0)
        self.assertRegex(plain.out.decode(), r"^file  69K  2020-01-02 \d\d:\d\d  old\.bin\n$")
        for args, code in ((["ls", "-x", self.base], 2), (["get", "-h", "/a", "b"], 2), (["rm", "-r", "/x"], 2)):
            refused = self.run_ftp(*args)
            self.assertExit(refused, code)
            self.assertIn("unknown option", refused.err)

    def test_patterns(self):
        data = {name: os.urandom(1000 + i) for i, name in enumerate(("a.log", "b.log", "c.txt", "a[1].txt"))}
        for name, content in data.items():
            self.serve(self.base + "/" + name, content)
        self.assertExit(self.run_ftp("mkdir", self.base + "/sub.log"), 0)
        listed = self.run_ftp("ls", self.base + "/*.log")
        self.assertExit(listed, 0)
        self.assertEqual([line.split()[-1] for line in listed.out.decode().splitlines()],
                         ["a.log", "b.log", "sub.log"])
        # get: the matching files into a folder; a folder is skipped without -r.
        logs = os.path.join(self.sandbox, "logs")
        os.mkdir(logs)
        got = self.run_ftp("get", self.base + "/*.log", logs)
        self.assertExit(got, 0)
        self.assertEqual(sorted(os.listdir(logs)), ["a.log", "b.log"])
        for name in ("a.log", "b.log"):
            self.assertEqual(read_file(os.path.join(logs, name)), data[name])
        self.assertIn("skipping the folder %s/sub.log" % self.base, got.err)
        self.assertRegex(got.err, r"get %s/\*\.log %s: 2 files, 2001 bytes in [\d.]+ s, 1 skipped" %
                         (re.escape(self.base), re.escape(logs)))
        # One character, a set, and a name that is itself written like a pattern.
        one = os.path.join(self.sandbox, "one")
        os.mkdir(one)
        self.assertExit(self.run_ftp("get", self.base + "/?.txt", one), 0)
        self.assertExit(self.run_ftp("get", self.base + "/[b].log", one), 0)
        self.assertExit(self.run_ftp("get", self.base + "/a[1].txt", one), 0)
        self.assertEqual(sorted(os.listdir(one)), ["a[1].txt", "b.log", "c.txt"])
        self.assertEqual(read_file(os.path.join(one, "a[1].txt")), data["a[1].txt"])
        # put: matching local files into a folder on the server; a link among them is not followed.
        source = os.path.join(self.sandbox, "source")
        for name in ("x.txt", "y.txt", "z.dat"):
            write_file(os.path.join(source, name), name.encode() * 100)
        os.symlink("/etc/hostname", os.path.join(source, "link.txt"))
        self.assertExit(self.run_ftp("mkdir", self.base + "/up"), 0)
        put = self.run_ftp("put", os.path.join(source, "*.txt"), self.base + "/up")
        self.assertExit(put, 0)
        self.assertEqual(sorted(os.listdir(self.remote(self.base + "/up"))), ["x.txt", "y.txt"])
        self.assertEqual(read_file(self.remote(self.base + "/up/y.txt")), b"y.txt" * 100)
        self.assertIn("skipping the symbolic link", put.err)
        # rm: the matching files, never a folder.
        removed = self.run_ftp("rm", self.base + "/*.log")
        self.assertExit(removed, 0)
        self.assertEqual(sorted(os.listdir(self.remote(self.base))), ["a[1].txt", "c.txt", "sub.log", "up"])
        # No match: a failure with a message, and nothing done.
        empty = os.path.join(self.sandbox, "empty")
        os.mkdir(empty)
        for args in (["ls", self.base + "/*.none"], ["get", self.base + "/*.none", empty],
                     ["put", os.path.join(source, "*.none"), self.base + "/up"], ["rm", self.base + "/*.none"],
                     ["rm", self.base + "/sub*"]):  # matches only a folder
            run = self.run_ftp(*args)
            self.assertExit(run, 1)
            self.assertRegex(run.err, r"no (match for|file matches) ", args)
            self.assertEqual(run.out, b"", args)
        self.assertEqual(os.listdir(empty), [])
        self.assertTrue(os.path.isdir(self.remote(self.base + "/sub.log")))
        # A pattern's files go into a folder that is there.
        self.assertExit(self.run_ftp("get", self.base + "/*.txt", os.path.join(self.sandbox, "missing")), 1)
        self.assertExit(self.run_ftp("put", os.path.join(source, "*.txt"), self.base + "/missing"), 1)

    def test_hostile_names_stay_inside_the_folder(self):
        # The server lists "a/b", "../../up", "x\\..\\..\\evil", "." and "..", names with controls, good.txt
        # and the folder sub, whatever folder is asked for: sub holds sub again.
        url = "ftp://%s@127.0.0.1:%d" % (USER, self.hostile.port)
        inside = os.path.join(self.sandbox, "in", "deeper")
        os.makedirs(inside)
        listed = self.run_ftp("ls", "/*", url=url)
        self.assertExit(listed, 0)
        self.assertEqual([line.split()[-1] for line in listed.out.decode().splitlines()], ["good.txt", "sub"])
        self.assertExit(self.run_ftp("get", "/*", inside, url=url), 0)
        tree = self.run_ftp("get", "-r", "/", os.path.join(inside, "tree"), url=url)
        self.assertExit(tree, 0)
        self.assertIn("not following /sub/sub", tree.err)
        written = sorted(os.path.relpath(os.path.join(folder, name), self.sandbox)
                         for folder, dirs, names in os.walk(self.sandbox) for name in dirs + names)
        self.assertEqual(written, ["in", "in/deeper", "in/deeper/good.txt", "in/deeper/tree",
                                   "in/deeper/tree/good.txt", "in/deeper/tree/sub", "in/deeper/tree/sub/good.txt"])
        self.assertEqual(os.listdir(os.path.dirname(self.sandbox)).count("up"), 0)

    def make_tree(self, top):
        """Three levels below top, an empty folder, a large file, and links that lead out of the tree."""
        files = {"top.bin": os.urandom(300000), "a/one.txt": b"one\n", "a/b/two.bin": os.urandom(70000),
                 "a/b/c/three.bin": os.urandom(5000), "a/b/c/empty.txt": b""}
        for path, data in files.items():
            write_file(os.path.join(top, path), data)
        os.makedirs(os.path.join(top, "a", "nothing"))
        os.symlink("/etc/hostname", os.path.join(top, "a", "outside.txt"))
        os.symlink(self.work, os.path.join(top, "a", "b", "outside-folder"))
        return files

    def test_tree_round_trip(self):
        source = os.path.join(self.sandbox, "source")
        files = self.make_tree(source)
        total = sum(len(data) for data in files.values())
        put = self.run_ftp("put", "-r", source, self.base + "/tree")
        self.assertExit(put, 0)
        self.assertRegex(put.err, r"ariv: put -r %s %s/tree: 5 files, %d bytes in [\d.]+ s, 2 skipped\n$" %
                         (re.escape(source), re.escape(self.base), total))
        self.assertEqual(put.err.count("skipping the symbolic link"), 2, put)
        self.assertEqual(tree_files(self.remote(self.base + "/tree")), (files, {"a", "a/b", "a/b/c", "a/nothing"}))
        copy = os.path.join(self.sandbox, "copy")
        got = self.run_ftp("get", "-r", self.base + "/tree", copy)
        self.assertExit(got, 0)
        self.assertRegex(got.err, r"^ariv: get -r %s/tree %s: 5 files, %d bytes in [\d.]+ s\n$" %
                         (re.escape(self.base), re.escape(copy), total))
        self.assertEqual(tree_files(copy), (files, {"a", "a/b", "a/b/c", "a/nothing"}))
        # A second run keeps what is there; with -q a success says nothing.
        write_file(os.path.join(copy, "a", "one.txt"), b"changed here\n")
        again = self.run_ftp("get", "-r", self.base + "/tree", copy)
        self.assertExit(again, 0)
        self.assertIn("0 files, 0 bytes in", again.err)
        self.assertIn("5 kept as they were", again.err)
        self.assertEqual(read_file(os.path.join(copy, "a", "one.txt")), b"changed here\n")
        quiet = ariv("-q", self.url, "get", "-r", self.base + "/tree/a/b", os.path.join(self.sandbox, "quiet"),
                     home=self.home)
        self.assertExit(quiet, 0)
        self.assertEqual(quiet.err, "")
        self.assertEqual(read_file(os.path.join(self.sandbox, "quiet", "c", "three.bin")), files["a/b/c/three.bin"])
        # A pattern with -r takes matching folders whole.
        matched = os.path.join(self.sandbox, "matched")
        os.mkdir(matched)
        self.assertExit(self.run_ftp("get", "-r", self.base + "/tree/[a]", matched), 0)
        self.assertEqual(tree_files(os.path.join(matched, "a"))[0],
                         {path[2:]: data for path, data in files.items() if path.startswith("a/")})
        missing = self.run_ftp("get", "-r", self.base + "/none", os.path.join(self.sandbox, "none"))
        self.assertExit(missing, 1)
        self.assertIn("no such folder", missing.err)
        self.assertFalse(os.path.exists(os.path.join(self.sandbox, "none")))

    def test_get_tree_stops_at_a_file_the_server_may_not_read(self):
        self.serve(self.base + "/tree/a.bin", b"a" * 1000)
        self.serve(self.base + "/tree/b.bin", b"b" * 2000)
        self.serve(self.base + "/tree/c.bin", b"c" * 4000)
        os.chmod(self.remote(self.base + "/tree/b.bin"), 0)
        copy = os.path.join(self.sandbox, "copy")
        run = self.run_ftp("get", "-r", self.base + "/tree", copy)
        self.assertExit(run, 1)
        self.assertRegex(run.err, r"ariv: get %s/tree/b\.bin failed: \S" % re.escape(self.base))
        self.assertRegex(run.err, r"ariv: get -r %s/tree %s: stopped after 1 of 3 files, 1000 of 7000 bytes in "
                                  r"[\d.]+ s\n$" % (re.escape(self.base), re.escape(copy)))
        self.assertEqual(sorted(os.listdir(copy)), ["a.bin"])

    def test_put_tree_stops_at_a_folder_the_server_may_not_write(self):
        source = os.path.join(self.sandbox, "source")
        for path in ("a.bin", "b/x.bin", "c.bin"):
            write_file(os.path.join(source, path), path.encode() * 100)
        self.assertExit(self.run_ftp("mkdir", self.base + "/tree"), 0)
        locked = self.remote(self.base + "/tree/b")
        os.mkdir(locked)
        os.chmod(locked, 0o555)
        run = self.run_ftp("put", "-r", source, self.base + "/tree")
        self.assertExit(run, 1)
        self.assertRegex(run.err, r"ariv: put %s failed: \S" % re.escape(os.path.join(source, "b", "x.bin")))
        self.assertRegex(run.err, r"stopped after 1 of 3 files, 500 of 1700 bytes in [\d.]+ s\n$")
        self.assertEqual(sorted(os.listdir(self.remote(self.base + "/tree"))), ["a.bin", "b"])
        self.assertEqual(os.listdir(locked), [])

    def test_depth_limit(self):
        # 64 folders below the one given are followed, 65 are not: the plan fails before anything moves.
        source = os.path.join(self.sandbox, "deep")
        write_file(os.path.join(source, *(["d"] * 64), "leaf.txt"), b"leaf")
        self.assertExit(self.run_ftp("put", "-r", source, self.base + "/deep"), 0)
        self.assertEqual(read_file(self.remote(os.path.join(self.base, "deep", *(["d"] * 64), "leaf.txt"))), b"leaf")
        os.makedirs(os.path.join(source, *(["d"] * 65)))
        run = self.run_ftp("put", "-r", source, self.base + "/deeper")
        self.assertExit(run, 1)
        self.assertIn("more than 64 folders deep", run.err)
        self.assertIn("stopped after 0 of ", run.err)
        self.assertFalse(os.path.exists(self.remote(self.base + "/deeper")))

    def test_one_bar_for_a_tree(self):
        source = os.path.join(self.sandbox, "source")
        files = self.make_tree(source)
        total = sum(len(data) for data in files.values())
        for args, label in ((["put", "-r", source, self.base + "/tree"], "source"),
                            (["get", "-r", self.base + "/tree", os.path.join(self.sandbox, "copy")], "tree")):
            run = ariv_on_terminal([self.url, *args], base_env(self.home))
            self.assertEqual(run.code, 0, run)
            self.assertLess(run.seconds, QUICK_RUN_BOUND)
            bars = [line for line in re.split(r"\r|\n", run.err) if label + " [" in line]
            self.assertTrue(bars, run)
            # One bar whose total is the whole tree's, ending full.
            totals = {re.search(r"/ (\S+ \S+)", line).group(1) for line in bars if "/ " in line}
            self.assertEqual(len(totals), 1, run)
            self.assertRegex(bars[-1], r"\[=+\]\s+100%", run)
            self.assertIn("5 files, %d bytes in" % total, run.err)
        self.assertEqual(tree_files(os.path.join(self.sandbox, "copy"))[0], files)


class LoggedServer(ArivTestBase):
    """A pyftpdlib server of the class's own that logs every command line it
    receives, so a test can count the log-ins and see what ran."""

    server = None
    server_root = None
    command_log = None
    prefix = "logged"

    @classmethod
    def setUpClass(cls):
        cls.server_root = os.path.join(cls.work, cls.prefix + "-root")
        os.mkdir(cls.server_root)
        cls.command_log = os.path.join(cls.work, cls.prefix + "-commands")
        port_file = os.path.join(cls.work, cls.prefix + "-port")
        cls.server = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "pyftpdlib_server.py"), "--root", cls.server_root,
                             "--user", USER, "--password", PASSWORD, "--port-file", port_file,
                             "--command-log", cls.command_log, "--lifetime", "300"], port_file)
        cls.url = "ftp://%s@127.0.0.1:%d" % (USER, cls.server.port)

    @classmethod
    def tearDownClass(cls):
        if cls.server is not None:
            cls.server.stop()

    def commands(self):
        with open(self.command_log) as f:
            return f.read().splitlines()

    def clear_commands(self):
        open(self.command_log, "w").close()

    def on_server(self, name):
        return os.path.join(self.server_root, name.lstrip("/"))


class BatchMode(LoggedServer):
    """ariv -c, -f FILE and standard input: many commands over one log-in,
    every line checked before it, the first failure stopping the rest."""

    prefix = "batch"

    def setUp(self):
        self.base = "/" + self._testMethodName
        os.mkdir(self.on_server(self.base))
        self.clear_commands()

    def batch(self, *args, stdin=b""):
        return ariv(*args, stdin=stdin, home=self.home)

    def test_one_log_in_for_all_commands(self):
        source = self.local("batch-source.bin")
        data = os.urandom(50000)
        write_file(source, data)
        run = self.batch(self.url, "-c", "mkdir {0}/sub; put {1} {0}/sub/data.bin; ls {0}/sub\n"
                                         "size {0}/sub/data.bin; exists {0}/sub".format(self.base, source))
        self.assertExit(run, 0)
        self.assertEqual(read_file(self.on_server(self.base + "/sub/data.bin")), data)
        lines = run.out.decode().splitlines()
        self.assertEqual(len(lines), 3, run)
        self.assertRegex(lines[0], r"^file\s+50000\s.*data\.bin$")
        self.assertEqual(lines[1:], ["50000", "yes"])
        commands = self.commands()
        for word in ("USER", "PASS"):
            self.assertEqual(len([c for c in commands if c.split(" ")[0] == word]), 1, (word, commands))
        self.assertIn("STOR %s/sub/data.bin" % self.base, commands)

    def test_a_commands_own_options_and_patterns_in_a_batch(self):
        tree = self.local("batch-tree")
        os.makedirs(os.path.join(tree, "inner"))
        write_file(os.path.join(tree, "a.log"), b"first\n")
        write_file(os.path.join(tree, "inner", "b.log"), b"second\n")
        copy = self.local("batch-copy")
        run = self.batch(self.url, "-c", "put -r {1} {0}/t; ls -lh {0}/t/*.log; get -r {0}/t {2}; rm {0}/t/*.log"
                         .format(self.base, tree, copy))
        self.assertExit(run, 0)
        lines = run.out.decode().splitlines()
        self.assertEqual(len(lines), 1, run)
        self.assertRegex(lines[0], r"^-\s+6\s.*a\.log$")
        self.assertEqual(read_file(os.path.join(copy, "inner", "b.log")), b"second\n")
        self.assertFalse(os.path.exists(self.on_server(self.base + "/t/a.log")))
        self.assertTrue(os.path.exists(self.on_server(self.base + "/t/inner/b.log")))
        self.assertEqual(len([c for c in self.commands() if c.startswith("USER")]), 1)

    def test_the_first_failure_stops_the_rest(self):
        b = self.base
        cases = [
            # (arguments before -c, commands, exit, what was made, what was not, out)
            ([], "mkdir %s/one; rm %s/none; mkdir %s/two" % (b, b, b), 1, ["one"], ["two"], b""),
            # A "no" stops the batch as a failing test stops a shell under set -e.
            ([], "exists %s/none; mkdir %s/three" % (b, b), 1, [], ["three"], b"no\n"),
            (["-q"], "isdir %s/none; mkdir %s/four" % (b, b), 1, [], ["four"], b""),
            # --keep-going runs the rest; the status is still the failure's.
            (["--keep-going"], "rm %s/none; exists %s/none; mkdir %s/five" % (b, b, b), 1, ["five"], [], b"no\n"),
            (["--keep-going"], "mkdir %s/six; exists %s/six" % (b, b), 0, ["six"], [], b"yes\n"),
        ]
        for before, commands, code, made, not_made, out in cases:
            run = self.batch(*before, self.url, "-c", commands)
            self.assertExit(run, code)
            self.assertEqual(run.out, out, (commands, run))
            for name in made:
                self.assertTrue(os.path.isdir(self.on_server(b + "/" + name)), (commands, name))
            for name in not_made:
                self.assertFalse(os.path.exists(self.on_server(b + "/" + name)), (commands, name))
        stopped = self.batch(self.url, "-c", "rm %s/none; ls; ls" % b)
        self.assertExit(stopped, 1)
        self.assertIn("rm %s/none failed" % b, stopped.err)
        self.assertIn("stopped at command 1 of -c; 2 commands not run", stopped.err)
        # A log-in that fails runs nothing.
        env = base_env(self.home, password="wrong")
        self.clear_commands()
        failed = ariv(self.url, "-c", "mkdir %s/never" % b, env=env)
        self.assertExit(failed, 1)
        self.assertIn("cannot log in", failed.err)
        self.assertFalse(any(c.startswith("MKD") for c in self.commands()))

    def test_a_file_standard_input_and_quoted_names(self):
        source = self.local("quoted-source.txt")
        write_file(source, b"quoted\n")
        # A name with blanks, both quotes, a ';' and a '#', in each way of writing it.
        name = self.base + "/it's a \"name\"; #1.txt"
        script = ("# a comment line, then a blank one\n"
                  "\n"
                  "put '%s' '%s'\n"
                  "   exists \"%s\"   # yes\n"
                  "rename %s %s/other\\ name\n"
                  "cat '%s/other name'\n") % (
            source, self.base + "/it'\\''s a \"name\"; #1.txt", name.replace('"', '\\"'),
            name.replace("'", "\\'").replace('"', '\\"').replace(" ", "\\ ").replace(";", "\\;").replace("#", "\\#"),
            self.base, self.base)
        script_file = self.local("batch-script.txt")
        write_file(script_file, script.encode())
        ways = [
            (["-f", script_file], b""),
            (["-f", "-"], script.encode()),
            ([], script.encode()),  # no command and standard input no terminal
        ]
        for options, stdin in ways:
            run = self.batch(self.url, *options, stdin=stdin)
            self.assertExit(run, 0)
            self.assertEqual(run.out, b"yes\nquoted\n", (options, run))
            self.assertEqual(read_file(self.on_server(self.base + "/other name")), b"quoted\n")
            os.unlink(self.on_server(self.base + "/other name"))
        self.assertEqual(len([c for c in self.commands() if c.startswith("USER")]), 3)
        # write reads standard input when the commands come from elsewhere.
        run = self.batch(self.url, "-c", "write '%s/w x.txt'; cat '%s/w x.txt'" % (self.base, self.base),
                         stdin=b"from stdin\n")
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"from stdin\n")
        # An empty batch given on purpose does nothing and logs in to nobody.
        self.clear_commands()
        for options in (["-c", " ; # nothing"], ["-f", "/dev/null"]):
            self.assertExit(self.batch(self.url, *options), 0)
        # The last run's QUIT may reach the log only after it was cleared.
        self.assertEqual([c for c in self.commands() if c != "QUIT"], [])

    def test_a_usage_error_names_its_line_and_nothing_runs(self):
        b = self.base
        script_file = self.local("bad-script.txt")
        write_file(script_file, ("mkdir %s/made\n# fine\nls\nfrob %s\nls\n" % (b, b)).encode())
        cases = [
            (["-f", script_file], b"", "line 4 of %s: unknown command 'frob'" % script_file),
            (["-f", "-"], ("mkdir %s/made\n\nget /x\n" % b).encode(),
             "line 3 of standard input: usage: get [-r] REMOTE LOCAL"),
            (["-c", "mkdir %s/made; ls 'open" % b], b"", "command 2 of -c: a single quote is not closed"),
            (["-c", "mkdir %s/made; ls --active /" % b], b"", "command 2 of -c: option --active does not go"),
            (["-c", "mkdir %s/made; write /a; write /b" % b], b"x",
             "command 3 of -c: only one write may read standard input (command 2 of -c does)"),
            ([], ("mkdir %s/made\nwrite /a\n" % b).encode(),
             "line 2 of standard input: write cannot read standard input"),
            (["-c", "ls", "ls"], b"", "a command after the address goes with neither -c nor -f"),
            (["-f", self.local("no-such-script")], b"", "cannot read the commands' file"),
        ]
        for options, stdin, says in cases:
            run = self.batch(self.url, *options, stdin=stdin)
            self.assertExit(run, 2)
            self.assertIn("ariv: " + says, run.err, options)
            self.assertFalse(os.path.exists(self.on_server(b + "/made")), options)
        # Checked before the log-in: the server saw no connection at all.
        self.assertEqual(self.commands(), [])
        # Standard input with nothing on it is a command line without a command.
        empty = self.batch(self.url)
        self.assertExit(empty, 2)
        self.assertIn("no command after the FTP address", empty.err)

    def test_verbose_shows_each_command_before_it_runs(self):
        run = self.batch("-v", self.url, "-c", "isdir %s; exists '%s/a b'" % (self.base, self.base))
        self.assertExit(run, 1)
        first = run.err.index("command 1 of -c: isdir %s\n" % self.base)
        second = run.err.index("command 2 of -c: exists '%s/a b'\n" % self.base)
        self.assertLess(first, run.err.index("calling FTPIsDirectory"))
        self.assertLess(run.err.index("calling FTPIsDirectory"), second)
        self.assertLess(second, run.err.index("calling FTPFileExists"))
        self.assertNoPassword(run)


COMPLETION_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                 "ariv-completion.bash")


class Completion(LoggedServer):
    """The bash completion, typed into an interactive bash on a
    pseudo-terminal: commands, options, remote paths through ariv's hidden
    __complete, local paths."""

    prefix = "completion"
    COMPLETION_BOUND = 20.0  # seconds for one completion, a server round trip included

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.makedirs(os.path.join(cls.server_root, "src", "deep"))
        os.makedirs(os.path.join(cls.server_root, "my dir"))
        write_file(os.path.join(cls.server_root, "srv.txt"), b"x")
        write_file(os.path.join(cls.server_root, "src", "inner.txt"), b"x")
        write_file(os.path.join(cls.server_root, "my dir", "it's.txt"), b"x")
        cls.local_folder = os.path.join(cls.work, "completion-local")
        os.makedirs(os.path.join(cls.local_folder, "lfolder"))
        write_file(os.path.join(cls.local_folder, "lfile.txt"), b"x")

    def shell_env(self, password=PASSWORD):
        env = base_env(self.home, password=password)
        env.update({"PATH": os.path.dirname(ARIV) + ":" + env["PATH"], "TERM": "dumb", "INPUTRC": "/dev/null",
                    "HISTFILE": "/dev/null", "PS1": "READY> "})
        return env

    def complete(self, typed, expect, password=PASSWORD):
        """Types the line and TAB TAB into bash with the script sourced;
        answers what the terminal showed once it matches expect (a regex),
        and the seconds from the TABs to then."""
        master, slave = pty.openpty()
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave, stdout=slave, stderr=slave,
                                 env=self.shell_env(password), cwd=self.local_folder, start_new_session=True)
        os.close(slave)
        received = b""

        def read_until(pattern, deadline):
            nonlocal received
            while not re.search(pattern, received.decode(errors="replace"), re.DOTALL):
                if time.monotonic() > deadline:
                    return False
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        received += os.read(master, 65536)
                    except OSError:
                        return False
            return True

        try:
            os.write(master, b"source '%s'\n" % COMPLETION_SCRIPT.encode())
            self.assertTrue(read_until(r"READY> .*READY> ", time.monotonic() + RUN_TIMEOUT), received)
            received = b""
            started = time.monotonic()
            os.write(master, typed.encode() + b"\t\t")
            found = read_until(expect, started + self.COMPLETION_BOUND)
            seconds = time.monotonic() - started
            # Settles what is still coming (a second TAB's listing), for the asserts on what was not shown.
            read_until(r"\Z.", time.monotonic() + 0.3)
            self.assertTrue(found, "%r: the terminal showed %r" % (typed, received))
            return received.decode(errors="replace"), seconds
        finally:
            os.killpg(shell.pid, signal.SIGKILL)
            shell.wait(10)
            os.close(master)

    def test_the_function_is_registered(self):
        run = subprocess.run(["bash", "--norc", "--noprofile", "-c", "source \"$0\"; complete -p ariv",
                              COMPLETION_SCRIPT], capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout, b"complete -F _ariv ariv\n")

    def test_remote_paths(self):
        cases = [
            # (typed, what the terminal shows then)
            ("ariv %s get /sr" % self.url, r"src/\s+srv\.txt"),
            ("ariv %s ls /my" % self.url, r"ls /my\\ dir/"),
            ("ariv %s cat /my\\ dir/i" % self.url, r"cat /my\\ dir/it\\'s\.txt "),
            ("ariv --tls=off %s put lfile.txt /src/d" % self.url, r"put lfile\.txt /src/deep/"),
            ("ariv %s cp local:lfile.txt /src/" % self.url, r"deep/\s+inner\.txt"),
        ]
        for typed, expect in cases:
            shown, seconds = self.complete(typed, expect)
            self.assertLess(seconds, self.COMPLETION_BOUND, (typed, shown))

    def test_commands_options_and_local_paths(self):
        cases = [
            ("ariv ", r"browse\s+ftp://\s+http://\s+pick"),
            ("ariv %s mkdir" % self.url, r"mkdir\s+mkdir-new"),
            ("ariv %s --keep-g" % self.url, r"--keep-going "),
            ("ariv --tls=r", r"--tls=require "),
            ("ariv %s get /srv.txt lf" % self.url, r"lfile\.txt\s+lfolder/"),
            ("ariv %s put lfo" % self.url, r"put lfolder/"),
            ("ariv %s cp /srv.txt local:lfi" % self.url, r"local:lfile\.txt "),
            ("ariv -f lfi", r"-f lfile\.txt "),
        ]
        for typed, expect in cases:
            self.complete(typed, expect)

    def test_no_password_no_prompt_and_no_names(self):
        shown, seconds = self.complete("ariv %s get /sr" % self.url, r"get /sr", password=None)
        self.assertLess(seconds, self.COMPLETION_BOUND, shown)
        self.assertNotIn("Password", shown)
        self.assertNotIn("src/", shown)

    def test_a_silent_server_ends_the_query_in_time(self):
        # The connection is taken, but no greeting ever comes.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        try:
            run = ariv("ftp://%s@127.0.0.1:%d" % (USER, listener.getsockname()[1]), "__complete", "/",
                       home=self.home)
        finally:
            listener.close()
        self.assertEqual(run.code, 1, run)
        self.assertEqual(run.out, b"")
        self.assertEqual(run.err, "")
        self.assertLess(run.seconds, 10.0, run)


def main():
    global ARIV, FIXTURES
    parser = argparse.ArgumentParser()
    parser.add_argument("--ariv", required=True)
    parser.add_argument("--fixtures", required=True)
    args, rest = parser.parse_known_args()
    ARIV = os.path.abspath(args.ariv)
    FIXTURES = os.path.abspath(args.fixtures)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
